#include "engine/frame_runner.hpp"

#include <new>
#include <optional>

#include "common/myservs.hpp"

namespace vardek {
namespace {

// A copy of the set-up workspace for one worker; an exhausted heap ends the run
// like any other allocation.
template <class T>
frame_workspace<T> copy_workspace(const frame_workspace<T>& ws) {
    try {
        return ws;
    } catch (const std::bad_alloc&) {
        alloc_failure("main", "worker workspace");
    }
}

// A paired run's configuration that has retired the point: the accounting discards its decoding.
bool retired_by(const frame_job& job, int config, int point) {
    const auto c = static_cast<std::size_t>(config);
    if (job.config_active_from != nullptr)
        return point < job.config_active_from[c].value.load(std::memory_order_relaxed);
    return c < job.config_active_from_sent.size() && point < job.config_active_from_sent[c];
}

}  // namespace

template <class T>
frame_runner<T>::frame_runner(const runner_setup<T>& setup)
    : setup_(setup), ws_(copy_workspace(setup.workspace)), stream_next_(setup.params.f_num) {
    if (setup.others != nullptr) {
        try {
            for (const decoder_factory& make : *setup.others) others_.push_back(make());
        } catch (const std::bad_alloc&) {
            alloc_failure("main", "worker workspace");
        }
    }
    if (setup.site == draw_site::pipeline) return;
    // A worker that draws starts the streams as the run did at set-up.
    source_.emplace(setup.params);
    source_->setseeds();
    if (setup.code.bicm && setup.code.interleaver_from_stream) {
        std::optional<std::uint32_t> from_the_stream;
        (void)source_->draw_interleaver(setup.code.N, from_the_stream);
    }
    frame_source::shape(scratch_, setup.layout);
}

// Draws frame f into the worker's scratch frame and keeps its record in the job.
template <class T>
void frame_runner<T>::draw_own(frame_job& job, int f) {
    const run_code& c = setup_.code;
    if (setup_.site == draw_site::worker_replay)
        for (; stream_next_ < f; ++stream_next_)
            source_->draw(scratch_, stream_next_, job.min_point, setup_.layout, c.index_g, c.index_b, c.interleaver);
    source_->draw(scratch_, f, job.min_point, setup_.layout, c.index_g, c.index_b, c.interleaver);
    stream_next_ = f + 1;
    drawn_frame& record = job.frame(f);
    record.curr_frame = scratch_.curr_frame;
    record.lfsr_after = scratch_.lfsr_after;
    record.unif_after = scratch_.unif_after;
    record.uncodedK = scratch_.uncodedK;
}

template <class T>
void frame_runner<T>::run(frame_job& job) {
    for (int f = job.first; f <= job.last; ++f) {
        if (!job.drawn) {
            try {
                draw_own(job, f);
            } catch (...) {
                job.failures.push_back({f, frame_drawing, std::current_exception()});
                return;
            }
        }
        const drawn_frame& frame = job.drawn ? job.frame(f) : scratch_;
        for (int point = job.min_point; point < job.max_point; ++point) {
            // A point retired since the job was made: the accounting discards it.
            if (job.active_from != nullptr && point < job.active_from->load(std::memory_order_relaxed)) continue;
            try {
                if (!retired_by(job, 0, point)) decode_frame(setup_.code, frame, point, ws_, job.outcome(f, point));
            } catch (...) {
                job.failures.push_back({f, point, std::current_exception()});
            }
            for (std::size_t c = 0; c < others_.size(); ++c) {
                const int config = static_cast<int>(c) + 1;
                if (retired_by(job, config, point)) continue;
                try {
                    others_[c]->decode(frame, point, job.outcome(f, point, config));
                } catch (...) {
                    job.failures.push_back({f, point, std::current_exception(), config});
                }
            }
        }
    }
}

template class frame_runner<int>;
template class frame_runner<double>;

}  // namespace vardek
