// Fixed-point message memories and the two-sweep scaled min-sum decoder on the
// wired factor graph (decoding type 1), plus the clipped processing element that
// the single-sweep decoders share.
#pragma once

#include <array>
#include <span>

#include "decoders/arith.hpp"

namespace vardek {

// The four outputs of one processing element.
struct pe_messages {
    int l_a;  // left message to port A (column c)
    int l_b;  // left message to port B (column c)
    int r_c;  // right message to port C (column c + 1)
    int r_d;  // right message to port D (column c + 1)
};

// Clipped PE of the single-sweep decoders: every output, and the inner sum
// L_D + R_B, saturated to the extrinsic range [min_val_ex, max_val_ex].
inline pe_messages clipped_pe(int l_c, int l_d, int r_a, int r_b, int min_val_ex, int max_val_ex, float sfact) {
    const int inner = clip(wrap_add(l_d, r_b), min_val_ex, max_val_ex);
    return {
        clip(min_sum(l_c, inner, sfact), min_val_ex, max_val_ex),
        clip(wrap_add(min_sum(l_c, r_a, sfact), l_d), min_val_ex, max_val_ex),
        clip(min_sum(r_a, inner, sfact), min_val_ex, max_val_ex),
        clip(wrap_add(min_sum(r_a, l_c, sfact), r_b), min_val_ex, max_val_ex),
    };
}

// Resets both (n + 1) * N memories, puts the channel values llr in column n of
// left and r_init at the frozen positions of right column 0. When
// write_column_file is set (fixed point only), right column 0 is also written to
// "column.txt" in the working directory, one "%d\n" per row; if that file
// cannot be created a warning is printed and the initialisation goes on.
// T is int (fixed-point build) or double (floating-point message build, which
// never writes the file).
template <class T>
void init_matrix_ms(std::span<T> left, std::span<T> right, std::span<const T> llr, std::span<const int> index_b,
                    std::span<const int> index_g, int nN, int N, int K, T r_init, bool write_column_file);

extern template void init_matrix_ms<int>(std::span<int>, std::span<int>, std::span<const int>, std::span<const int>,
                                         std::span<const int>, int, int, int, int, bool);
extern template void init_matrix_ms<double>(std::span<double>, std::span<double>, std::span<const double>,
                                            std::span<const int>, std::span<const int>, int, int, int, double, bool);

// Left sweep, stages n - 1 down to 0: rewrites left columns 0 ... n - 1.
// The inner sum L_D + R_B is not saturated before the check function.
void left_message_ms(std::span<int> left, std::span<const int> right, std::span<const std::array<int, 2>> dst, int n,
                     int N, int min_val_ex, int max_val_ex, float sfact);

// Right sweep, stages 0 up to n - 1: rewrites right columns 1 ... n.
// R_C = clip(f(R_A, L_D + R_B)) with the inner sum not saturated; with port_d
// set, R_B is replaced by the right message stored at port D from the previous
// sweep (the old behaviour, kept only to reproduce its results).
void right_message_ms(std::span<const int> left, std::span<int> right, std::span<const std::array<int, 2>> dst, int n,
                      int N, int min_val_ex, int max_val_ex, float sfact, bool port_d = false);

}  // namespace vardek
