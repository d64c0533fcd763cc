#include "results/interval.hpp"

#include <algorithm>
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

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();

// The exact bounds of x events in n trials from the beta quantiles: P(X >= x) =
// I_p(x, n - x + 1), P(X <= x) = 1 - I_p(x + 1, n - x), both increasing in p.
// Non-integer x and n (an effective sample) go through the same quantiles.
interval beta_bounds(double x, double n, bool has_low, bool has_high) {
    interval r{0.0, 1.0};
    if (has_low) r.low = solve_increasing([&](double p) { return regularized_beta(x, n - x + 1.0, p); }, tail, 0.0, 1.0);
    if (has_high)
        r.high = solve_increasing([&](double p) { return regularized_beta(x + 1.0, n - x, p); }, 1.0 - tail, 0.0, 1.0);
    return r;
}

// Poisson limit of the rarer outcome, c of them in n trials: its count is
// Poisson with mean n p (or n (1 - p)). The mean m with P(Y >= c) = tail and
// P(Y <= c) = tail, Y ~ Poisson(m): P(Y >= c) = P(c, m), P(Y <= c) = 1 - P(c + 1, m).
interval poisson_bounds(double c, double n, bool rare_errors) {
    double lo = 0.0;
    const double top = c + 20.0 * std::sqrt(c + 1.0) + 50.0;
    if (c > 0) lo = solve_increasing([&](double m) { return regularized_gamma(c, m); }, tail, 0.0, top) / n;
    const double hi = solve_increasing([&](double m) { return regularized_gamma(c + 1.0, m); }, 1.0 - tail, 0.0, top) / n;
    if (rare_errors) return {lo, hi};
    return {1.0 - hi, 1.0 - lo};
}

// Normal limit with continuity correction.
interval normal_bounds(double x, double n) {
    const auto bound = [&](double count) {
        const double p = count / n;
        return std::sqrt(p * (1.0 - p) / n);
    };
    return {std::max(0.0, (x - 0.5) / n - z975 * bound(x - 0.5)), std::min(1.0, (x + 0.5) / n + z975 * bound(x + 0.5))};
}

constexpr double exact_limit = 10000000.0;  // trials up to which the beta quantiles are taken
constexpr double rare_limit = 100000.0;     // events (or non-events) up to which the Poisson limit is

}  // namespace

interval clopper_pearson(std::int64_t k, std::int64_t n) {
    if (n <= 0) return {nan_value, nan_value};
    const auto kd = static_cast<double>(k);
    const auto nd = static_cast<double>(n);
    if (n <= 10000000) return beta_bounds(kd, nd, k > 0, k < n);
    if (k <= 100000 || n - k <= 100000) {
        const bool rare_errors = k <= n - k;
        return poisson_bounds(rare_errors ? kd : nd - kd, nd, rare_errors);
    }
    return normal_bounds(kd, nd);
}

interval clopper_pearson_real(double x, double n) {
    if (!(n > 0.0) || !(x >= 0.0) || !(x <= n)) return {nan_value, nan_value};
    if (n <= exact_limit) return beta_bounds(x, n, x > 0.0, x < n);
    if (x <= rare_limit || n - x <= rare_limit) {
        const bool rare_errors = x <= n - x;
        return poisson_bounds(rare_errors ? x : n - x, n, rare_errors);
    }
    return normal_bounds(x, n);
}

double spread_numerator(std::int64_t frames, std::int64_t bit_errors, square_sum squares) {
    const auto n = static_cast<square_sum>(frames);
    const auto s = static_cast<square_sum>(bit_errors);
    const square_sum s2 = s * s;
    const square_sum a = s2 / n;
    const square_sum b = s2 % n;
    if (squares < a || (squares == a && b != 0)) return 0.0;  // not from frames: taken as no spread
    const square_sum excess = squares - a;
    if (excess <= ~square_sum{0} / n) return square_sum_real(n * excess - b);
    return static_cast<double>(frames) * square_sum_real(excess) - static_cast<double>(b);
}

double effective_bits(std::int64_t frames, int K, std::int64_t bit_errors, square_sum squares) {
    if (frames < 2 || K < 1 || bit_errors < 0) return nan_value;
    const auto n = static_cast<double>(frames);
    const auto k = static_cast<double>(K);
    const double cap = n * k;
    const double p = static_cast<double>(bit_errors) / (n * k);
    const double numerator = spread_numerator(frames, bit_errors, squares);
    if (numerator == 0.0) return cap;  // every frame with the same count: no spread between frames
    const double variance = numerator / (k * k * n * n * (n - 1.0));
    const double effective = p * (1.0 - p) / variance;
    // A rate that rounds to 1 (nearly every bit of every frame wrong, more than
    // 2^53 bits) leaves no spread to measure: the cap, as for equal counts.
    if (!(effective > 0.0)) return cap;
    return effective < cap ? effective : cap;
}

interval frame_level_ber(std::int64_t frames, int K, std::int64_t bit_errors, square_sum squares,
                         std::int64_t frame_errors) {
    if (frames <= 0) return {nan_value, nan_value};
    // No error seen, or one frame (no spread to estimate): a frame's error rate
    // is at most 1 where the frame is wrong and 0 where it is right, so the
    // BER is at most the FER, whose exact upper bound holds for it.
    if (bit_errors == 0 || frames == 1) return {0.0, clopper_pearson(frame_errors, frames).high};
    const double effective = effective_bits(frames, K, bit_errors, squares);
    const double bits = static_cast<double>(frames) * static_cast<double>(K);
    // At the cap the count is the bit errors themselves (the bit-level interval).
    if (effective == bits) return clopper_pearson_real(static_cast<double>(bit_errors), bits);
    const double p = static_cast<double>(bit_errors) / bits;
    return clopper_pearson_real(p * effective, effective);
}

void interval_cache::next_store() {
    previous_.swap(current_);
    current_.clear();
    frame_previous_.swap(frame_current_);
    frame_current_.clear();
}

interval interval_cache::get_frame_level(std::int64_t frames, int K, std::int64_t bit_errors, square_sum squares,
                                         std::int64_t frame_errors) {
    const frame_key key{frames, K, bit_errors, squares, frame_errors};
    if (const auto hit = frame_current_.find(key); hit != frame_current_.end()) return hit->second;
    const auto earlier = frame_previous_.find(key);
    const interval bounds = earlier != frame_previous_.end()
                                ? earlier->second
                                : frame_level_ber(frames, K, bit_errors, squares, frame_errors);
    frame_current_.emplace(key, bounds);
    return bounds;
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
