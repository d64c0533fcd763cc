// Confidence intervals of error rates: the two-sided 95 % Clopper-Pearson
// interval of a binomial proportion k / n.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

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

private:
    std::map<std::pair<std::int64_t, std::int64_t>, interval> current_;
    std::map<std::pair<std::int64_t, std::int64_t>, interval> previous_;
};

// The regularized incomplete beta function I_x(a, b), a, b > 0, 0 <= x <= 1.
double regularized_beta(double a, double b, double x);

// The regularized lower incomplete gamma function P(a, x), a > 0, x >= 0.
double regularized_gamma(double a, double x);

}  // namespace vardek
