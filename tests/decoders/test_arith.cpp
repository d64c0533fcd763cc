// The arithmetic of the processing element: min-sum in both rounding forms and
// through the sweeps' table, clipping and saturating sums, down to the ends of
// the 32-bit range and non-finite scale factors.
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "decoders/arith.hpp"
#include "decoders/belief_propagation_generic.hpp"
#include "decoders/belief_propagation_ms.hpp"

namespace vardek {
namespace {

constexpr int int_max = std::numeric_limits<int>::max();
constexpr int int_min = std::numeric_limits<int>::min();

TEST(PeArithmetic, MinSumInBothRoundingForms) {
    struct row {
        int a, b;
        float s;
        int half_up, half_away;
    };
    const row rows[] = {
        {5, -3, 0.75F, -2, -2},   // -2.25
        {5, -6, 0.75F, -4, -4},   // -3.75
        {2, 7, 0.75F, 2, 2},      // 1.5
        {-2, 7, 0.75F, -1, -2},   // -1.5: the only kind of input where the forms differ
        {7, -2, 0.75F, -1, -2},   // symmetric in its inputs
        {0, -9, 0.75F, 0, 0},     //
        {-4, -6, 1.0F, 4, 4},     // s = 1 gives the signed minimum
        {-31, 31, 0.9375F, -29, -29},  // -29.0625
        {6, 6, 0.25F, 2, 2},      // 1.5, equal magnitudes
        {-6, 6, 0.25F, -1, -2},   // -1.5
    };
    for (const row& r : rows) {
        EXPECT_EQ(min_sum(r.a, r.b, r.s), r.half_up) << r.a << ", " << r.b << ", " << r.s;
        EXPECT_EQ(min_sum_generic(r.a, r.b, r.s), r.half_away) << r.a << ", " << r.b << ", " << r.s;
    }
}

// -2^31 (a channel value saturated to an intrinsic range that reaches the end
// of the int range) has the largest magnitude: the minimum with 0 is 0, and two
// of them combine to a positive message, in both rounding forms and through the
// sweeps' table.
TEST(PeArithmetic, MostNegativeInputHasTheLargestMagnitude) {
    struct row {
        int a, b;
        float s;
        int expected;
    };
    for (const row r : {row{int_min, 0, 0.75F, 0}, row{0, int_min, 0.75F, 0}, row{int_min, int_min, 1.0F, int_max},
                        row{int_min, int_min, 0.5F, 1073741824}, row{int_min, -5, 1.0F, 5},
                        row{int_min, -7, 1.0F, 7}, row{int_min, 5, 1.0F, -5}, row{int_min, 7, 0.75F, -5},
                        row{int_min, int_max, 1.0F, int_min}, row{int_max, int_min, 1.0F, int_min}}) {
        SCOPED_TRACE(std::to_string(r.a) + ", " + std::to_string(r.b) + ", s " + std::to_string(r.s));
        EXPECT_EQ(min_sum(r.a, r.b, r.s), r.expected);
        EXPECT_EQ(min_sum_lookup(r.s, -31, 31)(r.a, r.b), r.expected);
        EXPECT_EQ(min_sum_lookup(r.s, int_min, int_max)(r.a, r.b), r.expected);
        EXPECT_EQ(min_sum_generic(r.a, r.b, r.s), r.expected);
        EXPECT_EQ(min_sum_generic_fast(r.a, r.b, r.s), r.expected);
    }
}

// An infinite scale factor times a zero minimum, or a NaN factor, is not a
// number; it must give the same message on every machine (0: no information),
// while any other product saturates.
TEST(PeArithmetic, NonFiniteScaleFactorsGiveDefinedMessages) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        int a, b;
        float s;
        int expected;
    };
    for (const row r : {row{0, 5, inf, 0}, row{-7, 0, inf, 0}, row{3, 5, inf, int_max}, row{-3, 5, inf, int_min},
                        row{3, 5, -inf, int_min}, row{3, 5, nan, 0}, row{0, 0, nan, 0}}) {
        SCOPED_TRACE(std::to_string(r.a) + ", " + std::to_string(r.b) + ", s " + std::to_string(r.s));
        EXPECT_EQ(min_sum(r.a, r.b, r.s), r.expected);
        EXPECT_EQ(min_sum_lookup(r.s, -31, 31)(r.a, r.b), r.expected);
        EXPECT_EQ(min_sum_generic(r.a, r.b, r.s), r.expected);
        EXPECT_EQ(min_sum_generic_fast(r.a, r.b, r.s), r.expected);
    }
}

TEST(PeArithmetic, ClipSaturatesToTheInclusiveRange) {
    struct row {
        int a, expected;
    };
    for (const row r : {row{40, 31}, row{-32, -31}, row{31, 31}, row{-31, -31}, row{0, 0}, row{int_max, 31},
                        row{int_min, -31}}) {
        EXPECT_EQ(clip(r.a, -31, 31), r.expected) << r.a;
    }
}

TEST(PeArithmetic, SumSaturatesOnlyOnOverflow) {
    struct row {
        int a, b, expected;
    };
    for (const row r : {row{int_max, 1, int_max}, row{int_min, -1, int_min}, row{5, -7, -2}, row{int_max, int_min, -1},
                        row{int_max - 1, 1, int_max}}) {
        EXPECT_EQ(sum(r.a, r.b), r.expected) << r.a << " + " << r.b;
    }
    EXPECT_EQ(wrap_add(int_max, 1), int_min);
}

// The sweeps' table-driven check function equals min_sum on every input, at the
// table's edges, beyond it and at the ends of the 32-bit range.
TEST(PeArithmetic, MinSumLookupEqualsMinSum) {
    struct limits {
        int lo, hi;
    };
    std::vector<int> inputs{0, 1, -1, 2, -2, int_max, int_min, int_min + 1, int_max - 1};
    for (const int b : {31, 32, 127, 128, 1024, 1025, 5000}) {
        for (const int v : {b - 1, b, b + 1}) {
            inputs.push_back(v);
            inputs.push_back(-v);
        }
    }
    std::mt19937 gen(9);
    for (int i = 0; i < 200; ++i) inputs.push_back(static_cast<int>(gen() % 4001) - 2000);
    for (const float s : {0.75F, 0.9375F, 1.0F, 0.5F, 1.25F, 0.3F}) {
        for (const limits l : {limits{-31, 31}, limits{-32, 31}, limits{-127, 127}, limits{-5000, 5000},
                               limits{int_min, int_max}, limits{0, 0}}) {
            const min_sum_lookup f(s, l.lo, l.hi);
            for (const int a : inputs)
                for (const int b : inputs)
                    ASSERT_EQ(f(a, b), min_sum(a, b, s)) << a << ", " << b << ", s " << s << ", limits " << l.hi;
        }
    }
}

}  // namespace
}  // namespace vardek
