// The worker's side of a job: where the plan says so it draws the job's frames
// itself (from the block's streams, or replaying the one stream), then decodes
// every frame at every point still active, on a workspace of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "driver/decoding.hpp"
#include "driver/drawing.hpp"
#include "engine/frame_job.hpp"
#include "engine/pipeline.hpp"

namespace vardek {

// One further decoder configuration of a paired run on a worker: its own code
// and workspace, whatever its message type.
class frame_decoder {
public:
    virtual ~frame_decoder() = default;
    virtual void decode(const drawn_frame& f, int point, decoding_outcome& out) = 0;
};

template <class T>
class typed_decoder final : public frame_decoder {
public:
    typed_decoder(const run_code& code, const frame_workspace<T>& ws) : code_(code), ws_(ws) {}
    void decode(const drawn_frame& f, int point, decoding_outcome& out) override {
        decode_frame(code_, f, point, ws_, out);
    }

private:
    const run_code& code_;
    frame_workspace<T> ws_;
};

// Makes a worker's decoder of one further configuration.
using decoder_factory = std::function<std::unique_ptr<frame_decoder>()>;

// What every worker of a run shares, read-only. The first configuration draws
// and decodes; the others (a paired run) decode the same frames.
template <class T>
struct runner_setup {
    const run_code& code;
    const params_t& params;
    const drawing_layout& layout;
    const frame_workspace<T>& workspace;  // copied for every worker
    draw_site site;
    const std::vector<decoder_factory>* others = nullptr;  // configurations 1, 2, ... of a paired run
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
    std::vector<std::unique_ptr<frame_decoder>> others_;  // configurations 1, 2, ...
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
