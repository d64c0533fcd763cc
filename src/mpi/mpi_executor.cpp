/*
 * Carries frame jobs from rank 0 to decoding threads over MPI and brings their answers back.
 * submit packs a job for the least loaded thread and keeps it in in_flight_ by id; serve_jobs, on
 * the other end, decodes it and replies with its slot. take_one matches the reply to its job, or
 * drops it if the job was discarded. stop_all has to come after the last submit, as it ends the
 * serving loops.
 */
#include "mpi/mpi_executor.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include "mpi/wire_format.hpp"

namespace vardek {
namespace {

constexpr int answer_tag = 1;
// Each thread of a rank listens on its own tag, so threads sharing a rank cannot take each other's
// jobs.
constexpr int job_tag_base = 100;  // + the thread's index on its rank

// Waits for a message without holding a CPU (the decoding threads of the host
// need them): a probe, then a short sleep.
std::vector<char> receive(int source, int tag) {
    for (;;) {
        int found = 0;
        MPI_Message message;
        MPI_Status status;
        // The matched probe claims the message for this caller, so another thread cannot receive
        // it between the probe and MPI_Mrecv.
        MPI_Improbe(source, tag, MPI_COMM_WORLD, &found, &message, &status);
        if (found != 0) {
            int count = 0;
            MPI_Get_count(&status, MPI_BYTE, &count);
            std::vector<char> bytes(static_cast<std::size_t>(count));
            MPI_Mrecv(bytes.data(), count, MPI_BYTE, &message, MPI_STATUS_IGNORE);
            return bytes;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void send_now(std::vector<char>& bytes, int dest, int tag) {
    MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, dest, tag, MPI_COMM_WORLD);
}

}  // namespace

mpi_executor::mpi_executor(std::vector<thread_address> threads, int local_threads, bool send_frames, bool qam)
    : threads_(std::move(threads)),
      local_threads_(local_threads),
      send_frames_(send_frames),
      qam_(qam),
      outstanding_(threads_.size(), 0) {}

mpi_executor::~mpi_executor() { finish_sends(true); }

void mpi_executor::post(std::vector<char> bytes, const thread_address& to) {
    // MPI reads the buffer until the send completes, so it is stored before MPI_Isend; list nodes
    // stay in place as others come and go.
    sends_.push_back({std::move(bytes), MPI_REQUEST_NULL});
    pending_send& s = sends_.back();
    MPI_Isend(s.bytes.data(), static_cast<int>(s.bytes.size()), MPI_BYTE, to.rank, job_tag_base + to.thread,
              MPI_COMM_WORLD, &s.request);
}

void mpi_executor::finish_sends(bool wait) {
    for (auto it = sends_.begin(); it != sends_.end();) {
        int done = 0;
        if (wait) {
            MPI_Wait(&it->request, MPI_STATUS_IGNORE);
            done = 1;
        } else {
            MPI_Test(&it->request, &done, MPI_STATUS_IGNORE);
        }
        it = done != 0 ? sends_.erase(it) : std::next(it);
    }
}

void mpi_executor::submit(std::shared_ptr<frame_job> job) {
    // To the thread with the fewest jobs out (answers of discarded jobs still count).
    for (;;) {
        const auto least = std::min_element(outstanding_.begin(), outstanding_.end());
        // With counts 2, 1, 1 the job goes to slot 1, the first of the least loaded. With 2, 2, 2
        // answers are taken until a thread has room.
        if (*least < mpi_jobs_per_thread) {
            const auto t = static_cast<std::size_t>(least - outstanding_.begin());
            post(pack_job(*job, send_frames_, qam_), threads_[t]);
            ++outstanding_[t];
            // std::move is only a cast until the assignment runs, so job->id can still be read
            // here.
            in_flight_[job->id] = std::move(job);
            return;
        }
        take_one();
    }
}

void mpi_executor::wait_for(frame_job& job) {
    while (!job.done) take_one();
}

// Takes one answer; those of discarded jobs are dropped.
void mpi_executor::take_one() {
    finish_sends(false);
    const std::vector<char> bytes = receive(MPI_ANY_SOURCE, answer_tag);
    const answer_head h = read_answer_head(bytes);
    // Counted down before the lookup, because a discarded job has occupied its thread just the
    // same.
    --outstanding_[static_cast<std::size_t>(h.slot)];
    const auto it = in_flight_.find(h.id);
    if (it == in_flight_.end()) return;
    unpack_answer(bytes, *it->second);
    it->second->done = true;
    in_flight_.erase(it);
}

void mpi_executor::stop_all() {
    if (stopped_) return;
    stopped_ = true;
    in_flight_.clear();
    // MPI keeps the order of messages with the same sender, receiver and tag, so a thread answers
    // its earlier jobs before it sees the stop job.
    for (const thread_address& t : threads_) post(pack_stop_job(), t);
    std::size_t goodbyes = 0;
    while (goodbyes < threads_.size()) {
        const std::vector<char> bytes = receive(MPI_ANY_SOURCE, answer_tag);
        if (read_answer_head(bytes).id == stop_job) ++goodbyes;
    }
    finish_sends(true);
}

template <class T>
void serve_jobs(const runner_setup<T>& setup, int thread, int slot) {
    frame_runner<T> runner(setup);
    frame_job job;
    const bool frames_sent = setup.site == draw_site::pipeline;
    for (;;) {
        const std::vector<char> bytes = receive(0, job_tag_base + thread);
        if (!unpack_job(bytes, job, frames_sent, setup.layout, setup.code)) {
            packer goodbye;
            // stop_all reads this through read_answer_head, so the id and slot must keep the order
            // and widths expected there.
            goodbye.put(static_cast<std::int64_t>(stop_job));
            goodbye.put(static_cast<std::int32_t>(slot));
            send_now(goodbye.bytes(), 0, answer_tag);
            return;
        }
        runner.run(job);
        std::vector<char> answer = pack_answer(job, slot);
        send_now(answer, 0, answer_tag);
    }
}
template void serve_jobs<int>(const runner_setup<int>&, int, int);
template void serve_jobs<double>(const runner_setup<double>&, int, int);

}  // namespace vardek
