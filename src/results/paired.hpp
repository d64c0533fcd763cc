// Paired comparison of two decoder configurations on the same frames: the 2x2
// table of frame outcomes, the exact McNemar test of its discordant counts,
// intervals for the difference and the ratio of the two frame-error rates, and
// the mean difference of the iteration counts with its interval.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/square_sum.hpp"
#include "results/interval.hpp"

namespace vardek {

// The outcomes of frames decoded under both configurations, A and B.
struct paired_outcomes {
    std::int64_t both_wrong = 0;    // wrong under A and under B
    std::int64_t only_a_wrong = 0;  // wrong under A, right under B
    std::int64_t only_b_wrong = 0;  // right under A, wrong under B
    std::int64_t both_right = 0;    // right under both

    void add(bool a_wrong, bool b_wrong);
    void merge(const paired_outcomes& other);
    std::int64_t frames() const { return both_wrong + only_a_wrong + only_b_wrong + both_right; }
    std::int64_t wrong_a() const { return both_wrong + only_a_wrong; }  // frames wrong under A
    std::int64_t wrong_b() const { return both_wrong + only_b_wrong; }  // frames wrong under B
    bool operator==(const paired_outcomes&) const = default;
};

// The per-frame differences (iterations under A) - (iterations under B), kept
// as exact integer sums so that any split of the frames merges to the same record.
struct paired_iterations {
    std::int64_t frames = 0;
    std::int64_t sum = 0;     // sum of the differences
    square_sum squares = 0;   // sum of the differences squared

    void add(int iterations_a, int iterations_b);
    void merge(const paired_iterations& other);
    bool operator==(const paired_iterations&) const = default;
};

// One point's paired record at one decoded word: the outcome table and the
// iteration differences of the same frames.
struct paired_counts {
    paired_outcomes outcomes;
    paired_iterations iterations;

    void add(bool a_wrong, bool b_wrong, int iterations_a, int iterations_b);
    void merge(const paired_counts& other);
    bool operator==(const paired_counts&) const = default;
};

// The text form "<both wrong>,<only A wrong>,<only B wrong>,<both right>,<sum>,<squares>"
// (decimal integers, the sum may be negative), and its exact reading back.
// Reading refuses anything else: a missing or extra field, a sign on a count,
// a negative count, and sums that no frames can give (frames * squares < sum^2,
// squares and sum of different parity, or any sum with no frame).
std::string paired_counts_text(const paired_counts& counts);
std::optional<paired_counts> parse_paired_counts(std::string_view text);

// A result is called significant where the exact McNemar p-value is below this.
constexpr double paired_significance_level = 0.05;

// The exact McNemar test: the two-sided p-value min(1, 2 P(X <= min(b, c))),
// X ~ Binomial(b + c, 1/2), of the discordant counts b and c; 1 when b + c = 0
// or b = c. Relative error below 1e-14 up to b + c = 2e6 and 5e-12 at 2^40,
// at most about 2e-9 there by the rounding bound (tails under about 1e-308 are 0).
double mcnemar_exact_p(std::int64_t b, std::int64_t c);

// The 95 % interval of p_A - p_B from paired outcomes: Newcombe's method 10
// (hybrid score interval from the Wilson limits of both rates and the phi
// correlation of the table). NaN for no frame.
interval paired_difference_interval(const paired_outcomes& outcomes);

// The 95 % interval of p_A / p_B from paired outcomes: the score interval of
// Tang, Tang and Chan (the score test of Nam and Blackwelder inverted).
// low = 0 when no frame is wrong under A; high = +infinity when none is wrong
// under B; [0, +infinity] when no frame is wrong under either; NaN for no frame.
interval paired_ratio_interval(const paired_outcomes& outcomes);

// The 95 % paired t interval of the mean iteration difference; NaN for fewer
// than two frames, [mean, mean] when every frame has the same difference.
interval mean_difference_interval(const paired_iterations& iterations);

// The two-sided 97.5 % quantile of Student's t distribution with the given
// degrees of freedom (>= 1).
double student_t_975(std::int64_t degrees);

struct paired_statistics {
    std::int64_t frames = 0;
    std::int64_t only_a_wrong = 0;
    std::int64_t only_b_wrong = 0;
    double fer_a = 0.0;        // NaN for no frame, like every rate below
    double fer_b = 0.0;
    double mcnemar_p = 1.0;
    bool significant = false;  // mcnemar_p < paired_significance_level
    double fer_difference = 0.0;
    interval fer_difference_bounds;
    double fer_ratio = 0.0;    // +infinity where only B has no wrong frame, NaN where neither has one
    interval fer_ratio_bounds;
};

struct paired_iteration_statistics {
    double mean_difference = 0.0;  // NaN for no frame
    interval bounds;
};

paired_statistics paired_statistics_of(const paired_outcomes& outcomes);
paired_iteration_statistics paired_iteration_statistics_of(const paired_iterations& iterations);

}  // namespace vardek
