/*
 * Runs one floating-point belief propagation iteration as a single pass that renews left and right
 * messages together. Both sweeps use the same stage routine on the same two memories and differ
 * only in stage order. The memories carry the state between calls, so they need initialising
 * before the first sweep.
 */
#include "decoders/belief_propagation_full_v2.hpp"

#include <cstddef>

namespace vardek {

namespace {

// All four outputs of the processing elements of stage c; every output reads only
// left column c + 1 and right column c, so the order within an element is free.
void full_stage(std::span<double> left, std::span<double> right, std::span<const std::array<int, 2>> dst, int c,
                int N) {
    for (int j = 0; j < N; j += 2) {
        const wired_ports p = wired_element(dst, N, c, j);
        const double l_c = left[p.c];
        const double l_d = left[p.d];
        const double r_a = right[p.a];
        const double r_b = right[p.b];
        const double lower = l_d + r_b;
        // Each output leaves out the message that arrived on its own port: this one combines l_c,
        // l_d and r_b, but not r_a.
        left[p.a] = joint_prob2(l_c, lower);
        left[p.b] = joint_prob2(l_c, r_a) + l_d;
        right[p.c] = joint_prob2(r_a, lower);
        right[p.d] = joint_prob2(r_a, l_c) + r_b;
    }
}

}  // namespace

double joint_prob2(double a, double b) { return joint_prob(a, b); }

void init_matrix_full2(std::span<double> left, std::span<double> right, std::span<const double> llr,
                       std::span<const int> index_b, std::span<const int> index_g, int nN, int N, int K,
                       double max_val_ex) {
    init_matrix_full(left, right, llr, index_b, index_g, nN, N, K, max_val_ex);
}

void left_right_message_full2_dx(std::span<double> left, std::span<double> right,
                                 std::span<const std::array<int, 2>> dst, int n, int N) {
    // Stage c + 1 has already read right column c + 1 when stage c rewrites it, so that result
    // waits for the next call.
    for (int c = n - 1; c >= 0; --c) full_stage(left, right, dst, c, N);
}

void left_right_message_full2_sx(std::span<double> left, std::span<double> right,
                                 std::span<const std::array<int, 2>> dst, int n, int N) {
    for (int c = 0; c < n; ++c) full_stage(left, right, dst, c, N);
}

}  // namespace vardek
