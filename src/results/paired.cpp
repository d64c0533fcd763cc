#include "results/paired.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace vardek {

void paired_outcomes::add(bool a_wrong, bool b_wrong) {
    if (a_wrong && b_wrong) ++both_wrong;
    else if (a_wrong) ++only_a_wrong;
    else if (b_wrong) ++only_b_wrong;
    else ++both_right;
}

void paired_outcomes::merge(const paired_outcomes& other) {
    both_wrong += other.both_wrong;
    only_a_wrong += other.only_a_wrong;
    only_b_wrong += other.only_b_wrong;
    both_right += other.both_right;
}

void paired_iterations::add(int iterations_a, int iterations_b) {
    const std::int64_t d = static_cast<std::int64_t>(iterations_a) - iterations_b;
    ++frames;
    sum += d;
    const auto magnitude = static_cast<square_sum>(d < 0 ? -d : d);
    squares += magnitude * magnitude;
}

void paired_iterations::merge(const paired_iterations& other) {
    frames += other.frames;
    sum += other.sum;
    squares += other.squares;
}

void paired_counts::add(bool a_wrong, bool b_wrong, int iterations_a, int iterations_b) {
    outcomes.add(a_wrong, b_wrong);
    iterations.add(iterations_a, iterations_b);
}

void paired_counts::merge(const paired_counts& other) {
    outcomes.merge(other.outcomes);
    iterations.merge(other.iterations);
}

std::string paired_counts_text(const paired_counts& counts) {
    const paired_outcomes& o = counts.outcomes;
    std::string text;
    for (const std::int64_t v : {o.both_wrong, o.only_a_wrong, o.only_b_wrong, o.both_right, counts.iterations.sum})
        text += std::to_string(v) + ",";
    return text + square_sum_text(counts.iterations.squares);
}

namespace {

// A whole decimal field: digits with an optional leading minus where allowed.
std::optional<std::int64_t> parse_field(std::string_view field, bool may_be_negative) {
    if (field.empty() || field.front() == '+') return std::nullopt;
    if (field.front() == '-' && (!may_be_negative || field.size() == 1)) return std::nullopt;
    std::int64_t v = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (error != std::errc{} || end != field.data() + field.size()) return std::nullopt;
    if (!may_be_negative && v < 0) return std::nullopt;
    return v;
}

// Whether some frames' differences have this sum and sum of squares: Q >= S^2 / n
// (Cauchy-Schwarz) and Q = S modulo 2 (d^2 = d modulo 2); no frame has both 0.
bool possible_iteration_sums(const paired_iterations& it) {
    if (it.frames == 0) return it.sum == 0 && it.squares == 0;
    if (it.sum == std::numeric_limits<std::int64_t>::min()) return false;
    const auto s = static_cast<square_sum>(it.sum < 0 ? -it.sum : it.sum);
    const auto n = static_cast<square_sum>(it.frames);
    const square_sum s2 = s * s;
    const square_sum least = s2 / n + (s2 % n != 0 ? 1 : 0);
    return it.squares >= least && (it.squares & 1) == (s & 1);
}

}  // namespace

std::optional<paired_counts> parse_paired_counts(std::string_view text) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    if (fields.size() != 6) return std::nullopt;
    std::int64_t values[5];
    for (int i = 0; i < 5; ++i) {
        const auto v = parse_field(fields[i], i == 4);
        if (!v) return std::nullopt;
        values[i] = *v;
    }
    const auto squares = parse_square_sum(fields[5]);
    if (!squares) return std::nullopt;
    paired_counts counts;
    counts.outcomes = {values[0], values[1], values[2], values[3]};
    std::int64_t frames = 0;
    for (int i = 0; i < 4; ++i)
        if (__builtin_add_overflow(frames, values[i], &frames)) return std::nullopt;
    counts.iterations = {frames, values[4], *squares};
    if (!possible_iteration_sums(counts.iterations)) return std::nullopt;
    return counts;
}

namespace {

constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double z975 = 1.959963984540054;  // the standard normal quantile of 0.975
constexpr double ln_2pi = 1.8378770664093456;

// ln(n!) - (n + 1/2) ln(n) + n - ln(2 pi) / 2, the error of Stirling's formula.
double stirling_error(double n) {
    static constexpr double small[16] = {
        0.0,  // not used
        0.08106146679532726,   0.0413406959554093,    0.02767792568499834,   0.020790672103765093,
        0.016644691189821193,  0.013876128823070748,  0.01189670994589177,   0.010411265261972096,
        0.009255462182712733,  0.00833056343336287,   0.007573675487951841,  0.00694284010720953,
        0.006408994188004207,  0.0059513701127588475, 0.005554733551962801,
    };
    if (n <= 15.0) return small[static_cast<int>(n)];
    constexpr double s0 = 1.0 / 12.0, s1 = 1.0 / 360.0, s2 = 1.0 / 1260.0, s3 = 1.0 / 1680.0, s4 = 1.0 / 1188.0;
    const double nn = n * n;
    if (n > 500.0) return (s0 - s1 / nn) / n;
    if (n > 80.0) return (s0 - (s1 - s2 / nn) / nn) / n;
    if (n > 35.0) return (s0 - (s1 - (s2 - s3 / nn) / nn) / nn) / n;
    return (s0 - (s1 - (s2 - (s3 - s4 / nn) / nn) / nn) / nn) / n;
}

// x ln(x / m) + m - x, by its series in (x - m) / (x + m) where x is near m.
double deviance_term(double x, double m) {
    if (std::fabs(x - m) < 0.1 * (x + m)) {
        double v = (x - m) / (x + m);
        double s = (x - m) * v;
        double ej = 2.0 * x * v;
        v = v * v;
        for (int j = 1; j < 1000; ++j) {
            ej *= v;
            const double next = s + ej / (2 * j + 1);
            if (next == s) return next;
            s = next;
        }
        return s;
    }
    return x * std::log(x / m) + m - x;
}

// P(X = k), X ~ Binomial(m, 1/2), 0 < k < m, by the saddle-point form with
// Stirling's errors (no cancellation between large log-factorials).
double half_binomial_probability(double k, double m) {
    const double half = m / 2.0;
    const double lc = stirling_error(m) - stirling_error(k) - stirling_error(m - k) - deviance_term(k, half) -
                      deviance_term(m - k, half);
    const double lf = ln_2pi + std::log(k) + std::log1p(-k / m);
    return std::exp(lc - 0.5 * lf);
}

}  // namespace

double mcnemar_exact_p(std::int64_t b, std::int64_t c) {
    const std::int64_t k = std::min(b, c);
    const std::int64_t m = b + c;
    if (m <= 0 || b == c) return 1.0;
    // P(X <= 0) = 2^-m, exactly.
    if (k == 0) return m > 1100 ? 0.0 : std::ldexp(1.0, static_cast<int>(1 - m));
    // P(X <= k): the largest term first, then P(X = j - 1) = P(X = j) j / (m - j + 1).
    const auto md = static_cast<double>(m);
    double term = half_binomial_probability(static_cast<double>(k), md);
    double tail = term;
    for (std::int64_t j = k; j >= 1 && term >= tail * 0x1p-60; --j) {
        term *= static_cast<double>(j) / static_cast<double>(m - j + 1);
        tail += term;
    }
    return std::min(1.0, 2.0 * tail);
}

namespace {

// The distances from x / n down to and up to the Wilson score limits of x events
// in n trials: (z sqrt(z^2 + 4 x (1 - p)) -/+ z^2 (1 - 2 p)) / (2 (n + z^2)), p = x / n.
struct wilson_widths {
    double below;
    double above;
};

wilson_widths wilson(std::int64_t x, std::int64_t n) {
    const auto xd = static_cast<double>(x);
    const auto nd = static_cast<double>(n);
    const double p = xd / nd;
    const double zz = z975 * z975;
    const double spread = z975 * std::sqrt(zz + 4.0 * xd * (1.0 - p));
    const double skew = zz * (1.0 - 2.0 * p);
    const double denominator = 2.0 * (nd + zz);
    return {x == 0 ? 0.0 : (spread - skew) / denominator, x == n ? 0.0 : (spread + skew) / denominator};
}

}  // namespace

interval paired_difference_interval(const paired_outcomes& o) {
    const std::int64_t n = o.frames();
    if (n <= 0) return {nan_value, nan_value};
    const std::int64_t wrong_a = o.wrong_a();
    const std::int64_t wrong_b = o.wrong_b();
    const std::int64_t right_a = o.only_b_wrong + o.both_right;
    const std::int64_t right_b = o.only_a_wrong + o.both_right;
    // The phi coefficient of the table, 0 where a margin is empty.
    double phi = 0.0;
    if (wrong_a > 0 && wrong_b > 0 && right_a > 0 && right_b > 0) {
        const double cross = static_cast<double>(o.both_wrong) * static_cast<double>(o.both_right) -
                             static_cast<double>(o.only_a_wrong) * static_cast<double>(o.only_b_wrong);
        const double margins = static_cast<double>(wrong_a) * static_cast<double>(right_a) *
                               static_cast<double>(wrong_b) * static_cast<double>(right_b);
        phi = cross / std::sqrt(margins);
    }
    const wilson_widths a = wilson(wrong_a, n);
    const wilson_widths b = wilson(wrong_b, n);
    const double difference = static_cast<double>(o.only_a_wrong - o.only_b_wrong) / static_cast<double>(n);
    const double down = std::sqrt(std::max(0.0, a.below * a.below - 2.0 * phi * a.below * b.above + b.above * b.above));
    const double up = std::sqrt(std::max(0.0, a.above * a.above - 2.0 * phi * a.above * b.below + b.below * b.below));
    return {difference - down, difference + up};
}

namespace {

// The score statistic of H0: p_A / p_B = theta, with x11 both wrong, x12 only A
// wrong, x21 only B wrong of n frames: (x11 + x12 - theta (x11 + x21)) / sqrt(V),
// V = n (1 + theta) q + (x11 + x12 + x21) (theta - 1), q the maximum-likelihood
// estimate of P(only B wrong) under H0, the root in [0, 1] of
// n (1 + theta) q^2 + ((x11 + x21) theta^2 - (x11 + x12 + 2 x21)) q + x21 (1 - theta) (x11 + x12 + x21) / n.
// Decreasing in theta.
struct ratio_score {
    double x11, x12, x21, n;

    double operator()(double theta) const {
        const double s = x11 + x12 + x21;
        const double qa = n * (1.0 + theta);
        const double qb = (x11 + x21) * theta * theta - (x11 + x12 + 2.0 * x21);
        const double qc = x21 * (1.0 - theta) * s / n;
        const double root = std::sqrt(std::max(0.0, qb * qb - 4.0 * qa * qc));
        // The larger root of the quadratic, in the form without cancellation.
        const double q = qb <= 0.0 ? (root - qb) / (2.0 * qa) : (qc == 0.0 ? 0.0 : 2.0 * qc / (-qb - root));
        const double numerator = x11 + x12 - theta * (x11 + x21);
        const double variance = qa * q + s * (theta - 1.0);
        if (numerator == 0.0) return 0.0;
        if (!(variance > 0.0)) return numerator > 0.0 ? infinity : -infinity;
        return numerator / std::sqrt(variance);
    }
};

// The theta where the decreasing score reaches target: bracketed from start by
// doubling or halving until the score passes target, then bisected to the last
// bit. The score must pass target on the side it is searched.
double solve_score(const ratio_score& score, double target, double start) {
    double lo = start;
    double hi = start;
    if (score(start) > target) {
        while (score(hi) > target) hi *= 2.0;
        lo = 0.5 * hi;
    } else {
        while (score(lo) <= target) lo *= 0.5;
        hi = 2.0 * lo;
    }
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;
        if (score(mid) > target) lo = mid;
        else hi = mid;
    }
    return 0.5 * (lo + hi);
}

}  // namespace

interval paired_ratio_interval(const paired_outcomes& o) {
    const std::int64_t n = o.frames();
    if (n <= 0) return {nan_value, nan_value};
    const std::int64_t wrong_a = o.wrong_a();
    const std::int64_t wrong_b = o.wrong_b();
    if (wrong_a == 0 && wrong_b == 0) return {0.0, infinity};
    const ratio_score score{static_cast<double>(o.both_wrong), static_cast<double>(o.only_a_wrong),
                            static_cast<double>(o.only_b_wrong), static_cast<double>(n)};
    // Searched from the estimate outwards (1 where it is 0 or infinite). The score
    // tends to +infinity as theta -> 0 where A has a wrong frame (else the bound
    // is 0), and to -infinity as theta -> infinity where B has one (else the
    // bound is infinite).
    const double start = wrong_a == 0 || wrong_b == 0 ? 1.0 : static_cast<double>(wrong_a) / static_cast<double>(wrong_b);
    interval r{0.0, infinity};
    if (wrong_a > 0) r.low = solve_score(score, z975, start);
    if (wrong_b > 0) r.high = solve_score(score, -z975, start);
    return r;
}

double student_t_975(std::int64_t degrees) {
    const auto nu = static_cast<double>(degrees);
    if (degrees > 1000) {
        // The Cornish-Fisher expansion in 1 / nu to the fourth term (error below 1e-15 here).
        const double z = z975;
        const double z2 = z * z;
        const double g1 = (z2 + 1.0) * z / 4.0;
        const double g2 = ((5.0 * z2 + 16.0) * z2 + 3.0) * z / 96.0;
        const double g3 = (((3.0 * z2 + 19.0) * z2 + 17.0) * z2 - 15.0) * z / 384.0;
        const double g4 = ((((79.0 * z2 + 776.0) * z2 + 1482.0) * z2 - 1920.0) * z2 - 945.0) * z / 92160.0;
        return z + (g1 + (g2 + (g3 + g4 / nu) / nu) / nu) / nu;
    }
    // P(|T| > t) = I_{nu / (nu + t^2)}(nu / 2, 1 / 2), decreasing in t; solved for 0.05.
    double lo = z975;
    double hi = 16.0;
    for (int i = 0; i < 200 && hi - lo > 1e-16 * hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (regularized_beta(nu / 2.0, 0.5, nu / (nu + mid * mid)) > 0.05) lo = mid;
        else hi = mid;
    }
    return 0.5 * (lo + hi);
}

interval mean_difference_interval(const paired_iterations& it) {
    if (it.frames < 2) return {nan_value, nan_value};
    const auto n = static_cast<double>(it.frames);
    const double mean = static_cast<double>(it.sum) / n;
    const std::int64_t magnitude = it.sum < 0 ? -it.sum : it.sum;
    const double numerator = spread_numerator(it.frames, magnitude, it.squares);  // n Q - S^2
    const double variance = numerator / (n * (n - 1.0));
    const double half = student_t_975(it.frames - 1) * std::sqrt(variance / n);
    return {mean - half, mean + half};
}

paired_statistics paired_statistics_of(const paired_outcomes& o) {
    paired_statistics s;
    s.frames = o.frames();
    s.only_a_wrong = o.only_a_wrong;
    s.only_b_wrong = o.only_b_wrong;
    const auto n = static_cast<double>(s.frames);
    const auto wrong_a = static_cast<double>(o.wrong_a());
    const auto wrong_b = static_cast<double>(o.wrong_b());
    s.fer_a = s.frames > 0 ? wrong_a / n : nan_value;
    s.fer_b = s.frames > 0 ? wrong_b / n : nan_value;
    s.mcnemar_p = mcnemar_exact_p(o.only_a_wrong, o.only_b_wrong);
    s.significant = s.mcnemar_p < paired_significance_level;
    s.fer_difference = s.frames > 0 ? static_cast<double>(o.only_a_wrong - o.only_b_wrong) / n : nan_value;
    s.fer_difference_bounds = paired_difference_interval(o);
    if (s.frames == 0 || (wrong_a == 0.0 && wrong_b == 0.0)) s.fer_ratio = nan_value;
    else s.fer_ratio = wrong_b == 0.0 ? infinity : wrong_a / wrong_b;
    s.fer_ratio_bounds = paired_ratio_interval(o);
    return s;
}

paired_iteration_statistics paired_iteration_statistics_of(const paired_iterations& it) {
    return {it.frames > 0 ? static_cast<double>(it.sum) / static_cast<double>(it.frames) : nan_value,
            mean_difference_interval(it)};
}

}  // namespace vardek
