// The program's entry point as a library function: command line, parameter file,
// report, simulation; every failure becomes its message on standard output and
// its exit status.
#pragma once

#include "common/build_config.hpp"

namespace vardek {

int run_main(int argc, const char* const* argv, const build_config& config);

}  // namespace vardek
