// The programs' entry point, built once per variant: VARDEK_BUILD_CONFIG names
// the build (fixed_point_build, float_build, trace_build), VARDEK_WITH_MPI the
// programs over the processes of an MPI job.
#include <cstdio>

#include "common/build_config.hpp"
#ifdef VARDEK_WITH_MPI
#include "mpi/mpi_run.hpp"
#else
#include "engine/run.hpp"
#endif

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);  // every line at once, also into a file or a pipe
    const vardek::build_config config = vardek::VARDEK_BUILD_CONFIG();
#ifdef VARDEK_WITH_MPI
    return vardek::run_mpi_main(argc, argv, config);
#else
    return vardek::run_main(argc, argv, config);
#endif
}
