// Floating-point reference decoders: the box-plus check function with its
// certainty and overflow handling, the initialisation and the sweeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "decoders/belief_propagation_full.hpp"
#include "decoders/belief_propagation_full_v2.hpp"
#include "decoders/wiring.hpp"

namespace vardek {
namespace {

// The value of certainty: the check function answers an input of dmax with its other input, and
// the initialisers put dmax on the frozen positions of right column 0.
constexpr double dmax = std::numeric_limits<double>::max();
constexpr double inf = std::numeric_limits<double>::infinity();

// ---------------------------------------------------------------- check function

struct jp_case {
    // A tolerance of 0 asks for exact equality, any other value is the absolute bound given to
    // EXPECT_NEAR.
    double a, b, expected, tolerance;
};

TEST(FullJointProb, ValuesCertaintyAndOverflowMend) {
    // The term left over for equal large inputs: ln(1 + e^1600) is about 1600 and ln(e^800 +
    // e^800) is 800 + ln 2, so g(800, 800) is 800 - ln 2.
    const double ln2 = std::log(2.0);
    const jp_case cases[] = {
        {dmax, -3.5, -3.5, 0.0},           // certainty passes the other message through
        {2.0, dmax, 2.0, 0.0},
        {inf, 7.25, 7.25, 0.0},
        {dmax, dmax, dmax, 0.0},
        {2.0, 3.0, 1.69345, 1e-5},         // ln(1 + e^5) - ln(e^2 + e^3)
        {800.0, 800.0, 800.0 - ln2, 0.0},  // both exponentials overflow
        {400.0, 400.0, 400.0 - ln2, 0.0},  // e^800 overflows alone: would be +infinity
        {-800.0, -800.0, 800.0 - ln2, 0.0},
        {800.0, -5.0, -5.0, 1e-12},
        {-5.0, 800.0, -5.0, 1e-12},
        {1e6, -1e6, -1e6 + ln2, 0.0},
        {0.0, 800.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "g(" << c.a << ", " << c.b << ")");
        if (c.tolerance == 0.0) {
            EXPECT_EQ(joint_prob(c.a, c.b), c.expected);
        } else {
            EXPECT_NEAR(joint_prob(c.a, c.b), c.expected, c.tolerance);
        }
        // Both forms must agree to the last bit, also in the cases where the expected value has a
        // tolerance.
        EXPECT_EQ(joint_prob2(c.a, c.b), joint_prob(c.a, c.b));
    }
}

TEST(FullJointProb, FiniteFormulaResultsAreKeptExactly) {
    // Evaluated in the order of the defining formula, no rearrangement.
    for (const auto& [a, b] : std::vector<std::array<double, 2>>{{2.0, 3.0}, {-1.25, 0.5}, {40.0, 40.0}, {300.0, -2.0}}) {
        // The largest exponent formed here is 300, well below the 709.78 or so where exp()
        // overflows a double, so the plain formula is finite and can serve as the exact
        // expectation.
        const double t = std::log(std::exp(a + b) + 1.0);
        const double u = std::log(std::exp(b) + std::exp(a));
        EXPECT_EQ(joint_prob(a, b), t - u) << a << ", " << b;
    }
}

TEST(FullJointProb, SymmetricOddZeroAndAlwaysFiniteOverGrid) {
    // 709 and 710 lie on the two sides of the overflow of exp(), and with magnitudes from 1e308 up
    // even a + b can leave the range of a double.
    const double grid[] = {0.0,    0.5,   1.0,    3.0,   40.0,   400.0, 709.0, 710.0,
                           800.0,  1e6,   1e300,  1e308, -0.5,   -1.0,  -3.0,  -40.0,
                           -400.0, -709., -710.0, -800., -1e6,   -1e300, -1e308, -dmax};
    for (const double a : grid) {
        EXPECT_EQ(joint_prob(0.0, a), 0.0) << a;
        for (const double b : grid) {
            const double g = joint_prob(a, b);
            ASSERT_TRUE(std::isfinite(g)) << "g(" << a << ", " << b << ") = " << g;
            EXPECT_EQ(g, joint_prob(b, a)) << a << ", " << b;
            // Negating -dmax gives dmax, which passes the other input through as a certainty, so
            // the odd symmetry is not asked for there.
            if (a != -dmax) {
                EXPECT_NEAR(joint_prob(-a, b), -g, 1e-9 * std::max(1.0, std::fabs(g))) << a << ", " << b;
            }
            // The result may not claim more than the weaker input; the factor allows a few units
            // of rounding.
            EXPECT_LE(std::fabs(g), std::min(std::fabs(a), std::fabs(b)) * (1 + 1e-15)) << a << ", " << b;
        }
    }
}

// ---------------------------------------------------------------- initialisation

TEST(FullInit, ChannelColumnAndFrozenPriors) {
    const int n = 3;
    const int N = 8;
    const std::vector<int> index_b = {0, 1, 2, 4};
    const std::vector<int> index_g = {3, 5, 6, 7};
    const std::vector<double> llr = {1.5, -2.0, 3.0, -4.5, 0.25, 6.0, -7.0, 8.0};
    for (const bool second : {false, true}) {
        // The filler 9.0 is no valid result, so an entry the initialiser leaves untouched shows up
        // in the loop below.
        std::vector<double> left(static_cast<std::size_t>((n + 1) * N), 9.0);
        std::vector<double> right(left.size(), 9.0);
        (second ? init_matrix_full2 : init_matrix_full)(left, right, llr, index_b, index_g, n * N, N, 4, dmax);
        for (int i = 0; i < (n + 1) * N; ++i) {
            const auto s = static_cast<std::size_t>(i);
            EXPECT_EQ(left[s], i >= n * N ? llr[s - n * N] : 0.0) << i;
            // Index i runs over whole columns of N entries, so only rows of column 0 can be
            // frozen; a frozen row number repeated in a later column must hold 0.
            const bool frozen = i < N && (i == 0 || i == 1 || i == 2 || i == 4);
            EXPECT_EQ(right[s], frozen ? dmax : 0.0) << i;
        }
    }
}

// ---------------------------------------------------------------- sweeps

TEST(FullRightSweep, ReadsPortBUnlessPortDIsAsked) {
    // N = 2: one element, A/B = rows 0/1 of column 0, C/D = rows 0/1 of column 1.
    const wiring_t dst = [] {
        wiring_t d(4);
        assign_vertex(1, 2, d);
        return d;
    }();
    const std::vector<double> left = {0.0, 0.0, 1.5, -2.5};  // L_C = 1.5, L_D = -2.5
    for (const bool port_d : {false, true}) {
        std::vector<double> right = {3.0, 4.0, 0.0, 6.0};  // R_A = 3, R_B = 4, stored R_D = 6
        right_message_full(left, right, dst, 1, 2, port_d);
        // Port D takes the stored right message of the output row, read before the sweep
        // overwrites it: the inner sum is -2.5 + 6 = 3.5 instead of -2.5 + 4 = 1.5. The second
        // output adds R_B = 4 in both settings.
        const double lower = port_d ? 6.0 : 4.0;
        EXPECT_EQ(right[2], joint_prob(3.0, -2.5 + lower)) << port_d;
        EXPECT_EQ(right[3], joint_prob(3.0, 1.5) + 4.0) << port_d;
    }
}

TEST(FullSweep, AllZeroCodewordGivesNonNegativeMessages) {
    const int n = 4;
    const int N = 16;
    wiring_t dst(static_cast<std::size_t>((n + 1) * N));
    assign_vertex(n, N, dst);
    std::vector<double> left(dst.size());
    std::vector<double> right(dst.size());
    const std::vector<int> index_b = {0, 1, 2, 4, 8, 3, 5, 6};
    const std::vector<int> index_g = {7, 9, 10, 11, 12, 13, 14, 15};
    // Positive channel values stand for bit 0, and the priors are 0 or dmax. Sums and check
    // results of non-negative inputs stay non-negative, so a negative message anywhere means a
    // wrong sign or a wrong connection.
    const std::vector<double> llr(N, 2.0);
    init_matrix_full2(left, right, llr, index_b, index_g, n * N, N, 8, dmax);
    left_right_message_full2_dx(left, right, dst, n, N);
    for (std::size_t i = 0; i < left.size(); ++i) {
        EXPECT_GE(left[i], 0.0) << i;
        EXPECT_GE(right[i], 0.0) << i;
    }
}

}  // namespace
}  // namespace vardek
