// Constellation tables, preparation, mapping and the random interleaver.
#include <gtest/gtest.h>

#include "channel/channel_test_support.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <map>
#include <numeric>
#include <vector>

#include "channel/modulate.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

using cd = std::complex<double>;

// Gives the unscaled points for a given order. Every order other than 16 and 64 falls through to
// the 256 table, so callers must pass only 16, 64 or 256.
std::span<const cd> table_for(int M) {
    if (M == 16) return QAM_16;
    if (M == 64) return QAM_64;
    return QAM_256;
}


// Fixes the orientation of each table, which the grid test below cannot do: a mirrored table would
// still be a full grid with the same label distances.
TEST(ModulateTables, NamedPointsOfThePart) {
    EXPECT_EQ(QAM_16[0], cd(1, 1));
    EXPECT_EQ(QAM_16[1], cd(1, 3));
    EXPECT_EQ(QAM_16[15], cd(-3, -3));
    EXPECT_EQ(QAM_64[0], cd(-7, 7));
    EXPECT_EQ(QAM_64[63], cd(3, -3));
    EXPECT_EQ(QAM_256[0], cd(-15, 15));
    EXPECT_EQ(QAM_256[255], cd(11, -11));
}

// Each table is the full square odd-integer grid, and along each axis the labels
// of neighbouring levels differ in one bit, except 256-QAM's two innermost levels (two bits).
TEST(ModulateTables, SquareGridWithGrayAxes) {
    for (const int M : {16, 64, 256}) {
        SCOPED_TRACE(M);
        const std::span<const cd> t = table_for(M);
        // Half of the label bits belong to each axis. For 16-QAM k = 2 and L = 4, with the levels
        // -3, -1, 1 and 3.
        const int k = std::countr_zero(unsigned(M)) / 2;
        const int L = 1 << k;
        std::map<int, int> i_label;  // in-phase level -> its label (upper bits)
        std::map<int, int> q_label;  // quadrature level -> its label (lower bits)
        for (int i = 0; i < M; ++i) {
            const int re = int(t[i].real());
            const int im = int(t[i].imag());
            // Converting back to double proves that the coordinate was a whole number before the
            // cast.
            ASSERT_EQ(double(re), t[i].real());
            ASSERT_EQ(double(im), t[i].imag());
            ASSERT_EQ(std::abs(re) % 2, 1);
            ASSERT_LT(std::abs(re), L);
            ASSERT_LT(std::abs(im), L);
            // The upper bits alone choose the in-phase level, the lower bits the quadrature one.
            ASSERT_EQ(t[(i / L) * L].real(), re);
            ASSERT_EQ(t[i % L].imag(), im);
            i_label[re] = i / L;
            q_label[im] = i % L;
        }
        // L upper labels filling L distinct levels means that no two labels share one. Together
        // with the same check on the other axis, this makes every grid point occur exactly once.
        ASSERT_EQ(int(i_label.size()), L);
        ASSERT_EQ(int(q_label.size()), L);
        for (const auto* axis : {&i_label, &q_label}) {
            // The map is ordered by level, so consecutive entries are neighbours on the axis. For
            // 16-QAM the in-phase labels from -3 to 3 run 11, 10, 00, 01, one bit changing at each
            // step.
            for (auto it = axis->begin(); std::next(it) != axis->end(); ++it) {
                const auto next = std::next(it);
                const int distance = std::popcount(unsigned(it->second ^ next->second));
                const bool innermost = it->first == -1 && next->first == 1;
                EXPECT_EQ(distance, M == 256 && innermost ? 2 : 1) << "levels " << it->first << ", " << next->first;
            }
        }
    }
}

TEST(ModulateTables, NormalisationFactorsAreExact) {
    // The factor is one over the root of the mean energy. For 16-QAM the squares 1 and 9 average 5
    // on each axis, 10 in total. The energies are whole numbers, so exact equality can be asked
    // for.
    EXPECT_EQ(normalizz_energia_media(QAM_16, 16), 1.0 / std::sqrt(10.0));
    EXPECT_EQ(normalizz_energia_media(QAM_64, 64), 1.0 / std::sqrt(42.0));
    EXPECT_EQ(normalizz_energia_media(QAM_256, 256), 1.0 / std::sqrt(170.0));
    // Only the first n_elem points count: the first four 16-QAM points have energies 2, 10, 2, 10.
    EXPECT_EQ(normalizz_energia_media(QAM_16, 4), 1.0 / std::sqrt(6.0));
    EXPECT_EQ(normalizz_energia_media(QAM_16, 1), 1.0 / std::sqrt(2.0));
}

TEST(ModulatePrepare, DerivedFieldsAndUnitEnergy) {
    struct row {
        int M, frame_size, bits, symbols;
        double factor;
    };
    // Symbol counts round up: 1024 bits at 6 per symbol need 171, 9 bits at 8 need 2, and 2 bits
    // at 4 still need 1.
    for (const row& r : {row{16, 1024, 4, 256, 1 / std::sqrt(10.0)}, row{64, 1024, 6, 171, 1 / std::sqrt(42.0)},
                         row{256, 1024, 8, 128, 1 / std::sqrt(170.0)}, row{64, 6, 6, 1, 1 / std::sqrt(42.0)},
                         row{256, 9, 8, 2, 1 / std::sqrt(170.0)}, row{16, 2, 4, 1, 1 / std::sqrt(10.0)}}) {
        SCOPED_TRACE(r.M);
        const modulate_data s = prepared(r.M, r.frame_size);
        EXPECT_EQ(s.bits_per_symbol, r.bits);
        EXPECT_EQ(s.symbols_per_frame, r.symbols);
        EXPECT_EQ(s.rate, double(r.bits));
        EXPECT_EQ(s.update_characteristics, 0);
        ASSERT_EQ(int(s.constellation.size()), r.M);
        double energy = 0;
        for (int i = 0; i < r.M; ++i) {
            // Exact equality requires the preparation to multiply the table point by this same
            // factor once. The energy sum below gathers rounding errors and so gets a tolerance.
            EXPECT_EQ(s.constellation[i], table_for(r.M)[i] * r.factor);
            energy += std::norm(s.constellation[i]);
        }
        EXPECT_NEAR(energy / r.M, 1.0, 1e-14);
    }
}

TEST(ModulatePrepare, OtherSizesEndWithStatus11AndNoMessage) {
    // The list mixes orders without a square grid (8, 32, 128, 512), square ones without a table
    // (4, 1024), and zero and negative values.
    for (const int M : {0, 1, 2, 4, 8, 32, 128, 512, 1024, -16}) {
        SCOPED_TRACE(M);
        modulate_data s;
        s.M = M;
        s.frame_size = 1024;
        test::expect_vardek_error([&] { prepare_constellation(s); }, 11, "");
    }
}

TEST(ModulateMapping, SixteenQamExamples) {
    struct row {
        std::vector<int> bits;
        cd point;
    };
    const double f = 1 / std::sqrt(10.0);
    // The first bit of a symbol is the highest bit of its label: 0100 is index 4, the point (3,
    // 1), while 0001 is index 1, the point (1, 3).
    for (const row& r : {row{{0, 0, 0, 0}, cd(1, 1)}, row{{1, 1, 1, 1}, cd(-3, -3)}, row{{0, 1, 0, 0}, cd(3, 1)},
                         row{{0, 0, 0, 1}, cd(1, 3)}, row{{1, 0, 1, 0}, cd(-1, -1)}}) {
        modulate_data s = prepared(16, 4);
        s.input_data = r.bits;
        const std::vector<cd> y = modulate(s);
        ASSERT_EQ(y.size(), 1U);
        EXPECT_EQ(y[0], r.point * f);
    }
}

TEST(ModulateMapping, LastSymbolIsZeroPadded) {
    // 64-QAM, N = 1024: 171 symbols, the last one carries bits 1020 ... 1023 and two zeros.
    modulate_data s = prepared(64, 1024);
    std::vector<int> bits(1024);
    std::uint32_t x = 7;
    // A small congruential generator supplies repeatable bits. The unsigned product wraps by
    // definition, and the shift keeps the top bit.
    for (int& b : bits) b = int((x = x * 1103515245U + 12345U) >> 31);
    bits[1020] = 1, bits[1021] = 0, bits[1022] = 1, bits[1023] = 1;
    s.input_data = bits;
    const std::vector<cd> y = modulate(s);
    ASSERT_EQ(y.size(), 171U);
    // Bits 1, 0, 1, 1 followed by two zeros form 101100, index 44. The padding therefore fills the
    // low end of the label.
    EXPECT_EQ(y[170], s.constellation[0b101100]);
    for (int i = 0; i < 170; ++i) {
        int index = 0;
        // Rebuilds the label from the highest bit down, doubling the index before each new bit is
        // added.
        for (int b = 0; b < 6; ++b) index = 2 * index + bits[6 * i + b];
        ASSERT_EQ(y[i], s.constellation[index]) << "symbol " << i;
    }
}

TEST(ModulateInterleaver, AppliesThePermutationAndItsInverse) {
    const std::vector<int> alpha = {2, 0, 3, 1};
    std::vector<int> bits = {10, 11, 12, 13};
    // Traced: alpha[0] = 2, so place 0 receives the old entry 2, which is 12. The inverse below
    // sends the old entry 0 to place 2, where 0.5 ends up.
    Interleave(std::span<int>(bits), alpha, 4);
    EXPECT_EQ(bits, (std::vector<int>{12, 10, 13, 11}));  // new[i] = old[alpha[i]]
    std::vector<double> llr = {0.5, -1.5, 2.5, -3.5};
    Deinterleave(std::span<double>(llr), alpha, 4);
    EXPECT_EQ(llr, (std::vector<double>{-1.5, -3.5, 0.5, 2.5}));  // new[alpha[i]] = old[i]
}

TEST(ModulateInterleaver, RoundTripsRestoreTheOrder) {
    own_stream rng(20240601U);
    for (const int L : {1, 2, 3, 17, 1024}) {
        SCOPED_TRACE(L);
        const std::vector<int> alpha = generateRandomInterleave(L, rng.rs);
        std::vector<int> bits(L);
        std::vector<double> llr(L);
        // Bits repeat the values 0 to 2, so some misplaced entries could go unnoticed. The ratios
        // are all distinct and exact in binary, which exposes every misplacement.
        for (int i = 0; i < L; ++i) bits[i] = i * 7 % 3, llr[i] = 0.25 * i - 3;
        const std::vector<int> bits0 = bits;
        const std::vector<double> llr0 = llr;
        Interleave(std::span<int>(bits), alpha, L);
        Deinterleave(std::span<int>(bits), alpha, L);
        EXPECT_EQ(bits, bits0);
        Interleave(std::span<double>(llr), alpha, L);
        Deinterleave(std::span<double>(llr), alpha, L);
        EXPECT_EQ(llr, llr0);
        // The opposite order is tested too, since the two calls must undo each other whichever
        // comes first.
        Deinterleave(std::span<double>(llr), alpha, L);
        Interleave(std::span<double>(llr), alpha, L);
        EXPECT_EQ(llr, llr0);
    }
}

// The interleaver draw as described: a list of what is left, entries moved down on removal.
std::vector<int> hand_run(int L, random_seed& seed) {
    // Serves as the slow reference for the generator. L must be at least 1, because place 0 is
    // written without a check at the end.
    std::vector<int> list(L);
    std::iota(list.begin(), list.end(), 0);
    std::vector<int> out(L);
    while (L > 1) {
        double u = Uniform(seed);
        while (u < -1 || u > 1) u = Uniform(seed);
        // Turns u between 0 and 1 into a rank from 0 to L - 1 by rounding. With L = 5 and u = 0.3,
        // 0.3 * 4 + 0.5 = 1.7 gives rank 1.
        const int index = int(u * (L - 1) + 0.5);
        out[L - 1] = list[index];
        // Closing the gap keeps the remaining entries in their order, and the next rank depends on
        // it. Moving the last entry into the hole instead would give another permutation.
        for (int j = index; j < L - 1; ++j) list[j] = list[j + 1];
        --L;
    }
    out[0] = list[0];
    return out;
}

TEST(ModulateInterleaver, DrawsAPermutationInTheOrderOfTheHandRun) {
    for (const int L : {2, 3, 5, 8, 100, 1023, 1024, 4097}) {
        SCOPED_TRACE(L);
        own_stream rng(987654321U);
        own_stream copy(987654321U);
        const std::vector<int> alpha = generateRandomInterleave(L, rng.rs);
        EXPECT_EQ(alpha, hand_run(L, copy.rs));
        // Sorting and comparing with 0 to L - 1 shows that no value is missing or doubled.
        std::vector<int> sorted = alpha;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < L; ++i) ASSERT_EQ(sorted[i], i);
        // L - 1 uniform draws, nothing more.
        own_stream count(987654321U);
        // The last value left is placed without a draw, hence L - 1. An extra draw would shift
        // every random number taken later from the same stream.
        for (int i = 0; i < L - 1; ++i) Uniform(count.rs);
        EXPECT_EQ(rng.state, count.state);
    }
}

TEST(ModulateInterleaver, SmallCaseAgainstTheArithmetic) {
    // L = 3 from seed 1: u1 = 16807/m picks rank int(u1*2 + 0.5) = 0 of {0,1,2} for the last
    // place; u2 = 282475249/m = 0.1315 picks rank int(0.1315 + 0.5) = 0 of {1,2}.
    own_stream rng(1U);
    // Value 0 goes to place 2, value 1 to place 1, and the remaining 2 to place 0. The final state
    // is 16807 squared, which is two steps of the generator from seed 1.
    EXPECT_EQ(generateRandomInterleave(3, rng.rs), (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(rng.state, 282475249U);
}

TEST(ModulateInterleaver, LengthOneDrawsNothing) {
    own_stream rng(42U);
    EXPECT_EQ(generateRandomInterleave(1, rng.rs), std::vector<int>{0});
    EXPECT_EQ(rng.state, 42U);
    // Length 0 is valid as well: it gives an empty list and leaves the stream alone.
    EXPECT_TRUE(generateRandomInterleave(0, rng.rs).empty());
    EXPECT_EQ(rng.state, 42U);
}

TEST(ModulateInterleaver, CallerListIsPickedFrom) {
    own_stream rng(5U);
    own_stream copy(5U);
    std::vector<int> list = {40, 41, 42, 43, 44, 45};
    std::vector<int> out(6);
    recoursiveInterleave(6, rng.rs, list, out);
    std::vector<int> expected = hand_run(6, copy.rs);
    // The reference picks from 0 to 5, and entry i of the caller's list is 40 + i, so adding 40
    // turns the ranks into the expected values.
    for (int& e : expected) e += 40;
    EXPECT_EQ(out, expected);
}

// With L = 2 the first pick is rank 0 or 1, each with probability 1/2; with L = 5 the
// ends of the list are picked half as often as the inner entries (1/8 against 1/4).
TEST(ModulateInterleaver, EndsArePickedHalfAsOften) {
    own_stream rng(123456789U);
    constexpr int L = 5;
    constexpr int draws = 40000;
    std::array<int, L> last_place{};  // which value lands in output[L-1]
    // Only the last place is counted, because it is filled first, from the complete list. The
    // other places depend on what was removed before.
    for (int t = 0; t < draws; ++t) ++last_place[generateRandomInterleave(L, rng.rs)[L - 1]];
    for (int v = 0; v < L; ++v) {
        // Rank 0 needs 4u + 0.5 below 1, so u < 0.125, while an inner rank covers a width of 0.25.
        // That makes 5000 and 10000 expected hits.
        const double expected = (v == 0 || v == L - 1 ? 0.125 : 0.25) * draws;
        // The root of the expected count is slightly above the true standard deviation, so the
        // margin is at least five deviations: about 354 for the ends and 500 for the inner values.
        EXPECT_NEAR(last_place[v], expected, 5 * std::sqrt(expected)) << "value " << v;
    }
}

}  // namespace
}  // namespace vardek
