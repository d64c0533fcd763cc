// The ordered frame pipeline: the one place that decides which frames are in
// flight and in which order their outcomes are accounted, whatever carries the
// work (one thread, worker threads, the processes of an MPI job).
//
// Jobs of consecutive frames are made in frame order for the points active at
// that moment and handed to an executor; outcomes are accounted strictly in
// frame and point order, so everything printed and written sees the sequence of
// one thread. The outcomes of points retired since a job was made are
// discarded. Where the drawing itself depends on the active points (QAM noise on
// the one stream is drawn per active point), a frame drawn for points retired
// since is stale: the streams are set back to their state after the frame last
// accounted and the later frames are drawn again; where the streams cannot be
// set back (the C library's generator), each frame is drawn after the one
// before is accounted. Checkpoints and stop signals act at frame boundaries,
// inside the accounting.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <vector>

#include "driver/drawing.hpp"
#include "engine/executor.hpp"
#include "engine/frame_job.hpp"

namespace vardek {

// The run's streams as the pipeline draws from them.
class frame_stream {
public:
    virtual ~frame_stream() = default;
    virtual void shape(drawn_frame& f) = 0;
    // Draws frame `frame` with channel noise for the points from first_point on.
    virtual void draw(drawn_frame& f, int frame, int first_point) = 0;
    virtual source_state snapshot() const = 0;
    virtual void restore(const source_state& s) = 0;
};

// The accounting as the pipeline feeds it. A paired run has several decoder
// configurations, each decoding every frame drawn: each takes the outcomes of
// the points it still simulates; a point is drawn and decoded while any does.
class frame_accounts {
public:
    virtual ~frame_accounts() = default;
    virtual int configurations() const { return 1; }
    // The lowest point that any configuration still simulates.
    virtual int min_point() const = 0;
    // The lowest point that configuration c still simulates.
    virtual int min_point_of(int c) const {
        (void)c;
        return min_point();
    }
    // One decoding by configuration c, in frame order and, per configuration, point order.
    virtual void add(const decoding_outcome& o, const drawn_frame& f, int config) = 0;
    virtual void end_frame(const drawn_frame& f) = 0;
    virtual int interrupted() const = 0;
};

// Where a run's frames are drawn, decided once per run.
enum class draw_site {
    pipeline,       // in stream order, by the pipeline (the one-stream layout)
    worker_blocks,  // by the worker of the job, from the block's own streams (the block layout)
    worker_replay,  // by the worker, replaying the one stream up to its frames (own generators, no QAM)
};

struct draw_plan {
    draw_site site = draw_site::pipeline;
    bool set_back = false;       // draws depend on the active points; the streams can be set back
    bool one_at_a_time = false;  // draws depend on the active points; they cannot be set back
    int frame_block = 0;         // the block layout's frames per block
    bool whole_blocks = false;   // jobs end at a block's end (else a long block is cut into equal jobs)
    int job_frames = 1;          // frames per job (whole blocks: at least)
};

// Frames per job where several threads or processes decode: enough to make the
// hand-over cheap beside decoding short codes, few enough to keep every worker busy.
inline constexpr int sequential_job_frames = 16;
inline constexpr int block_job_frames = 64;
// Blocks up to this length go whole to one worker, which draws them from their
// start; a longer block is cut into equal jobs, each drawing the block's
// earlier frames again.
inline constexpr int whole_block_frames = 1024;

// What a run's plan depends on.
struct draw_facts {
    bool qam = false;
    int frame_block = 0;      // > 0: the block layout
    bool rewindable = false;  // the streams can be set back (own generators)
    bool replay = false;      // asked: workers replay the one stream (taken where possible)
    bool one_thread = false;  // one decoding thread: each frame drawn, decoded, accounted in turn
    std::size_t frame_bytes = 0;   // what one drawn frame holds
    std::size_t record_bytes = 0;  // what the record and outcomes of a frame drawn by a worker hold
};

draw_plan plan_draws(const draw_facts& facts);

class frame_pipeline {
public:
    frame_pipeline(frame_stream& stream, frame_accounts& accounts, executor& exec, const draw_plan& plan,
                   int f_num, int max_frame, int max_point);
    ~frame_pipeline();
    frame_pipeline(const frame_pipeline&) = delete;
    frame_pipeline& operator=(const frame_pipeline&) = delete;

    // Frames f_num .. max_frame (or up to a stop signal); returns the next frame to simulate.
    int run();

private:
    std::shared_ptr<frame_job> free_job();
    void fill();
    void make_job();
    // Accounts frame f of job j; false when it was drawn stale and the streams were set back.
    bool account_frame(frame_job& j, int f);

    frame_stream& stream_;
    frame_accounts& accounts_;
    executor& exec_;
    draw_plan plan_;
    int f_num_;
    int max_frame_;
    int max_point_;
    long long next_id_ = 0;
    int next_make_ = 0;     // the first frame of the next job
    int next_account_ = 0;  // the next frame to account
    std::deque<std::shared_ptr<frame_job>> window_;  // handed over, in frame order
    std::vector<std::shared_ptr<frame_job>> pool_;
    source_state accounted_state_;  // the streams after the frame last accounted (set_back)
    point_mark active_from_;
    std::unique_ptr<point_mark[]> config_active_from_;  // a paired run: per configuration
    void publish_active_points();
};

}  // namespace vardek
