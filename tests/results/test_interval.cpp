// The frame-level interval of a bit-error rate against values computed here
// another way (the sample variance of the per-frame rates, and beta quantiles
// by bisection on the hypergeometric series of the incomplete beta function),
// its edge cases, and its coverage on simulated frames whose bit errors come
// in clusters, where the bit-level interval covers far less often.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "results/interval.hpp"

namespace vardek {
namespace {

// I_x(a, b) = x^a / B(a, b) * sum_n (1 - b)_n / n! x^n / (a + n): alternating,
// for b x of a few units at most (the tails of a rare event among many trials).
long double beta_power_series(long double a, long double b, long double x) {
    const long double front = std::exp(a * std::log(x) - (std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b)));
    long double term = 1.0L;
    long double sum = 1.0L / a;
    for (long n = 1; n < 100000L; ++n) {
        term *= (static_cast<long double>(n) - b) / static_cast<long double>(n) * x;
        sum += term / (a + static_cast<long double>(n));
        if (static_cast<long double>(n) > b * x && std::fabs(term) < std::fabs(sum) * 1e-24L) break;
    }
    return front * sum;
}

// I_x(a, b) = x^a (1 - x)^b / (a B(a, b)) * sum_n (a + b)_n / (a + 1)_n x^n,
// taken on the side of the mean where the terms fall from the start.
long double beta_series(long double a, long double b, long double x) {
    if (x <= 0.0L) return 0.0L;
    if (x >= 1.0L) return 1.0L;
    if (b > 1e6L && b * x < 40.0L) return beta_power_series(a, b, x);
    if (x > (a + 1.0L) / (a + b + 2.0L)) return 1.0L - beta_series(b, a, 1.0L - x);
    const long double front =
        std::exp(a * std::log(x) + b * std::log1p(-x) - (std::lgamma(a) + std::lgamma(b) - std::lgamma(a + b))) / a;
    long double term = 1.0L;
    long double sum = 1.0L;
    for (long n = 0; n < 100000000L; ++n) {
        term *= (a + b + static_cast<long double>(n)) / (a + 1.0L + static_cast<long double>(n)) * x;
        sum += term;
        if (term < sum * 1e-21L) break;
    }
    return front * sum;
}

// The p where I_p(a, b) = target, by bisection.
long double beta_quantile(long double a, long double b, long double target) {
    long double lo = 0.0L;
    long double hi = 1.0L;
    for (int i = 0; i < 110; ++i) {
        const long double mid = (lo + hi) / 2.0L;
        (beta_series(a, b, mid) < target ? lo : hi) = mid;
    }
    return (lo + hi) / 2.0L;
}

// Frames as (bit errors of a frame, how many frames have that count).
struct frame_group {
    std::int64_t errors;
    std::int64_t frames;
};

struct reference {
    long double effective;  // p (1 - p) / Var(p), at most n K
    long double low, high;
};

// The effective sample from the per-frame rates' sample variance (two passes),
// then the Clopper-Pearson bounds from the beta quantiles at real parameters.
reference korn_graubard(const std::vector<frame_group>& groups, int K) {
    long double n = 0.0L;
    long double sum = 0.0L;
    for (const frame_group& g : groups) {
        n += static_cast<long double>(g.frames);
        sum += static_cast<long double>(g.frames) * static_cast<long double>(g.errors) / K;
    }
    const long double p = sum / n;
    long double spread = 0.0L;
    for (const frame_group& g : groups) {
        const long double d = static_cast<long double>(g.errors) / K - p;
        spread += static_cast<long double>(g.frames) * d * d;
    }
    const long double variance = spread / (n - 1.0L) / n;
    const long double effective = std::min(p * (1.0L - p) / variance, n * K);
    const long double x = p * effective;
    return {effective, beta_quantile(x, effective - x + 1.0L, 0.025L),
            beta_quantile(x + 1.0L, effective - x, 0.975L)};
}

struct totals {
    std::int64_t frames = 0, bit_errors = 0, frame_errors = 0;
    square_sum squares = 0;
};

totals add_up(const std::vector<frame_group>& groups) {
    totals t;
    for (const frame_group& g : groups) {
        t.frames += g.frames;
        t.bit_errors += g.errors * g.frames;
        if (g.errors != 0) t.frame_errors += g.frames;
        t.squares += static_cast<square_sum>(g.errors * g.errors) * static_cast<square_sum>(g.frames);
    }
    return t;
}

TEST(FrameLevelBer, AgreesWithTheSampleVarianceAndBetaQuantilesComputedApart) {
    struct row {
        const char* name;
        int K;
        std::vector<frame_group> groups;
        double tolerance;  // relative, on the bounds
    };
    const std::vector<row> rows = {
        {"40 frames, 10 wrong", 64,
         {{0, 30}, {3, 1}, {17, 1}, {1, 1}, {9, 1}, {40, 1}, {2, 1}, {5, 1}, {12, 1}, {7, 1}, {22, 1}}, 1e-9},
        // Like the default example at 2.5 dB: 17 wrong frames of 2000, clustered errors.
        {"2000 frames, 17 wrong", 512,
         {{0, 1983}, {1, 3}, {2, 2}, {6, 1}, {30, 2}, {64, 3}, {120, 2}, {190, 1}, {250, 2}, {300, 1}}, 1e-9},
        {"every frame wrong", 16, {{1, 3}, {5, 2}, {16, 1}, {9, 4}}, 1e-9},
        // An effective sample above 10^7 bits: the Poisson limit, within 10^-4.
        {"10^6 frames, 5 wrong", 1024, {{0, 999995}, {1, 3}, {2, 1}, {3, 1}}, 2e-4},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const totals t = add_up(r.groups);
        const reference want = korn_graubard(r.groups, r.K);
        const double effective = effective_bits(t.frames, r.K, t.bit_errors, t.squares);
        EXPECT_NEAR(effective, static_cast<double>(want.effective), 1e-12 * static_cast<double>(want.effective));
        const interval got = frame_level_ber(t.frames, r.K, t.bit_errors, t.squares, t.frame_errors);
        EXPECT_NEAR(got.low, static_cast<double>(want.low), r.tolerance * static_cast<double>(want.low));
        EXPECT_NEAR(got.high, static_cast<double>(want.high), r.tolerance * static_cast<double>(want.high));
        // Clustered errors: the bit-level interval is the narrower one.
        const interval bit = clopper_pearson(t.bit_errors, t.frames * r.K);
        EXPECT_GT(got.high - got.low, bit.high - bit.low);
    }
}

TEST(FrameLevelBer, CasesWithoutASpreadToEstimate) {
    const auto cp = [](std::int64_t k, std::int64_t n) { return clopper_pearson(k, n); };
    // No frame: no data.
    EXPECT_TRUE(std::isnan(frame_level_ber(0, 8, 0, 0, 0).low));
    EXPECT_TRUE(std::isnan(frame_level_ber(0, 8, 0, 0, 0).high));
    // No bit error: from 0 to the FER's upper bound, which bounds the BER too.
    for (const std::int64_t n : {1LL, 2LL, 500LL, 20000000LL}) {
        const interval none = frame_level_ber(n, 512, 0, 0, 0);
        EXPECT_EQ(none.low, 0.0);
        EXPECT_EQ(none.high, cp(0, n).high) << n;
    }
    // One frame, in error: nothing is known of the spread between frames.
    const interval one = frame_level_ber(1, 64, 5, 25, 1);
    EXPECT_EQ(one.low, 0.0);
    EXPECT_EQ(one.high, 1.0);
    // Every frame with the same count: no spread, the cap of n K bits, which is
    // the bit-level interval exactly.
    struct same {
        std::int64_t frames;
        int K;
        std::int64_t each;
    };
    for (const same s : {same{5, 8, 2}, same{3, 4, 4}, same{1000, 1024, 1}}) {
        const std::int64_t S = s.frames * s.each;
        const auto Q = static_cast<square_sum>(s.frames * s.each * s.each);
        EXPECT_EQ(effective_bits(s.frames, s.K, S, Q), static_cast<double>(s.frames * s.K));
        const interval got = frame_level_ber(s.frames, s.K, S, Q, s.frames);
        const interval bit = cp(S, s.frames * s.K);
        EXPECT_EQ(got.low, bit.low) << s.frames << " x " << s.each;
        EXPECT_EQ(got.high, bit.high) << s.frames << " x " << s.each;
    }
    // All but one of 2^54 bits wrong: the rate rounds to 1, and still the bounds are numbers.
    const std::int64_t n = std::int64_t{1} << 28;
    constexpr int K = 1 << 26;
    const auto Q = static_cast<square_sum>(n - 1) * K * K + static_cast<square_sum>(K - 1) * (K - 1);
    const interval all = frame_level_ber(n, K, n * K - 1, Q, n);
    EXPECT_EQ(all.high, 1.0);
    EXPECT_GT(all.low, 0.9999);
}

// At whole counts the real form is the exact interval, bit for bit, in every regime.
TEST(FrameLevelBer, RealCountsAtWholeValuesAreTheExactInterval) {
    struct row {
        std::int64_t k, n;
    };
    for (const row r : {row{0, 10}, row{10, 10}, row{5, 10}, row{1, 100}, row{5, 1000000000LL},
                        row{999999990LL, 1000000000LL}, row{500000000LL, 1000000000LL}}) {
        const interval whole = clopper_pearson(r.k, r.n);
        const interval real = clopper_pearson_real(static_cast<double>(r.k), static_cast<double>(r.n));
        EXPECT_EQ(real.low, whole.low) << r.k << "/" << r.n;
        EXPECT_EQ(real.high, whole.high) << r.k << "/" << r.n;
    }
}

// Frames of K bits, each wrong with probability q and then holding 1 to 60 bit
// errors (uniform): the true BER is q * 30.5 / K. The 95 % frame-level interval
// covers it in about 95 % of repetitions; the bit-level one, which takes the
// bits as independent, in a small fraction of them.
TEST(FrameLevelBer, CoversTheTrueRateOfClusteredErrors) {
    constexpr int K = 128;
    constexpr int frames = 1000;
    constexpr double q = 0.02;
    constexpr int repetitions = 400;
    const double truth = q * 30.5 / K;
    std::mt19937_64 gen(20261221);
    const auto uniform = [&gen] { return static_cast<double>(gen() >> 11) * 0x1.0p-53; };
    int frame_covers = 0;
    int bit_covers = 0;
    for (int rep = 0; rep < repetitions; ++rep) {
        std::int64_t S = 0;
        std::int64_t F = 0;
        square_sum Q = 0;
        for (int f = 0; f < frames; ++f) {
            if (uniform() >= q) continue;
            const auto errors = static_cast<std::int64_t>(1 + gen() % 60);
            S += errors;
            F += 1;
            Q += static_cast<square_sum>(errors * errors);
        }
        const interval by_frame = frame_level_ber(frames, K, S, Q, F);
        const interval by_bit = clopper_pearson(S, std::int64_t{frames} * K);
        frame_covers += by_frame.low <= truth && truth <= by_frame.high ? 1 : 0;
        bit_covers += by_bit.low <= truth && truth <= by_bit.high ? 1 : 0;
    }
    const double frame_rate = static_cast<double>(frame_covers) / repetitions;
    const double bit_rate = static_cast<double>(bit_covers) / repetitions;
    EXPECT_GE(frame_rate, 0.90);
    EXPECT_LE(frame_rate, 0.995);
    EXPECT_LE(bit_rate, 0.50);
    RecordProperty("frame_level_coverage", std::to_string(frame_rate));
    RecordProperty("bit_level_coverage", std::to_string(bit_rate));
    std::printf("coverage: frame-level %.3f, bit-level %.3f\n", frame_rate, bit_rate);
}

}  // namespace
}  // namespace vardek
