// The executor of vardek-mpi: jobs of the frame pipeline go from rank 0 to the
// decoding threads of every rank (rank 0's too), their answers come back.
// Only transport: what is drawn where, what is accounted when and what is
// discarded is the pipeline's.
#pragma once

#include <mpi.h>

#include <list>
#include <map>
#include <memory>
#include <vector>

#include "driver/decoding.hpp"
#include "driver/drawing.hpp"
#include "engine/executor.hpp"
#include "engine/frame_runner.hpp"

namespace vardek {

// Where a decoding thread is: its rank and its index there.
struct thread_address {
    int rank = 0;
    int thread = 0;
};

// Jobs out per decoding thread: one decoding, one waiting, so that no thread waits for rank 0.
inline constexpr int mpi_jobs_per_thread = 2;

class mpi_executor final : public executor {
public:
    // threads: every decoding thread of the job; local_threads: rank 0's.
    mpi_executor(std::vector<thread_address> threads, int local_threads, bool send_frames, bool qam);
    ~mpi_executor() override;
    mpi_executor(const mpi_executor&) = delete;
    mpi_executor& operator=(const mpi_executor&) = delete;

    int window() const override { return mpi_jobs_per_thread * static_cast<int>(threads_.size()); }
    void submit(std::shared_ptr<frame_job> job) override;
    void wait_for(frame_job& job) override;
    void discard_all() override { in_flight_.clear(); }
    // Remote threads work on copies of their jobs: nothing of the pipeline's is touched.
    void drain() override { in_flight_.clear(); }
    int decoding_threads() const override { return local_threads_; }

    // Sends the stop job to every thread and takes every answer until each has said goodbye.
    void stop_all();

private:
    void post(std::vector<char> bytes, const thread_address& to);
    void take_one();
    void finish_sends(bool wait);

    struct pending_send {
        std::vector<char> bytes;
        MPI_Request request = MPI_REQUEST_NULL;
    };

    std::vector<thread_address> threads_;
    int local_threads_;
    bool send_frames_;
    bool qam_;
    bool stopped_ = false;
    std::vector<int> outstanding_;  // jobs out per thread, discarded ones included
    std::map<long long, std::shared_ptr<frame_job>> in_flight_;
    std::list<pending_send> sends_;
};

// One decoding thread of any rank: takes jobs until the stop job and answers
// each; slot: its number among all threads of the job.
template <class T>
void serve_jobs(const runner_setup<T>& setup, int thread, int slot);

}  // namespace vardek
