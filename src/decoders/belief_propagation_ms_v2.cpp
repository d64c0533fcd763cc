/*
 * Decodes with a single ascending sweep that updates the left and right messages of each stage
 * together. Right messages cross all stages within one call, while left messages advance one
 * column per call, because stage c reads left column c + 1 before stage c + 1 rewrites it. The
 * memories therefore have to be kept between calls.
 */
#include "decoders/belief_propagation_ms_v2.hpp"

#include "decoders/belief_propagation_ms.hpp"
#include "decoders/vector_stage.hpp"
#include "decoders/wiring.hpp"

namespace vardek {

void init_matrix_ms_v2(std::span<int> left, std::span<int> right, std::span<const int> llr,
                       std::span<const int> index_b, std::span<const int> index_g, int nN, int N, int K,
                       int max_val_ex) {
    // The frozen positions start at the upper message limit, so in the check function the other
    // input normally decides: with a limit of 31 and sfact 1, inputs 31 and -7 give -7.
    init_matrix_ms<int>(left, right, llr, index_b, index_g, nN, N, K, max_val_ex);
}

namespace {

template <class Rule>
void sx_sweep(std::span<int> left, std::span<int> right, std::span<const std::array<int, 2>> dst, int n, int N,
              int min_val_ex, int max_val_ex, const Rule& f) {
    const auto uN = static_cast<std::size_t>(N);
    // For n = 3 the channel values in column 3 reach left column 2 in the first call, column 1 in
    // the second and column 0 in the third.
    for (int c = 0; c < n; ++c) {
        for (std::size_t j = 0; j < uN; j += 2) {
            const wired_ports p = wired_element(dst, N, c, static_cast<int>(j));
            // All four outputs are computed from the old messages before any is stored.
            const pe_messages out =
                clipped_pe(f, left[p.c], left[p.d], right[p.a], right[p.b], min_val_ex, max_val_ex);
            left[p.a] = out.l_a;
            left[p.b] = out.l_b;
            right[p.c] = out.r_c;
            right[p.d] = out.r_d;
        }
    }
}

}  // namespace

void left_right_message_ms_sx_v2(std::span<int> left, std::span<int> right, std::span<const std::array<int, 2>> dst,
                                 int n, int N, int min_val_ex, int max_val_ex, float sfact) {
    sx_sweep(left, right, dst, n, N, min_val_ex, max_val_ex, min_sum_lookup(sfact, min_val_ex, max_val_ex));
}

void vector_form::left_right_message_ms_sx_v2(const vector_kernels& v, std::span<int> left, std::span<int> right, int n,
                                              int N, int min_val_ex, int max_val_ex, float sfact,
                                              const narrow_min_rule* narrow) {
    for (int c = 0; c < n; ++c) {
        const wired_stage stage{left.data(), right.data(), left.data(), right.data(), static_cast<std::size_t>(N), c,
                                wired_stage_kind::clipped};
        if (narrow != nullptr) narrow_wired(v, stage, min_val_ex, max_val_ex, sfact, *narrow);
        else v.wired(stage, min_val_ex, max_val_ex, sfact);
    }
}

void reference::left_right_message_ms_sx_v2(std::span<int> left, std::span<int> right,
                                            std::span<const std::array<int, 2>> dst, int n, int N, int min_val_ex,
                                            int max_val_ex, float sfact) {
    sx_sweep(left, right, dst, n, N, min_val_ex, max_val_ex, min_sum_rule{sfact});
}

}  // namespace vardek
