// The command line and the parameter file of the programs: usage, --help,
// --version, --template, and reading the file in the build's layout.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/build_config.hpp"

namespace vardek {

// What the command line asks: `<param_file>` or `--threads <N> <param_file>`
// (also `--threads=<N>`), or in place of the file `--compare A B [C ...]`.
struct command_line {
    int status = 0;          // not 0: the usage or a bad value was printed, exit with it
    bool done = false;       // --help, --version or --template answered: exit with status
    int workers = 0;         // 0: not given
    bool quiet = false;      // --quiet: no live status on a terminal
    std::string param_file;
    // --compare A B [C ...]: the parameter files of a paired run, in order (param_file empty).
    std::vector<std::string> compare_files;
};

// Reads the command line; prints the usage or the value's error when it is wrong
// (naming an option given after the parameter file), and answers --help (also
// -h), --version and --template (config: the build asked about).
command_line parse_command_line(int argc, const char* const* argv, const build_config& config = {});

struct params_t;
struct counters_t;

// Reads a whole parameter file from fp; a missing or short line in a file that
// holds the other build's layout (19 pairs given to vardek-float, 17 to vardek)
// says so after the message.
// With a file name, a failed read names the place in it (see get_params).
void read_parameter_stream(std::FILE* fp, params_t& sim_par, counters_t& counters, bool float_build,
                           std::string_view file_name = {});

// Reads the parameter file of that name.
void read_parameter_file(const std::string& name, params_t& sim_par, counters_t& counters, bool float_build);

// Whether the command line is one of the single arguments answered without a
// run (--help, -h, --version, --template).
bool answers_without_run(int argc, const char* const* argv);

}  // namespace vardek
