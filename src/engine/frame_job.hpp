// A job of the frame pipeline: consecutive frames decoded at the points active
// when the job was made, with room for their outcomes. Jobs are what executors
// carry; the pipeline makes them, and accounts their outcomes in frame order.
#pragma once

#include <atomic>
#include <exception>
#include <vector>

#include "driver/decoding.hpp"
#include "driver/drawing.hpp"

namespace vardek {

// The point of a failure that happened while a worker drew the frame.
inline constexpr int frame_drawing = -1;

struct job_failure {
    int frame = 0;
    int point = 0;  // or frame_drawing
    std::exception_ptr error;
    int config = 0;  // the configuration that decoded it (a paired run)
};

// A point mark read by every worker at every decoding: a cache line of its own.
struct alignas(64) point_mark {
    std::atomic<int> value{0};
};

struct frame_job {
    long long id = 0;
    int first = 0;      // frames first .. last
    int last = 0;
    int min_point = 0;  // points min_point .. max_point - 1 are decoded
    int max_point = 0;
    int configs = 1;     // decoder configurations, each decoding every frame at every point (a paired run: more)
    bool drawn = false;  // the pipeline drew the frames; otherwise the worker draws them
    bool done = false;   // outcomes in place (set by the executor)

    // One entry per frame: the frame as the pipeline drew it or, where the
    // worker draws, its record for the accounting (number, state words after
    // it, information bits).
    std::vector<drawn_frame> frames;
    std::vector<source_state> after;         // the stream state after each frame (where it may be set back)
    // ((frame - first) * configs + config) * points + (point - min_point)
    std::vector<decoding_outcome> outcomes;

    // Decodings that failed: each is raised when the accounting reaches it (a
    // failure at a point retired by then is never raised, as one thread would
    // never have made that decoding).
    std::vector<job_failure> failures;

    // Points below this are retired by the time a decoding starts: their
    // decodings are skipped (the accounting would discard them). Never above
    // what the accounting has retired, so it is safe to read at any moment.
    const std::atomic<int>* active_from = nullptr;
    // A paired run: the same per configuration ([configs] marks; nullptr for one
    // configuration), so that no configuration decodes a point it has retired.
    const point_mark* config_active_from = nullptr;
    // The same marks as rank 0 read them when it sent the job to a worker of
    // another process ([configs] values; empty where the live marks are read).
    std::vector<int> config_active_from_sent;

    int points() const { return max_point - min_point; }
    int frame_count() const { return last - first + 1; }
    drawn_frame& frame(int f) { return frames[static_cast<std::size_t>(f - first)]; }
    decoding_outcome& outcome(int f, int point, int config = 0) {
        const auto row = static_cast<std::size_t>(f - first) * static_cast<std::size_t>(configs) +
                         static_cast<std::size_t>(config);
        return outcomes[row * static_cast<std::size_t>(points()) + static_cast<std::size_t>(point - min_point)];
    }
    // Rethrows the failure of the decoding (f, point) by the configuration, if it failed.
    void raise_failure_at(int f, int point, int config = 0) const;
    // Sizes the per-frame and per-outcome vectors for the frames first .. last (buffers kept).
    void size_for_frames();
};

// What carries out a job on one worker: draws its frames where the worker
// draws, decodes every (frame, point) and records outcomes or the first failure.
class job_runner {
public:
    virtual ~job_runner() = default;
    virtual void run(frame_job& job) = 0;
};

}  // namespace vardek
