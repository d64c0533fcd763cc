// Jobs of the frame pipeline on worker threads of this process. The calling
// thread (the pipeline's: drawing and accounting) decodes too while it would
// wait, so that `threads` decoding threads keep as many CPUs busy.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "engine/executor.hpp"

namespace vardek {

// The CPUs this process may run on (at least 1).
int available_cpus();

// The default number of decoding threads: every CPU the process may run on, but
// no more than half the memory available can hold, counting per thread its
// workspace and the frames of the jobs it may hold (at least 1).
int default_threads(std::size_t workspace_bytes, std::size_t job_bytes);

// Jobs in flight per decoding thread: decodings that stop early and ones that run
// every iteration differ tenfold in time, so one slow job at the head of the
// accounting must not leave the other threads without work.
inline constexpr int jobs_per_thread = 3;

class thread_executor final : public executor {
public:
    // threads >= 2: threads - 1 workers and the calling thread.
    thread_executor(int threads, const std::function<std::unique_ptr<job_runner>()>& make_runner);
    ~thread_executor() override;
    thread_executor(const thread_executor&) = delete;
    thread_executor& operator=(const thread_executor&) = delete;

    int window() const override { return jobs_per_thread * threads_; }
    void submit(std::shared_ptr<frame_job> job) override;
    void wait_for(frame_job& job) override;
    void discard_all() override;
    void drain() override;
    int decoding_threads() const override { return threads_; }

private:
    void worker(std::stop_token stop, job_runner& runner);

    int threads_;
    std::vector<std::unique_ptr<job_runner>> runners_;  // the calling thread's first
    std::mutex mutex_;
    std::condition_variable_any work_ready_;
    std::condition_variable job_done_;
    std::deque<std::shared_ptr<frame_job>> queue_;
    int running_ = 0;  // jobs the workers are decoding
    std::vector<std::jthread> workers_;
};

}  // namespace vardek
