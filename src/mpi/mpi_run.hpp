// One simulation over the processes of an MPI job. Rank 0 reads the parameter
// file once and broadcasts its bytes, prints and writes everything and runs the
// frame pipeline; every rank (rank 0 too) decodes on its threads, taking jobs of
// consecutive frames from rank 0 and sending back compact outcomes.
//
// Where the frames come from is the pipeline's plan: in the block layout every
// thread draws the frames of its jobs itself; in the one-stream layout either
// rank 0 draws every frame and sends it with the job ("send", the default), or
// every thread replays the whole stream and decodes the frames of its jobs
// ("replay", --draws=replay: BPSK on the own generators only).
#pragma once

#include "common/build_config.hpp"

namespace vardek {

enum class sequential_draws { automatic, send, replay };

// The whole program on every rank: MPI start, the run, MPI end; returns the exit
// status, which is rank 0's on every rank.
int run_mpi_main(int argc, char** argv, const build_config& config);

}  // namespace vardek
