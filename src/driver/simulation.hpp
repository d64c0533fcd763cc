// One simulation run's set-up, in the order of its outputs, and its end (the
// final tables and checkpoint); the frame loop between them is the engine's.
#pragma once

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
    using message_type = T;
    simulation(run_code& code, params_t& sim_par, counters_t& counters, frame_source& source);
    simulation(const simulation&) = delete;
    simulation& operator=(const simulation&) = delete;

    // Buffers, schedules, code construction, wiring file, output files, channel; "Start!".
    void setup(const setup_role& role = {});

    // After the frame loop, whose next frame to simulate is next_frame: the final
    // tables and checkpoint; returns the exit status (128 + a stop signal's number).
    // say_interrupted false: the line on a stop signal is left to the caller (a paired run says it once).
    int finish(int next_frame, bool say_interrupted = true);

    const run_code& code() const { return code_; }
    const params_t& params() const { return p_; }
    const drawing_layout& layout() const { return layout_; }
    frame_source& source() { return source_; }
    accounting& account() { return accounting_; }
    // The set-up workspace; a copy of it serves any further worker.
    const frame_workspace<T>& workspace() const { return ws_; }

private:
    // The channel of the run; true when a resume draws a new BICM interleaver.
    bool setup_channel();

    run_code& code_;
    params_t& p_;
    frame_source& source_;
    accounting accounting_;
    drawing_layout layout_;
    frame_workspace<T> ws_;
};

extern template class simulation<int>;
extern template class simulation<double>;

}  // namespace vardek
