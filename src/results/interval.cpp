#include "results/interval.hpp"

#include <cmath>
#include <limits>

namespace vardek {
namespace {

constexpr double tail = 0.025;  // each side of the 95 % interval
constexpr double tiny = 1e-300;

// Lentz's continued fraction of the incomplete beta function.
double beta_fraction(double a, double b, double x) {
    const double qab = a + b;
    const double qap = a + 1.0;
    const double qam = a - 1.0;
    double c = 1.0;
    double d = 1.0 - qab * x / qap;
    if (std::fabs(d) < tiny) d = tiny;
    d = 1.0 / d;
    double h = d;
    for (int m = 1; m <= 100000; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < tiny) d = tiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < tiny) d = tiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) < 1e-15) break;
    }
    return h;
}

// The p in [lo, hi] where the increasing function f reaches target, by bisection.
template <class F>
double solve_increasing(F f, double target, double lo, double hi) {
    for (int i = 0; i < 200 && hi - lo > 1e-16 * hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (f(mid) < target) lo = mid;
        else hi = mid;
    }
    return 0.5 * (lo + hi);
}

// The standard normal quantile of 1 - tail (tail = 0.025).
constexpr double z975 = 1.959963984540054;

}  // namespace

double regularized_beta(double a, double b, double x) {
    if (x <= 0.0) return 0.0;
    if (x >= 1.0) return 1.0;
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) +
                                  b * std::log1p(-x));
    if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_fraction(a, b, x) / a;
    return 1.0 - front * beta_fraction(b, a, 1.0 - x) / b;
}

double regularized_gamma(double a, double x) {
    if (x <= 0.0) return 0.0;
    const double front = std::exp(a * std::log(x) - x - std::lgamma(a));
    if (x < a + 1.0) {  // the series
        double sum = 1.0 / a;
        double term = sum;
        for (int n = 1; n <= 1000000; ++n) {
            term *= x / (a + n);
            sum += term;
            if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
        }
        return sum * front;
    }
    // The continued fraction of the upper function.
    double b = x + 1.0 - a;
    double c = 1.0 / tiny;
    double d = 1.0 / b;
    double h = d;
    for (int i = 1; i <= 1000000; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) < 1e-16) break;
    }
    return 1.0 - front * h;
}

interval clopper_pearson(std::int64_t k, std::int64_t n) {
    if (n <= 0) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    const auto kd = static_cast<double>(k);
    const auto nd = static_cast<double>(n);
    interval r{0.0, 1.0};
    if (n <= 10000000) {
        // P(X >= k) = I_p(k, n - k + 1), P(X <= k) = 1 - I_p(k + 1, n - k): both increasing in p.
        if (k > 0) r.low = solve_increasing([&](double p) { return regularized_beta(kd, nd - kd + 1.0, p); }, tail,
                                            0.0, 1.0);
        if (k < n) r.high = solve_increasing([&](double p) { return regularized_beta(kd + 1.0, nd - kd, p); },
                                             1.0 - tail, 0.0, 1.0);
        return r;
    }
    if (k <= 100000 || n - k <= 100000) {
        // Poisson limit of the rarer outcome: its count is Poisson with mean n p (or n (1 - p)).
        const bool rare_errors = k <= n - k;
        const double c = rare_errors ? kd : nd - kd;
        double lo = 0.0;
        double hi = 1.0;
        // The mean m with P(Y >= c) = tail, P(Y <= c) = tail, Y ~ Poisson(m): P(Y >= c) = P(c, m), P(Y <= c) = 1 - P(c + 1, m).
        const double top = c + 20.0 * std::sqrt(c + 1.0) + 50.0;
        if (c > 0) lo = solve_increasing([&](double m) { return regularized_gamma(c, m); }, tail, 0.0, top) / nd;
        hi = solve_increasing([&](double m) { return regularized_gamma(c + 1.0, m); }, 1.0 - tail, 0.0, top) / nd;
        if (rare_errors) return {lo, hi};
        return {1.0 - hi, 1.0 - lo};
    }
    // Normal limit with continuity correction.
    const auto bound = [&](double count) {
        const double p = count / nd;
        return std::sqrt(p * (1.0 - p) / nd);
    };
    r.low = std::max(0.0, (kd - 0.5) / nd - z975 * bound(kd - 0.5));
    r.high = std::min(1.0, (kd + 0.5) / nd + z975 * bound(kd + 0.5));
    return r;
}

void interval_cache::next_store() {
    previous_.swap(current_);
    current_.clear();
}

interval interval_cache::get(std::int64_t k, std::int64_t n) {
    const std::pair<std::int64_t, std::int64_t> key{k, n};
    if (const auto hit = current_.find(key); hit != current_.end()) return hit->second;
    const auto earlier = previous_.find(key);
    const interval bounds = earlier != previous_.end() ? earlier->second : clopper_pearson(k, n);
    current_.emplace(key, bounds);
    return bounds;
}

}  // namespace vardek
