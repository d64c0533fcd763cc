#include "driver/entry.hpp"

#include <charconv>
#include <cstdio>
#include <string_view>

#include "common/myservs.hpp"
#include "driver/params.hpp"
#include "driver/simulation.hpp"

namespace vardek {
namespace {

constexpr int max_workers = 1024;

void print_usage(const char* program) {
    std::printf("Use: %s <param_file>\n", program);
    std::printf("     %s --threads <N> <param_file>\n", program);
    std::printf("  --threads <N>  decode on N worker threads, 1 to %d (default: every CPU this process may run on);\n"
                "                 the results do not depend on N\n",
                max_workers);
}

}  // namespace

command_line parse_command_line(int argc, const char* const* argv) {
    command_line c;
    const char* program = argc > 0 ? argv[0] : "vardek";
    // One argument is always the parameter file, whatever it looks like.
    if (argc == 2) {
        c.param_file = argv[1];
        return c;
    }
    std::string_view value;
    int next = 1;
    if (argc == 3 && std::string_view(argv[1]).starts_with("--threads=")) {
        value = std::string_view(argv[1]).substr(10);
        next = 2;
    } else if (argc == 4 && std::string_view(argv[1]) == "--threads") {
        value = argv[2];
        next = 3;
    } else {
        print_usage(program);
        c.status = status_usage;
        return c;
    }
    int workers = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), workers);
    if (error != std::errc() || end != value.data() + value.size() || workers < 1 || workers > max_workers) {
        std::printf("Error: --threads takes a whole number of worker threads from 1 to %d, not \"%.*s\"\n",
                    max_workers, static_cast<int>(value.size()), value.data());
        c.status = status_usage;
        return c;
    }
    c.workers = workers;
    c.param_file = argv[next];
    return c;
}

int run_main(int argc, const char* const* argv, const build_config& config) {
    if (config.float_messages) std::printf("WARNING FLOAT MODE ENABLED!\n");
    const command_line c = parse_command_line(argc, argv);
    if (c.status != status_ok) {
        std::fflush(stdout);
        return c.status;
    }
    int status = status_ok;
    try {
        params_t sim_par;
        counters_t counters;
        {
            file_ptr fp = myfopen(c.param_file, "r", "main");
            get_params(fp.get(), sim_par, counters, config.float_messages);
        }
        status = run_simulation(config, sim_par, counters, c.workers);
    } catch (const vardek_error& e) {
        std::fputs(e.message().c_str(), stdout);
        status = e.status();
    }
    std::fflush(stdout);
    return status;
}

}  // namespace vardek
