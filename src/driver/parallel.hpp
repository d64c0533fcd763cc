// The frame loop on several worker threads with the results of one thread.
//
// The calling thread draws frames in stream order (a bounded look-ahead of
// frames), the workers decode (frame, point) pairs on workspaces of their own,
// and the calling thread accounts the outcomes strictly in frame and point
// order, so everything printed and written sees the sequence of one thread.
// Frames are drawn for the points active when they are drawn; a retirement
// found by the accounting discards the outcomes of retired points in later
// frames, and, where the drawing itself depends on the active points (QAM
// noise is drawn per active point), sets the streams back to their state after
// the accounted frame and draws the later frames again (not in the block layout,
// whose draws do not depend on the active points). The standard-library
// generators cannot be set back: with QAM on them, frames are drawn one at a
// time, each after the previous one is accounted.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "driver/accounting.hpp"
#include "driver/decoding.hpp"
#include "driver/drawing.hpp"

namespace vardek {

// The CPUs this process may run on (at least 1).
int available_cpus();

// The default number of worker threads: every CPU the process may run on, but
// no more than half the memory available can hold, counting per worker its
// workspace and the frames it may have drawn ahead (at least 1).
int default_workers(std::size_t workspace_bytes, std::size_t frame_bytes);

// Bytes held by a worker's workspace and by one drawn frame with its outcomes.
template <class T>
std::size_t workspace_bytes(const frame_workspace<T>& ws);
std::size_t frame_bytes(const drawn_frame& f, int points, int max_iter);

// What the parallel loop needs of a run set up by simulation<T>.
template <class T>
struct parallel_run {
    const run_code& code;
    const params_t& params;
    frame_source& source;
    accounting& account;
    const drawing_layout& layout;
    const frame_workspace<T>& workspace;  // copied for every worker
};

template <class T>
class parallel_frames {
public:
    parallel_frames(const parallel_run<T>& run, int workers);
    ~parallel_frames();
    parallel_frames(const parallel_frames&) = delete;
    parallel_frames& operator=(const parallel_frames&) = delete;

    // Runs frames f_num .. max_frame; returns the frame counter's final value.
    int run();

    // Frames drawn ahead of the accounting at most: 4 per worker and 2 more (1
    // with QAM on the standard-library streams).
    int look_ahead() const { return look_ahead_; }

private:
    struct frame_slot {
        int frame = 0;
        int epoch = 0;
        std::shared_ptr<drawn_frame> drawn;
        source_state after;                      // stream state once this frame was drawn
        std::vector<decoding_outcome> outcomes;  // per point
        std::vector<char> done;                  // per point
        std::vector<std::exception_ptr> errors;  // per point
    };
    struct task {
        int slot = 0;
        int frame = 0;
        int epoch = 0;
        int point = 0;
        std::shared_ptr<const drawn_frame> drawn;
    };

    frame_slot& slot_of(int frame) { return slots_[static_cast<std::size_t>(frame % look_ahead_)]; }
    std::shared_ptr<drawn_frame> free_frame();
    void draw(int frame);
    void rewind_to_accounted();
    void drop_retired_tasks();
    const decoding_outcome& wait_for(frame_slot& s, int point);
    void worker(std::stop_token stop, int index);

    parallel_run<T> run_;
    int look_ahead_;
    std::vector<frame_slot> slots_;
    std::vector<std::shared_ptr<drawn_frame>> frame_pool_;
    source_state accounted_state_;  // stream state after the last frame accounted
    int epoch_ = 0;

    std::mutex mutex_;
    std::condition_variable_any work_ready_;
    std::condition_variable outcome_ready_;
    std::deque<task> queue_;
    std::vector<frame_workspace<T>> workspaces_;  // one per worker
    std::vector<std::jthread> workers_;
};

extern template class parallel_frames<int>;
extern template class parallel_frames<double>;

}  // namespace vardek
