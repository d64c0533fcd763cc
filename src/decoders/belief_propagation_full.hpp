// Floating-point reference BP on the wired graph: the exact box-plus check
// function and the two-sweep decoder (left sweep from the channel side, then
// right sweep from the frozen-bit side). Nothing is scaled or saturated.
#pragma once

#include <array>
#include <span>

#include "decoders/wiring.hpp"

namespace vardek {

// A message of at least this value (the largest finite double, or +infinity)
// means bit 0 with certainty; it is the frozen-bit prior of the reference decoders.
inline constexpr double certainty_value = 1.7976931348623157e308;

// Box-plus of a and b: ln(1 + e^(a+b)) - ln(e^a + e^b), with a certain input
// passing the other one through. Where that form overflows for finite inputs the
// numerically stable form m + log1p(e^-|a+b|) - log1p(e^-|a-b|) is returned,
// m = sign(a)*sign(b)*min(|a|, |b|); every finite result of the first form is kept.
double joint_prob(double a, double b);

// Clears both memories, puts the channel LLRs into left column n and
// max_val_ex (the certainty value in the reference decoders) at the frozen
// positions of right column 0.
void init_matrix_full(std::span<double> left, std::span<double> right, std::span<const double> llr,
                      std::span<const int> index_b, std::span<const int> index_g, int nN, int N, int K,
                      double max_val_ex);

// Left sweep, stages n - 1 down to 0: rewrites left columns 0 ... n - 1.
void left_message_full(std::span<double> left, std::span<const double> right,
                       std::span<const std::array<int, 2>> dst, int n, int N);

// Right sweep, stages 0 up to n - 1: rewrites right columns 1 ... n. R_C combines
// R_A with L_D + R_B; port_d = true reads the right message stored at port D
// instead of R_B (the element's own previous output), kept only to reproduce old runs.
void right_message_full(std::span<const double> left, std::span<double> right,
                        std::span<const std::array<int, 2>> dst, int n, int N, bool port_d = false);

}  // namespace vardek
