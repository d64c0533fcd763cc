// The paired statistics against values computed independently in Python, once,
// and pasted here: exact McNemar p-values from rational binomial sums
// (fractions.Fraction, exact integer coefficients) up to 2e5 discordant frames
// and, at 2e6 and near 2^40, from 50-digit log-factorials (Stirling's series)
// and a term-by-term decimal sum; Newcombe's
// interval from the Wilson limits' closed form in 40-digit decimals; the ratio's
// score interval with the restricted maximum-likelihood estimate found by
// maximising the multinomial likelihood numerically (golden section, decimals)
// and its variance written in cell probabilities, the bounds by bisection in
// log theta; t quantiles from the closed form of the t distribution for even
// degrees of freedom (decimals) and for 1 and 3 (atan); the paired t interval from
// explicit per-frame differences (exact mean and two-pass variance in fractions).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "results/paired.hpp"

namespace vardek {
namespace {

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double z = 1.959963984540054;

void expect_relative(double expected, double actual, double tolerance, const std::string& what) {
    if (expected == 0.0 || std::isinf(expected)) {
        EXPECT_EQ(expected, actual) << what;
        return;
    }
    EXPECT_NEAR(actual / expected, 1.0, tolerance) << what << ": expected " << expected << ", got " << actual;
}

paired_outcomes table(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) { return {a, b, c, d}; }

struct mcnemar_case {
    std::int64_t b, c;
    double p;
};

TEST(McNemarExact, EqualsExactBinomialSums) {
    const std::vector<mcnemar_case> cases = {
        {0, 0, 1.0},  // no discordant frame
        {0, 1, 1.0},
        {1, 0, 1.0},
        {0, 5, 0.0625},
        {3, 3, 1.0},  // equal counts
        {1, 2, 1.0},
        {2, 9, 0.0654296875},
        {9, 2, 0.0654296875},
        {5, 15, 0.04138946533203125},
        {10, 11, 1.0},
        {40, 62, 0.037066767438560536},
        {0, 60, 1.734723475976807e-18},
        {123, 170, 0.007099401040228808},
        {1000, 1100, 0.030720707864242296},
        {4980, 5120, 0.16663049232332183},
        {30000, 30600, 0.014962409607444039},
        {99000, 100000, 0.025127217688360945},
        {1000000, 1003000, 0.03408836507943938},
    };
    for (const mcnemar_case& k : cases)
        expect_relative(k.p, mcnemar_exact_p(k.b, k.c), 1e-13, std::to_string(k.b) + " " + std::to_string(k.c));
}

TEST(McNemarExact, LargeCountsStayAccurate) {
    // b + c = 2^40, the counts 6 and 4 standard deviations apart.
    const std::vector<mcnemar_case> cases = {
        {549752668160, 549758959616, 1.9731868787419886e-09},
        {549757911040, 549753716736, 6.334273892640767e-05},
    };
    for (const mcnemar_case& k : cases) expect_relative(k.p, mcnemar_exact_p(k.b, k.c), 1e-10, std::to_string(k.b));
    // One-sided counts: 2^(1 - c) exactly, then underflow to 0.
    EXPECT_EQ(mcnemar_exact_p(0, 1000), std::ldexp(1.0, -999));
    EXPECT_EQ(mcnemar_exact_p(5000, 0), 0.0);
    EXPECT_EQ(mcnemar_exact_p(std::int64_t{1} << 39, std::int64_t{1} << 39), 1.0);
}

struct interval_case {
    paired_outcomes o;
    double low, high;
};

TEST(PairedDifference, EqualsNewcombeMethod10) {
    const std::vector<interval_case> cases = {
        {table(0, 0, 0, 1), -0.7934506856227626, 0.7934506856227626},  // one frame
        {table(0, 0, 0, 50), -0.07134759913335871, 0.07134759913335871},  // no wrong frame
        {table(3, 0, 0, 17), -0.11278761063697355, 0.11278761063697355},  // no discordant frame
        {table(0, 4, 0, 16), -0.0005091271200973344, 0.4160174322518936},  // B never wrong
        {table(0, 0, 4, 16), -0.4160174322518936, 0.0005091271200973344},  // A never wrong
        {table(1, 1, 7, 12), -0.5016625403015134, -0.03605255348883658},
        {table(8, 2, 2, 88), -0.04853444169264944, 0.04853444169264944},  // equal discordant counts
        {table(5, 12, 3, 980), 0.001356020941596445, 0.018120116847085765},
        {table(20, 0, 9, 9971), -0.0016825464652795161, -0.00029322502738128066},
        {table(0, 7, 1, 2), 0.07239407980633762, 0.8444648804542295},
        {table(2, 1, 1, 1), -0.42584502627297693, 0.42584502627297693},
        {table(120, 450, 380, 999050), 1.3526976506069194e-05, 0.0001267186060741247},
        {table(50000, 12000, 11500, 999938500), 1.995390735248984e-07, 8.004945350142142e-07},
    };
    for (const interval_case& k : cases) {
        const interval r = paired_difference_interval(k.o);
        const std::string what = paired_counts_text({k.o, {}});
        expect_relative(k.low, r.low, 1e-12, what + " low");
        expect_relative(k.high, r.high, 1e-12, what + " high");
    }
    EXPECT_TRUE(std::isnan(paired_difference_interval(table(0, 0, 0, 0)).low));
}

TEST(PairedRatio, EqualsScoreIntervalComputedApart) {
    const std::vector<interval_case> cases = {
        {table(1, 1, 7, 12), 0.06527922396859535, 0.906880556579181},
        {table(8, 2, 2, 88), 0.6162617772315473, 1.6226870413614363},
        {table(5, 12, 3, 980), 1.128249179163227, 4.203805603521269},
        {table(20, 0, 9, 9971), 0.5076986576690683, 0.8272438325551678},
        {table(0, 7, 1, 2), 1.1236464149528698, 43.60802415060013},
        {table(2, 1, 1, 1), 0.33337704683381003, 2.9996066300824378},
        {table(3, 4, 2, 91), 0.6039089399801525, 3.3601613890835185},
        {table(0, 3, 5, 92), 0.158539512136776, 2.2707273104853436},
        {table(40, 11, 25, 9924), 0.6312571275728067, 0.9606107716173609},
        {table(120, 450, 380, 999050), 1.0256434236222702, 1.2672772726080899},
    };
    for (const interval_case& k : cases) {
        const interval r = paired_ratio_interval(k.o);
        const std::string what = paired_counts_text({k.o, {}});
        expect_relative(k.low, r.low, 1e-12, what + " low");
        expect_relative(k.high, r.high, 1e-12, what + " high");
    }
}

TEST(PairedRatio, BoundsInClosedFormWhereACellIsEmpty) {
    // No discordant frame: the score is sqrt(a (1 - t) / t) below 1 and -sqrt(a (t - 1)) above,
    // so the bounds are a / (a + z^2) and 1 + z^2 / a.
    const interval tied = paired_ratio_interval(table(7, 0, 0, 93));
    expect_relative(7.0 / (7.0 + z * z), tied.low, 1e-14, "tied low");
    expect_relative(1.0 + z * z / 7.0, tied.high, 1e-14, "tied high");
    // B never wrong: the score is sqrt(b / t), low = b / z^2, no upper bound.
    const interval only_a = paired_ratio_interval(table(0, 9, 0, 30));
    expect_relative(9.0 / (z * z), only_a.low, 1e-14, "only A low");
    EXPECT_EQ(only_a.high, inf);
    // A never wrong: the score is -sqrt(c t), low = 0, high = z^2 / c.
    const interval only_b = paired_ratio_interval(table(0, 0, 5, 20));
    EXPECT_EQ(only_b.low, 0.0);
    expect_relative(z * z / 5.0, only_b.high, 1e-14, "only B high");
    // Neither ever wrong: nothing is known of the ratio.
    const interval none = paired_ratio_interval(table(0, 0, 0, 40));
    EXPECT_EQ(none.low, 0.0);
    EXPECT_EQ(none.high, inf);
    EXPECT_TRUE(std::isnan(paired_ratio_interval(table(0, 0, 0, 0)).high));
}

TEST(StudentT, QuantilesEqualClosedForms) {
    const std::vector<std::pair<std::int64_t, double>> cases = {
        {1, 12.706204736174707},  // tan(0.475 pi)
        {2, 4.302652729749464},     {3, 3.1824463052837064},     {10, 2.228138851986275},
        {30, 2.042272456301238},    {100, 1.9839715185235522},   {1000, 1.9623390808264085},
        {10000, 1.9602012398906263}, {10002, 1.9602011924434006}, {100000, 1.9599877075346097},
    };
    for (const auto& [nu, t] : cases) expect_relative(t, student_t_975(nu), 1e-13, std::to_string(nu));
}

TEST(PairedIterations, TIntervalEqualsPerFrameComputation) {
    struct iteration_case {
        std::vector<int> a, b;
        double low, high;
    };
    std::vector<int> a3, b3;
    for (int i = 0; i < 31; ++i) {
        a3.push_back(i * 7 % 13 + 2);
        b3.push_back(i * 5 % 11 + 3);
    }
    const std::vector<iteration_case> cases = {
        {{5, 7, 12}, {4, 9, 6}, -8.372856369415416, 11.70618970274875},
        {{3, 3, 40, 12, 7, 7, 8, 20, 40, 5, 6}, {3, 4, 40, 9, 7, 6, 6, 21, 33, 5, 4}, -0.37405993350865624,
         2.73769629714502},
        {a3, b3, -2.843739884418316, 1.875997948934445},
    };
    for (const iteration_case& k : cases) {
        paired_iterations it;
        for (std::size_t i = 0; i < k.a.size(); ++i) it.add(k.a[i], k.b[i]);
        const interval r = mean_difference_interval(it);
        expect_relative(k.low, r.low, 1e-13, "low");
        expect_relative(k.high, r.high, 1e-13, "high");
    }
    paired_iterations one;
    one.add(3, 1);
    EXPECT_TRUE(std::isnan(mean_difference_interval(one).low));
    EXPECT_EQ(paired_iteration_statistics_of(one).mean_difference, 2.0);
    EXPECT_TRUE(std::isnan(paired_iteration_statistics_of({}).mean_difference));
    paired_iterations same;
    for (int i = 0; i < 5; ++i) same.add(10, 13);
    const interval flat = mean_difference_interval(same);
    EXPECT_EQ(flat.low, -3.0);
    EXPECT_EQ(flat.high, -3.0);
}

TEST(PairedCounts, AddsMergesAndReadsBackExactly) {
    paired_counts whole, first, second;
    const bool wrong_a[] = {true, true, false, false, true, false, false};
    const bool wrong_b[] = {true, false, true, false, false, false, true};
    const int iter_a[] = {40, 12, 3, 2, 40, 4, 5};
    const int iter_b[] = {40, 40, 40, 3, 7, 4, 40};
    for (int i = 0; i < 7; ++i) {
        whole.add(wrong_a[i], wrong_b[i], iter_a[i], iter_b[i]);
        (i < 3 ? first : second).add(wrong_a[i], wrong_b[i], iter_a[i], iter_b[i]);
    }
    EXPECT_EQ(whole.outcomes, table(1, 2, 2, 2));
    EXPECT_EQ(whole.iterations.frames, 7);
    EXPECT_EQ(whole.iterations.sum, 0 - 28 - 37 - 1 + 33 + 0 - 35);
    EXPECT_EQ(whole.iterations.squares, square_sum{28 * 28 + 37 * 37 + 1 + 33 * 33 + 35 * 35});
    first.merge(second);
    EXPECT_EQ(first, whole);
    EXPECT_EQ(paired_counts_text(whole), "1,2,2,2,-68,4468");
    EXPECT_EQ(parse_paired_counts(paired_counts_text(whole)), whole);

    // Values beyond 64 bits read back exactly.
    paired_counts big{table(std::int64_t{1} << 50, 3, 4, std::int64_t{1} << 60), {}};
    big.iterations = {big.outcomes.frames(), -(std::int64_t{1} << 58), (square_sum{1} << 100) + 2};
    EXPECT_EQ(parse_paired_counts(paired_counts_text(big)), big);
    EXPECT_EQ(parse_paired_counts("0,0,0,0,0,0"), paired_counts{});
}

TEST(PairedCounts, RefusesTextsNoFramesGive) {
    for (const char* text : {"", "1,2,2,2,-68", "1,2,2,2,-68,4468,1", "1,2,2,-2,-68,4468", "1,+2,2,2,-68,4468",
                             "1,2,2,2,-68,-4468", "1,2,2,2,-68,47x8", "1,2,2,2,,4468", "1,2,2,2,-,4468",
                             "1,2,2,2,-68,4467",   // parity of squares and sum differ
                             "1,2,2,2,-68,660",    // 7 * 660 < 68^2
                             "0,0,0,0,1,1",        // sums without a frame
                             "9223372036854775807,1,0,0,0,0"})
        EXPECT_FALSE(parse_paired_counts(text).has_value()) << text;
    EXPECT_TRUE(parse_paired_counts("1,2,2,2,-68,662").has_value());  // 7 * 662 >= 68^2
}

TEST(PairedStatistics, CollectsTheMeasuresAndCallsSignificance) {
    const paired_statistics s = paired_statistics_of(table(5, 12, 3, 980));
    EXPECT_EQ(s.frames, 1000);
    EXPECT_EQ(s.only_a_wrong, 12);
    EXPECT_EQ(s.only_b_wrong, 3);
    EXPECT_EQ(s.fer_a, 0.017);
    EXPECT_EQ(s.fer_b, 0.008);
    EXPECT_EQ(s.fer_difference, 0.009);
    EXPECT_EQ(s.fer_ratio, 17.0 / 8.0);
    EXPECT_EQ(s.mcnemar_p, mcnemar_exact_p(12, 3));
    EXPECT_TRUE(s.significant);  // p = 0.035
    EXPECT_EQ(s.fer_difference_bounds.low, paired_difference_interval(table(5, 12, 3, 980)).low);
    EXPECT_EQ(s.fer_ratio_bounds.high, paired_ratio_interval(table(5, 12, 3, 980)).high);
    EXPECT_FALSE(paired_statistics_of(table(1, 1, 7, 12)).significant);  // p = 0.0703
    EXPECT_EQ(paired_statistics_of(table(0, 3, 0, 9)).fer_ratio, inf);
    const paired_statistics none = paired_statistics_of(table(0, 0, 0, 0));
    EXPECT_TRUE(std::isnan(none.fer_a) && std::isnan(none.fer_ratio) && std::isnan(none.fer_difference));
    EXPECT_EQ(none.mcnemar_p, 1.0);
    EXPECT_FALSE(none.significant);
    EXPECT_TRUE(std::isnan(paired_statistics_of(table(0, 0, 0, 4)).fer_ratio));
}

// Frames drawn with known cell probabilities (fixed seed): the 95 % intervals
// cover the true difference and ratio in about 95 % of 600 runs of 4000 frames,
// and under equal rates McNemar's exact test rejects at most about 5 % of them
// (it is conservative).
TEST(PairedCoverage, IntervalsCoverTheTruthOnSimulatedFrames) {
    std::mt19937_64 generator(20261221);
    const auto uniform = [&] { return static_cast<double>(generator() >> 11) * 0x1p-53; };
    const auto run = [&](double both, double only_a, double only_b) {
        paired_outcomes o;
        for (int f = 0; f < 4000; ++f) {
            const double u = uniform();
            o.add(u < both + only_a, u < both || (u >= both + only_a && u < both + only_a + only_b));
        }
        return o;
    };
    constexpr int runs = 600;
    int covers_difference = 0;
    int covers_ratio = 0;
    for (int r = 0; r < runs; ++r) {
        const paired_outcomes o = run(0.01, 0.004, 0.002);
        const interval d = paired_difference_interval(o);
        const interval q = paired_ratio_interval(o);
        covers_difference += d.low <= 0.002 && 0.002 <= d.high;
        covers_ratio += q.low <= 0.014 / 0.012 && 0.014 / 0.012 <= q.high;
    }
    int rejected = 0;
    for (int r = 0; r < runs; ++r) {
        const paired_outcomes o = run(0.01, 0.003, 0.003);
        rejected += paired_statistics_of(o).significant;
    }
    // A binomial count of 600 at 0.95 lies within +-3.5 standard deviations (+-19) of 570.
    EXPECT_GE(covers_difference, 551);
    EXPECT_LE(covers_difference, 589);
    EXPECT_GE(covers_ratio, 551);
    EXPECT_LE(covers_ratio, 589);
    EXPECT_LE(rejected, 48);  // 30 expected at exactly 5 %, +3.5 standard deviations
}

}  // namespace
}  // namespace vardek
