// Estimates of an importance-sampled run: the weighted frame- and bit-error
// rates of a point with their standard error, a 95 % normal interval, the
// effective sample sizes and the share of the largest weight, and whether the
// interval can be trusted.
#pragma once

#include <cstdint>

#include "common/records.hpp"

namespace vardek {

// Below this many effective error samples, or with one term above this share
// of the error sum, the interval is flagged as not to be trusted.
inline constexpr double least_effective_errors = 30.0;
inline constexpr double largest_share_trusted = 0.1;

struct weighted_estimate {
    double rate = 0.0;       // sum of the terms / (frames * per_frame)
    double std_error = 0.0;  // from the sample variance of the terms over the frames
    double low = 0.0;        // rate -/+ 1.96 standard errors, the lower bound at least 0
    double high = 0.0;
    double effective_errors = 0.0;  // Kish's effective sample size of the non-zero terms: (sum)^2 / sum of squares
    double largest_share = 0.0;     // the largest term / their sum
};

// The estimate from the sums of frames terms; per_frame: 1 for frame errors, K for bit errors.
// With no frame every value is not-a-number. With no error term the rate and
// its lower bound are 0 and the upper bound is zero_error_bound's.
weighted_estimate estimate_weighted(const weighted_sum& terms, std::int64_t frames, double per_frame,
                                    double nominal_share);

// The 95 % upper bound on the frame-error rate (and so on the bit-error rate)
// where no frame of `frames` was wrong: every frame drew the nominal noise with
// probability nominal_share, so an event of probability r under the nominal
// noise has probability at least nominal_share * r under the proposal, and
// (1 - 0.05^(1 / frames)) / nominal_share (at most 1) bounds r. Not-a-number
// without a nominal share (no bound holds).
double zero_error_bound(std::int64_t frames, double nominal_share);

// Kish's effective sample size of the weights of the frames: (sum w)^2 / sum w^2.
double effective_frames(const weighted_sum& weights);

// "ok", or why the interval cannot be trusted: "no_errors", "few_effective_errors", "dominant_weight".
const char* weighted_trust(const weighted_estimate& e, const weighted_sum& terms);

}  // namespace vardek
