// One simulation over the processes of an MPI job. Rank 0 reads the parameter
// file once and broadcasts its bytes, prints and writes everything and accounts
// in frame order; every rank (rank 0 too) decodes on its worker threads, each
// thread taking jobs of consecutive frames from rank 0 and sending back compact
// outcomes (per point: the iteration counter, the stop, the bit errors of each
// iteration).
//
// Where the frames come from: in the block layout every thread draws the frames
// of its jobs itself (a block's streams depend on the run's seeds and the block
// number alone); in the one-stream layout either rank 0 draws every frame and
// sends it with the job ("send"), or every thread replays the whole stream and
// decodes the frames of its jobs ("replay": BPSK on the own generators only,
// since with QAM the draws depend on retirements that only rank 0 knows).
#pragma once

#include "common/build_config.hpp"

namespace vardek {

enum class sequential_draws { automatic, send, replay };

// Frames per job of one thread: blocks are never split across jobs beyond this.
inline constexpr int block_job_frames = 64;
inline constexpr int sequential_job_frames = 16;

// The whole program on every rank: MPI start, the run, MPI end; returns the exit
// status, which is rank 0's on every rank.
int run_mpi_main(int argc, char** argv, const build_config& config);

}  // namespace vardek
