// One simulation run: derived sizes, parameter report, set-up, the frame, point
// and iteration loops, final tables and checkpoint.
#pragma once

#include "common/build_config.hpp"
#include "driver/params.hpp"

namespace vardek {

// Runs the whole simulation on parameters already read; returns the exit status.
int run_simulation(const build_config& config, params_t& sim_par, counters_t& counters);

}  // namespace vardek
