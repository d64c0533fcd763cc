// The weighted estimates of an importance-sampled run against values worked
// out by hand, and the flags of an interval that cannot be trusted.
#include <gtest/gtest.h>

#include <cmath>

#include "results/weighted.hpp"

namespace vardek {
namespace {

weighted_sum sums_of(std::initializer_list<double> terms) {
    weighted_sum s;
    for (const double t : terms) s.add(t);
    return s;
}

TEST(WeightedEstimate, WorkedByHand) {
    // Terms 2, 0.5 and two zero terms over 4 frames: mean 0.625, sample variance
    // (4.25 - 4 * 0.625^2) / 3 = 0.8958333..., standard error sqrt(0.8958333 / 4).
    const weighted_sum s = sums_of({2.0, 0.5});
    const weighted_estimate e = estimate_weighted(s, 4, 1.0, 0.5);
    EXPECT_DOUBLE_EQ(e.rate, 0.625);
    EXPECT_NEAR(e.std_error, 0.47324236, 1e-8);
    EXPECT_NEAR(e.high, 0.625 + 1.959963984540054 * 0.47324236, 1e-7);
    EXPECT_EQ(e.low, 0.0);  // clipped at 0
    EXPECT_NEAR(e.effective_errors, 6.25 / 4.25, 1e-12);
    EXPECT_DOUBLE_EQ(e.largest_share, 0.8);
    EXPECT_STREQ(weighted_trust(e, s), "few_effective_errors");
    // Per bit: the same terms divided by K.
    const weighted_estimate b = estimate_weighted(s, 4, 8.0, 0.5);
    EXPECT_DOUBLE_EQ(b.rate, 0.625 / 8);
    EXPECT_NEAR(b.std_error, 0.47324236 / 8, 1e-9);
}

TEST(WeightedEstimate, EqualWeightsGiveTheBinomialFigures) {
    // 100 errors of weight 1 in 1000 frames: p = 0.1, se = sqrt(p (1 - p) / (n - 1)).
    weighted_sum s;
    for (int i = 0; i < 100; ++i) s.add(1.0);
    const weighted_estimate e = estimate_weighted(s, 1000, 1.0, 0.5);
    EXPECT_DOUBLE_EQ(e.rate, 0.1);
    EXPECT_NEAR(e.std_error, std::sqrt(0.1 * 0.9 * 1000.0 / 999.0 / 1000.0), 1e-12);
    EXPECT_NEAR(e.effective_errors, 100.0, 1e-9);
    EXPECT_STREQ(weighted_trust(e, s), "ok");
}

TEST(WeightedEstimate, FlagsWhatCannotBeTrusted) {
    weighted_sum dominated;
    for (int i = 0; i < 1000; ++i) dominated.add(1e-3);
    dominated.add(0.18);  // 0.18 of 1.18: 15 % of the sum, with about 42 effective errors
    const weighted_estimate d = estimate_weighted(dominated, 10000, 1.0, 0.5);
    EXPECT_GT(d.effective_errors, 30.0);
    EXPECT_STREQ(weighted_trust(d, dominated), "dominant_weight");
    const weighted_sum none;
    const weighted_estimate z = estimate_weighted(none, 50, 1.0, 0.5);
    EXPECT_EQ(z.rate, 0.0);
    // Clopper-Pearson's upper bound for no error in 50 frames, 0.0581..., over the nominal share.
    EXPECT_NEAR(z.high, 0.058155 / 0.5, 1e-5);
    EXPECT_EQ(zero_error_bound(2, 0.1), 1.0);
    EXPECT_TRUE(std::isnan(zero_error_bound(50, 0.0)));
    EXPECT_STREQ(weighted_trust(z, none), "no_errors");
    EXPECT_TRUE(std::isnan(estimate_weighted(none, 0, 1.0, 0.5).rate));
    EXPECT_NEAR(effective_frames(sums_of({1.0, 1.0, 2.0})), 16.0 / 6.0, 1e-12);
}

}  // namespace
}  // namespace vardek
