// The end-of-run summary a user reads first (on standard error): per Eb/N0
// point its frames, frame errors after the last iteration, the frame-error rate
// with its two-sided 95 % Clopper-Pearson bounds (or, with no error seen, the
// upper bound), the delivered words' frame-error rate and the mean iterations.
#pragma once

#include <string>

#include "common/records.hpp"

namespace vardek {

std::string run_summary(const params_t& p, const counters_t& c);

}  // namespace vardek
