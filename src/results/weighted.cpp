/*
 * Turns a point's accumulated sums, squares and maxima into rates, intervals and effective sample
 * sizes, without needing the single weights. estimate_weighted falls back on zero_error_bound when
 * the error sum is zero, and weighted_trust then grades its result.
 */
#include "results/weighted.hpp"

#include <cmath>
#include <limits>

namespace vardek {

double zero_error_bound(std::int64_t frames, double nominal_share) {
    // The negated test also catches a not-a-number share.
    if (!(nominal_share > 0.0) || frames <= 0) return std::numeric_limits<double>::quiet_NaN();
    // For 100 frames and share 0.5: 0.05^0.01 is about 0.9705, so the bound is 0.0295 / 0.5 =
    // 0.059.
    const double bound = (1.0 - std::pow(0.05, 1.0 / static_cast<double>(frames))) / nominal_share;
    return bound < 1.0 ? bound : 1.0;
}

weighted_estimate estimate_weighted(const weighted_sum& terms, std::int64_t frames, double per_frame,
                                    double nominal_share) {
    weighted_estimate e;
    if (frames <= 0) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan, nan, nan, nan};
    }
    const auto n = static_cast<double>(frames);
    const double mean = terms.sum / n;  // per frame
    e.rate = mean / per_frame;
    // The unbiased sample variance of the n terms (the zero terms included).
    double variance = frames > 1 ? (terms.sum_sq - n * mean * mean) / (n - 1.0) : 0.0;
    // Rounding can leave a tiny negative difference, which would make the square root
    // not-a-number.
    if (!(variance > 0.0)) variance = 0.0;
    e.std_error = std::sqrt(variance / n) / per_frame;
    constexpr double z = 1.959963984540054;  // the 97.5 % quantile of the standard normal
    e.low = e.rate - z * e.std_error;
    if (e.low < 0.0) e.low = 0.0;
    e.high = e.rate + z * e.std_error;
    if (terms.sum > 0.0) {
        // Terms 1, 1 and 2 give 16 / 6 = 2.67 effective errors and a largest share of 0.5.
        e.effective_errors = terms.sum * terms.sum / terms.sum_sq;
        e.largest_share = terms.max / terms.sum;
    } else {
        e.high = zero_error_bound(frames, nominal_share);
    }
    return e;
}

double effective_frames(const weighted_sum& weights) {
    return weights.sum_sq > 0.0 ? weights.sum * weights.sum / weights.sum_sq : 0.0;
}

const char* weighted_trust(const weighted_estimate& e, const weighted_sum& terms) {
    // Tested first, because without errors the two figures below carry no information.
    if (!(terms.sum > 0.0)) return "no_errors";
    if (e.effective_errors < least_effective_errors) return "few_effective_errors";
    if (e.largest_share > largest_share_trusted) return "dominant_weight";
    return "ok";
}

}  // namespace vardek
