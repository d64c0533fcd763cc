#include "driver/simulation.hpp"

#include <cmath>
#include <cstdio>

#include "driver/myservs.hpp"

namespace vardek {

int run_simulation(const build_config& config, params_t& sim_par, counters_t& counters) {
    (void)counters;
    const double rate = static_cast<double>(sim_par.K) / sim_par.N;
    show_params(sim_par, rate, config.float_messages);
    check_params(sim_par, config);
    return status_ok;
}

}  // namespace vardek
