/*
 * Passes messages in double precision through two flat arrays, left and right, that share one
 * layout of N values per column. init_matrix_full has to run first; each left sweep then uses the
 * stored right messages, and the right sweep uses the left messages just rewritten. Both sweeps
 * update in place through the port positions from wired_element and combine values with
 * joint_prob.
 */
#include "decoders/belief_propagation_full.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vardek {

namespace {

double sign_of(double x) { return x < 0.0 ? -1.0 : 1.0; }

// Box-plus that cannot overflow: the signed minimum plus the two correction terms.
double stable_box_plus(double a, double b) {
    // Both exponents below are at most 0, so exp stays within 0 to 1. For a = 2, b = -3: m = -2,
    // the corrections are +0.313 and -0.007, and the result is about -1.693.
    const double m = sign_of(a) * sign_of(b) * std::min(std::fabs(a), std::fabs(b));
    return m + std::log1p(std::exp(-std::fabs(a + b))) - std::log1p(std::exp(-std::fabs(a - b)));
}

}  // namespace

double joint_prob(double a, double b) {
    if (a >= certainty_value) return b;
    if (b >= certainty_value) return a;
    const double t = std::log(std::exp(a + b) + 1.0);
    const double u = std::log(std::exp(b) + std::exp(a));
    const double g = t - u;
    // With a = b = 400, exp(800) overflows and g is infinite, while the stable form gives about
    // 399.31. Two very negative inputs get here too, through log(0) in u.
    if (!std::isfinite(g) && std::isfinite(a) && std::isfinite(b)) return stable_box_plus(a, b);
    return g;
}

void init_matrix_full(std::span<double> left, std::span<double> right, std::span<const double> llr,
                      std::span<const int> index_b, std::span<const int> index_g, int nN, int N, int K,
                      double max_val_ex) {
    const auto total = static_cast<std::size_t>(nN) + static_cast<std::size_t>(N);
    std::fill_n(left.begin(), total, 0.0);
    std::fill_n(right.begin(), total, 0.0);
    // Column n starts at offset nN, the last N values of the array.
    std::copy_n(llr.begin(), N, left.begin() + nN);
    for (int i = 0; i < N - K; ++i) right[static_cast<std::size_t>(index_b[static_cast<std::size_t>(i)])] = max_val_ex;
    for (int i = 0; i < K; ++i) right[static_cast<std::size_t>(index_g[static_cast<std::size_t>(i)])] = 0.0;
}

void left_message_full(std::span<double> left, std::span<const double> right,
                       std::span<const std::array<int, 2>> dst, int n, int N) {
    // Descending order matters: stage c reads the left messages of column c + 1, which the
    // previous pass has just rewritten.
    for (int c = n - 1; c >= 0; --c) {
        for (int j = 0; j < N; j += 2) {
            const wired_ports p = wired_element(dst, N, c, j);
            const double l_c = left[p.c];
            const double l_d = left[p.d];
            left[p.a] = joint_prob(l_c, l_d + right[p.b]);
            left[p.b] = joint_prob(l_c, right[p.a]) + l_d;
        }
    }
}

void right_message_full(std::span<const double> left, std::span<double> right,
                        std::span<const std::array<int, 2>> dst, int n, int N, bool port_d) {
    for (int c = 0; c < n; ++c) {
        for (int j = 0; j < N; j += 2) {
            const wired_ports p = wired_element(dst, N, c, j);
            const double r_a = right[p.a];
            const double r_b = right[p.b];
            // Must be read before right[p.d] is overwritten below; in the first sweep after
            // initialisation it is still 0.
            const double lower = port_d ? right[p.d] : r_b;
            right[p.c] = joint_prob(r_a, left[p.d] + lower);
            right[p.d] = joint_prob(r_a, left[p.c]) + r_b;
        }
    }
}

}  // namespace vardek
