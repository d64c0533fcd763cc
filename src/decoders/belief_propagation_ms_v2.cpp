#include "decoders/belief_propagation_ms_v2.hpp"

#include "decoders/belief_propagation_ms.hpp"

namespace vardek {

void init_matrix_ms_v2(std::span<int> left, std::span<int> right, std::span<const int> llr,
                       std::span<const int> index_b, std::span<const int> index_g, int nN, int N, int K,
                       int max_val_ex) {
    init_matrix_ms<int>(left, right, llr, index_b, index_g, nN, N, K, max_val_ex, false);
}

namespace {

template <class Rule>
void sx_sweep(std::span<int> left, std::span<int> right, std::span<const std::array<int, 2>> dst, int n, int N,
              int min_val_ex, int max_val_ex, const Rule& f) {
    const auto uN = static_cast<std::size_t>(N);
    for (int c = 0; c < n; ++c) {
        const std::size_t stage = uN + static_cast<std::size_t>(c) * uN;
        for (std::size_t j = 0; j < uN; j += 2) {
            const auto p0 = static_cast<std::size_t>(dst[stage + j][0]);
            const auto p1 = static_cast<std::size_t>(dst[stage + j][1]);
            const pe_messages out =
                clipped_pe(f, left[p0], left[p1], right[p0 - uN], right[p1 - uN], min_val_ex, max_val_ex);
            left[p0 - uN] = out.l_a;
            left[p1 - uN] = out.l_b;
            right[p0] = out.r_c;
            right[p1] = out.r_d;
        }
    }
}

}  // namespace

void left_right_message_ms_sx_v2(std::span<int> left, std::span<int> right, std::span<const std::array<int, 2>> dst,
                                 int n, int N, int min_val_ex, int max_val_ex, float sfact) {
    sx_sweep(left, right, dst, n, N, min_val_ex, max_val_ex, min_sum_lookup(sfact, min_val_ex, max_val_ex));
}

void reference::left_right_message_ms_sx_v2(std::span<int> left, std::span<int> right,
                                            std::span<const std::array<int, 2>> dst, int n, int N, int min_val_ex,
                                            int max_val_ex, float sfact) {
    sx_sweep(left, right, dst, n, N, min_val_ex, max_val_ex, min_sum_rule{sfact});
}

}  // namespace vardek
