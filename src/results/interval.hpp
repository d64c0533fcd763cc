// Confidence intervals of error rates: the two-sided 95 % Clopper-Pearson
// interval of a binomial proportion k / n.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

#include "common/square_sum.hpp"

namespace vardek {

struct interval {
    double low = 0.0;
    double high = 0.0;
};

// The exact (Clopper-Pearson) bounds: low solves P(X >= k) = 0.025 and high
// P(X <= k) = 0.025 for X ~ Binomial(n, p); low = 0 for k = 0, high = 1 for
// k = n; both NaN for n = 0. Up to n = 10^7 the binomial tails are taken from
// the regularized incomplete beta function; above, where a rate is a
// frequency of at most 10^5 events or non-events, from its Poisson limit
// (regularized gamma function), otherwise from the normal limit with
// continuity correction — each within 10^-4 relative of the exact bound there.
interval clopper_pearson(std::int64_t k, std::int64_t n);

// The same bounds for a real count x of events in a real number n of trials
// (0 <= x <= n, an effective sample), through the beta quantiles with real
// parameters up to n = 10^7 and the same Poisson and normal limits above.
interval clopper_pearson_real(double x, double n);

// The frame-level ("cluster") view of a bit-error rate, from frames of K bits
// with bit_errors in all and squares the sum over frames of each frame's count
// squared: the effective number of bits p(1 - p) / Var(p), p = S / (n K),
// Var(p) = (Q - S^2 / n) / (K^2 n (n - 1)) the between-frame variance of the
// estimate, at most n K (reached where every frame has the same count). NaN
// for fewer than two frames.
double effective_bits(std::int64_t frames, int K, std::int64_t bit_errors, square_sum squares);

// The 95 % bounds of the bit-error rate that count the frame, not the bit, as
// the independent trial (Korn and Graubard's interval for a proportion from
// cluster samples): clopper_pearson_real at the effective number of bits, with
// p times it as the count. With no bit error, or a single frame, [0, the upper
// bound of the frame-error rate] (the BER never exceeds the FER); NaN for no frame.
interval frame_level_ber(std::int64_t frames, int K, std::int64_t bit_errors, square_sum squares,
                         std::int64_t frame_errors);

// The bounds of the stores of one run, remembered from one store to the next:
// most (k, n) pairs come back (the delivered figures on every iteration's row,
// retired points, iterations with equal counts). Only the pairs of the last two
// stores are kept, so the memory stays that of one store.
class interval_cache {
public:
    // Starts a store: what the store before the last one asked and this one does not is forgotten.
    void next_store();
    // clopper_pearson(k, n), computed once per pair.
    interval get(std::int64_t k, std::int64_t n);
    // frame_level_ber(frames, K, bit_errors, squares, frame_errors), computed once per set.
    interval get_frame_level(std::int64_t frames, int K, std::int64_t bit_errors, square_sum squares,
                             std::int64_t frame_errors);

private:
    using frame_key = std::tuple<std::int64_t, int, std::int64_t, square_sum, std::int64_t>;
    std::map<std::pair<std::int64_t, std::int64_t>, interval> current_;
    std::map<std::pair<std::int64_t, std::int64_t>, interval> previous_;
    std::map<frame_key, interval> frame_current_;
    std::map<frame_key, interval> frame_previous_;
};

// n Q - S^2 for n frames whose per-frame counts sum to S >= 0 with squares Q,
// never negative for sums that frames can give (0 for others), as a double:
// exact in 128 bits wherever it fits, otherwise from S^2 = a n + b as n (Q - a) - b.
double spread_numerator(std::int64_t frames, std::int64_t sum, square_sum squares);

// The regularized incomplete beta function I_x(a, b), a, b > 0, 0 <= x <= 1.
double regularized_beta(double a, double b, double x);

// The regularized lower incomplete gamma function P(a, x), a > 0, x >= 0.
double regularized_gamma(double a, double x);

}  // namespace vardek
