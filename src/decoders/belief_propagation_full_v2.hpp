// Floating-point reference BP on the wired graph, single-sweep forms: every
// processing element updates both directions at once. "dx" runs the stages from
// the channel side towards column 0, "sx" from column 0 towards the channel.
#pragma once

#include <array>
#include <span>

#include "decoders/belief_propagation_full.hpp"

namespace vardek {

// The same check function as joint_prob.
double joint_prob2(double a, double b);

// The same initialisation as init_matrix_full.
void init_matrix_full2(std::span<double> left, std::span<double> right, std::span<const double> llr,
                       std::span<const int> index_b, std::span<const int> index_g, int nN, int N, int K,
                       double max_val_ex);

// One iteration, stages n - 1 down to 0: left messages cross every stage, right
// messages advance one stage.
void left_right_message_full2_dx(std::span<double> left, std::span<double> right,
                                 std::span<const std::array<int, 2>> dst, int n, int N);

// One iteration, stages 0 up to n - 1: right messages cross every stage, left
// messages advance one stage.
void left_right_message_full2_sx(std::span<double> left, std::span<double> right,
                                 std::span<const std::array<int, 2>> dst, int n, int N);

}  // namespace vardek
