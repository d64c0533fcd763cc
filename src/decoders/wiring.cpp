#include "decoders/wiring.hpp"

namespace vardek {

void assign_vertex(int n, int N, std::span<std::array<int, 2>> dst) {
    for (int l = 0; l < n; ++l) {
        const int sl = 1 << l;       // blocks in this stage
        const int N2l = N >> l;      // block size
        const int lslN2l = l * N;    // first entry of the stage
        const int N2l2 = N2l / 2;
        const int l1N = (l + 1) * N; // first index of column l + 1
        for (int s = 0; s < sl; ++s) {
            const int sN2l = s * N2l;
            const int offset = lslN2l + sN2l;
            const int K0 = l1N + sN2l;
            const int K1 = K0 + N2l2;
            for (int i = 0; i < N2l; ++i) dst[static_cast<std::size_t>(offset + i)] = {K0 + i / 2, K1 + i / 2};
        }
    }
    // Shift the stages up by one column; descending, so no source is overwritten before it is read.
    for (int i = n * N - 1; i >= 0; --i) dst[static_cast<std::size_t>(i + N)] = dst[static_cast<std::size_t>(i)];
    for (int i = 0; i < N; ++i) {
        dst[static_cast<std::size_t>(i)][0] -= N;
        dst[static_cast<std::size_t>(i)][1] -= N;
    }
}

}  // namespace vardek
