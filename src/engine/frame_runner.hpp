// The worker's side of a job: where the plan says so it draws the job's frames
// itself (from the block's streams, or replaying the one stream), then decodes
// every frame at every point still active, on a workspace of its own.
#pragma once

#include <memory>
#include <optional>

#include "driver/decoding.hpp"
#include "driver/drawing.hpp"
#include "engine/frame_job.hpp"
#include "engine/pipeline.hpp"

namespace vardek {

// What every worker of a run shares, read-only.
template <class T>
struct runner_setup {
    const run_code& code;
    const params_t& params;
    const drawing_layout& layout;
    const frame_workspace<T>& workspace;  // copied for every worker
    draw_site site;
};

template <class T>
class frame_runner final : public job_runner {
public:
    explicit frame_runner(const runner_setup<T>& setup);
    void run(frame_job& job) override;

private:
    void draw_own(frame_job& job, int f);

    runner_setup<T> setup_;
    frame_workspace<T> ws_;
    std::optional<frame_source> source_;  // the worker's own streams, where it draws
    drawn_frame scratch_;                 // a frame the worker drew
    int stream_next_ = 0;                 // replay: the frame the stream draws next
};

// A runner for each worker of a run.
template <class T>
std::unique_ptr<job_runner> make_runner(const runner_setup<T>& setup) {
    return std::make_unique<frame_runner<T>>(setup);
}

extern template class frame_runner<int>;
extern template class frame_runner<double>;

}  // namespace vardek
