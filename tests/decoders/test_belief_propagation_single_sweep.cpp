#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "decoders/belief_propagation_ms.hpp"
#include "decoders/belief_propagation_ms_v2.hpp"
#include "decoders/belief_propagation_reduced.hpp"
#include "decoders/belief_propagation_sorted.hpp"
#include "decoders/wiring.hpp"
#include "common/myservs.hpp"

namespace vardek {
namespace {

constexpr int lo = -31;  // extrinsic limits of these tests
constexpr int hi = 31;
constexpr float sfact = 0.75F;

// Memories of one decoding: full or reduced right memory, wiring and scratch.
struct workspace {
    int n, N;
    bool reduced;
    std::vector<int> left, right, temp;
    wiring_t dst;

    workspace(int n_, bool reduced_)
        : n(n_), N(1 << n_), reduced(reduced_), left(static_cast<std::size_t>((n + 1) * N)),
          right(static_cast<std::size_t>((reduced ? 2 : n + 1) * N)), temp(static_cast<std::size_t>(N)),
          dst(static_cast<std::size_t>((n + 1) * N)) {
        assign_vertex(n, N, dst);
    }
    void init(const std::vector<int>& llr, const std::vector<int>& index_b, const std::vector<int>& index_g) {
        const int K = static_cast<int>(index_g.size());
        if (reduced) {
            init_matrix_ms_reduced(left, right, llr, index_b, index_g, n * N, N, K, hi);
        } else {
            init_matrix_ms<int>(left, right, llr, index_b, index_g, n * N, N, K, hi, false);
        }
    }
    // Right messages of column n in natural order (the working column of a reduced memory).
    std::vector<int> right_last() const {
        const auto start = right.begin() + (reduced ? N : n * N);
        return {start, start + N};
    }
    std::vector<int> column(const std::vector<int>& memory, int c) const {
        return {memory.begin() + c * N, memory.begin() + (c + 1) * N};
    }
};

struct decoder {
    std::string name;
    bool reduced;
    std::function<void(workspace&)> iterate;    // one iteration
    std::function<void(workspace&)> reference;  // the same with min_sum evaluated directly
};

void PrintTo(const decoder& d, std::ostream* os) { *os << d.name; }

// The single-sweep decoders with their (int) signatures, in both forms.
using wired_fn = void (*)(std::span<int>, std::span<int>, std::span<const std::array<int, 2>>, int, int, int, int,
                          float);
using permuting_fn = void (*)(std::span<int>, std::span<int>, std::span<int>, int, int, int, int, float);

decoder wired(const std::string& name, wired_fn fast, wired_fn ref) {
    return {name, false, [fast](workspace& w) { fast(w.left, w.right, w.dst, w.n, w.N, lo, hi, sfact); },
            [ref](workspace& w) { ref(w.left, w.right, w.dst, w.n, w.N, lo, hi, sfact); }};
}

decoder permuting(const std::string& name, bool reduced, permuting_fn fast, permuting_fn ref) {
    return {name, reduced, [fast](workspace& w) { fast(w.left, w.right, w.temp, w.n, w.N, lo, hi, sfact); },
            [ref](workspace& w) { ref(w.left, w.right, w.temp, w.n, w.N, lo, hi, sfact); }};
}

decoder two_sweep(const std::string& name, bool port_d) {
    return {name, false,
            [port_d](workspace& w) {
                left_message_ms(w.left, w.right, w.dst, w.n, w.N, lo, hi, sfact);
                right_message_ms(w.left, w.right, w.dst, w.n, w.N, lo, hi, sfact, port_d);
            },
            [port_d](workspace& w) {
                reference::left_message_ms(w.left, w.right, w.dst, w.n, w.N, lo, hi, sfact);
                reference::right_message_ms(w.left, w.right, w.dst, w.n, w.N, lo, hi, sfact, port_d);
            }};
}

const std::vector<decoder>& all_decoders() {
    static const std::vector<decoder> list{
        two_sweep("two_sweep", false),
        two_sweep("two_sweep_port_d", true),
        wired("sx_v2", left_right_message_ms_sx_v2, reference::left_right_message_ms_sx_v2),
        permuting("sorted", false, left_right_message_ms_sorted, reference::left_right_message_ms_sorted),
        permuting("sorted2", false, left_right_message_ms_sorted2, reference::left_right_message_ms_sorted2),
        permuting("sorted3", false, left_right_message_ms_sorted3, reference::left_right_message_ms_sorted3),
        permuting("reduced", true, left_right_message_ms_reduced, reference::left_right_message_ms_reduced),
        permuting("reduced2", true, left_right_message_ms_reduced2, reference::left_right_message_ms_reduced2),
    };
    return list;
}

const decoder& find_decoder(const std::string& name) {
    for (const decoder& d : all_decoders())
        if (d.name == name) return d;
    throw std::runtime_error("no decoder " + name);
}

// x = u * F^(tensor n), F = [[1, 0], [1, 1]], by butterflies.
std::vector<int> encode_local(std::vector<int> u) {
    const std::size_t N = u.size();
    for (std::size_t h = 1; h < N; h *= 2)
        for (std::size_t i = 0; i < N; ++i)
            if ((i & h) == 0) u[i] ^= u[i + h];
    return u;
}

struct frozen_set {
    std::vector<int> index_b, index_g;
};

// A random frozen set of N - K positions.
frozen_set random_frozen_set(int N, int K, std::mt19937& gen) {
    std::vector<int> order(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), gen);
    frozen_set f;
    f.index_g.assign(order.begin(), order.begin() + K);
    f.index_b.assign(order.begin() + K, order.end());
    std::sort(f.index_g.begin(), f.index_g.end());
    std::sort(f.index_b.begin(), f.index_b.end());
    return f;
}

std::vector<int> random_values(int count, int range, std::mt19937& gen) {
    std::uniform_int_distribution<int> dist(-range, range);
    std::vector<int> v(static_cast<std::size_t>(count));
    for (int& x : v) x = dist(gen);
    return v;
}

// A workspace initialised for random, non-codeword channel values of a wide intrinsic range.
workspace random_workspace(int n, bool reduced, unsigned seed) {
    std::mt19937 gen(seed);
    workspace w(n, reduced);
    const frozen_set f = random_frozen_set(w.N, w.N / 2, gen);
    w.init(random_values(w.N, 200, gen), f.index_b, f.index_g);
    return w;
}

class DecoderFamily : public testing::TestWithParam<decoder> {};

TEST_P(DecoderFamily, DecodesNoiselessCodewordsWithinTwoNIterations) {
    const decoder& d = GetParam();
    std::mt19937 gen(2024);
    for (int n = 1; n <= 6; ++n) {
        const int N = 1 << n;
        for (const int K : {1, N / 2, std::max(1, N / 4), N - 1, N}) {
            for (int trial = 0; trial < 3; ++trial) {
                const frozen_set f = random_frozen_set(N, K, gen);
                std::vector<int> u(static_cast<std::size_t>(N), 0);
                for (const int i : f.index_g) u[i] = static_cast<int>(gen() & 1U);
                const std::vector<int> x = encode_local(u);
                std::vector<int> llr(static_cast<std::size_t>(N));
                for (int i = 0; i < N; ++i) llr[i] = x[i] != 0 ? -8 : 8;

                workspace w(n, d.reduced);
                w.init(llr, f.index_b, f.index_g);
                int decoded_at = 0;
                for (int it = 1; it <= 2 * n && decoded_at == 0; ++it) {
                    d.iterate(w);
                    bool ok = true;
                    for (int i = 0; i < N; ++i) ok = ok && ((w.left[i] < 0 ? 1 : 0) == u[i]);
                    if (ok) decoded_at = it;
                }
                EXPECT_NE(decoded_at, 0) << d.name << " n " << n << " K " << K << " trial " << trial;
            }
        }
    }
}

TEST_P(DecoderFamily, KeepsPriorsAndChannelValuesAndSaturatesEveryStoredMessage) {
    const decoder& d = GetParam();
    for (int n = 1; n <= 6; ++n) {
        workspace w = random_workspace(n, d.reduced, 100U + static_cast<unsigned>(n));
        // Right column 0 also receives priors beyond the extrinsic range.
        std::mt19937 gen(7U * static_cast<unsigned>(n));
        for (int i = 0; i < w.N; ++i) w.right[i] = gen() % 2 == 0 ? 0 : static_cast<int>(gen() % 200) - 100;
        const std::vector<int> priors = w.column(w.right, 0);
        const std::vector<int> channel = w.column(w.left, n);
        for (int it = 0; it < 5; ++it) {
            d.iterate(w);
            ASSERT_EQ(w.column(w.right, 0), priors) << d.name << " n " << n << " iteration " << it;
            ASSERT_EQ(w.column(w.left, n), channel) << d.name << " n " << n << " iteration " << it;
            for (int i = 0; i < n * w.N; ++i) ASSERT_TRUE(w.left[i] >= lo && w.left[i] <= hi) << d.name << " left " << i;
            for (std::size_t i = static_cast<std::size_t>(w.N); i < w.right.size(); ++i)
                ASSERT_TRUE(w.right[i] >= lo && w.right[i] <= hi) << d.name << " right " << i;
        }
    }
}

// The table-driven check function must not change a single message, also for
// channel values and priors far outside the extrinsic range.
TEST_P(DecoderFamily, MatchesItsStraightforwardFormBitForBit) {
    const decoder& d = GetParam();
    for (int n = 1; n <= 8; ++n) {
        workspace fast = random_workspace(n, d.reduced, 900U + static_cast<unsigned>(n));
        std::mt19937 gen(3U * static_cast<unsigned>(n));
        for (int i = 0; i < fast.N; ++i) {
            if (fast.right[i] != 0) fast.right[i] = static_cast<int>(gen() % 3000);
            if (i % 7 == 0) fast.left[n * fast.N + i] = static_cast<int>(gen() % 4001) - 2000;
        }
        workspace ref = fast;
        for (int it = 0; it < 4; ++it) {
            d.iterate(fast);
            d.reference(ref);
            ASSERT_EQ(fast.left, ref.left) << d.name << " n " << n << " iteration " << it;
            ASSERT_EQ(fast.right, ref.right) << d.name << " n " << n << " iteration " << it;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllFixedPoint, DecoderFamily, testing::ValuesIn(all_decoders()),
                         [](const testing::TestParamInfo<decoder>& info) { return info.param.name; });

TEST(SingleSweepMs, OnTwoBitsEveryDecoderIsOneClippedPe) {
    std::mt19937 gen(5);
    for (int trial = 0; trial < 50; ++trial) {
        const std::vector<int> inputs = random_values(4, 60, gen);  // L_C, L_D, R_A, R_B
        const pe_messages expected = clipped_pe(inputs[0], inputs[1], inputs[2], inputs[3], lo, hi, sfact);
        for (const decoder& d : all_decoders()) {
            if (d.name.rfind("two_sweep", 0) == 0) continue;
            workspace w(1, d.reduced);
            w.left = {0, 0, inputs[0], inputs[1]};
            w.right.assign(w.right.size(), 0);
            w.right[0] = inputs[2];
            w.right[1] = inputs[3];
            d.iterate(w);
            EXPECT_EQ(w.column(w.left, 0), (std::vector<int>{expected.l_a, expected.l_b})) << d.name;
            EXPECT_EQ(w.right_last(), (std::vector<int>{expected.r_c, expected.r_d})) << d.name;
        }
    }
}

// Decoders that must agree for the same inputs and number of calls.
TEST(SingleSweepMs, ReducedMemoriesEqualTheirFullMemoryTwins) {
    for (const auto& [full_name, reduced_name] : {std::pair{"sorted2", "reduced2"}, std::pair{"sorted", "reduced"}}) {
        const decoder& full = find_decoder(full_name);
        const decoder& red = find_decoder(reduced_name);
        for (int n = 1; n <= 7; ++n) {
            workspace a = random_workspace(n, false, 31U * static_cast<unsigned>(n));
            workspace b = random_workspace(n, true, 31U * static_cast<unsigned>(n));
            for (int it = 0; it < 6; ++it) {
                full.iterate(a);
                red.iterate(b);
                ASSERT_EQ(a.left, b.left) << reduced_name << " n " << n << " iteration " << it;
                ASSERT_EQ(a.right_last(), b.right_last()) << reduced_name << " n " << n << " iteration " << it;
            }
        }
    }
}

TEST(SingleSweepMs, WiredAndConstantGeometryGraphsAgreeOnTheOuterColumns) {
    for (int n = 1; n <= 7; ++n) {
        workspace a = random_workspace(n, false, 57U + static_cast<unsigned>(n));
        workspace b = a;
        for (int it = 0; it < 6; ++it) {
            find_decoder("sx_v2").iterate(a);
            find_decoder("sorted2").iterate(b);
            ASSERT_EQ(a.column(a.left, 0), b.column(b.left, 0)) << "n " << n << " iteration " << it;
            ASSERT_EQ(a.right_last(), b.right_last()) << "n " << n << " iteration " << it;
        }
    }
}

// Stage c of the sorted decoder joins stored positions 2t, 2t + 1 of column c
// with stored positions q(2t), q(2t + 1) of column c + 1.
void sorted_by_position_map(workspace& w) {
    const int N = w.N;
    const auto q = [N](int p) { return p < N / 2 ? 2 * p : 2 * p - N + 1; };
    for (int c = 0; c < w.n; ++c) {
        const int col = c * N;
        const int next = col + N;
        for (int t = 0; t < N / 2; ++t) {
            const int c0 = next + q(2 * t);
            const int c1 = next + q(2 * t + 1);
            const pe_messages out =
                clipped_pe(w.left[c0], w.left[c1], w.right[col + 2 * t], w.right[col + 2 * t + 1], lo, hi, sfact);
            w.left[col + 2 * t] = out.l_a;
            w.left[col + 2 * t + 1] = out.l_b;
            w.right[c0] = out.r_c;
            w.right[c1] = out.r_d;
        }
    }
}

TEST(SingleSweepMs, SortedJoinsThePositionsOfItsOwnRowOrder) {
    const int N = 8;
    std::vector<std::pair<int, int>> pairs;
    for (int t = 0; t < N / 2; ++t) {
        const auto q = [N](int p) { return p < N / 2 ? 2 * p : 2 * p - N + 1; };
        pairs.emplace_back(q(2 * t), q(2 * t + 1));
    }
    EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{0, 2}, {4, 6}, {1, 3}, {5, 7}}));

    for (int n = 1; n <= 7; ++n) {
        workspace a = random_workspace(n, false, 11U * static_cast<unsigned>(n));
        workspace b = a;
        for (int it = 0; it < 4; ++it) {
            find_decoder("sorted").iterate(a);
            sorted_by_position_map(b);
            ASSERT_EQ(a.left, b.left) << "n " << n << " iteration " << it;
            ASSERT_EQ(a.right, b.right) << "n " << n << " iteration " << it;
        }
    }
}

// The constant-geometry graph indexed directly: PE t of stage c joins rows t and
// t + N/2 of column c with rows 2t and 2t + 1 of column c + 1.
void constant_geometry_by_rows(workspace& w, bool descending) {
    const int N = w.N;
    for (int s = 0; s < w.n; ++s) {
        const int c = descending ? w.n - 1 - s : s;
        const int col = c * N;
        const int next = col + N;
        for (int t = 0; t < N / 2; ++t) {
            const pe_messages out = clipped_pe(w.left[next + 2 * t], w.left[next + 2 * t + 1], w.right[col + t],
                                               w.right[col + t + N / 2], lo, hi, sfact);
            w.left[col + t] = out.l_a;
            w.left[col + t + N / 2] = out.l_b;
            w.right[next + 2 * t] = out.r_c;
            w.right[next + 2 * t + 1] = out.r_d;
        }
    }
}

TEST(SingleSweepMs, ConstantGeometryDecodersFollowTheirGraphAndStageOrder) {
    for (const auto& [name, descending] : {std::pair{"sorted2", false}, std::pair{"sorted3", true}}) {
        for (int n = 1; n <= 7; ++n) {
            workspace a = random_workspace(n, false, 13U * static_cast<unsigned>(n));
            workspace b = a;
            for (int it = 0; it < 4; ++it) {
                find_decoder(name).iterate(a);
                constant_geometry_by_rows(b, descending);
                ASSERT_EQ(a.left, b.left) << name << " n " << n << " iteration " << it;
                ASSERT_EQ(a.right, b.right) << name << " n " << n << " iteration " << it;
            }
        }
    }
}

TEST(SingleSweepMs, SortedAndConstantGeometryDifferOffCodewords) {
    workspace a = random_workspace(3, false, 3);
    workspace b = a;
    for (int it = 0; it < 3; ++it) {
        find_decoder("sorted").iterate(a);
        find_decoder("sorted2").iterate(b);
    }
    EXPECT_NE(a.column(a.left, 0), b.column(b.left, 0));
}

TEST(SingleSweepMs, FloatingPointMemoriesAreRefused) {
    std::vector<double> left(4), right(4), temp(2);
    using double_decoder = void (*)(std::span<double>, std::span<double>, std::span<double>, int, int, int, int, float);
    const double_decoder refused[] = {left_right_message_ms_sorted, left_right_message_ms_sorted2,
                                      left_right_message_ms_sorted3, left_right_message_ms_reduced,
                                      left_right_message_ms_reduced2};
    for (const double_decoder f : refused) {
        testing::internal::CaptureStdout();
        try {
            f(left, right, temp, 1, 2, lo, hi, sfact);
            ADD_FAILURE() << "no error";
        } catch (const vardek_error& e) {
            EXPECT_EQ(e.status(), 1);
            EXPECT_EQ(e.message(), "Error float mode non compatible");
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

}  // namespace
}  // namespace vardek
