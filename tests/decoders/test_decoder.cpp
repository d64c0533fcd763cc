// Every decoding type of the registry, in every build that offers it, through the
// decoder of its row: noiseless codewords are decoded and stay decoded, the
// channel values and frozen priors are never changed, fixed-point messages stay
// within the extrinsic range, the min-sum decoders equal their straightforward
// forms bit for bit, and full-range settings cannot overflow a sum.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "decoders/decoder_test_support.hpp"
#include "decoders/belief_propagation_ms.hpp"
#include "decoders/belief_propagation_ms_v2.hpp"
#include "decoders/belief_propagation_reduced.hpp"
#include "decoders/belief_propagation_sorted.hpp"

namespace vardek::test {
namespace {

// ---------------------------------------------------------------- the straightforward forms

// The sweeps one iteration runs, by the iteration's number in the decoding.
std::vector<sweep_kind> sweeps_of_iteration(const decoding_type_row& row, int iteration) {
    switch (row.pattern) {
        case sweep_pattern::one: return {row.sweeps[0]};
        case sweep_pattern::both: return {row.sweeps[0], row.sweeps[1]};
        case sweep_pattern::alternating: return {row.sweeps[static_cast<std::size_t>(iteration % 2)]};
        case sweep_pattern::first_once: return {row.sweeps[iteration == 0 ? 0 : 1]};
    }
    return {};
}

// One sweep in its straightforward form.
template <class T>
void reference_sweep(sweep_kind k, row_decoder<T>& d) {
    if (!straightforward_sweep(k, d.ws, d.setup()))
        ADD_FAILURE() << "no straightforward form of sweep " << static_cast<int>(k);
}

// One iteration of a decoding in the straightforward forms.
template <class T>
void reference_iteration(row_decoder<T>& d) {
    if (d.row.prefix != schedule_id::none && d.iteration == 0)
        left_right_message_ms_generic_reference(d.ws.left, d.ws.right, d.ws.temp, d.ws.prefix, d.n, d.N, d.min_val,
                                                d.max_val, d.sfact_left, d.ws.opcount);
    for (const sweep_kind k : sweeps_of_iteration(d.row, d.iteration)) reference_sweep(k, d);
    ++d.iteration;
}

// The min-sum decoders: every case but the floating-point reference decoders.
std::vector<decoder_case> min_sum_cases() {
    std::vector<decoder_case> cases;
    for (const decoder_case& c : every_decoder_case())
        if (c.row->messages == message_kind::fixed || c.float_build) cases.push_back(c);
    return cases;
}

// Runs body<int> or body<double>, as the case decodes.
template <template <class> class Body>
void with_message_type(const decoder_case& c) {
    if (c.doubles()) Body<double>::run(c);
    else Body<int>::run(c);
}

// ---------------------------------------------------------------- every decoding type

class DecodingType : public testing::TestWithParam<decoder_case> {};

// Noiseless codewords of several frozen sets are decoded within 2n iterations
// and stay decoded up to 200 iterations, also where the floating-point messages
// grow past the range of the exponential.
template <class T>
struct noiseless_decoding {
    static void run(const decoder_case& c) {
        const std::vector<T> magnitudes = std::is_same_v<T, double> ? std::vector<T>{2, 40, 400} : std::vector<T>{8};
        std::mt19937 gen(2024);
        for (int n = c.row->min_stages; n <= 6; ++n) {
            const int N = 1 << n;
            for (const int K : std::set<int>{1, std::max(1, N / 4), N / 2, 3 * N / 4, N - 1, N}) {
                for (int trial = 0; trial < 2; ++trial) {
                    const frozen_set f = random_frozen_set(N, K, gen);
                    std::vector<int> u(static_cast<std::size_t>(N), 0);
                    for (const int i : f.index_g) u[static_cast<std::size_t>(i)] = static_cast<int>(gen() & 1U);
                    const std::vector<int> x = polar_encode(u);
                    for (const T magnitude : magnitudes) {
                        SCOPED_TRACE(testing::Message() << "n " << n << " K " << K << " trial " << trial
                                                        << " channel values " << magnitude);
                        std::vector<T> llr(static_cast<std::size_t>(N));
                        for (std::size_t i = 0; i < llr.size(); ++i) llr[i] = x[i] != 0 ? -magnitude : magnitude;
                        row_decoder<T> d(c, n);
                        d.init(std::span<const T>(llr), f);
                        const auto decoded = [&] {
                            for (std::size_t i = 0; i < u.size(); ++i) {
                                const T v = d.left()[i];
                                if (v == T{} || (v < T{}) != (u[i] != 0)) return false;
                            }
                            return true;
                        };
                        int first = 0;
                        for (int it = 1; it <= 200; ++it) {
                            d.iterate();
                            if (first == 0 && decoded()) first = it;
                            if (first != 0) {
                                ASSERT_TRUE(decoded()) << "undecoded again at iteration " << it;
                            }
                        }
                        EXPECT_GE(first, 1);
                        EXPECT_LE(first, 2 * n);
                        EXPECT_EQ(d.column(d.left(), n), llr);
                        if constexpr (std::is_same_v<T, double>) {
                            for (const double v : d.left()) ASSERT_FALSE(std::isnan(v));
                            for (const double v : d.right()) ASSERT_FALSE(std::isnan(v));
                        }
                    }
                }
            }
        }
    }
};

TEST_P(DecodingType, DecodesNoiselessCodewordsAndKeepsThemDecoded) {
    with_message_type<noiseless_decoding>(GetParam());
}

// Random, non-codeword channel values and priors beyond the extrinsic range:
// neither the channel column nor the frozen priors change, and every stored
// fixed-point message stays within the extrinsic range.
template <class T>
struct kept_inputs {
    static void run(const decoder_case& c) {
        for (int n = c.row->min_stages; n <= 6; ++n) {
            SCOPED_TRACE("n " + std::to_string(n));
            row_decoder<T> d = random_decoder<T>(c, n, 100U + static_cast<unsigned>(n));
            std::mt19937 gen(7U * static_cast<unsigned>(n));
            for (int i = 0; i < d.N; ++i)
                d.right()[static_cast<std::size_t>(i)] =
                    gen() % 2 == 0 ? T{} : static_cast<T>(static_cast<int>(gen() % 200) - 100);
            const std::vector<T> priors = d.column(d.right(), 0);
            const std::vector<T> channel = d.column(d.left(), n);
            for (int it = 0; it < 5; ++it) {
                d.iterate();
                ASSERT_EQ(d.column(d.right(), 0), priors) << "iteration " << it;
                ASSERT_EQ(d.column(d.left(), n), channel) << "iteration " << it;
                if constexpr (std::is_same_v<T, int>) {
                    for (std::size_t i = 0; i < static_cast<std::size_t>(n * d.N); ++i)
                        ASSERT_TRUE(d.left()[i] >= lo && d.left()[i] <= hi) << "left " << i;
                    for (std::size_t i = static_cast<std::size_t>(d.N); i < d.right().size(); ++i)
                        ASSERT_TRUE(d.right()[i] >= lo && d.right()[i] <= hi) << "right " << i;
                }
            }
        }
    }
};

TEST_P(DecodingType, KeepsChannelValuesAndPriorsAndSaturatesFixedPointMessages) {
    with_message_type<kept_inputs>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Registry, DecodingType, testing::ValuesIn(every_decoder_case()), case_name);

// ---------------------------------------------------------------- the min-sum decoders

class MinSumDecodingType : public testing::TestWithParam<decoder_case> {};

// The table-driven, merged and vector forms (on every instruction set offered)
// must not change a single message, also for channel values and priors far
// outside the extrinsic range, with either port of the old right sweep, the
// alternation of two sweeps and the prefix schedule included.
template <class T>
struct straightforward_form {
    static void run(const decoder_case& c) {
        for (int n = c.row->min_stages; n <= 8; ++n)
            for (const vector_kernels* form : every_kernel_form()) {
                SCOPED_TRACE("n " + std::to_string(n) + ", " + form_name(form));
                row_decoder<T> fast = random_decoder<T>(c, n, 900U + static_cast<unsigned>(n));
                fast.vector = form;
                std::mt19937 gen(3U * static_cast<unsigned>(n));
                for (std::size_t i = 0; i < static_cast<std::size_t>(fast.N); ++i) {
                    if (fast.right()[i] != T{}) fast.right()[i] = static_cast<T>(gen() % 3000);
                    if (i % 7 == 0)
                        fast.left()[static_cast<std::size_t>(n * fast.N) + i] =
                            static_cast<T>(static_cast<int>(gen() % 4001) - 2000);
                }
                row_decoder<T> ref = fast;
                for (int it = 0; it < 5; ++it) {
                    fast.iterate();
                    reference_iteration(ref);
                    ASSERT_EQ(fast.left(), ref.left()) << "iteration " << it;
                    ASSERT_EQ(fast.right(), ref.right()) << "iteration " << it;
                    ASSERT_EQ(fast.ws.opcount, ref.ws.opcount) << "iteration " << it;
                }
            }
    }
};

TEST_P(MinSumDecodingType, MatchesItsStraightforwardFormBitForBit) {
    with_message_type<straightforward_form>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Registry, MinSumDecodingType, testing::ValuesIn(min_sum_cases()), case_name);

// ---------------------------------------------------------------- the fixed-point decoders

class FixedPointDecodingType : public testing::TestWithParam<decoder_case> {};

// The fixed-point decoders other than the scheduled one add messages with plain
// 32-bit additions, which cannot overflow as long as every channel value, frozen
// prior and limit, and each of them times the scale factor, stays below 2^30 in
// magnitude (the scheduled one saturates its sums). At that bound every decoder,
// in its optimised and its straightforward form, still decodes a noiseless
// codeword; beyond it (a prior of 2^31 - 1, say) a sum wraps to the opposite sign.
TEST_P(FixedPointDecodingType, PlainSumsCannotOverflowBelowTwoToThe30) {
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
    const frozen_set f{{0, 1, 2, 3, 4, 5, 6, 8}, {7, 9, 10, 11, 12, 13, 14, 15}};
    std::vector<int> u(N, 0);
    for (std::size_t i = 0; i < f.index_g.size(); ++i)
        u[static_cast<std::size_t>(f.index_g[i])] = static_cast<int>(i % 2);
    const std::vector<int> x = polar_encode(u);
    for (const setting& st : settings) {
        SCOPED_TRACE(st.what);
        std::vector<int> llr(N);
        for (std::size_t i = 0; i < llr.size(); ++i) llr[i] = x[i] == 0 ? st.channel : -st.channel;
        row_decoder<int> fast(GetParam(), n);
        fast.min_val = st.lo;
        fast.max_val = st.hi;
        fast.sfact_left = fast.sfact_right = 0.9375F;
        fast.init(llr, f, st.prior);
        row_decoder<int> ref = fast;
        for (int it = 0; it < 2 * n; ++it) {
            fast.iterate();
            reference_iteration(ref);
        }
        for (const int i : f.index_g) {
            const auto at = static_cast<std::size_t>(i);
            EXPECT_EQ(fast.left()[at] < 0 ? 1 : 0, u[at]) << "bit " << i;
            EXPECT_EQ(ref.left()[at] < 0 ? 1 : 0, u[at]) << "bit " << i << ", straightforward form";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, FixedPointDecodingType, testing::ValuesIn(fixed_point_cases()), case_name);

// ---------------------------------------------------------------- what the set-up hands to the run

// The names come back in the order built: the main schedule's builders, then the prefix's.
TEST(DecoderSetup, ScheduleNamesInTheOrderBuilt) {
    struct row {
        int type;
        bool float_build;
        std::vector<std::string> names;
    };
    const row rows[] = {
        {1, false, {}},
        {7, false, {}},
        {14, false, {"Circolare LRL"}},
        {14, true, {"Circolare LRL"}},
        {20, false, {"Circular RLR single prop"}},
        {20, true, {"Circular RLR"}},
        {21, false, {"Circular RLR single prop", "Linear LR"}},
        {21, true, {"Stepped", "Linear LR"}},
        {22, false, {"Stepped", "Linear LR", "Linear LR"}},
        {22, true, {"Circular RLR single prop", "Linear LR"}},
    };
    for (const row& r : rows) {
        const decoding_type_row& type = *find_decoding_type_row(r.type);
        decoder_workspace<int> ws = make_decoder_workspace<int>(type, 4, 16);
        testing::internal::CaptureStdout();
        const std::vector<std::string> names = build_schedules(type, r.float_build, ws, 4, 16);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "type " << r.type;
        EXPECT_EQ(names, r.names) << "type " << r.type << (r.float_build ? ", floating-point message build" : "");
    }
}

// The prior column of the set-up is right column 0 as every decoding's
// initialisation leaves it, for the rows with a min-sum initialisation (their
// own prior: the extrinsic bound or R_init); the other rows have none.
TEST(DecoderSetup, PriorColumnIsRightColumnZeroOfTheMinSumInitialisations) {
    const int n = 4;
    const int N = 16;
    std::mt19937 gen(5);
    const frozen_set f = random_frozen_set(N, 7, gen);
    const init_inputs in{f.index_b, f.index_g, n * N, N, 7, 25, -19};
    for (const decoding_type_row& row : decoding_type_registry) {
        SCOPED_TRACE("type " + std::to_string(row.number));
        const std::vector<int> column = min_sum_prior_column(row, in);
        if (row.init != init_kind::ms_max_ext && row.init != init_kind::ms_r_init) {
            EXPECT_TRUE(column.empty());
            continue;
        }
        decoder_workspace<int> ws = make_decoder_workspace<int>(row, n, N);
        init_memories<int>(row, ws, random_values(N, 40, gen), in);
        EXPECT_EQ(column, std::vector<int>(ws.right.begin(), ws.right.begin() + N));
        const int prior = row.init == init_kind::ms_max_ext ? 25 : -19;
        for (const int b : f.index_b) EXPECT_EQ(column[static_cast<std::size_t>(b)], prior);
    }
}

}  // namespace
}  // namespace vardek::test
