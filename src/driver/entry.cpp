#include "driver/entry.hpp"

#include <cstdio>

#include "common/myservs.hpp"
#include "driver/params.hpp"
#include "driver/simulation.hpp"

namespace vardek {

int run_main(int argc, const char* const* argv, const build_config& config) {
    if (config.float_messages) std::printf("WARNING FLOAT MODE ENABLED!\n");
    if (argc != 2) {
        std::printf("Use: %s <param_file>\n", argc > 0 ? argv[0] : "vardek");
        std::fflush(stdout);
        return status_usage;
    }
    int status = status_ok;
    try {
        params_t sim_par;
        counters_t counters;
        {
            file_ptr fp = myfopen(argv[1], "r", "main");
            get_params(fp.get(), sim_par, counters, config.float_messages);
        }
        status = run_simulation(config, sim_par, counters);
    } catch (const vardek_error& e) {
        std::fputs(e.message().c_str(), stdout);
        status = e.status();
    }
    std::fflush(stdout);
    return status;
}

}  // namespace vardek
