// One simulation run: the set-up in the order of its outputs, then the frame
// loop as drawing (in stream order), decoding (one frame at one point, on a
// worker's workspace) and accounting (in frame and point order), then the final
// tables and checkpoint.
#pragma once

#include <functional>
#include <span>

#include "common/build_config.hpp"
#include "driver/accounting.hpp"
#include "driver/decoding.hpp"
#include "driver/drawing.hpp"
#include "driver/params.hpp"

namespace vardek {

// The part of the set-up before the message type is known: the streams seeded,
// the parameter report, the parameter checks and the decoding type.
// report false: nothing printed (a process that only decodes for another one).
run_code begin_run(const build_config& config, params_t& sim_par, frame_source& source,
                   const counters_t* counters = nullptr, bool report = true);

// Who a set-up is for: the process that prints and writes, or one that only
// decodes, printing nothing, writing no file and taking the information set
// found by the other one.
struct setup_role {
    bool outputs = true;
    std::span<const int> index_g;  // given with outputs false
    std::span<const int> index_b;
};

// The rest of a run, for the message type T of its decoding type's memories.
template <class T>
class simulation {
public:
    simulation(run_code& code, params_t& sim_par, counters_t& counters, frame_source& source);
    simulation(const simulation&) = delete;
    simulation& operator=(const simulation&) = delete;

    // Buffers, schedules, code construction, wiring file, output files, channel; "Start!".
    void setup(const setup_role& role = {});

    // setup(), then `loop` in place of the frame loop (it returns the frame
    // counter's final value, as run() has it), then the end of the run.
    // workers: the threads whose processor time the time check shares.
    int run_loop(const std::function<int(accounting&)>& loop, int workers, bool live_status);

    // setup(), the frame loop on `workers` threads (1: the calling thread
    // alone; 0: the default number) and the end of the run; returns the exit status.
    int run(int workers = 1, bool live_status = false);

    // Draws frame curr_frame for the points still active.
    void draw(drawn_frame& f, int curr_frame);

    const run_code& code() const { return code_; }
    const drawing_layout& layout() const { return layout_; }
    // The set-up workspace; a copy of it serves any further worker.
    const frame_workspace<T>& workspace() const { return ws_; }

private:
    void setup_channel();
    int end_status() const;

    run_code& code_;
    params_t& p_;
    frame_source& source_;
    accounting accounting_;
    drawing_layout layout_;
    drawn_frame frame_;
    frame_workspace<T> ws_;
    decoding_outcome outcome_;
};

extern template class simulation<int>;
extern template class simulation<double>;

// Runs the whole simulation on parameters already read, decoding on `workers`
// threads (0: the default number); returns the exit status.
// live_status: the status line on standard error (entry: when it is a terminal and not --quiet).
int run_simulation(const build_config& config, params_t& sim_par, counters_t& counters, int workers = 1,
                   bool live_status = false);

}  // namespace vardek
