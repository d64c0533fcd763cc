// Narrow lanes: the multiply-shift found for a scale factor and range gives the
// check function's rounded scaled minimum exactly (checked here against the
// rounding written out independently); the 16- and 8-bit stages equal the
// straightforward element forms bit for bit on every instruction set offered,
// on random messages and on messages at the largest magnitude each width
// allows; the set-up choice takes 16 bits exactly where every value and sum
// fits, 8 bits where asked and everything fits int8, and VARDEK_LANES forces a
// width or is refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/build_config.hpp"
#include "decoders/arith.hpp"
#include "decoders/belief_propagation_generic.hpp"
#include "decoders/belief_propagation_ms.hpp"
#include "decoders/belief_propagation_ms_v2.hpp"
#include "decoders/belief_propagation_reduced.hpp"
#include "decoders/belief_propagation_sorted.hpp"
#include "decoders/decoder_test_support.hpp"
#include "decoders/kernel_plan.hpp"
#include "decoders/lane_width.hpp"
#include "decoders/registry.hpp"
#include "decoders/vector_stage.hpp"
#include "decoders/wiring.hpp"

namespace vardek {
namespace {

using test::scalar_stage;

// The check function's rounding written out: the single-precision product,
// then floor(p + 0.5) or half away from zero, in double.
long long expected_rounding(float s, min_rounding r, int m) {
    // The product is rounded to single precision before it is widened, so the expected value
    // includes that rounding. The two rules part on negative ties: for s = 0.75 and m = -2 the
    // product is -1.5, which gives -1 half up and -2 half away from zero.
    const double p = static_cast<double>(static_cast<float>(m) * s);
    return r == min_rounding::half_up ? static_cast<long long>(std::floor(p + 0.5))
                                      : static_cast<long long>(std::round(p));
}

// The rule as a 16-bit lane computes it: wrapped 16-bit products would be caught as a mismatch.
long long lane_value(const narrow_min_rule& rule, min_rounding r, int m) {
    // The sum is formed in int and then cut to 16 bits, as a lane would hold it. With the rule
    // {15, 8, 4} and m = 63 it is 945 + 8 = 953, and 953 >> 4 = 59, the rounding of 59.0625.
    const auto lane = [&](int x) {
        const auto p = static_cast<std::int16_t>(x * rule.mul + rule.add);
        return static_cast<long long>(static_cast<std::int16_t>(p >> rule.shift));
    };
    // Adding and shifting the signed value rounds ties upwards, so half_up needs no sign handling:
    // m = -8 gives (-120 + 8) >> 4 = -7. Half away from zero works on the magnitude and puts the
    // sign back: (120 + 8) >> 4 = 8, hence -8.
    if (r == min_rounding::half_up) return lane(m);
    const long long v = lane(std::abs(m));
    return m < 0 ? -v : v;
}

// Pins the exact constants where the table gives them. Every row, pinned or not, must also match
// the written-out rounding for each magnitude up to its bound and both signs.
TEST(NarrowMinRule, ExactMultiplyShiftsForTheUsualFactors) {
    struct row {
        float s;
        min_rounding r;
        int bound;
        std::optional<narrow_min_rule> want;  // nullopt: some rule, not pinned
    };
    // The bound matters as much as the factor. For 0.75 at 10000 the largest sum is 3 * 10000 + 2
    // = 30002, still inside int16. The factor 0.8 has no exact dyadic form, but 205 / 256 is close
    // enough up to 127, where 205 * 127 + 128 = 26163 shifts down to 102, the rounding of 101.6.
    const row rows[] = {
        {0.9375F, min_rounding::half_up, 63, narrow_min_rule{15, 8, 4}},
        {0.9375F, min_rounding::half_away, 63, narrow_min_rule{15, 8, 4}},
        {0.75F, min_rounding::half_up, 63, narrow_min_rule{3, 2, 2}},
        {0.75F, min_rounding::half_up, 10000, narrow_min_rule{3, 2, 2}},
        {1.0F, min_rounding::half_up, 16383, narrow_min_rule{1, 0, 0}},
        {0.5F, min_rounding::half_up, 63, narrow_min_rule{1, 1, 1}},
        {0.8F, min_rounding::half_up, 127, narrow_min_rule{205, 128, 8}},
        {0.8F, min_rounding::half_away, 127, std::nullopt},
        {0.6F, min_rounding::half_up, 31, std::nullopt},
        {1.5F, min_rounding::half_away, 63, std::nullopt},
        {-0.75F, min_rounding::half_up, 63, std::nullopt},
        {0.0F, min_rounding::half_up, 16383, narrow_min_rule{0, 0, 0}},
    };
    for (const row& c : rows) {
        SCOPED_TRACE("s=" + std::to_string(c.s) + " bound=" + std::to_string(c.bound));
        const std::optional<narrow_min_rule> rule = find_narrow_min_rule(c.s, c.r, c.bound);
        ASSERT_TRUE(rule.has_value());
        if (c.want) {
            EXPECT_EQ(rule->mul, c.want->mul);
            EXPECT_EQ(rule->add, c.want->add);
            EXPECT_EQ(rule->shift, c.want->shift);
        }
        // Exhaustive over the range, because an approximate multiplier can be right at the ends
        // and wrong at a single value between them. The test's own lane model and the library's
        // apply function are both held to the same expectation.
        for (int m = -c.bound; m <= c.bound; ++m) {
            ASSERT_EQ(lane_value(*rule, c.r, m), expected_rounding(c.s, c.r, m)) << "m=" << m;
            ASSERT_EQ(apply_narrow_min_rule(*rule, c.r, m), expected_rounding(c.s, c.r, m)) << "m=" << m;
        }
    }
}

// The search must report that there is no rule rather than return one that is nearly right, since
// callers take any rule they get as exact.
TEST(NarrowMinRule, NoneWhereNoExactOneFitsInt16) {
    const float inf = std::numeric_limits<float>::infinity();
    // Products beyond int16, a factor whose rounding needs more bits than the range leaves, no finite factor.
    EXPECT_FALSE(find_narrow_min_rule(3.0F, min_rounding::half_up, 16383));
    // At this bound a multiplier of 3 already gives 3 * 16383 = 49149, past 32767, and multipliers
    // of 1 or 2 with a shift only reach powers of two, never 0.8. The same factor has a rule at
    // bound 127 above.
    EXPECT_FALSE(find_narrow_min_rule(0.8F, min_rounding::half_up, 16383));
    EXPECT_FALSE(find_narrow_min_rule(inf, min_rounding::half_up, 31));
    EXPECT_FALSE(find_narrow_min_rule(std::nanf(""), min_rounding::half_away, 31));
    // The bound itself is beyond 32767, so the input would not fit a lane whatever the factor.
    EXPECT_FALSE(find_narrow_min_rule(0.9375F, min_rounding::half_up, 40000));
}

// Messages inside [-bound, bound]: the extremes, the clip bounds and their neighbours, small values, any.
std::vector<int> narrow_messages(std::size_t count, int lo, int hi, int bound, std::mt19937& gen) {
    // Five of the eight kinds aim at special values and the other three draw from the whole range,
    // so most messages sit where clipping, ties or sums at the limit happen.
    std::uniform_int_distribution<int> kind(0, 7);
    std::uniform_int_distribution<int> any(-bound, bound);
    std::uniform_int_distribution<int> near(-2, 2);
    std::vector<int> v(count);
    for (int& x : v) {
        switch (kind(gen)) {
            case 0: x = bound; break;
            case 1: x = -bound; break;
            // Straddles the clip bound by up to 2 on either side. The clamp keeps the result
            // inside what the lanes may hold: with hi = bound = 63, a draw of 65 becomes 63.
            case 2: x = std::clamp(lo + near(gen), -bound, bound); break;
            case 3: x = std::clamp(hi + near(gen), -bound, bound); break;
            // Values from -2 to 2 give many zeros, equal magnitudes and opposite signs, the inputs
            // on which a minimum or a sign product is most easily wrong.
            case 4: x = near(gen); break;
            default: x = any(gen); break;
        }
    }
    return v;
}

// Gathers the targets that have a 16-bit stage. Each of them must also offer the 8-bit stage and
// wired kernels, because the tests below run both widths on every entry of this list.
std::vector<const vector_kernels*> narrow_kernels() {
    std::vector<const vector_kernels*> kernels;
    for (const std::int64_t t : vector_targets())
        if (const vector_kernels* k = find_vector_kernels(t); k->stage16 != nullptr) {
            EXPECT_NE(k->stage8, nullptr);
            EXPECT_NE(k->wired8, nullptr);
            kernels.push_back(k);
        }
    return kernels;
}

// A configuration the narrow lanes serve: the clip bounds, the largest magnitude held, the factor.
struct narrow_case {
    // bound limits the inputs, lo and hi clip the results, and the two may differ: in {-200, 3,
    // 255} messages reach 255 in magnitude while results stay within [-200, 3].
    int lo, hi, bound;
    float s;
};
// The default quantisation, wider channel values than messages, one-sided bounds, the
// largest bound the sums allow, a factor above 1 and a non-dyadic one; the last ones
// at the largest values 8 bits hold (2 * 63 = 126, 75 + 50 = 125 with the factor 1.5).
constexpr narrow_case narrow_cases[] = {
    {-31, 31, 31, 0.9375F}, {-63, 63, 63, 0.75F},   {-31, 31, 127, 0.8F},  {-200, 3, 255, 0.625F},
    {-16383, 16383, 16383, 1.0F}, {-8000, 8000, 10000, 0.75F}, {-100, 100, 100, 1.5F}, {0, 0, 40, 0.5F}, {-31, 31, 31, 0.6F},
    {-63, 63, 63, 0.9375F}, {-63, 63, 63, 1.0F}, {-60, 3, 63, 0.625F}, {-50, 50, 50, 1.5F},
};

// The widths a case fits: 16 bits for all; 8 bits where every sum of two values
// and every check-function value plus a value stay inside int8.
std::vector<int> widths_of(const narrow_case& nc, const narrow_min_rule& rule, min_rounding r) {
    // Looking at the two ends is enough, because the scaled value grows steadily with the
    // magnitude. Both signs are taken since half_up can round them to different magnitudes.
    const long long top = std::max(std::abs(apply_narrow_min_rule(rule, r, nc.bound)),
                                   std::abs(apply_narrow_min_rule(rule, r, -nc.bound)));
    // For bound 50 and factor 1.5 the sums are 100 and 75 + 50 = 125, so 8 bits fit. For bound 100
    // the first sum is already 200, which leaves 16 bits only.
    if (2 * nc.bound <= 127 && top + nc.bound <= 127) return {16, 8};
    return {16};
}

// The rule of a case on lanes of `bits`, its check-function clip left out where
// the case's values make it dead (checked against the rounding written out).
narrow_min_rule on_lanes(narrow_min_rule rule, int bits, const narrow_case& nc, min_rounding r) {
    // The rule is taken by value, so the caller's copy stays unchanged and can be prepared again
    // for the other width.
    rule.lanes = bits;
    bool inside = true;
    // Works out independently whether any scaled value leaves [lo, hi]. Bound 31 with 0.9375 peaks
    // at 29 and needs no clip at 31; bound 50 with 1.5 reaches 75 and must keep its clip at 50. A
    // wrong flag would drop a clip that still matters.
    for (int m = -nc.bound; m <= nc.bound; ++m) {
        const long long v = expected_rounding(nc.s, r, m);
        inside = inside && v >= nc.lo && v <= nc.hi;
    }
    rule.inside = check_inside(rule, r, nc.bound, nc.lo, nc.hi);
    EXPECT_EQ(rule.inside, inside) << nc.s << " " << nc.bound;
    return rule;
}

// The cases meet 8-bit lanes, and kernels with and without the check-function
// clip, so the forms above are not vacuous.
TEST(NarrowLanes, TheCasesReachTheEightBitBoundariesAndBothClipForms) {
    int eight = 0;
    int inside = 0;
    for (const narrow_case& nc : narrow_cases) {
        const narrow_min_rule rule = *find_narrow_min_rule(nc.s, min_rounding::half_up, nc.bound);
        if (widths_of(nc, rule, min_rounding::half_up).size() == 2) ++eight;
        if (on_lanes(rule, 16, nc, min_rounding::half_up).inside) ++inside;
    }
    // An exact count, so adding or changing a case means updating this number. The eight are the
    // cases with bounds 31, 40, 50 and 63.
    EXPECT_EQ(eight, 8);
    // These two limits are loose on purpose of coverage: at least three cases must run without the
    // clip and at least two of the thirteen with it.
    EXPECT_GT(inside, 2);
    EXPECT_LT(inside, 12);
}

TEST(NarrowLanes, StagesEqualTheElementFormsOnEveryInstructionSet) {
    std::mt19937 gen(1612);
    const std::vector<const vector_kernels*> targets = narrow_kernels();
    // With an empty list the loops below would compare nothing and still pass.
    ASSERT_FALSE(targets.empty());
    for (const vector_kernels* k : targets) {
        for (const narrow_case& nc : narrow_cases) {
            for (const pe_arithmetic kind : {pe_arithmetic::clipped, pe_arithmetic::scheduled}) {
                // The scheduled arithmetic rounds half away from zero and the clipped one half up.
                // The rule has to be searched for with the matching rounding, or ties on negative
                // values would differ from the scalar stage.
                const min_rounding r = kind == pe_arithmetic::scheduled ? min_rounding::half_away : min_rounding::half_up;
                const std::optional<narrow_min_rule> found = find_narrow_min_rule(nc.s, r, nc.bound);
                ASSERT_TRUE(found.has_value()) << nc.s;
                for (const int bits : widths_of(nc, *found, r))
                for (const std::size_t N : {2UL, 8UL, 32UL, 64UL, 96UL, 128UL, 192UL, 1024UL, 4096UL})
                    for (const bool pairs : {false, true})
                        for (const int outputs : {3, 1, 2}) {
                            const stage_arith ar{kind, nc.lo, nc.hi, nc.s};
                            const std::vector<int> l_in = narrow_messages(N, nc.lo, nc.hi, nc.bound, gen);
                            const std::vector<int> r_in = narrow_messages(N, nc.lo, nc.hi, nc.bound, gen);
                            // All four output columns start at 7, so an entry that one form writes
                            // and the other leaves alone shows up as a difference, unless the
                            // value written happens to be 7.
                            std::vector<int> l_vec(N, 7), r_vec(N, 7), l_ref(N, 7), r_ref(N, 7);
                            // The low two bits of outputs drive the two closing flags: 3 sets
                            // both, 1 only the first and 2 only the second. This covers stages
                            // that are asked for a single output column.
                            stage_columns c{l_in.data(), r_in.data(), l_vec.data(), r_vec.data(), N, pairs,
                                            (outputs & 1) != 0, (outputs & 2) != 0};
                            narrow_stage(*k, c, ar, on_lanes(*found, bits, nc, r));
                            // Only the output pointers change between the two calls. The scalar
                            // stage reads the same input columns and the same flags, so any
                            // difference comes from the arithmetic or the layout.
                            c.l_out = l_ref.data();
                            c.r_out = r_ref.data();
                            scalar_stage(c, ar);
                            const std::string what = vector_target_name(k->target) + " " + std::to_string(bits) +
                                                     "-bit N=" + std::to_string(N) +
                                                     " s=" + std::to_string(nc.s) + " bound=" + std::to_string(nc.bound);
                            ASSERT_EQ(l_vec, l_ref) << what;
                            ASSERT_EQ(r_vec, r_ref) << what;
                        }
            }
        }
    }
}

// Compares whole sweeps over all n + 1 columns, for code lengths from 2 to 2048, so the walk from
// column to column is tested as well as the arithmetic of a single stage.
TEST(NarrowLanes, WiredSweepsEqualTheirStraightforwardForms) {
    std::mt19937 gen(1613);
    for (const vector_kernels* k : narrow_kernels()) {
        for (const narrow_case& nc : narrow_cases) {
            const std::optional<narrow_min_rule> found = find_narrow_min_rule(nc.s, min_rounding::half_up, nc.bound);
            ASSERT_TRUE(found.has_value());
            for (const int bits : widths_of(nc, *found, min_rounding::half_up))
            for (int n = 1; n <= 11; ++n) {
                const narrow_min_rule rule = on_lanes(*found, bits, nc, min_rounding::half_up);
                const int N = 1 << n;
                const auto size = static_cast<std::size_t>((n + 1) * N);
                // The wiring table is built for the reference forms only. The vector forms take no
                // table and must reach the same connections from n and N alone.
                wiring_t dst(size);
                assign_vertex(n, N, dst);
                const std::vector<int> left0 = narrow_messages(size, nc.lo, nc.hi, nc.bound, gen);
                const std::vector<int> right0 = narrow_messages(size, nc.lo, nc.hi, nc.bound, gen);
                const std::string what = vector_target_name(k->target) + " " + std::to_string(bits) +
                                         "-bit N=" + std::to_string(N) + " s=" + std::to_string(nc.s) +
                                         " bound=" + std::to_string(nc.bound);
                // Each form gets its own copies, since the sweeps write into the memories they are
                // given. left0 and right0 stay untouched as the common starting point.
                auto l = left0, r = right0, lr = left0, rr = right0;
                vector_form::left_message_ms(*k, l, r, n, N, nc.lo, nc.hi, nc.s, &rule);
                reference::left_message_ms(lr, rr, dst, n, N, nc.lo, nc.hi, nc.s);
                ASSERT_EQ(l, lr) << "left sweep, " << what;
                for (const bool port_d : {false, true}) {
                    // Both right memories are restored before each run, otherwise the run with
                    // port D on would start from the results of the run with it off.
                    r = right0;
                    rr = right0;
                    vector_form::right_message_ms(*k, left0, r, n, N, nc.lo, nc.hi, nc.s, port_d, &rule);
                    reference::right_message_ms(left0, rr, dst, n, N, nc.lo, nc.hi, nc.s, port_d);
                    ASSERT_EQ(r, rr) << "right sweep, port D " << port_d << ", " << what;
                }
                // The left and right sweeps above have changed these memories. The single sweep
                // updates both in one pass, so it has to start from the original messages on both
                // sides.
                l = left0;
                r = right0;
                lr = left0;
                rr = right0;
                vector_form::left_right_message_ms_sx_v2(*k, l, r, n, N, nc.lo, nc.hi, nc.s, &rule);
                reference::left_right_message_ms_sx_v2(lr, rr, dst, n, N, nc.lo, nc.hi, nc.s);
                ASSERT_EQ(l, lr) << "single sweep, " << what;
                ASSERT_EQ(r, rr) << "single sweep, " << what;
            }
        }
    }
}

// The permuted sweeps (the reduced ones compute their working column in place)
// against their straightforward forms.
TEST(NarrowLanes, PermutedSweepsEqualTheirStraightforwardForms) {
    using sweep = void (*)(const vector_kernels&, std::span<int>, std::span<int>, std::span<int>, int, int, int, int,
                           float, const narrow_min_rule*);
    using straightforward = void (*)(std::span<int>, std::span<int>, std::span<int>, int, int, int, int, float);
    // Pairs a vector sweep with its straightforward form. All five pairs share one signature,
    // which lets a single loop drive them.
    struct family {
        const char* name;
        bool reduced;
        sweep fast;
        straightforward reference;
    };
    const family families[] = {
        {"reduced", true, vector_form::left_right_message_ms_reduced, reference::left_right_message_ms_reduced},
        {"reduced2", true, vector_form::left_right_message_ms_reduced2, reference::left_right_message_ms_reduced2},
        {"sorted", false, vector_form::left_right_message_ms_sorted, reference::left_right_message_ms_sorted},
        {"sorted2", false, vector_form::left_right_message_ms_sorted2, reference::left_right_message_ms_sorted2},
        {"sorted3", false, vector_form::left_right_message_ms_sorted3, reference::left_right_message_ms_sorted3},
    };
    std::mt19937 gen(1614);
    for (const vector_kernels* k : narrow_kernels()) {
        for (const narrow_case& nc : narrow_cases) {
            const std::optional<narrow_min_rule> found = find_narrow_min_rule(nc.s, min_rounding::half_up, nc.bound);
            ASSERT_TRUE(found.has_value());
            for (const int bits : widths_of(nc, *found, min_rounding::half_up))
            for (const family& f : families) {
                const narrow_min_rule rule = on_lanes(*found, bits, nc, min_rounding::half_up);
                for (const int n : {1, 3, 5, 8, 10}) {
                    const int N = 1 << n;
                    const auto uN = static_cast<std::size_t>(N);
                    const std::size_t full = static_cast<std::size_t>(n + 1) * uN;
                    const std::vector<int> left0 = narrow_messages(full, nc.lo, nc.hi, nc.bound, gen);
                    // The reduced sweeps keep just two columns of right messages, the others all n
                    // + 1. For n = 10 that is 2048 entries against 11264; for n = 1 the two sizes
                    // coincide.
                    const std::vector<int> right0 = narrow_messages(f.reduced ? 2 * uN : full, nc.lo, nc.hi, nc.bound, gen);
                    auto l = left0, r = right0, lr = left0, rr = right0;
                    // Each form has its own working column. Its contents afterwards are not
                    // compared, so the two may leave different values there.
                    std::vector<int> temp(uN), temp_ref(uN);
                    f.fast(*k, l, r, temp, n, N, nc.lo, nc.hi, nc.s, &rule);
                    f.reference(lr, rr, temp_ref, n, N, nc.lo, nc.hi, nc.s);
                    const std::string what = std::string(f.name) + ", " + vector_target_name(k->target) + " " +
                                             std::to_string(bits) + "-bit N=" + std::to_string(N) +
                                             " s=" + std::to_string(nc.s);
                    ASSERT_EQ(l, lr) << what;
                    ASSERT_EQ(r, rr) << what;
                }
            }
        }
    }
}

// The result of the lookup is dereferenced directly, so number must be one the registry holds.
const decoding_type_row& row_of(int number) { return *find_decoding_type_row(number); }

TEST(LaneChoice, SixteenBitsExactlyWhereEveryValueAndSumFits) {
    // The order is channel minimum and maximum, extrinsic minimum and maximum, then the prior. The
    // largest magnitude here is 63, whose double, 126, still fits int8.
    const message_ranges usual{-31, 31, -63, 63, 63};
    struct row {
        const char* what;
        int type;
        message_ranges ranges;
        float left, right;
        int requested;
        int bits;
        std::string refusal;  // the reason after "does not fit this run: "
    };
    const std::string wide = "the message ranges leave int16 (every sum of two messages must fit)";
    // Several rows sit right at a limit. A bound of 16383 doubles to 32766 and fits, 16384 gives
    // 32768 and does not. Factor 3 at 10000 has a rule, as 30000 fits, but 30000 + 10000 leaves
    // int16. Factor 1.5 at 13200 fails earlier, because 3 * 13200 = 39600 is already too large a
    // product, so its reason is a different one.
    const row rows[] = {
        {"two-sweep type, default quantisation", 1, usual, 0.9375F, 0.75F, 0, 16, ""},
        {"constant geometry", 7, usual, 0.9375F, 0.9375F, 16, 16, ""},
        {"scheduled", 14, usual, 0.8F, 0.8F, 0, 16, ""},
        {"asked for 32", 7, usual, 0.9375F, 0.9375F, 32, 32, ""},
        {"reduced memories", 5, usual, 0.9375F, 0.9375F, 16, 16, ""},
        {"floating-point decoder", 0, usual, 0.9375F, 0.9375F, 16, 32, "decoding type 0 has no 16-bit form"},
        {"largest bound", 7, {-16383, 16383, -16383, 16383, 0}, 1.0F, 1.0F, 16, 16, ""},
        {"channel values too wide", 7, {-16384, 16384, -63, 63, 63}, 1.0F, 1.0F, 16, 32, wide},
        {"prior too wide", 7, {-31, 31, -63, 63, 20000}, 1.0F, 1.0F, 16, 32, wide},
        {"messages at -2^31", 1, {-31, 31, -2147483647 - 1, 63, 63}, 1.0F, 1.0F, 0, 32, ""},
        {"bounds out of order", 7, {-31, 31, 63, -63, 63}, 1.0F, 1.0F, 16, 32, wide},
        {"check function plus message leaves int16", 7, {-10000, 10000, -10000, 10000, 0}, 3.0F, 3.0F, 16, 32,
         "the check function of scale factor 3 leaves int16"},
        {"products leave int16", 7, {-13200, 13200, -13200, 13200, 0}, 1.5F, 1.5F, 16, 32,
         "no 16-bit multiply-shift gives the check function of scale factor 1.5"},
        {"right factor without a rule", 1, usual, 0.9375F, std::numeric_limits<float>::infinity(), 16, 32,
         "no 16-bit multiply-shift gives the check function of scale factor inf"},
        {"right factor unused", 7, usual, 0.9375F, std::numeric_limits<float>::infinity(), 16, 16, ""},
        {"8 bits asked, default quantisation", 1, usual, 0.9375F, 0.75F, 8, 8, ""},
        {"8 bits, scheduled at the largest values", 14, {-63, 63, -63, 63, 63}, 1.0F, 1.0F, 8, 8, ""},
        {"8 bits, a factor above 1 at the largest sum", 7, {-50, 50, -50, 50, 50}, 1.5F, 1.5F, 8, 8, ""},
        {"8 bits, prior beyond", 7, {-31, 31, -63, 63, 64}, 0.9375F, 0.9375F, 8, 32,
         "the message ranges leave int8 (every sum of two messages must fit)"},
        {"8 bits, channel values beyond", 4, {-64, 64, -63, 63, 63}, 0.9375F, 0.9375F, 8, 32,
         "the message ranges leave int8 (every sum of two messages must fit)"},
        {"8 bits, check function plus message leaves int8", 7, {-60, 60, -60, 60, 60}, 1.5F, 1.5F, 8, 32,
         "the check function of scale factor 1.5 leaves int8"},
        {"8 bits, floating-point decoder", 0, usual, 0.9375F, 0.9375F, 8, 32, "decoding type 0 has no 8-bit form"},
        {"8 bits, right factor without a rule", 1, usual, 0.9375F, std::numeric_limits<float>::infinity(), 8, 32,
         "no 16-bit multiply-shift gives the check function of scale factor inf"},
        {"8 bits fit, 16 taken unasked", 14, usual, 0.9375F, 0.9375F, 0, 16, ""},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        const lane_choice got = choose_lanes(row_of(c.type), false, c.ranges, c.left, c.right, c.requested);
        EXPECT_EQ(got.lanes.bits, c.bits);
        // A refusal is expected only when a narrow width was asked for by name. With 0 the choice
        // falls back to 32 bits silently, and asking for 32 cannot be refused.
        EXPECT_EQ(got.refusal, c.refusal.empty() || c.requested == 0 || c.requested == 32
                                   ? std::string()
                                   : "Error: VARDEK_LANES=" + std::to_string(c.requested) +
                                         " does not fit this run: " + c.refusal + "\n");
        // The rules carry the lane width themselves, and the right one must carry it even for
        // types that do not use the right factor.
        if (got.lanes.bits != 32) {
            EXPECT_EQ(got.lanes.left.lanes, c.bits);
            EXPECT_EQ(got.lanes.right.lanes, c.bits);
            // The check function's clip is dead exactly where its values stay inside the extrinsic range.
            const min_rounding rr = is_scheduled(row_of(c.type)) ? min_rounding::half_away : min_rounding::half_up;
            // The whole range of the run is walked, not just its ends, with the rounding that
            // belongs to the decoding type: half away from zero for the scheduled ones, half up
            // for the rest.
            const long long b = message_bound(c.ranges);
            bool inside = true;
            for (int m = -static_cast<int>(b); m <= b; ++m) {
                const long long v = expected_rounding(c.left, rr, m);
                inside = inside && v >= c.ranges.min_val_ext && v <= c.ranges.max_val_ext;
            }
            EXPECT_EQ(got.lanes.left.inside, inside);
            const min_rounding r = is_scheduled(row_of(c.type)) ? min_rounding::half_away : min_rounding::half_up;
            const long long bound = message_bound(c.ranges);
            // Only the left rule is checked value by value here; for the right one the test looks
            // at the width alone.
            for (int m = -static_cast<int>(bound); m <= bound; ++m)
                ASSERT_EQ(apply_narrow_min_rule(got.lanes.left, r, m), expected_rounding(c.left, r, m));
        }
    }
    // Type 7 takes both narrow widths in the table above, so the refusal here comes from the
    // floating-point build flag alone, and the text names the build instead of the type.
    EXPECT_EQ(choose_lanes(row_of(7), true, usual, 0.9375F, 0.9375F, 16).refusal,
              "Error: VARDEK_LANES=16 does not fit this run: the floating-point message build has no 16-bit form\n");
    EXPECT_EQ(choose_lanes(row_of(7), true, usual, 0.9375F, 0.9375F, 8).refusal,
              "Error: VARDEK_LANES=8 does not fit this run: the floating-point message build has no 8-bit form\n");
}

// The plan takes the 16-bit forms of its row exactly where the lanes say so and an instruction set is in use.
TEST(LaneChoice, ThePlanSaysWhichWidthItUses) {
    const message_ranges usual{-31, 31, -63, 63, 63};
    for (const int type : {1, 4, 5, 6, 7, 8, 10, 14, 21, 22}) {
        SCOPED_TRACE("type " + std::to_string(type));
        const decoding_type_row& row = row_of(type);
        // With these ranges, asking for nothing gives 16 bits and asking for 8 gives 8, so both
        // narrow widths reach the plan.
        for (const int asked : {0, 8})
        for (const vector_kernels* v : {test::best_vector_kernels(), static_cast<const vector_kernels*>(nullptr)}) {
            // The lanes are chosen without looking at the instruction set. It is therefore up to
            // the plan to drop them when there are no vector kernels or the kernels have no 16-bit
            // stage.
            const lane_choice choice = choose_lanes(row, false, usual, 0.9375F, 0.9375F, asked);
            const kernel_plan<int> plan = make_kernel_plan<int>(row, build_config{}, 0.9375F, 0.9375F, v, choice.lanes);
            const bool narrow = v != nullptr && v->stage16 != nullptr;
            EXPECT_EQ(plan.lanes.bits, !narrow ? 32 : asked == 8 ? 8 : 16);
            // A plan that falls back to 32 bits reads 16 in its rule's width even when 8 was asked
            // for, so the fallback must not keep the rules of the rejected choice.
            EXPECT_EQ(plan.lanes.left.lanes, !narrow ? 16 : asked == 8 ? 8 : 16);
            for (std::size_t i = 0; i < 2; ++i) {
                if (row.sweeps[i] == sweep_kind::none) continue;
                const sweep_forms<int> forms = forms_of<int>(row.sweeps[i]);
                // vector16 is expected for 8-bit lanes too: one form serves both narrow widths,
                // and the width travels in the plan's lanes.
                EXPECT_EQ(plan.sweeps[i], v == nullptr ? forms.scalar : narrow ? forms.vector16 : forms.vector);
            }
            // Only rows with a prefix schedule have this extra kernel, and it has to follow the
            // same choice as the sweeps. A mixed plan would run two widths in one decoder.
            if (row.prefix != schedule_id::none) {
                const sweep_forms<int> prefix = prefix_forms<int>();
                EXPECT_EQ(plan.prefix, v == nullptr ? prefix.scalar : narrow ? prefix.vector16 : prefix.vector);
            }
        }
    }
}

TEST(LaneChoice, TheEnvironmentAsksForAWidth) {
    const char* saved = std::getenv("VARDEK_LANES");
    // The text is copied at once, because the pointer from getenv may no longer be valid after the
    // setenv and unsetenv calls below.
    const std::string kept = saved != nullptr ? saved : "";
    struct row {
        const char* value;  // nullptr: unset
        int bits;
        std::string refusal;
    };
    // An unset and an empty variable both mean no request. Otherwise the text must match exactly:
    // a trailing blank or a leading zero is refused, and a refused value reports 0 bits.
    const row rows[] = {
        {nullptr, 0, ""},
        {"", 0, ""},
        {"8", 8, ""},
        {"16", 16, ""},
        {"32", 32, ""},
        {"4", 0, "Error: VARDEK_LANES=\"4\" is not a lane width; it takes 8, 16 or 32\n"},
        {"16 ", 0, "Error: VARDEK_LANES=\"16 \" is not a lane width; it takes 8, 16 or 32\n"},
        {"08", 0, "Error: VARDEK_LANES=\"08\" is not a lane width; it takes 8, 16 or 32\n"},
    };
    for (const row& c : rows) {
        if (c.value == nullptr) unsetenv("VARDEK_LANES");
        else setenv("VARDEK_LANES", c.value, 1);
        const lane_request got = lane_request_from_environment();
        // These checks are EXPECT rather than ASSERT: an ASSERT would leave the function on
        // failure and skip the lines that restore the variable for later tests.
        EXPECT_EQ(got.bits, c.bits) << (c.value ? c.value : "unset");
        EXPECT_EQ(got.refusal, c.refusal);
    }
    // saved is only compared with null here, and the text comes from the copy. This keeps a
    // variable that was set but empty apart from one that was not set.
    if (saved != nullptr) setenv("VARDEK_LANES", kept.c_str(), 1);
    else unsetenv("VARDEK_LANES");
}

}  // namespace
}  // namespace vardek
