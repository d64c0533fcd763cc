/*
 * Checks the initialisation and the two separate sweeps of min-sum belief propagation on small
 * memories with hand-computed contents. Left and right messages lie in flat arrays of n + 1
 * columns of N values, stage by stage. Initialisation puts channel values in the last left column
 * and frozen priors in the first right column; the left sweep then carries values down to column 0
 * and the right sweep carries them up to column n. The sweeps update in place and find their
 * operands through a table that assign_vertex must fill first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "decoders/belief_propagation_ms.hpp"
#include "decoders/belief_propagation_ms_v2.hpp"
#include "decoders/belief_propagation_reduced.hpp"
#include "decoders/wiring.hpp"
#include "common/myservs.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

namespace fs = std::filesystem;

// N = 8 with frozen set {0, 1, 2, 4}.
struct init_case {
    static constexpr int n = 3;
    static constexpr int N = 8;
    static constexpr int K = 4;
    std::vector<int> index_b{0, 1, 2, 4};
    std::vector<int> index_g{3, 5, 6, 7};
    std::vector<int> llr{9, -3, 40, 0, -31, 7, 1, -2};
    // The filler 77 is neither an expected prior nor a channel value, so an element that
    // initialisation skips shows up in check_memories.
    std::vector<int> left = std::vector<int>((n + 1) * N, 77);
    std::vector<int> right = std::vector<int>((n + 1) * N, 77);

    void run(int r_init) { init_matrix_ms<int>(left, right, llr, index_b, index_g, n * N, N, K, r_init); }
    void check_memories(int frozen_value) const {
        for (int i = 0; i < n * N; ++i) EXPECT_EQ(left[i], 0) << "left " << i;
        for (int i = 0; i < N; ++i) EXPECT_EQ(left[n * N + i], llr[i]) << "channel " << i;
        // Written out by row: the frozen rows 0, 1, 2 and 4 hold the prior, the information rows
        // hold 0, meaning no preference for either bit.
        const std::vector<int> prior{frozen_value, frozen_value, frozen_value, 0, frozen_value, 0, 0, 0};
        EXPECT_EQ(std::vector<int>(right.begin(), right.begin() + N), prior);
        for (int i = N; i < (n + 1) * N; ++i) EXPECT_EQ(right[i], 0) << "right " << i;
    }
};

// Each test runs in a fresh working directory, which the initialisations leave empty.
class InitMatrixMs : public testing::Test {
protected:
    // Must stay declared before in_dir: members are constructed in declaration order, and in_dir
    // takes its path from this one.
    test::temp_dir dir;
    test::cwd_guard in_dir{dir.path()};
};

TEST_F(InitMatrixMs, PutsTheFrozenPriorAndTheChannelValuesAndWritesNothing) {
    init_case t;
    testing::internal::CaptureStdout();
    t.run(31);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fs::is_empty(dir.path()));
    t.check_memories(31);
}

TEST_F(InitMatrixMs, DoubleMemoriesTakeTheFrozenValue) {
    const int n = 1;
    const int N = 2;
    std::vector<double> left(4, 5.0), right(4, 5.0);
    const std::vector<double> llr{-0.25, 3.5};
    const std::vector<int> index_b{0}, index_g{1};
    init_matrix_ms<double>(left, right, llr, index_b, index_g, n * N, N, 1, 31.0);
    EXPECT_EQ(left, (std::vector<double>{0.0, 0.0, -0.25, 3.5}));
    EXPECT_EQ(right, (std::vector<double>{31.0, 0.0, 0.0, 0.0}));
}

TEST_F(InitMatrixMs, VersionTwoUsesTheExtrinsicLimit) {
    init_case t;
    init_matrix_ms_v2(t.left, t.right, t.llr, t.index_b, t.index_g, t.n * t.N, t.N, t.K, 25);
    t.check_memories(25);
}

TEST_F(InitMatrixMs, ReducedClearsExactlyTwoColumnsOfRight) {
    init_case t;
    std::vector<int> right(3 * t.N, 77);  // one column more than the reduced memory holds
    init_matrix_ms_reduced(t.left, right, t.llr, t.index_b, t.index_g, t.n * t.N, t.N, t.K, 31);
    EXPECT_EQ(std::vector<int>(right.begin(), right.begin() + t.N), (std::vector<int>{31, 31, 31, 0, 31, 0, 0, 0}));
    for (int i = t.N; i < 2 * t.N; ++i) EXPECT_EQ(right[i], 0) << i;
    for (int i = 2 * t.N; i < 3 * t.N; ++i) EXPECT_EQ(right[i], 77) << i;
    for (int i = 0; i < t.n * t.N; ++i) EXPECT_EQ(t.left[i], 0) << i;
    for (int i = 0; i < t.N; ++i) EXPECT_EQ(t.left[t.n * t.N + i], t.llr[i]);
}

// The left sweep does not saturate L_D + R_B before the check function; the
// clipped PE of the single-sweep decoders does.
TEST(TwoSweepMs, LeftSweepLeavesTheInnerSumUnsaturated) {
    const wiring_t dst = [] {
        wiring_t d(4);
        assign_vertex(1, 2, d);
        return d;
    }();
    std::vector<int> left{0, 0, 40, 25};  // L_C = 40 from a wider intrinsic range
    std::vector<int> right{0, 25, 0, 0};  // L_D + R_B = 50
    // The scale is applied to the smaller magnitude: 0.75 * min(40, 50) = 30. Clipping the sum to
    // 31 first would give 0.75 * 31 = 23.25, stored as 23, which is what the second half expects.
    left_message_ms(left, right, dst, 1, 2, -31, 31, 0.75F);
    EXPECT_EQ(left[0], 30);  // clip(f(40, 50))
    EXPECT_EQ(left[1], 25);  // clip(f(40, 0) + 25)

    std::vector<int> left_v2{0, 0, 40, 25};
    std::vector<int> right_v2{0, 25, 0, 0};
    left_right_message_ms_sx_v2(left_v2, right_v2, dst, 1, 2, -31, 31, 0.75F);
    EXPECT_EQ(left_v2[0], 23);  // clip(f(40, clip(50)))
}

// A hand-worked N = 4 right sweep (s = 1, limits +-31) from a memory that holds
// the right messages of an earlier sweep, where reading R at port B or at port D differs.
TEST(TwoSweepMs, RightSweepReadsPortBOrOptionallyPortD) {
    const wiring_t dst = [] {
        wiring_t d(12);
        assign_vertex(2, 4, d);
        return d;
    }();
    const std::vector<int> left{0, 0, 0, 0, 5, -8, 12, 2, 9, -3, 6, 11};
    const std::vector<int> start{10, -6, 4, 31, 3, -2, -9, 7, 1, 2, 3, -4};

    std::vector<int> port_b = start;
    right_message_ms(left, port_b, dst, 2, 4, -31, 31, 1.0F);
    // Row 0 of column 1 joins rows 0 and 2: f(10, 12 + 4) = 10, and row 2 gets f(10, 5) + 4 = 9.
    // Column 2 then uses these new values: f(10, -3 - 6) = -9 in row 0 and f(10, 9) - 6 = 3 in row
    // 1.
    EXPECT_EQ(port_b, (std::vector<int>{10, -6, 4, 31, 10, -6, 9, 31, -9, 3, 9, 31}));

    std::vector<int> port_d = start;
    right_message_ms(left, port_d, dst, 2, 4, -31, 31, 1.0F, true);
    // Only the check-function output changes its operand: row 0 of column 1 is now f(10, 12 - 9) =
    // 3, with the -9 left in row 2 by the earlier sweep. That value must be read before row 2 is
    // overwritten with 9, otherwise the result would be 10 again.
    EXPECT_EQ(port_d, (std::vector<int>{10, -6, 4, 31, 3, -6, 9, 31, -1, -3, 7, 31}));
}

TEST(TwoSweepMs, LeftSweepOfTheAllZeroCodewordIsPositiveEverywhere) {
    for (int n = 1; n <= 6; ++n) {
        const int N = 1 << n;
        wiring_t dst(static_cast<std::size_t>((n + 1) * N));
        assign_vertex(n, N, dst);
        std::vector<int> index_b, index_g;
        for (int i = 0; i < N; ++i) (i % 3 == 0 ? index_b : index_g).push_back(i);
        const std::vector<int> llr(static_cast<std::size_t>(N), 8);
        std::vector<int> left((n + 1) * N), right((n + 1) * N);
        init_matrix_ms<int>(left, right, llr, index_b, index_g, n * N, N, static_cast<int>(index_g.size()), 31);
        left_message_ms(left, right, dst, n, N, -31, 31, 0.75F);
        // Row 0 passes a scaled check function in every stage, so its 8 shrinks to 6, then 4.5
        // before rounding, and so on. Truncating each product would reach 0 at n = 6 (8, 6, 4, 3,
        // 2, 1, 0), so the strict comparison also guards the rounding of small magnitudes.
        for (int i = 0; i < (n + 1) * N; ++i) ASSERT_GT(left[i], 0) << "n " << n << " element " << i;
    }
}

}  // namespace
}  // namespace vardek
