// Executors carry jobs of the frame pipeline to workers and back. They decide
// nothing about order: the pipeline hands jobs over in frame order, waits for
// the one it accounts next, and discards what a retirement made stale.
#pragma once

#include <deque>
#include <memory>

#include "engine/frame_job.hpp"

namespace vardek {

class executor {
public:
    virtual ~executor() = default;

    // Jobs the pipeline keeps handed over and not yet accounted.
    virtual int window() const = 0;

    // Hands a job over; its frames are drawn where the run's plan says.
    virtual void submit(std::shared_ptr<frame_job> job) = 0;

    // Returns once the job's outcomes (or its failure) are in place.
    virtual void wait_for(frame_job& job) = 0;

    // Every job handed over and not yet waited for is stale: drop what has not
    // started; answers of the others are ignored.
    virtual void discard_all() = 0;

    // Drops every job not yet started and returns once none is running here:
    // nothing touches a job or the pipeline's state after that.
    virtual void drain() = 0;

    // The threads that decode (the time check shares the processor time among them).
    virtual int decoding_threads() const = 0;
};

// One thread: a job runs when it is waited for, on the calling thread.
class inline_executor final : public executor {
public:
    explicit inline_executor(std::unique_ptr<job_runner> runner) : runner_(std::move(runner)) {}
    int window() const override { return 1; }
    void submit(std::shared_ptr<frame_job> job) override { queue_.push_back(std::move(job)); }
    void wait_for(frame_job& job) override;
    void discard_all() override { queue_.clear(); }
    void drain() override { queue_.clear(); }
    int decoding_threads() const override { return 1; }

private:
    std::unique_ptr<job_runner> runner_;
    std::deque<std::shared_ptr<frame_job>> queue_;
};

}  // namespace vardek
