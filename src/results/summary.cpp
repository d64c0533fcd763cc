/*
 * Builds the end-of-run summary as one string: a heading, one line for each Eb/N0 point below
 * max_point, and a closing note for weighted runs. The counters are only read, and raw totals
 * become rates by division by the point's frame count. Points with weighted sums get a second
 * line, computed by estimate_weighted and labelled by weighted_trust.
 */
#include "results/summary.hpp"

#include "common/myservs.hpp"
#include "common/numeric.hpp"
#include "results/interval.hpp"
#include "results/weighted.hpp"

namespace vardek {

std::string run_summary(const params_t& p, const counters_t& c) {
    // Iteration rows count from 0, so max_iter = 20 reads row 19; max_iter must be at least 1, or
    // the cast wraps to a huge index.
    const auto last = static_cast<std::size_t>(p.max_iter - 1);
    std::string text = strprintf("Summary: frame errors after iteration %d, FER with its 95 %% (Clopper-Pearson) "
                                 "bounds, delivered words' FER, mean iterations\n",
                                 p.max_iter);
    for (int point = 0; point < p.max_point; ++point) {
        const auto at = static_cast<std::size_t>(point);
        const double ebn0 = point_ebn0(p.ebn0_min, p.ebn0_step, point);
        const std::int64_t frames = c.tot_frames[at];
        // Leaving here keeps the divisions by n below away from zero.
        if (frames == 0) {
            text += strprintf("  %6.2f dB: not simulated\n", ebn0);
            continue;
        }
        const std::int64_t errors = c.frame_err[last][at];
        const interval b = clopper_pearson(errors, frames);
        const auto n = static_cast<double>(frames);
        // With no error the point estimate is 0, so only the upper bound is informative.
        const std::string fer =
            errors == 0 ? strprintf("FER < %.2e (no error seen)", b.high)
                        : strprintf("FER %.2e [%.2e, %.2e]", static_cast<double>(errors) / n, b.low, b.high);
        text += strprintf("  %6.2f dB: %lld frames, %lld frame errors, %s, delivered FER %.2e, %.2f iterations\n",
                          ebn0, static_cast<long long>(frames), static_cast<long long>(errors), fer.c_str(),
                          static_cast<double>(c.delivered[at].frame_err) / n,
                          static_cast<double>(c.avg_iter[at]) / n);
        if (!c.weighted.empty()) {
            // The counts above are those of the sampled frames; the error rate is the weighted estimate.
            const weighted_sum& terms = c.weighted[at].frame_err[last];
            // The divisor 1.0 is for frame errors, which add one term per frame.
            const weighted_estimate w =
                estimate_weighted(terms, frames, 1.0, p.importance ? p.importance->nominal_share : 1.0);
            text += strprintf("           weighted FER %.2e [%.2e, %.2e], %.1f effective errors, %s\n", w.rate, w.low,
                              w.high, w.effective_errors, weighted_trust(w, terms));
        }
    }
    if (!c.weighted.empty())
        text += "Importance-sampled run: the counts are those of the sampled frames, not error rates; the weighted "
                "FER has a 95 % normal interval.\n";
    return text;
}

}  // namespace vardek
