/*
 * Prepares the left and right message memories and runs the two sweeps that pass messages between
 * them. The left sweep goes from the last stage down to the first, carrying the channel values
 * towards column 0, and the right sweep goes back up, carrying the column 0 values towards column
 * n. Each sweep writes one memory and only reads the other, so state passes between calls through
 * the two spans alone. Initialisation has to come before the first sweep.
 */
#include "decoders/belief_propagation_ms.hpp"

#include "decoders/vector_stage.hpp"

namespace vardek {

using std::size_t;

template <class T>
void init_matrix_ms(std::span<T> left, std::span<T> right, std::span<const T> llr, std::span<const int> index_b,
                    std::span<const int> index_g, int nN, int N, int K, T r_init) {
    // Both memories are laid out column by column, N messages each: with n = 3 and N = 8, nN is
    // 24, 32 messages are cleared and llr lands at 24 to 31.
    const size_t total = static_cast<size_t>(nN) + static_cast<size_t>(N);
    for (size_t i = 0; i < total; ++i) {
        left[i] = T{};
        right[i] = T{};
    }
    for (size_t i = 0; i < static_cast<size_t>(N); ++i) left[static_cast<size_t>(nN) + i] = llr[i];
    for (size_t i = 0; i < static_cast<size_t>(N - K); ++i) right[static_cast<size_t>(index_b[i])] = r_init;
    // Runs after the r_init loop, so a position listed in both index sets ends up zero.
    for (size_t i = 0; i < static_cast<size_t>(K); ++i) right[static_cast<size_t>(index_g[i])] = T{};
}

// The template body is visible only here and the header declares these two as extern, so another
// message type needs its own instantiation to link.
template void init_matrix_ms<int>(std::span<int>, std::span<int>, std::span<const int>, std::span<const int>,
                                  std::span<const int>, int, int, int, int);
template void init_matrix_ms<double>(std::span<double>, std::span<double>, std::span<const double>,
                                     std::span<const int>, std::span<const int>, int, int, int, double);

namespace {

template <class Rule>
void left_sweep(std::span<int> left, std::span<const int> right, std::span<const std::array<int, 2>> dst, int n, int N,
                int min_val_ex, int max_val_ex, const Rule& f) {
    const size_t uN = static_cast<size_t>(N);
    // Descending order matters: stage c reads the left column c + 1 that the previous pass has
    // just rewritten. Column n is never written, so the channel values survive every sweep.
    for (int c = n - 1; c >= 0; --c) {
        for (size_t j = 0; j < uN; j += 2) {
            const wired_ports p = wired_element(dst, N, c, static_cast<int>(j));
            const int l_c = left[p.c];
            const int l_d = left[p.d];
            const int r_a = right[p.a];
            const int r_b = right[p.b];
            // With sfact 1, limits of -31 and 31, l_c = 5, l_d = -3 and r_a = r_b = 31, the inner
            // sum is 28, so L_A = 5 and L_B = 5 - 3 = 2.
            left[p.a] = clip(f(l_c, wrap_add(l_d, r_b)), min_val_ex, max_val_ex);
            left[p.b] = clip(wrap_add(f(l_c, r_a), l_d), min_val_ex, max_val_ex);
        }
    }
}

template <class Rule>
void right_sweep(std::span<const int> left, std::span<int> right, std::span<const std::array<int, 2>> dst, int n, int N,
                 int min_val_ex, int max_val_ex, const Rule& f, bool port_d) {
    const size_t uN = static_cast<size_t>(N);
    // Ascending order, since stage c takes its right inputs from the column stage c - 1 produced;
    // right column 0 keeps its initial values.
    for (int c = 0; c < n; ++c) {
        for (size_t j = 0; j < uN; j += 2) {
            const wired_ports p = wired_element(dst, N, c, static_cast<int>(j));
            const int l_c = left[p.c];
            const int l_d = left[p.d];
            const int r_a = right[p.a];
            const int r_b = right[p.b];
            // The choice affects R_C only; R_D adds r_b either way. With sfact 1, r_a = 10, l_d =
            // 4, r_b = 31 and -6 stored at port D, f sees 35 and gives 10, or sees -2 and gives
            // -2.
            const int lower = port_d ? right[p.d] : r_b;  // read before R_D replaces it
            right[p.c] = clip(f(r_a, wrap_add(l_d, lower)), min_val_ex, max_val_ex);
            right[p.d] = clip(wrap_add(f(r_a, l_c), r_b), min_val_ex, max_val_ex);
        }
    }
}

}  // namespace

void left_message_ms(std::span<int> left, std::span<const int> right, std::span<const std::array<int, 2>> dst, int n,
                     int N, int min_val_ex, int max_val_ex, float sfact) {
    left_sweep(left, right, dst, n, N, min_val_ex, max_val_ex, min_sum_lookup(sfact, min_val_ex, max_val_ex));
}

void right_message_ms(std::span<const int> left, std::span<int> right, std::span<const std::array<int, 2>> dst, int n,
                      int N, int min_val_ex, int max_val_ex, float sfact, bool port_d) {
    right_sweep(left, right, dst, n, N, min_val_ex, max_val_ex, min_sum_lookup(sfact, min_val_ex, max_val_ex), port_d);
}

void vector_form::left_message_ms(const vector_kernels& v, std::span<int> left, std::span<const int> right, int n,
                                  int N, int min_val_ex, int max_val_ex, float sfact, const narrow_min_rule* narrow) {
    for (int c = n - 1; c >= 0; --c) {
        // The null pointer stands for the right output, which this sweep does not produce; left is
        // both input and output.
        const wired_stage stage{left.data(),           right.data(), left.data(), nullptr, static_cast<size_t>(N), c,
                                wired_stage_kind::left_ms};
        if (narrow != nullptr) narrow_wired(v, stage, min_val_ex, max_val_ex, sfact, *narrow);
        else v.wired(stage, min_val_ex, max_val_ex, sfact);
    }
}

void vector_form::right_message_ms(const vector_kernels& v, std::span<const int> left, std::span<int> right, int n,
                                   int N, int min_val_ex, int max_val_ex, float sfact, bool port_d,
                                   const narrow_min_rule* narrow) {
    const wired_stage_kind kind = port_d ? wired_stage_kind::right_ms_port_d : wired_stage_kind::right_ms;
    for (int c = 0; c < n; ++c) {
        const wired_stage stage{left.data(), right.data(), nullptr, right.data(), static_cast<size_t>(N), c, kind};
        if (narrow != nullptr) narrow_wired(v, stage, min_val_ex, max_val_ex, sfact, *narrow);
        else v.wired(stage, min_val_ex, max_val_ex, sfact);
    }
}

namespace reference {
void left_message_ms(std::span<int> left, std::span<const int> right, std::span<const std::array<int, 2>> dst, int n,
                     int N, int min_val_ex, int max_val_ex, float sfact) {
    // Shares the loop with the table-driven form, so the two can differ only in the check
    // function.
    left_sweep(left, right, dst, n, N, min_val_ex, max_val_ex, min_sum_rule{sfact});
}

void right_message_ms(std::span<const int> left, std::span<int> right, std::span<const std::array<int, 2>> dst, int n,
                      int N, int min_val_ex, int max_val_ex, float sfact, bool port_d) {
    right_sweep(left, right, dst, n, N, min_val_ex, max_val_ex, min_sum_rule{sfact}, port_d);
}
}  // namespace reference

}  // namespace vardek
