#include "decoders/wiring.hpp"

#include <cstdint>

#include "common/numeric.hpp"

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

void reverse_int(int* temp, int dim) {
    auto value = static_cast<std::uint32_t>(*temp);
    std::uint32_t result = 0;
    for (int b = 0; b < dim; ++b) {
        result = (result << 1) | (value & 1U);
        value >>= 1;
    }
    *temp = static_cast<int>(result);
}

void get_remap(std::span<int> remap, int N) {
    const int dim = exact_log2(N);
    remap[0] = 0;
    int temp = 0;  // a bit-reversed counter
    for (int i = 1; i < N; ++i) {
        reverse_int(&temp, dim);
        temp += 1;
        reverse_int(&temp, dim);
        remap[static_cast<std::size_t>(i)] = temp;
    }
}

}  // namespace vardek
