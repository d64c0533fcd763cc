/*
 * Decodes frames on several threads while the calling thread alone draws and accounts them. run()
 * fills a ring of slots through draw(), which queues one task per active point; each worker()
 * takes a task, decodes it into a scratch outcome of its own and swaps that into the slot, where
 * wait_for() picks it up. mutex_ guards the queue and what the threads share of a slot; the stream
 * states, the frame pool and the accounting belong to the calling thread. Epoch and frame numbers
 * on a task tell results that are still wanted from those of discarded draws.
 */
#include "driver/parallel.hpp"

#include <algorithm>
#include <cstdio>
#include <new>
#include <sched.h>

#include "common/myservs.hpp"

namespace vardek {
namespace {

// Frames drawn ahead per worker: decodings that stop early and ones that run
// every iteration differ tenfold in time, so one slow frame at the head of the
// accounting must not leave the other workers without work.
constexpr int frames_per_worker = 4;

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

// Counts capacity, not size, so reserved room is included; heap memory owned by the elements
// themselves is not.
template <class V>
std::size_t bytes_of(const V& v) {
    return v.capacity() * sizeof(typename V::value_type);
}

// MemAvailable of /proc/meminfo, or nothing when it cannot be read.
std::size_t memory_available() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (f == nullptr) return 0;
    unsigned long long kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) break;
    std::fclose(f);
    // Without a matching line kib is still 0, which default_workers() takes as unknown.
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

int default_workers(std::size_t workspace, std::size_t frame) {
    const int cpus = available_cpus();
    const std::size_t available = memory_available();
    if (available == 0) return cpus;
    // Five frames are charged per worker, and the last 1 keeps the divisor above 0. With 4000 MB
    // available, a workspace of 100 MB and frames of 10 MB, a worker costs 150 MB and 2000 / 150
    // gives 13 workers, cut to 8 on 8 CPUs.
    const std::size_t per_worker = workspace + static_cast<std::size_t>(frames_per_worker + 1) * frame + 1;
    const std::size_t fitting = available / 2 / per_worker;
    return static_cast<int>(std::clamp<std::size_t>(fitting, 1, static_cast<std::size_t>(cpus)));
}

template <class T>
std::size_t workspace_bytes(const frame_workspace<T>& ws) {
    const decoder_workspace<T>& d = ws.decoder;
    return bytes_of(d.left) + bytes_of(d.right) + bytes_of(d.temp) + bytes_of(d.schedule.left_temp) +
           bytes_of(d.schedule.right_temp) + bytes_of(d.prefix.left_temp) + bytes_of(d.prefix.right_temp) +
           bytes_of(ws.llr_ch) + bytes_of(ws.llr_tx) + bytes_of(ws.llr_in) + bytes_of(ws.dec) + bytes_of(ws.channelX) +
           bytes_of(ws.left_negative) + bytes_of(ws.decodedK) + 4 * bytes_of(ws.llr_in);  // stopping buffers
}
template std::size_t workspace_bytes<int>(const frame_workspace<int>&);
template std::size_t workspace_bytes<double>(const frame_workspace<double>&);

std::size_t frame_bytes(const drawn_frame& f, int points, int max_iter) {
    // The last term is the bit_errors room reserved in the slot: one int per iteration for each
    // point.
    return bytes_of(f.uncodedK) + bytes_of(f.uncodedN) + bytes_of(f.coded) + bytes_of(f.coded_tx) + bytes_of(f.noise) +
           bytes_of(f.channel_noise) + static_cast<std::size_t>(points) * static_cast<std::size_t>(max_iter) * sizeof(int);
}

template <class T>
parallel_frames<T>::parallel_frames(const parallel_run<T>& run, int workers) : run_(run) {
    // With QAM the draws depend on the points still active; without a way to set
    // the streams back, each frame waits for the accounting of the one before.
    const bool no_redraw = run.code.qam && !run.source.rewindable();
    // With 4 workers this gives 18 slots; a look-ahead of 1 makes run() account each frame before
    // it draws the next.
    look_ahead_ = no_redraw ? 1 : frames_per_worker * workers + 2;
    const auto points = static_cast<std::size_t>(run.params.max_point);
    slots_.resize(static_cast<std::size_t>(look_ahead_));
    for (frame_slot& s : slots_) {
        s.frame = -1;
        s.outcomes.resize(points);
        for (decoding_outcome& o : s.outcomes) o.bit_errors.reserve(static_cast<std::size_t>(run.params.max_iter));
        s.done.assign(points, 0);
        s.errors.resize(points);
    }
    accounted_state_ = run.source.snapshot();
    workspaces_.reserve(static_cast<std::size_t>(workers));
    for (int w = 0; w < workers; ++w) workspaces_.push_back(copy_workspace(run.workspace));
    workers_.reserve(static_cast<std::size_t>(workers));
    // The threads start last, because worker() uses the slots and workspaces without waiting for
    // the constructor to finish.
    for (int w = 0; w < workers; ++w)
        workers_.emplace_back([this, w](std::stop_token stop) { worker(stop, w); });
}

template <class T>
parallel_frames<T>::~parallel_frames() {
    // The stop is requested of every worker before the first join, so they wind down together.
    // Tasks still queued are decoded first: the wait in worker() ends only on an empty queue.
    for (std::jthread& w : workers_) w.request_stop();
    work_ready_.notify_all();
    workers_.clear();  // joins
}

template <class T>
int parallel_frames<T>::run() {
    const params_t& p = run_.params;
    accounting& account = run_.account;
    int next_draw = p.f_num;
    int next_account = p.f_num;
    // Frames from next_account up to next_draw - 1 occupy the slots. There are at most look_ahead_
    // of them, so no two share a slot.
    while (next_account <= p.max_frame) {
        while (next_draw <= p.max_frame && next_draw - next_account < look_ahead_) draw(next_draw++);
        frame_slot& s = slot_of(next_account);
        if (run_.code.qam && !run_.source.blocked() && s.drawn->first_point < account.min_point()) {
            // Drawn with noise for points retired since: draw it and the later ones again.
            rewind_to_accounted();
            next_draw = next_account;
            continue;
        }
        for (int point = account.min_point(); point < p.max_point; ++point)
            account.add(wait_for(s, point), *s.drawn);
        const int active_before = account.min_point();
        account.end_frame(*s.drawn);
        // Taken from the slot, not from the source, which may already be several frames further
        // on.
        accounted_state_ = s.after;
        if (account.min_point() != active_before) drop_retired_tasks();
        ++next_account;
        // Checked after the increment, so an interruption during frame 5 returns 6 and the
        // accounted frame is not repeated.
        if (account.interrupted() != 0) break;
    }
    return next_account;  // the next frame to simulate
}

template <class T>
std::shared_ptr<drawn_frame> parallel_frames<T>::free_frame() {
    // A frame held by nothing but the pool (no slot, task or worker) can be reused.
    for (const std::shared_ptr<drawn_frame>& f : frame_pool_)
        if (f.use_count() == 1) return f;
    // The pool grows only when every frame in it is still held by a slot, a task or a worker.
    auto f = std::make_shared<drawn_frame>();
    frame_source::shape(*f, run_.layout);
    frame_pool_.push_back(f);
    return f;
}

template <class T>
void parallel_frames<T>::draw(int frame) {
    frame_slot& s = slot_of(frame);
    // Releases the slot's previous frame first, so that free_frame() can hand it out again.
    s.drawn.reset();
    std::shared_ptr<drawn_frame> f = free_frame();
    const int first_point = run_.account.min_point();
    run_.source.draw(*f, frame, first_point, run_.layout, run_.code.index_g, run_.code.index_b,
                     run_.code.interleaver);
    s.after = run_.source.snapshot();
    s.drawn = f;
    const int slot = static_cast<int>(&s - slots_.data());
    {
        const std::lock_guard lock(mutex_);
        s.frame = frame;
        s.epoch = epoch_;
        // Clearing the flags under the lock also wipes any result a late worker left here for the
        // slot's previous draw.
        std::fill(s.done.begin(), s.done.end(), 0);
        std::fill(s.errors.begin(), s.errors.end(), nullptr);
        for (int point = first_point; point < run_.params.max_point; ++point)
            queue_.push_back(task{slot, frame, epoch_, point, f});
    }
    for (int point = first_point; point < run_.params.max_point; ++point) work_ready_.notify_one();
}

// Discards every frame drawn after the last one accounted and sets the streams
// back to their state after it.
template <class T>
void parallel_frames<T>::rewind_to_accounted() {
    {
        const std::lock_guard lock(mutex_);
        // A task already being decoded keeps the old epoch. If it finishes before the slot is
        // redrawn, draw() clears its flag; if after, worker() sees the epochs differ and drops the
        // result.
        ++epoch_;
        queue_.clear();
    }
    run_.source.restore(accounted_state_);
}

// Dropped tasks never set their done flag, which is harmless as run() waits only for points from
// min_point() on.
template <class T>
void parallel_frames<T>::drop_retired_tasks() {
    const int min_point = run_.account.min_point();
    const std::lock_guard lock(mutex_);
    std::erase_if(queue_, [min_point](const task& t) { return t.point < min_point; });
}

// The reference outlives the lock: each point of a draw has a single task, and the slot is
// refilled only after run() has accounted its frame.
template <class T>
const decoding_outcome& parallel_frames<T>::wait_for(frame_slot& s, int point) {
    const auto p = static_cast<std::size_t>(point);
    std::unique_lock lock(mutex_);
    outcome_ready_.wait(lock, [&s, p] { return s.done[p] != 0; });
    // A worker's exception surfaces here, on the calling thread and in accounting order; one from
    // a point that is no longer accounted is never raised.
    if (s.errors[p]) std::rethrow_exception(s.errors[p]);
    return s.outcomes[p];
}

template <class T>
void parallel_frames<T>::worker(std::stop_token stop, int index) {
    frame_workspace<T>& ws = workspaces_[static_cast<std::size_t>(index)];
    decoding_outcome scratch;
    scratch.bit_errors.reserve(static_cast<std::size_t>(run_.params.max_iter));
    std::unique_lock lock(mutex_);
    while (work_ready_.wait(lock, stop, [this] { return !queue_.empty(); })) {
        task t = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        std::exception_ptr error;
        try {
            decode_frame(run_.code, *t.drawn, t.point, ws, scratch);
        } catch (...) {
            error = std::current_exception();
        }
        // Let go before the result is published, so this worker does not keep an accounted frame
        // from being reused.
        t.drawn.reset();
        lock.lock();
        frame_slot& s = slots_[static_cast<std::size_t>(t.slot)];
        // The frame number matters too: a retired point may still be decoding when its slot passes
        // to a later frame of the same epoch. The lock stays held for the next wait.
        if (s.epoch != t.epoch || s.frame != t.frame) continue;  // a discarded draw
        const auto p = static_cast<std::size_t>(t.point);
        // Swapping keeps the time under the lock short and leaves scratch with the slot's old
        // buffer, which the next decoding reuses.
        std::swap(s.outcomes[p], scratch);
        s.errors[p] = error;
        s.done[p] = 1;
        // One notification is enough, since only the calling thread waits for outcomes.
        outcome_ready_.notify_one();
    }
}

// The member definitions live in this source, so both types the header declares extern must be
// instantiated here.
template class parallel_frames<int>;
template class parallel_frames<double>;

}  // namespace vardek
