// A whole run: the set-up, the frame pipeline over an executor (the calling
// thread alone, or worker threads), the end of the run; and the program's
// entry point as a library function.
#pragma once

#include <cstddef>

#include "common/build_config.hpp"
#include "common/records.hpp"
#include "driver/simulation.hpp"
#include "engine/executor.hpp"
#include "engine/frame_runner.hpp"
#include "engine/pipeline.hpp"

namespace vardek {

// Bytes held by a worker's workspace and by one drawn frame with its outcomes.
template <class T>
std::size_t workspace_bytes(const frame_workspace<T>& ws);
std::size_t frame_bytes(const drawn_frame& f, int points, int max_iter);
// What one frame drawn for the run set up by sim holds, with its outcomes.
template <class T>
std::size_t drawn_frame_bytes(simulation<T>& sim);

// The plan of a run set up by sim, decoded on `threads` threads in all (replay:
// workers replay the one stream where they can).
template <class T>
draw_plan plan_for(simulation<T>& sim, bool one_thread, bool replay = false);

// The frame loop of a run set up by sim, over exec with that plan: returns the next frame to simulate.
template <class T>
int run_frames(simulation<T>& sim, executor& exec, const draw_plan& plan);
// The same with the run's streams feeding another accounting (a paired run's).
template <class T>
int run_frames_with(simulation<T>& sim, frame_accounts& accounts, executor& exec, const draw_plan& plan);

// Runs the whole simulation on parameters already read, decoding on `threads`
// threads in all (0: the default number); returns the exit status.
// live_status: the status line on standard error (entry: when it is a terminal and not --quiet).
// summary: the end-of-run summary on standard error once the tables are written.
int run_simulation(const build_config& config, params_t& sim_par, counters_t& counters, int threads = 1,
                   bool live_status = false, bool summary = false);

// The end-of-run summary of a run whose tables are written, on standard error.
void print_summary(const params_t& p, const counters_t& counters);

// The program: command line, parameter file, run; every failure becomes its
// message on standard output and its exit status.
int run_main(int argc, const char* const* argv, const build_config& config);

}  // namespace vardek
