// The max-star forms, the symbol metrics, the soft demapper and the AWGN channel.
#include <gtest/gtest.h>

#include "channel/channel_test_support.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "channel/maxstar.hpp"
#include "channel/modulate.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

using cd = std::complex<double>;


// Bit-for-bit equality of two double vectors (signed zeros included).
void expect_same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    // The size check must come first, since the loop indexes b by the length of a. A failed ASSERT
    // here leaves only this helper, and the calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Comparing the 64-bit patterns tells -0.0 from 0.0, which a plain == would accept as
        // equal.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i]))
            << "entry " << i << ": " << a[i] << " vs " << b[i];
    }
}

// The tests below pick a form by its index in this table, so a changed order would make them check
// the wrong function.
TEST(MaxStar, TableHoldsTheFiveFormsInOrder) {
    EXPECT_EQ(max_star[0], &max_star0);
    EXPECT_EQ(max_star[1], &max_star1);
    EXPECT_EQ(max_star[2], &max_star2);
    EXPECT_EQ(max_star[3], &max_star3);
    EXPECT_EQ(max_star[4], &max_star4);
}

TEST(MaxStar, ValuesOfThePart) {
    struct row {
        int form;
        float a, b, expected;
    };
    // Unequal pairs appear in both orders for forms 1 to 4, because the result must not depend on
    // which argument is larger. Traced for form 4 at (0, 2): the larger argument 2 plus ln(1 +
    // e^-2) = 0.1269 gives 2.1269. Form 2 adds 0.5 at a gap of 1, hence 1.5, while form 1 adds
    // nothing.
    for (const row& r : {row{4, 0, 0, 0.6931472F}, row{3, 0, 0, 0.68954718F}, row{0, 0, 0, 0.6243019F},
                         row{2, 0, 0, 0.5F}, row{1, 0, 0, 0.0F}, row{3, 0, 1, 1.3144162F}, row{4, 0, 2, 2.1269281F},
                         row{4, 2, 0, 2.1269281F}, row{3, 1, 0, 1.3144162F}, row{2, 1, 0, 1.5F}, row{2, 0, 1, 1.5F},
                         row{1, -3, 2, 2.0F}, row{1, 2, -3, 2.0F}}) {
        EXPECT_FLOAT_EQ(max_star[r.form](r.a, r.b), r.expected) << "form " << r.form << " (" << r.a << ", " << r.b << ")";
    }
    // Stricter than the check above: the value must be ln 2 computed in double and then rounded
    // once to float.
    EXPECT_EQ(max_star4(0, 0), static_cast<float>(std::log(2.0)));
    EXPECT_EQ(max_star2(0, 0), 0.5F);
}

TEST(MaxStar, LargerArgumentBeyondTheCutOff) {
    struct row {
        int form;
        float cut;
    };
    // Past its cut-off a form must return the larger argument unchanged, and just inside it the
    // result must still be greater. Form 4 has no cut-off to test, and form 1 has its own loop
    // below.
    for (const row& r : {row{0, 2.50681740420944F}, row{2, 1.5F}, row{3, 5.6F}}) {
        for (const float base : {-1000.0F, -3.25F, 0.0F, 7.5F}) {
            // The extra 0.001 keeps the gap beyond the cut-off after base - gap is rounded: near
            // -1000 neighbouring floats lie about 0.00006 apart.
            const float gap = std::nextafter(r.cut, 100.0F) + 0.001F;
            EXPECT_EQ(max_star[r.form](base, base - gap), base) << "form " << r.form;
            EXPECT_EQ(max_star[r.form](base - gap, base), base) << "form " << r.form;
            EXPECT_GT(max_star[r.form](base, base - r.cut + 0.01F), base) << "form " << r.form;
        }
    }
    // Form 1 is the plain maximum, so no gap, not even 0, may add a correction.
    for (const float d : {0.0F, 0.1F, 1.0F, 100.0F}) {
        EXPECT_EQ(max_star1(5, 5 - d), 5.0F);
        EXPECT_EQ(max_star1(5 - d, 5), 5.0F);
    }
}

// The approximations stay within their known error of ln(e^a + e^b); the exact one is exact in float.
TEST(MaxStar, ApproximationErrors) {
    // The step 1/16 is exact in binary, so d takes 129 exact values and reaches 8.0 itself.
    for (float d = 0; d <= 8.0F; d += 0.0625F) {
        const double exact = std::log(1.0 + std::exp(-double(d)));  // max-star(0, -d)
        EXPECT_EQ(max_star4(0, -d), static_cast<float>(exact)) << d;
        EXPECT_NEAR(max_star3(0, -d), exact, 0.006) << d;
        EXPECT_NEAR(max_star0(0, -d), exact, 0.09) << d;
        EXPECT_NEAR(max_star2(0, -d), exact, 0.31) << d;
        // Plain maximum errs most at d = 0, where the whole correction ln 2 = 0.693 is missing, so
        // 0.7 is a tight limit.
        EXPECT_NEAR(max_star1(0, -d), exact, 0.7) << d;
    }
}

TEST(Demod2D, MetricIsMinusEsNoTimesSquaredDistance) {
    const modulate_data s = prepared(16, 8);
    const double EsNo = 3.5;
    // The received points are constellation points themselves, without noise, so the metric of the
    // sent label is exactly 0 and the other fifteen are negative.
    const std::vector<cd> r = {s.constellation[5], s.constellation[12]};
    const std::vector<double> metric = Demod2D(r, s, EsNo);
    ASSERT_EQ(metric.size(), 32U);
    for (int i = 0; i < 2; ++i) {
        const int sent = i == 0 ? 5 : 12;
        for (int j = 0; j < 16; ++j) {
            const double expected = j == sent ? 0.0 : -EsNo * std::norm(r[i] - s.constellation[j]);
            // Metrics lie symbol by symbol, M to a symbol: label j of symbol i is at 16 * i + j,
            // which makes 32 entries for two symbols.
            EXPECT_DOUBLE_EQ(metric[16 * i + j], expected) << i << ", " << j;
        }
        EXPECT_EQ(metric[16 * i + sent], 0.0);
    }
}

TEST(Somap, EqualMetricsGiveZeroRatios) {
    for (const int M : {16, 64, 256}) {
        const modulate_data s = prepared(M, 2 * std::countr_zero(unsigned(M)));
        for (const double level : {0.0, -2.5, -700.0}) {
            // Two symbols of M equal metrics. Each label bit splits the M labels into two halves
            // of M/2, so both halves combine to the same value and their difference is exactly 0,
            // whatever the level.
            const std::vector<double> metrics(2 * M, level);
            for (const double r : Somap(metrics, s)) EXPECT_EQ(r, 0.0) << M << " " << level;
        }
    }
}

TEST(Somap, NoiseFreeSixteenQamPointGivesNegativeRatios) {
    const modulate_data s = prepared(16, 4);
    // The factor 4 is the number of bits per 16-QAM symbol, which turns Eb/N0 into Es/N0: 4 * 1000
    // = 4000.
    const double EsNo = 4 * std::pow(10.0, 3.0);  // 30 dB
    const std::vector<cd> r = {s.constellation[0]};
    const std::vector<double> ratios = Somap(Demod2D(r, s, EsNo), s);
    ASSERT_EQ(ratios.size(), 4U);
    // Label 0000 is sent, and a negative ratio stands for bit 0. The nearest point with a given
    // bit set is 2/sqrt(10) away, so its metric is -4000 * 0.4 = -1600 and each ratio is close to
    // that value.
    for (const double v : ratios) EXPECT_LT(v, 0.0);
    // Label 1111 sent: all ratios positive.
    const std::vector<cd> r15 = {s.constellation[15]};
    for (const double v : Somap(Demod2D(r15, s, EsNo), s)) EXPECT_GT(v, 0.0);
}

// The demapper against its straightforward reference, bit for bit, on metrics of every
// scale (where the float rounding absorbs corrections and where it does not).
TEST(Somap, EqualsTheReferenceBitForBit) {
    // The fixed seed repeats the same metrics on every run, and the generator is not restarted
    // between scales, so each case gets fresh draws.
    std::mt19937_64 gen(99);
    for (const int M : {16, 64, 256}) {
        const int m = std::countr_zero(unsigned(M));
        modulate_data s = prepared(M, 40 * m);
        for (const double scale : {1e-6, 1e-3, 0.1, 1.0, 10.0, 100.0, 1e4, 1e6, 1e9}) {
            SCOPED_TRACE(testing::Message() << "M " << M << " scale " << scale);
            std::uniform_real_distribution<double> dist(-scale, 0.0);
            std::vector<double> metrics(40 * M);
            for (double& x : metrics) x = dist(gen);
            // Zeros of both signs are planted because random draws would hardly produce them, and
            // the bitwise comparison notices a lost sign.
            metrics[3] = 0.0;
            metrics[4] = -0.0;
            std::vector<double> fast(40 * m);
            std::vector<double> ref(40 * m);
            Somap(fast, metrics, s);
            somap_reference(ref, metrics, s);
            expect_same_bits(fast, ref);
        }
    }
}

// Pairs placed just around the point where a correction stops reaching the float result,
// across the whole exponent range of the larger argument.
TEST(Somap, EqualsTheReferenceAroundTheAbsorptionEdge) {
    const modulate_data s = prepared(16, 4);
    std::vector<double> metrics;
    for (int E = -40; E <= 40; ++E) {
        for (const double sign : {-1.0, 1.0}) {
            // Exponents divisible by 3 give exact powers of two, where the float spacing changes,
            // and the others a value between two powers.
            const double hi = sign * std::ldexp(1.0, E) * (E % 3 == 0 ? 1.0 : 1.37);
            // The gap grows by 4 % a step, giving 115 values from 0.5 to about 43.7, and the
            // wiggle moves each slightly to either side.
            for (double gap = 0.5; gap < 45.0; gap *= 1.04) {
                for (const double wiggle : {-1e-6, 0.0, 1e-6}) {
                    std::vector<double> row(16, -2e6);
                    row[0] = hi;  // first two metrics of the bit-0 chain of every label bit
                    row[1] = hi - gap + wiggle;
                    row[8] = hi - gap + wiggle;  // and the reverse order in the bit-1 chain of bit 0
                    row[9] = hi;
                    metrics.insert(metrics.end(), row.begin(), row.end());
                }
            }
        }
    }
    // Sixteen metrics make one symbol and yield four ratios, hence a quarter of the size.
    std::vector<double> fast(metrics.size() / 4);
    std::vector<double> ref(metrics.size() / 4);
    Somap(fast, metrics, s);
    somap_reference(ref, metrics, s);
    expect_same_bits(fast, ref);
}

// Pairs whose exact sum lies within a few 1e-13 of a float rounding boundary, where
// only the mathematical library can decide the rounding: found by search among sums
// close to zero, whose float spacing is fine.
TEST(Somap, EqualsTheReferenceNextToRoundingBoundaries) {
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> gap(-20.0, 0.0);
    std::uniform_real_distribution<double> nudge(-1e-4, 1e-4);
    std::vector<double> metrics;
    int close = 0;
    // Ends at 3000 pairs found or 2000000 trials, whichever comes first, so the run time stays
    // bounded.
    for (int trial = 0; trial < 2000000 && close < 3000; ++trial) {
        const float d = static_cast<float>(gap(gen));
        const double t = std::log(1.0 + std::exp(double(d)));
        // Choosing hi near -t makes hi + ln(1 + e^d) almost cancel, which leaves a sum of about
        // 1e-4 or less.
        const float hi = static_cast<float>(-t + nudge(gen));
        const float lo = hi + d;
        // Rounding lo to float can change the difference. Such pairs are dropped, so that the
        // correction really belongs to the intended d.
        if (lo - hi != d) continue;
        const double sum = double(hi) + std::log(1.0 + std::exp(double(lo - hi)));
        const float c = static_cast<float>(sum);
        // A sum changes its rounded float at the midpoints between c and its two neighbours. The
        // pair is kept only when the sum lies within 3e-13 of one of them.
        const double up = 0.5 * (double(c) + double(std::nextafter(c, 1.0F)));
        const double down = 0.5 * (double(c) + double(std::nextafter(c, -1.0F)));
        if (std::min(up - sum, sum - down) > 3e-13) continue;
        ++close;
        std::vector<double> row(16, -2e6);
        row[0] = hi;
        row[1] = lo;
        metrics.insert(metrics.end(), row.begin(), row.end());
    }
    // Without this check a search that found few pairs would let the comparison pass while testing
    // almost nothing.
    ASSERT_GT(close, 1000);
    const modulate_data s = prepared(16, 4);
    std::vector<double> fast(metrics.size() / 4);
    std::vector<double> ref(metrics.size() / 4);
    Somap(fast, metrics, s);
    somap_reference(ref, metrics, s);
    expect_same_bits(fast, ref);
}

TEST(CmlChannel, FirstCallPreparesLaterCallsReuse) {
    std::vector<int> bits(20, 0);
    own_stream rng(777U);
    modulate_data s;
    s.M = 16;
    s.frame_size = 20;
    s.input_data = bits;
    s.seed = &rng.rs;
    // No call to prepare_constellation comes before this one: the channel has to do it, giving 20
    // / 4 = 5 symbols and 5 * 4 = 20 ratios.
    CmlChannel(s);
    EXPECT_EQ(s.update_characteristics, 0);
    EXPECT_EQ(s.symbols_per_frame, 5);
    EXPECT_EQ(s.output.size(), 20U);
    // A later call uses the record as it stands: a changed point stays changed.
    s.constellation[0] = cd(100, 100);
    // A second preparation would put the first point back to (1, 1) / sqrt(10), so the surviving
    // (100, 100) shows that the table was not rebuilt. The output keeps its 20 entries and does
    // not grow from call to call.
    CmlChannel(s);
    EXPECT_EQ(s.constellation[0], cd(100, 100));
    EXPECT_EQ(s.output.size(), 20U);
}

TEST(CmlChannel, UnsupportedOrderEndsWithStatus11) {
    std::vector<int> bits(20, 0);
    own_stream rng(777U);
    modulate_data s;
    // A power of two alone is not enough: 32 has no constellation here.
    s.M = 32;
    s.frame_size = 20;
    s.input_data = bits;
    s.seed = &rng.rs;
    test::expect_vardek_error([&] { CmlChannel(s); }, 11, "");
    // The unchanged state shows that the order is rejected before any random number is drawn.
    EXPECT_EQ(rng.state, 777U);
}

// The whole chain against a hand-made one: per symbol the quadrature draw first, then the
// in-phase one, variance 1 / (2 rate 10^(SNR/10)), then the reference demapper.
TEST(CmlChannel, NoiseOrderAndVarianceAgainstAHandRun) {
    for (const int M : {16, 64, 256}) {
        SCOPED_TRACE(M);
        const int N = 1024;
        std::vector<int> bits(N);
        std::mt19937 gen(M);
        for (int& b : bits) b = int(gen() & 1U);
        own_stream rng(31415926U);
        modulate_data s;
        s.M = M;
        s.frame_size = N;
        s.input_data = bits;
        s.seed = &rng.rs;
        // One record and one stream serve all four values, so a new SNR must take effect without a
        // new preparation, and later calls start in the middle of the stream.
        for (const double snr : {-2.0, 3.0, 9.5, 20.0}) {
            // The copy must be taken before the channel call, state and caches together, so that
            // the hand run starts from the same place.
            own_stream copy(rng.state);
            copy.caches = rng.caches;
            s.SNR = snr;
            CmlChannel(s);

            // Called after CmlChannel because the first pass of the loop prepares the
            // constellation there.
            std::vector<cd> received = modulate(s);
            const double EsNo = s.rate * std::pow(10.0, snr / 10.0);
            // Deviation of each noise component. For 16-QAM at 20 dB, EsNo = 4 * 100 = 400 and sd
            // = sqrt(1/800) = 0.0354.
            const double sd = std::sqrt(1.0 / (2.0 * EsNo));
            for (cd& y : received) {
                const double g1 = Gaussian(copy.rs);
                const double g2 = Gaussian(copy.rs);
                // The first draw goes to the imaginary part. Swapping the two would keep the
                // statistics but break the bitwise match.
                y = cd(y.real() + sd * g2, y.imag() + sd * g1);
            }
            const std::vector<double> metrics = Demod2D(received, s, EsNo);
            std::vector<double> expected(std::size_t(s.symbols_per_frame) * s.bits_per_symbol);
            somap_reference(expected, metrics, s);
            expect_same_bits(s.output, expected);
            // Equal states mean that the channel drew exactly as much as two Gaussian calls per
            // symbol.
            EXPECT_EQ(rng.state, copy.state);
        }
    }
}

// At high Eb/N0 every ratio has the sign of its bit (positive for 1), padding bits included.
TEST(CmlChannel, RatiosFollowTheBitsAtHighSnr) {
    for (const int M : {16, 64, 256}) {
        SCOPED_TRACE(M);
        const int N = 1024;
        std::vector<int> bits(N);
        std::mt19937 gen(M + 1);
        for (int& b : bits) b = int(gen() & 1U);
        own_stream rng(2718281U);
        modulate_data s;
        s.M = M;
        s.frame_size = N;
        // Noise cannot realistically flip a sign here: for 256-QAM the deviation is 0.0025, while
        // half the distance between levels is 1/sqrt(170) = 0.077.
        s.SNR = 40.0;
        s.input_data = bits;
        s.seed = &rng.rs;
        CmlChannel(s);
        ASSERT_EQ(s.output.size(), std::size_t(s.symbols_per_frame) * s.bits_per_symbol);
        for (std::size_t j = 0; j < s.output.size(); ++j) {
            // Only 64-QAM has padding: 171 symbols give 1026 ratios, and the last two, past the
            // 1024 bits, must read as 0.
            const int bit = j < std::size_t(N) ? bits[j] : 0;
            ASSERT_EQ(s.output[j] > 0, bit == 1) << "bit " << j;
        }
    }
}

}  // namespace
}  // namespace vardek
