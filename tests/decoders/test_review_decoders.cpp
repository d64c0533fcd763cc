// Corners of the fixed-point arithmetic that only full-range settings reach: the
// most negative 32-bit message, non-finite scale factors, and the range within
// which the decoders' plain additions cannot overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "construction/encoder.hpp"
#include "decoders/arith.hpp"
#include "decoders/belief_propagation_generic.hpp"
#include "decoders/belief_propagation_ms.hpp"
#include "decoders/belief_propagation_ms_v2.hpp"
#include "decoders/belief_propagation_reduced.hpp"
#include "decoders/belief_propagation_sorted.hpp"
#include "decoders/wiring.hpp"

namespace vardek {
namespace {

constexpr int int_max = std::numeric_limits<int>::max();
constexpr int int_min = std::numeric_limits<int>::min();

// -2^31 (a channel value saturated to an intrinsic range that reaches the end
// of the int range) has the largest magnitude: the minimum with 0 is 0, and two
// of them combine to a positive message, in both rounding forms and through the
// sweeps' table.
TEST(ReviewArithmetic, MostNegativeInputHasTheLargestMagnitude) {
    struct row {
        int a, b;
        float s;
        int expected;
    };
    for (const row r : {row{int_min, 0, 0.75F, 0}, row{0, int_min, 0.75F, 0}, row{int_min, int_min, 1.0F, int_max},
                        row{int_min, int_min, 0.5F, 1073741824}, row{int_min, -5, 1.0F, 5},
                        row{int_min, 7, 0.75F, -5}, row{int_min, int_max, 1.0F, int_min},
                        row{int_max, int_min, 1.0F, int_min}}) {
        const std::string what = std::to_string(r.a) + ", " + std::to_string(r.b);
        EXPECT_EQ(min_sum(r.a, r.b, r.s), r.expected) << what;
        EXPECT_EQ(min_sum_lookup(r.s, -31, 31)(r.a, r.b), r.expected) << what;
        EXPECT_EQ(min_sum_lookup(r.s, int_min, int_max)(r.a, r.b), r.expected) << what;
        EXPECT_EQ(min_sum_generic(r.a, r.b, r.s), r.expected) << what;
        EXPECT_EQ(min_sum_generic_fast(r.a, r.b, r.s), r.expected) << what;
    }
}

// An infinite scale factor times a zero minimum, or a NaN factor, is not a
// number; it must give the same message on every machine (0: no information),
// while any other product saturates.
TEST(ReviewArithmetic, NonFiniteScaleFactorsGiveDefinedMessages) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        int a, b;
        float s;
        int expected;
    };
    for (const row r : {row{0, 5, inf, 0}, row{-7, 0, inf, 0}, row{3, 5, inf, int_max}, row{-3, 5, inf, int_min},
                        row{3, 5, -inf, int_min}, row{3, 5, nan, 0}, row{0, 0, nan, 0}}) {
        const std::string what = std::to_string(r.a) + ", " + std::to_string(r.b) + ", s " + std::to_string(r.s);
        EXPECT_EQ(min_sum(r.a, r.b, r.s), r.expected) << what;
        EXPECT_EQ(min_sum_lookup(r.s, -31, 31)(r.a, r.b), r.expected) << what;
        EXPECT_EQ(min_sum_generic(r.a, r.b, r.s), r.expected) << what;
        EXPECT_EQ(min_sum_generic_fast(r.a, r.b, r.s), r.expected) << what;
    }
}

// One decoding of the all-zero codeword in full memories (reduced ones for
// types 5 and 8), with the frozen prior and limits given.
struct full_range_case {
    std::string name;
    bool reduced;
    std::function<void(std::vector<int>&, std::vector<int>&, std::vector<int>&, const wiring_t&, int, int, int, int)>
        iterate;
};

std::vector<full_range_case> full_range_decoders() {
    constexpr float s = 0.9375F;
    using V = std::vector<int>;
    return {
        {"two_sweep", false,
         [](V& l, V& r, V&, const wiring_t& dst, int n, int N, int lo, int hi) {
             left_message_ms(l, r, dst, n, N, lo, hi, s);
             right_message_ms(l, r, dst, n, N, lo, hi, s);
         }},
        {"two_sweep_reference", false,
         [](V& l, V& r, V&, const wiring_t& dst, int n, int N, int lo, int hi) {
             reference::left_message_ms(l, r, dst, n, N, lo, hi, s);
             reference::right_message_ms(l, r, dst, n, N, lo, hi, s);
         }},
        {"sx_v2", false,
         [](V& l, V& r, V&, const wiring_t& dst, int n, int N, int lo, int hi) {
             left_right_message_ms_sx_v2(l, r, dst, n, N, lo, hi, s);
         }},
        {"sorted", false,
         [](V& l, V& r, V& t, const wiring_t&, int n, int N, int lo, int hi) {
             left_right_message_ms_sorted(l, r, t, n, N, lo, hi, s);
         }},
        {"sorted2", false,
         [](V& l, V& r, V& t, const wiring_t&, int n, int N, int lo, int hi) {
             left_right_message_ms_sorted2(l, r, t, n, N, lo, hi, s);
         }},
        {"sorted3", false,
         [](V& l, V& r, V& t, const wiring_t&, int n, int N, int lo, int hi) {
             left_right_message_ms_sorted3(l, r, t, n, N, lo, hi, s);
         }},
        {"reduced", true,
         [](V& l, V& r, V& t, const wiring_t&, int n, int N, int lo, int hi) {
             left_right_message_ms_reduced(l, r, t, n, N, lo, hi, s);
         }},
        {"reduced2", true,
         [](V& l, V& r, V& t, const wiring_t&, int n, int N, int lo, int hi) {
             left_right_message_ms_reduced2(l, r, t, n, N, lo, hi, s);
         }},
    };
}

// The fixed-point decoders other than the scheduled one add messages with plain
// 32-bit additions, which cannot overflow as long as every channel value, frozen
// prior and limit, and each of them times the scale factor, stays below 2^30 in
// magnitude. At that bound every decoder still decodes a noiseless codeword;
// beyond it (a prior of 2^31 - 1, say) a sum wraps to the opposite sign.
TEST(ReviewDecoders, PlainSumsCannotOverflowBelowTwoToThe30) {
    constexpr int bound = (1 << 30) - 1;
    struct setting {
        const char* what;
        int prior, lo, hi, channel;
    };
    const setting settings[] = {
        {"prior 2^30 - 1, limits +-31", bound, -31, 31, 8},
        {"prior, limits and channel values at 2^30 - 1", bound, -bound, bound, bound},
    };
    const int n = 4;
    const int N = 1 << n;
    // Frozen set of a (16, 8) code; the information word alternates its bits.
    const std::vector<int> index_b{0, 1, 2, 3, 4, 5, 6, 8};
    const std::vector<int> index_g{7, 9, 10, 11, 12, 13, 14, 15};
    std::vector<int> u(N, 0);
    for (std::size_t i = 0; i < index_g.size(); ++i) u[static_cast<std::size_t>(index_g[i])] = static_cast<int>(i % 2);
    std::vector<int> x(N);
    encode(u, x, N);
    wiring_t dst(static_cast<std::size_t>((n + 1) * N));
    assign_vertex(n, N, dst);
    for (const setting& st : settings) {
        std::vector<int> llr(N);
        for (int i = 0; i < N; ++i) llr[static_cast<std::size_t>(i)] = x[static_cast<std::size_t>(i)] == 0 ? st.channel : -st.channel;
        for (const full_range_case& d : full_range_decoders()) {
            std::vector<int> left(static_cast<std::size_t>((n + 1) * N));
            std::vector<int> right(static_cast<std::size_t>((d.reduced ? 2 : n + 1) * N));
            std::vector<int> temp(static_cast<std::size_t>(N));
            if (d.reduced)
                init_matrix_ms_reduced(left, right, llr, index_b, index_g, n * N, N, 8, st.prior);
            else
                init_matrix_ms<int>(left, right, llr, index_b, index_g, n * N, N, 8, st.prior, false);
            for (int it = 0; it < 2 * n; ++it) d.iterate(left, right, temp, dst, n, N, st.lo, st.hi);
            for (const int i : index_g)
                EXPECT_EQ(left[static_cast<std::size_t>(i)] < 0 ? 1 : 0, u[static_cast<std::size_t>(i)])
                    << d.name << ", " << st.what << ", bit " << i;
        }
    }
}

}  // namespace
}  // namespace vardek
