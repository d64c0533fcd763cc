/*
 * Decodes queued frame jobs on worker threads and on the calling thread. submit appends to the
 * queue; a worker, or the caller inside wait_for, takes the oldest job, decodes it unlocked and
 * marks it done under the mutex. That mutex also guards the queue and running_.
 */
#include "engine/thread_executor.hpp"

#include <algorithm>
#include <cstdio>
#include <sched.h>

namespace vardek {
namespace {

// MemAvailable of /proc/meminfo, or nothing when it cannot be read.
std::size_t memory_available() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) return 0;
    unsigned long long kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
    std::fclose(f);
    return static_cast<std::size_t>(kib) * 1024U;
}

}  // namespace

int available_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

int default_threads(std::size_t workspace, std::size_t job) {
    const int cpus = available_cpus();
    const std::size_t available = memory_available();
    if (available == 0) return cpus;
    // With 4000 MB available, a 100 MB workspace and 50 MB jobs, a thread counts as 100 + 3 * 50 =
    // 250 MB and one byte, so 7 threads fit in half the memory. The extra byte keeps the divisor
    // above zero.
    const std::size_t per_thread = workspace + static_cast<std::size_t>(jobs_per_thread) * job + 1;
    const std::size_t fitting = available / 2 / per_thread;
    return static_cast<int>(std::clamp<std::size_t>(fitting, 1, static_cast<std::size_t>(cpus)));
}

thread_executor::thread_executor(int threads, const std::function<std::unique_ptr<job_runner>()>& make_runner)
    : threads_(std::max(threads, 1)) {
    // Every workspace is made here, so that a failing allocation ends the run from this thread.
    for (int t = 0; t < threads_; ++t) runners_.push_back(make_runner());
    workers_.reserve(static_cast<std::size_t>(threads_ - 1));
    // Worker t uses runner t, as runner 0 is the calling thread's. The workers start once runners_
    // is complete, since growing it would race with their reads.
    for (int t = 1; t < threads_; ++t)
        workers_.emplace_back([this, t](std::stop_token stop) { worker(stop, *runners_[static_cast<std::size_t>(t)]); });
}

thread_executor::~thread_executor() {
    drain();
    for (std::jthread& w : workers_) w.request_stop();
    work_ready_.notify_all();
    workers_.clear();  // joins
}

void thread_executor::submit(std::shared_ptr<frame_job> job) {
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
    }
    work_ready_.notify_one();
}

// The job must have been submitted and not discarded, or nothing would set done and the loop would
// not end.
void thread_executor::wait_for(frame_job& job) {
    std::unique_lock lock(mutex_);
    while (!job.done) {
        if (queue_.empty()) {
            job_done_.wait(lock);
            continue;
        }
        // Nothing to account yet: decode the oldest job waiting, which is needed soonest.
        std::shared_ptr<frame_job> next = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        runners_.front()->run(*next);
        lock.lock();
        next->done = true;
        next.reset();
    }
}

void thread_executor::discard_all() {
    const std::lock_guard lock(mutex_);
    queue_.clear();
}

void thread_executor::drain() {
    std::unique_lock lock(mutex_);
    queue_.clear();
    job_done_.wait(lock, [this] { return running_ == 0; });
}

void thread_executor::worker(std::stop_token stop, job_runner& runner) {
    std::unique_lock lock(mutex_);
    // After a stop request the wait still returns true while jobs are queued; the destructor
    // therefore drains the queue before asking for the stop.
    while (work_ready_.wait(lock, stop, [this] { return !queue_.empty(); })) {
        std::shared_ptr<frame_job> job = std::move(queue_.front());
        queue_.pop_front();
        // Raised under the same lock as the pop, so drain cannot miss a job that has left the
        // queue.
        ++running_;
        lock.unlock();
        runner.run(*job);
        lock.lock();
        --running_;
        job->done = true;
        job.reset();  // under the lock: the pipeline may reuse the job from now on
        job_done_.notify_one();
    }
}

}  // namespace vardek
