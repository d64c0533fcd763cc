// The single-sweep min-sum decoders: one clipped processing element on two bits,
// the reduced memories against their full-memory twins, the wired against the
// constant-geometry graph, and each permuted graph against a direct statement
// of its connections.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "decoders/decoder_test_support.hpp"
#include "common/myservs.hpp"
#include "decoders/arith.hpp"
#include "decoders/belief_propagation_reduced.hpp"
#include "decoders/belief_propagation_sorted.hpp"
#include "test_support.hpp"

namespace vardek::test {
namespace {

using decoder = row_decoder<int>;

// The fixed-point decoder of a decoding type, initialised for random channel values.
decoder random_type(int type, int n, unsigned seed) { return random_decoder<int>(fixed_point_case(type), n, seed); }

constexpr float sfact = 0.75F;  // the scale factor of row_decoder's sweeps

// Every fixed-point decoding type whose iteration is one sweep of a single-sweep
// decoder, on two bits: one clipped processing element.
TEST(SingleSweepMs, OnTwoBitsEverySingleSweepTypeIsOneClippedPe) {
    std::mt19937 gen(5);
    int types = 0;
    for (const decoder_case& c : fixed_point_cases()) {
        if (c.row->min_stages > 1 || c.row->pattern == sweep_pattern::both) continue;
        ++types;
        SCOPED_TRACE("type " + std::to_string(c.row->number));
        for (int trial = 0; trial < 50; ++trial) {
            const std::vector<int> inputs = random_values(4, 60, gen);  // L_C, L_D, R_A, R_B
            const pe_messages expected = clipped_pe(inputs[0], inputs[1], inputs[2], inputs[3], lo, hi, sfact);
            decoder d(c, 1);
            d.left() = {0, 0, inputs[0], inputs[1]};
            d.right().assign(d.right().size(), 0);
            d.right()[0] = inputs[2];
            d.right()[1] = inputs[3];
            d.iterate();
            EXPECT_EQ(d.column(d.left(), 0), (std::vector<int>{expected.l_a, expected.l_b}));
            EXPECT_EQ(d.right_last(), (std::vector<int>{expected.r_c, expected.r_d}));
        }
    }
    EXPECT_GT(types, 0);
}

// Decoding types that must agree for the same inputs and number of iterations.
TEST(SingleSweepMs, ReducedMemoriesEqualTheirFullMemoryTwins) {
    for (const auto& [full, reduced] : {std::pair{7, 8}, std::pair{6, 5}}) {
        for (int n = 1; n <= 7; ++n) {
            SCOPED_TRACE(testing::Message() << "type " << reduced << " against " << full << ", n " << n);
            decoder a = random_type(full, n, 31U * static_cast<unsigned>(n));
            decoder b = random_type(reduced, n, 31U * static_cast<unsigned>(n));
            for (int it = 0; it < 6; ++it) {
                a.iterate();
                b.iterate();
                ASSERT_EQ(a.left(), b.left()) << "iteration " << it;
                ASSERT_EQ(a.right_last(), b.right_last()) << "iteration " << it;
            }
        }
    }
}

TEST(SingleSweepMs, WiredAndConstantGeometryGraphsAgreeOnTheOuterColumns) {
    for (int n = 1; n <= 7; ++n) {
        decoder a = random_type(4, n, 57U + static_cast<unsigned>(n));
        decoder b = random_type(7, n, 57U + static_cast<unsigned>(n));
        for (int it = 0; it < 6; ++it) {
            a.iterate();
            b.iterate();
            ASSERT_EQ(a.column(a.left(), 0), b.column(b.left(), 0)) << "n " << n << " iteration " << it;
            ASSERT_EQ(a.right_last(), b.right_last()) << "n " << n << " iteration " << it;
        }
    }
}

// Stage c of the sorted decoder joins stored positions 2t, 2t + 1 of column c
// with stored positions q(2t), q(2t + 1) of column c + 1.
void sorted_by_position_map(decoder& w) {
    const int N = w.N;
    auto& L = w.left();
    auto& R = w.right();
    const auto q = [N](int p) { return p < N / 2 ? 2 * p : 2 * p - N + 1; };
    for (int c = 0; c < w.n; ++c) {
        const int col = c * N;
        const int next = col + N;
        for (int t = 0; t < N / 2; ++t) {
            const auto a = static_cast<std::size_t>(col + 2 * t);
            const auto c0 = static_cast<std::size_t>(next + q(2 * t));
            const auto c1 = static_cast<std::size_t>(next + q(2 * t + 1));
            const pe_messages out = clipped_pe(L[c0], L[c1], R[a], R[a + 1], lo, hi, sfact);
            L[a] = out.l_a;
            L[a + 1] = out.l_b;
            R[c0] = out.r_c;
            R[c1] = out.r_d;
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
        decoder a = random_type(6, n, 11U * static_cast<unsigned>(n));
        decoder b = a;
        for (int it = 0; it < 4; ++it) {
            a.iterate();
            sorted_by_position_map(b);
            ASSERT_EQ(a.left(), b.left()) << "n " << n << " iteration " << it;
            ASSERT_EQ(a.right(), b.right()) << "n " << n << " iteration " << it;
        }
    }
}

// The constant-geometry graph indexed directly: PE t of stage c joins rows t and
// t + N/2 of column c with rows 2t and 2t + 1 of column c + 1.
void constant_geometry_by_rows(decoder& w, bool descending) {
    const int N = w.N;
    auto& L = w.left();
    auto& R = w.right();
    for (int s = 0; s < w.n; ++s) {
        const int c = descending ? w.n - 1 - s : s;
        const auto col = static_cast<std::size_t>(c * N);
        const auto next = col + static_cast<std::size_t>(N);
        for (std::size_t t = 0; t < static_cast<std::size_t>(N / 2); ++t) {
            const std::size_t half = static_cast<std::size_t>(N / 2);
            const pe_messages out =
                clipped_pe(L[next + 2 * t], L[next + 2 * t + 1], R[col + t], R[col + t + half], lo, hi, sfact);
            L[col + t] = out.l_a;
            L[col + t + half] = out.l_b;
            R[next + 2 * t] = out.r_c;
            R[next + 2 * t + 1] = out.r_d;
        }
    }
}

TEST(SingleSweepMs, ConstantGeometryDecodersFollowTheirGraphAndStageOrder) {
    for (const auto& [type, descending] : {std::pair{7, false}, std::pair{9, true}}) {
        for (int n = 1; n <= 7; ++n) {
            decoder a = random_type(type, n, 13U * static_cast<unsigned>(n));
            decoder b = a;
            for (int it = 0; it < 4; ++it) {
                a.iterate();
                constant_geometry_by_rows(b, descending);
                ASSERT_EQ(a.left(), b.left()) << "type " << type << " n " << n << " iteration " << it;
                ASSERT_EQ(a.right(), b.right()) << "type " << type << " n " << n << " iteration " << it;
            }
        }
    }
}

TEST(SingleSweepMs, SortedAndConstantGeometryDifferOffCodewords) {
    decoder a = random_type(6, 3, 3);
    decoder b = random_type(7, 3, 3);
    for (int it = 0; it < 3; ++it) {
        a.iterate();
        b.iterate();
    }
    EXPECT_NE(a.column(a.left(), 0), b.column(b.left(), 0));
}

TEST(SingleSweepMs, FloatingPointMemoriesAreRefused) {
    std::vector<double> left(4), right(4), temp(2);
    using double_decoder = void (*)(std::span<double>, std::span<double>, std::span<double>, int, int, int, int, float);
    const double_decoder refused[] = {left_right_message_ms_sorted, left_right_message_ms_sorted2,
                                      left_right_message_ms_sorted3, left_right_message_ms_reduced,
                                      left_right_message_ms_reduced2};
    for (const double_decoder f : refused) {
        testing::internal::CaptureStdout();
        expect_vardek_error([&] { f(left, right, temp, 1, 2, lo, hi, sfact); }, 1, "Error float mode non compatible");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

}  // namespace
}  // namespace vardek::test
