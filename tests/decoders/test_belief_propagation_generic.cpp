// Scheduled generic decoder: the step lists, names and costs of every
// schedule of the registry, the staging and commit semantics, the stage check,
// decoding of noiseless codewords under every schedule, equality of the fast form
// with the straightforward one, and agreement of "Linear LR"/"Linear RL" with the
// single-sweep decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "decoders/decoder_test_support.hpp"
#include "decoders/registry.hpp"
#include "decoders/arith.hpp"
#include "decoders/belief_propagation_generic.hpp"
#include "decoders/belief_propagation_sorted.hpp"
#include "common/myservs.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

// What each schedule of the registry is called and costs.
struct schedule_facts {
    const char* name;    // the registry's identifier
    // Titles are not unique: both Circular single-prop schedules share one and so do both BiWave
    // single-prop ones, so lookups go by name and not by title.
    const char* title;   // the name the builder gives, the line a run shows
    // A cost counts directions and not steps: a step that computes both L and R adds 2, a
    // one-sided step adds 1. For "circolare_RL_single_prop" at n = 4, the list 3B 2L 1L 0B 1R 2R
    // gives 2+1+1+2+1+1 = 8 = 2n.
    int (*cost)(int n);  // op_count for n >= 2
};

// Each lambda captures nothing and so converts to a plain function pointer, which lets the table
// be constexpr. The "tetra_wave_single_prop" entry needs its special cases because 4n - 1 would
// give 7 and 11 for n = 2 and 3, where the expected costs are 8 and 12.
constexpr schedule_facts facts[] = {
    {"circolare", "Circolare LRL", [](int n) { return 4 * (n - 1); }},
    {"bi_wave", "BiWave", [](int n) { return n % 2 == 0 ? 4 * (n - 1) : 2 * (2 * n - 3); }},
    {"all_on", "AllOn", [](int n) { return 2 * n; }},
    {"stepped", "Stepped", [](int n) { return 2 * n; }},
    {"lineare", "Linear LR", [](int n) { return 2 * n; }},
    {"lineare_RL", "Linear RL", [](int n) { return 2 * n; }},
    {"circolare_RL", "Circular RLR", [](int n) { return 4 * (n - 1); }},
    {"circolare_RL_single_prop", "Circular RLR single prop", [](int n) { return 2 * n; }},
    {"circolare_RL_single_prop_float", "Circular RLR single prop", [](int n) { return 2 * n - 1; }},
    {"bi_wave_single_prop", "BiWave single prop", [](int n) { return 2 * n - 1; }},
    {"bi_wave_single_prop_float", "BiWave single prop", [](int n) { return 2 * n - 1; }},
    {"tetra_wave_single_prop", "TetraWave single prop", [](int n) { return n == 2 ? 8 : n == 3 ? 12 : 4 * n - 1; }},
};

// Returns nullptr for a registry row without an entry in facts. The test that walks the whole
// registry asserts on this, so a schedule added to the registry needs a line in that table too.
const schedule_facts* facts_of(const schedule_row& row) {
    for (const auto& f : facts)
        if (std::string(f.name) == row.name) return &f;
    return nullptr;
}

// Throws on an unknown name instead of returning something empty, so a misspelt label in a test
// table stops that test with the name in the message.
const schedule_row& schedule(const std::string& name) {
    for (const auto& row : schedule_registry)
        if (name == row.name) return row;
    throw std::runtime_error("no schedule " + name);
}

// Runs a builder, which prints nothing; returns the name it gives.
std::string build_named(const schedule_row& b, generic_steps& g, int n) {
    // GoogleTest allows one stdout capture at a time, so the capture has to be closed by
    // GetCapturedStdout before the next builder runs.
    testing::internal::CaptureStdout();
    const std::string title = b.build(g, n, 1 << n);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << b.name;
    return title;
}

// "3B| 2L 1R|": stage, direction (B both, L, R, - none), bar after a commit.
std::string describe(const generic_steps& g) {
    // A step with stage 2, left 1, right 0 and a nonzero commit flag becomes "2L|". Steps between
    // two bars form one commit group: their results become visible together, at the bar.
    std::string s;
    for (std::size_t i = 0; i < static_cast<std::size_t>(g.tot); ++i) {
        if (i != 0) s += ' ';
        s += std::to_string(g.vettore_col[i]);
        const bool l = g.calc_left[i] == 1;
        const bool r = g.calc_right[i] == 1;
        s += l && r ? 'B' : l ? 'L' : r ? 'R' : '-';
        if (g.vettore_upd[i] != 0) s += '|';
    }
    return s;
}

// ---------------------------------------------------------------- builders

TEST(GenericBuilders, StepListsAndNames) {
    struct row {
        const char* label;
        int n;
        const char* steps;
    };
    // Even and odd n are both listed where the shape depends on parity. In "bi_wave" one wave
    // climbs from stage 0 while the other descends from n - 1. At n = 4 they cross between stages
    // 1 and 2; at n = 5 both reach stage 2 at once, and it appears as a single step with a commit
    // of its own.
    const row rows[] = {
        {"circolare", 4, "0B| 1B| 2B| 3B| 2B| 1B|"},
        {"circolare", 5, "0B| 1B| 2B| 3B| 4B| 3B| 2B| 1B|"},
        {"circolare_RL", 4, "3B| 2B| 1B| 0B| 1B| 2B|"},
        {"circolare_RL_single_prop", 4, "3B| 2L| 1L| 0B| 1R| 2R|"},
        {"circolare_RL_single_prop_float", 4, "3L| 2L| 1L| 0B| 1R| 2R|"},
        {"bi_wave", 4, "0B 3B| 1B 2B| 2B 1B|"},
        {"bi_wave", 5, "0B 4B| 1B 3B| 2B| 3B 1B|"},
        {"bi_wave_single_prop", 4, "0R 3L| 1R 2L| 2R 1L| 0L|"},
        {"bi_wave_single_prop", 5, "0R 4L| 1R 3L| 2B| 3R 1L| 0L|"},
        {"bi_wave_single_prop_float", 4, "0B 3L| 1R 2L| 2R 1L|"},
        {"bi_wave_single_prop_float", 5, "0B 4L| 1R 3L| 2B| 3R 1L|"},
        {"stepped", 4, "0B 2B| 1B 3B|"},
        {"stepped", 5, "0B 2B 4B| 1B 3B|"},
        {"all_on", 4, "0B 1B 2B 3B|"},
        {"lineare", 4, "0B| 1B| 2B| 3B|"},
        {"lineare_RL", 4, "3B| 2B| 1B| 0B|"},
        {"tetra_wave_single_prop", 5, "0B 4B 2R 3L| 1R 3L 3R 2L| 2R 2L 4B 1R| 3R 1L 3L 2R|"},
    };
    for (const auto& r : rows) {
        const schedule_row& b = schedule(r.label);
        generic_steps g;
        EXPECT_EQ(build_named(b, g, r.n), facts_of(b)->title) << r.label;
        EXPECT_EQ(describe(g), r.steps) << r.label << " n = " << r.n;
        EXPECT_EQ(g.tot, static_cast<int>(g.vettore_col.size()));
    }
}

// Walks the registry itself instead of a list of labels, so a new schedule is covered without
// touching this test. The range starts at n = 2 because the cost formulas hold only from there.
TEST(GenericBuilders, EveryScheduleHasItsNameCostStageRangeAndFinalCommit) {
    for (const schedule_row& b : schedule_registry) {
        SCOPED_TRACE(b.name);
        const schedule_facts* f = facts_of(b);
        ASSERT_NE(f, nullptr) << "no name and cost known for this schedule";
        for (int n = 2; n <= 10; ++n) {
            generic_steps g;
            EXPECT_EQ(build_named(b, g, n), f->title);
            EXPECT_EQ(op_count(g), f->cost(n)) << " n = " << n;
            ASSERT_GT(g.tot, 0);
            for (std::size_t i = 0; i < static_cast<std::size_t>(g.tot); ++i) {
                // Stages run from 0 to n - 1; the decoder ends with status 10 on a step outside
                // that range.
                EXPECT_GE(g.vettore_col[i], 0);
                EXPECT_LT(g.vettore_col[i], n);
            }
            EXPECT_NE(g.vettore_upd.back(), 0) << "results after the last commit would be lost";
        }
    }
    // An empty step list costs nothing.
    EXPECT_EQ(op_count(generic_steps{}), 0);
}

TEST(GenericBuilders, StepCounts) {
    for (int n = 2; n <= 10; ++n) {
        // For even n the two waves take n - 1 pairs of steps, 6 at n = 4. For odd n they share the
        // middle stage, which saves one step: 2n - 3 = 7 at n = 5. "bi_wave_single_prop" has one
        // step more in both cases, the closing 0L.
        const int bi_wave_tot = n % 2 == 0 ? 2 * (n - 1) : 2 * n - 3;
        const std::pair<const char*, int> expected[] = {
            {"circolare", 2 * (n - 1)},         {"bi_wave", bi_wave_tot},
            {"all_on", n},                      {"stepped", n},
            {"circolare_RL_single_prop", 2 * (n - 1)},
            {"bi_wave_single_prop", n % 2 == 0 ? 2 * (n - 1) + 1 : 2 * n - 2},
            {"bi_wave_single_prop_float", bi_wave_tot},
            {"tetra_wave_single_prop", 4 * (n - 1)},
        };
        for (const auto& [label, tot] : expected) {
            generic_steps g;
            build_named(schedule(label), g, n);
            EXPECT_EQ(g.tot, tot) << label << " n = " << n;
        }
    }
}

// The same object is built twice with different schedules. Steps left over from the first call
// would show up as 0B 2B 4B at the front of the list.
TEST(GenericBuilders, CalledAgainReplacesTheSteps) {
    generic_f<int> g;
    EXPECT_STREQ(ord_stepped(g, 5, 32), "Stepped");
    EXPECT_STREQ(ord_lineare(g, 5, 32), "Linear LR");
    EXPECT_EQ(describe(g), "0B| 1B| 2B| 3B| 4B|");
}

// ---------------------------------------------------------------- decoder fixtures

// Message memories of one decoding, with the staging memories of its schedule.
template <class T>
struct decoder_state {
    // A memory holds n + 1 columns of N = 2^n messages, column c starting at index c * N. Stage c
    // reads left column c + 1 and right column c, and writes left column c and right column c + 1.
    // The channel values therefore sit in left column n and the frozen priors in right column 0.
    int n, N;
    std::vector<T> left, right, temp;
    generic_f<T> g;
    std::uint64_t opcount = 0;

    // The number of stages in the memories and the schedule are independent arguments, so a
    // schedule built for fewer stages can run on the full memories; the prefix in the decoding
    // tests relies on this.
    decoder_state(int n_, const generic_steps& steps) : n(n_), N(1 << n_) {
        const auto size = static_cast<std::size_t>((n + 1) * N);
        left.assign(size, T{});
        right.assign(size, T{});
        temp.assign(static_cast<std::size_t>(N), T{});
        // Assigning through the base reference copies only the step lists; the staging memories
        // belong to the derived part and are sized separately below, to the same (n + 1) * N as
        // the message memories.
        static_cast<generic_steps&>(g) = steps;
        g.left_temp.assign(size, T{});
        g.right_temp.assign(size, T{});
    }
    // Both forms get the same memories, limits and scale factor, so a test can switch between them
    // with the last argument alone.
    void run(int lo, int hi, float s, bool reference = false) {
        if (reference)
            left_right_message_ms_generic_reference(left, right, temp, g, n, N, lo, hi, s, opcount);
        else
            left_right_message_ms_generic(left, right, temp, g, n, N, lo, hi, s, opcount);
    }
    std::vector<T> column(const std::vector<T>& mem, int c) const {
        return {mem.begin() + c * N, mem.begin() + (c + 1) * N};
    }
};

// A schedule written out by hand: {stage, commit, left, right} per step.
generic_steps make_steps(const std::vector<std::array<int, 4>>& steps) {
    generic_steps g;
    // Taking the count from the list keeps tot equal to the length of the four vectors, as the
    // builders do.
    g.tot = static_cast<int>(steps.size());
    for (const auto& s : steps) {
        g.vettore_col.push_back(s[0]);
        g.vettore_upd.push_back(s[1]);
        g.calc_left.push_back(s[2]);
        g.calc_right.push_back(s[3]);
    }
    return g;
}

// Goes through build_named, so each use also checks that the builder prints nothing.
generic_steps built(const std::string& name, int n) {
    generic_steps g;
    build_named(schedule(name), g, n);
    return g;
}

// Random memories: channel column and frozen priors beyond the limits included.
template <class T>
void randomise(decoder_state<T>& d, std::mt19937& gen, int range) {
    // Both ends are included, so with range = int_max the smallest draw is -int_max. The value
    // -2^31 cannot come from here and has to be planted by the caller.
    std::uniform_int_distribution<int> value(-range, range);
    for (auto& v : d.left) v = static_cast<T>(value(gen));
    for (auto& v : d.right) v = static_cast<T>(value(gen));
}

// ---------------------------------------------------------------- processing element

TEST(GenericDecoder, FastMinSumEqualsMinSumGeneric) {
    // The values reach past 2^24, from where a float can no longer hold every integer: 2^24 + 1 is
    // not representable, so the conversion itself rounds. 2147483520 is the largest float below
    // 2^31, next to the point where products start to saturate.
    constexpr int int_max = std::numeric_limits<int>::max();
    constexpr int int_min = std::numeric_limits<int>::min();
    const float scales[] = {0.75F, 0.9375F, 1.0F, 0.5F, 0.8125F, 1.5F, 0.333F, 1e-30F, 3e9F, 0.0F, -0.75F};
    std::vector<int> values;
    for (int v = -300; v <= 300; ++v) values.push_back(v);
    for (const int v : {int_min, int_min + 1, int_max, int_max - 1, 1 << 24, (1 << 24) + 1, -(1 << 24) - 1,
                        (1 << 23) + 1, 2147483520, -2147483520, 1000003, -999999})
        values.push_back(v);
    // Pairs each value with itself and with its negative, so equal magnitudes are covered. The
    // negation is done in unsigned arithmetic because -int_min overflows an int; here it wraps
    // back to int_min.
    for (const float s : scales)
        for (const int a : values)
            for (const int b : {a, static_cast<int>(0U - static_cast<unsigned>(a)), 1, -1, 0, 7, -9, 301, -4097, int_max, int_min, (1 << 24) + 1})
                ASSERT_EQ(min_sum_generic_fast(a, b, s), min_sum_generic(a, b, s)) << a << ", " << b << ", " << s;
    // The random shift of 0 to 31 bits spreads b over all magnitudes; without it nearly all draws
    // would be huge. The scale runs from 0 to just under 2 in steps of 1/2048, each of which a
    // float holds exactly.
    std::mt19937 gen(8);
    for (int i = 0; i < 200000; ++i) {
        const auto a = static_cast<int>(gen());
        const auto b = static_cast<int>(gen() >> (gen() % 32));
        const float s = static_cast<float>(gen() % 4096) / 2048.0F;
        ASSERT_EQ(min_sum_generic_fast(a, b, s), min_sum_generic(a, b, s)) << a << ", " << b << ", " << s;
    }
}

TEST(GenericDecoder, HandComputedElementInBothArithmetics) {
    // N = 2: L_C, L_D = left column 1; R_A, R_B = right column 0; limits +-31, s = 0.75.
    struct row {
        int l_c, l_d, r_a, r_b;
        std::array<int, 4> fixed;      // L_A, L_B, R_C, R_D
        std::array<double, 4> floating;
    };
    // First row, fixed point: L_A = 0.75 * min(5, 31) = 3.75, rounded to 4; L_B = 0.75 * min(5, 3)
    // = 2.25, rounded to 2, plus -7 = -5; R_C = 0.75 * min(3, 31) = 2.25, rounded to 2. In
    // floating point the inner sum stays 33, but it is not the smaller input, so only the rounding
    // and the unclipped R_D differ.
    const row rows[] = {
        // inner sum -7 + 40 saturates to 31; R_D = 2 + 40 saturates to 31 in fixed point only.
        {5, -7, 3, 40, {4, -5, 2, 31}, {3.75, -4.75, 2.25, 42.25}},
        // negative halves round away from zero: -1.5 gives -2; +4.5 gives 5.
        {-2, 6, 7, 0, {-2, 4, 5, -2}, {-1.5, 4.5, 4.5, -1.5}},
    };
    for (const auto& r : rows) {
        // With n = 1 there is one stage and one element: indices 2 and 3 are column 1, indices 0
        // and 1 column 0. The zeros are the places the outputs go to.
        decoder_state<int> di(1, make_steps({{0, 1, 1, 1}}));
        di.left = {0, 0, r.l_c, r.l_d};
        di.right = {r.r_a, r.r_b, 0, 0};
        di.run(-31, 31, 0.75F);
        EXPECT_EQ((std::array<int, 4>{di.left[0], di.left[1], di.right[2], di.right[3]}), r.fixed);
        EXPECT_EQ(di.opcount, 2U);

        decoder_state<double> dd(1, make_steps({{0, 1, 1, 1}}));
        dd.left = {0, 0, double(r.l_c), double(r.l_d)};
        dd.right = {double(r.r_a), double(r.r_b), 0, 0};
        dd.run(-31, 31, 0.75F);
        // Exact comparison of doubles is fine here: all results are multiples of 0.25, which
        // binary floating point represents exactly.
        EXPECT_EQ((std::array<double, 4>{dd.left[0], dd.left[1], dd.right[2], dd.right[3]}), r.floating);
    }
}

TEST(GenericDecoder, FloatingPointBuildIgnoresTheLimits) {
    std::mt19937 gen(3);
    decoder_state<double> a(4, built("circolare", 4));
    randomise(a, gen, 100);
    // Copied after randomising, so both decoders start from the same messages and differ only in
    // the limits given to run. With inputs up to 100, clipping at 1 in one of them would make the
    // memories diverge.
    decoder_state<double> b = a;
    for (int call = 0; call < 3; ++call) {
        a.run(-1, 1, 0.9375F);
        b.run(-1000, 1000, 0.9375F);
    }
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_GT(*std::max_element(a.left.begin(), a.left.end()), 1.0);
}

// ---------------------------------------------------------------- staging and commits

TEST(GenericDecoder, StageOutsideTheGraphEndsWithStatus10AtThatStep) {
    const int n = 3;
    // The two values just outside the valid range 0 to n - 1, one at each end.
    for (const int bad : {n, -1}) {
        std::mt19937 gen(11);
        decoder_state<int> d(n, make_steps({{2, 1, 1, 1}, {bad, 1, 1, 1}, {0, 1, 1, 1}}));
        randomise(d, gen, 40);
        // Runs only the valid first step on the same memories, which gives the state the failing
        // run must leave behind.
        decoder_state<int> expected(n, make_steps({{2, 1, 1, 1}}));
        expected.left = d.left;
        expected.right = d.right;
        expected.run(-31, 31, 0.75F);
        SCOPED_TRACE(bad);
        test::expect_vardek_error([&] { d.run(-31, 31, 0.75F); }, 10, "");
        // The step before has been committed; nothing of the bad step was computed.
        EXPECT_EQ(d.left, expected.left);
        EXPECT_EQ(d.right, expected.right);
        EXPECT_EQ(d.opcount, expected.opcount);

        // The floating-point form makes the same check, here with the bad stage as the very first
        // step.
        decoder_state<double> dd(n, make_steps({{bad, 1, 1, 1}}));
        EXPECT_THROW(dd.run(-31, 31, 0.75F), vardek_error);
    }
}

// All n stages form one commit group, so each reads what the previous call left and a message
// moves one column per call. After call 1 only column 4 is nonzero, after call 5 column 0 is
// reached as well. With all right messages zero, the weakest value shrinks by 0.75 and rounding
// per stage: 8, 6, 5, 4, 3, 2, so it is still positive at the end.
TEST(GenericDecoder, AllOnAdvancesLeftMessagesOneStagePerCall) {
    const int n = 5;
    decoder_state<int> d(n, built("all_on", n));
    for (int i = 0; i < d.N; ++i) d.left[static_cast<std::size_t>(n * d.N + i)] = 8;  // all-zero codeword
    for (int call = 1; call <= n; ++call) {
        d.run(-31, 31, 0.75F);
        for (int c = 0; c < n; ++c) {
            const auto col = d.column(d.left, c);
            const bool reached = c >= n - call;
            for (const int v : col) {
                if (reached) {
                    ASSERT_GT(v, 0) << "call " << call << " column " << c;
                } else {
                    ASSERT_EQ(v, 0) << "call " << call << " column " << c;
                }
            }
        }
    }
}

// Results stay in the staging memories until the commit, so a stage repeated within the group sees
// unchanged inputs. For c < 3 the step between is stage c + 1, which writes left column c + 1, an
// input of stage c; without staging the repeat would compute something else.
TEST(GenericDecoder, RepeatedStageInOneCommitGroupComputesTheSameValues) {
    const int n = 4;
    std::mt19937 gen(5);
    for (int c = 0; c < n; ++c) {
        const int other = (c + 1) % n;
        decoder_state<int> once(n, make_steps({{c, 0, 1, 1}, {other, 1, 1, 1}}));
        randomise(once, gen, 40);
        decoder_state<int> twice(n, make_steps({{c, 0, 1, 1}, {other, 0, 1, 1}, {c, 1, 1, 1}}));
        twice.left = once.left;
        twice.right = once.right;
        once.run(-31, 31, 0.75F);
        twice.run(-31, 31, 0.75F);
        EXPECT_EQ(once.left, twice.left) << c;
        EXPECT_EQ(once.right, twice.right) << c;
    }
}

template <class T>
void expect_fast_equals_reference(const generic_steps& steps, int n, std::mt19937& gen, int range, int lo, int hi,
                                  const std::string& what) {
    decoder_state<T> fast(n, steps);
    randomise(fast, gen, range);
    for (auto& v : fast.g.left_temp) v = static_cast<T>(gen() % 7);  // staging starts from anything
    if constexpr (std::is_same_v<T, int>) {
        // Full-range runs get -2^31 planted by hand, once in the channel column and once in right
        // column 1, since randomise cannot draw it.
        if (range == std::numeric_limits<int>::max()) {
            fast.left[static_cast<std::size_t>(n * fast.N + 1)] = std::numeric_limits<int>::min();
            fast.right[static_cast<std::size_t>(fast.N + 2)] = std::numeric_limits<int>::min();
        }
    }
    // The copy must follow every change above, including the random staging contents, so that both
    // forms start from one state.
    decoder_state<T> ref = fast;
    const std::vector<T> channel = fast.column(fast.left, n);
    const std::vector<T> priors = fast.column(fast.right, 0);
    // The memories carry over from call to call, so later calls run on messages the decoder itself
    // produced.
    for (int call = 0; call < 4; ++call) {
        fast.run(lo, hi, 0.8125F);
        ref.run(lo, hi, 0.8125F, true);
        ASSERT_EQ(fast.left, ref.left) << what << " call " << call;
        ASSERT_EQ(fast.right, ref.right) << what << " call " << call;
        // The staging memories are scratch: the fast form writes into them only what it commits.
        ASSERT_EQ(fast.opcount, ref.opcount) << what;
        // Neither the channel column nor the frozen priors are ever changed.
        ASSERT_EQ(fast.column(fast.left, n), channel) << what;
        ASSERT_EQ(fast.column(fast.right, 0), priors) << what;
        ASSERT_EQ(ref.column(ref.left, n), channel) << what;
        ASSERT_EQ(ref.column(ref.right, 0), priors) << what;
    }
}

// Random steps: any stage, any directions, commits anywhere (also none at the end).
generic_steps random_steps(int n, std::mt19937& gen) {
    // One to twelve steps, with a commit on about a third of them. A step may compute neither
    // direction, and a list may hold no commit at all. The braces fix the order of the draws, so a
    // seed reproduces the same lists.
    std::vector<std::array<int, 4>> steps(gen() % 12 + 1);
    for (auto& s : steps)
        s = {static_cast<int>(gen() % static_cast<unsigned>(n)), static_cast<int>(gen() % 3 == 0),
             static_cast<int>(gen() % 2), static_cast<int>(gen() % 2)};
    return make_steps(steps);
}

TEST(GenericDecoder, FastFormEqualsStraightforwardForm) {
    // One generator runs through the whole test, so adding a schedule or changing a count shifts
    // the random data of everything after it.
    std::mt19937 gen(2024);
    constexpr int int_max = std::numeric_limits<int>::max();
    constexpr int int_min = std::numeric_limits<int>::min();
    for (int n = 2; n <= 6; ++n) {
        std::vector<std::pair<std::string, generic_steps>> schedules;
        for (const schedule_row& b : schedule_registry) schedules.emplace_back(b.name, built(b.name, n));
        for (int r = 0; r < 40; ++r) schedules.emplace_back("random", random_steps(n, gen));
        for (const auto& [label, steps] : schedules) {
            const std::string what = label + " n = " + std::to_string(n);
            expect_fast_equals_reference<int>(steps, n, gen, 45, -31, 31, what);
            // Saturating sums and the magnitude of -2^31 come into play with full-range limits.
            expect_fast_equals_reference<int>(steps, n, gen, int_max, int_min, int_max, what + " full range");
            expect_fast_equals_reference<double>(steps, n, gen, 45, -31, 31, what + " double");
        }
    }
}

// ---------------------------------------------------------------- single-sweep agreement

// With s = 1.0 no product has a fraction and no sum comes near overflow, so the
// rounding of halves and the saturating sums cannot make a difference.
TEST(GenericDecoder, LinearSchedulesEqualTheSingleSweepDecoders) {
    std::mt19937 gen(17);
    for (int n = 1; n <= 6; ++n) {
        for (const bool ascending : {true, false}) {
            decoder_state<int> d(n, built(ascending ? "lineare" : "lineare_RL", n));
            randomise(d, gen, 100);
            // Taken before the first run, so the single-sweep decoder starts from the same
            // messages; after that each side continues on its own results.
            std::vector<int> left = d.left;
            std::vector<int> right = d.right;
            std::vector<int> temp(static_cast<std::size_t>(d.N));
            for (int call = 0; call < 3; ++call) {
                // At 0.75 the inputs -2 and 7 would give -1.5, which one rounding form turns into
                // -1 and the other into -2; at 1.0 both give -2.
                d.run(-31, 31, 1.0F);
                if (ascending)
                    left_right_message_ms_sorted2(left, right, temp, n, d.N, -31, 31, 1.0F);
                else
                    left_right_message_ms_sorted3(left, right, temp, n, d.N, -31, 31, 1.0F);
                ASSERT_EQ(d.left, left) << "n = " << n << (ascending ? " LR" : " RL") << " call " << call;
                ASSERT_EQ(d.right, right) << "n = " << n << (ascending ? " LR" : " RL") << " call " << call;
            }
        }
    }
}

// ---------------------------------------------------------------- decoding

struct schedule_case {
    const schedule_row* schedule;  // main schedule
    bool prefix;                   // "Linear LR" over n - 1 stages once before the first iteration
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// schedule_case. Without it a failing case would be printed as raw bytes.
void PrintTo(const schedule_case& c, std::ostream* os) { *os << c.schedule->name << (c.prefix ? " with prefix" : ""); }

// Every schedule of the registry, with and without the prefix.
std::vector<schedule_case> every_schedule_case() {
    std::vector<schedule_case> cases;
    // The loop variable is a reference because its address is kept in the case; it must point into
    // the registry and not at a copy that ends with the loop.
    for (const schedule_row& row : schedule_registry)
        for (const bool prefix : {false, true}) cases.push_back({&row, prefix});
    return cases;
}

template <class T>
void expect_noiseless_decoding(const schedule_case& s) {
    std::mt19937 gen(99);
    for (int n = 2; n <= 6; ++n) {
        const int N = 1 << n;
        // From a single information bit to K = N, where nothing is frozen and the channel values
        // alone must decide.
        for (const int K : {1, N / 2, 3 * N / 4, N}) {
            const test::frozen_set f = test::random_frozen_set(N, K, gen);
            std::vector<int> u(static_cast<std::size_t>(N), 0);
            // Frozen positions keep the value 0, which the priors set below assert.
            for (const int i : f.index_g) u[static_cast<std::size_t>(i)] = static_cast<int>(gen() & 1U);
            const std::vector<int> x = test::polar_encode(u);

            decoder_state<T> d(n, built(s.schedule->name, n));
            for (int i = 0; i < N; ++i) {
                // A positive message means bit 0 and a negative one bit 1; the decision in decoded
                // uses the same convention.
                d.left[static_cast<std::size_t>(n * N + i)] = static_cast<T>(x[static_cast<std::size_t>(i)] != 0 ? -8 : 8);
            }
            for (const int i : f.index_b) d.right[static_cast<std::size_t>(i)] = static_cast<T>(31);
            if (s.prefix) {
                // The schedule covers stages 0 to n - 2, while the memories have all n + 1
                // columns. Stage n - 1, the one that reads the channel column, does not run, so
                // this pass only carries the frozen priors to the right and the left messages stay
                // 0.
                decoder_state<T> p(n, built("lineare", n - 1));
                p.left = d.left;
                p.right = d.right;
                p.run(-31, 31, 0.75F);
                d.left = p.left;
                d.right = p.right;
            }
            const auto decoded = [&] {
                for (int i = 0; i < N; ++i) {
                    const T v = d.left[static_cast<std::size_t>(i)];
                    // A message of exactly 0 is decided as bit 0.
                    if ((v < T{} ? 1 : 0) != u[static_cast<std::size_t>(i)]) return false;
                }
                return true;
            };
            int first = 0;
            // "all_on" needs n calls before the channel values reach column 0, so the bound leaves
            // as many again for the messages to settle: 12 calls at n = 6. The loop stops at the
            // first correct decision; first stays 0 if there is none.
            for (int call = 1; call <= 2 * n && first == 0; ++call) {
                d.run(-31, 31, 0.75F);
                if (decoded()) first = call;
            }
            EXPECT_NE(first, 0) << s.schedule->name << " n = " << n << " K = " << K;
        }
    }
}

class GenericDecode : public testing::TestWithParam<schedule_case> {};

TEST_P(GenericDecode, NoiselessCodewordWithin2nCallsFixed) { expect_noiseless_decoding<int>(GetParam()); }
TEST_P(GenericDecode, NoiselessCodewordWithin2nCallsDouble) { expect_noiseless_decoding<double>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Schedules, GenericDecode, testing::ValuesIn(every_schedule_case()),
                         [](const testing::TestParamInfo<schedule_case>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique. The registry names fit, the titles with their spaces and
                             // repeats would not, and the suffix separates the two cases of each
                             // schedule.
                             return std::string(info.param.schedule->name) + (info.param.prefix ? "_with_prefix" : "");
                         });

}  // namespace
}  // namespace vardek
