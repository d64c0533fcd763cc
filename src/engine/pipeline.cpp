#include "engine/pipeline.hpp"

#include <algorithm>

namespace vardek {

namespace {

// Frames in flight per job hold at most this many bytes of drawn frames.
constexpr std::size_t job_bytes = std::size_t{32} << 20;

}  // namespace

void frame_job::size_for_frames() {
    const auto count = static_cast<std::size_t>(frame_count());
    if (frames.size() < count) frames.resize(count);
    const std::size_t decodings = count * static_cast<std::size_t>(points()) * static_cast<std::size_t>(configs);
    if (outcomes.size() < decodings) outcomes.resize(decodings);
    failures.clear();
    done = false;
}

void frame_job::raise_failure_at(int f, int point, int config) const {
    for (const job_failure& e : failures)
        if (e.frame == f && e.point == point && (point == frame_drawing || e.config == config))
            std::rethrow_exception(e.error);
}

void inline_executor::wait_for(frame_job& job) {
    while (!queue_.empty()) {
        const std::shared_ptr<frame_job> next = std::move(queue_.front());
        queue_.pop_front();
        runner_->run(*next);
        next->done = true;
        if (next.get() == &job) return;
    }
}

draw_plan plan_draws(const draw_facts& facts) {
    draw_plan plan;
    if (facts.one_thread) return plan;  // the pipeline draws, one frame a job
    if (facts.frame_block > 0) {
        // Any worker draws any block: a block's streams depend on the run's seeds
        // and the block number alone. Short blocks go whole to a worker, several
        // to a job; a long one is cut into equal jobs.
        const int block = facts.frame_block;
        plan.site = draw_site::worker_blocks;
        plan.frame_block = block;
        const std::size_t block_bytes = static_cast<std::size_t>(block) * std::max<std::size_t>(facts.record_bytes, 1);
        plan.whole_blocks = block <= whole_block_frames && block_bytes <= job_bytes;
        if (plan.whole_blocks) {
            plan.job_frames = block * std::max(1, block_job_frames / block);
        } else {
            const int parts = (block + block_job_frames - 1) / block_job_frames;
            plan.job_frames = (block + parts - 1) / parts;
        }
        return plan;
    }
    plan.job_frames = sequential_job_frames;
    if (facts.replay && !facts.qam && facts.rewindable) {
        plan.site = draw_site::worker_replay;
        return plan;
    }
    // The pipeline draws and keeps the frames of the jobs in flight.
    const std::size_t fitting = std::max<std::size_t>(job_bytes / std::max<std::size_t>(facts.frame_bytes, 1), 1);
    plan.job_frames = static_cast<int>(std::min<std::size_t>(fitting, static_cast<std::size_t>(plan.job_frames)));
    if (facts.qam) {
        plan.set_back = facts.rewindable;
        plan.one_at_a_time = !facts.rewindable;
        if (plan.one_at_a_time) plan.job_frames = 1;
    }
    return plan;
}

frame_pipeline::frame_pipeline(frame_stream& stream, frame_accounts& accounts, executor& exec, const draw_plan& plan,
                               int f_num, int max_frame, int max_point)
    : stream_(stream),
      accounts_(accounts),
      exec_(exec),
      plan_(plan),
      f_num_(f_num),
      max_frame_(max_frame),
      max_point_(max_point) {}

frame_pipeline::~frame_pipeline() {
    // Jobs still out (a stop signal, a failure) are of no use any more, and none
    // may run on once the state they read (the retired-point mark) is gone.
    exec_.drain();
}

int frame_pipeline::run() {
    next_make_ = f_num_;
    next_account_ = f_num_;
    if (accounts_.configurations() > 1)
        config_active_from_ = std::make_unique<point_mark[]>(static_cast<std::size_t>(accounts_.configurations()));
    publish_active_points();
    if (plan_.set_back) accounted_state_ = stream_.snapshot();
    while (next_account_ <= max_frame_) {
        fill();
        frame_job& j = *window_.front();
        exec_.wait_for(j);
        bool stale = false;
        for (int f = std::max(j.first, next_account_); f <= j.last && !stale; ++f) {
            stale = !account_frame(j, f);
            if (!stale && accounts_.interrupted() != 0) return next_account_;
        }
        if (!stale) window_.pop_front();
    }
    return next_account_;
}

std::shared_ptr<frame_job> frame_pipeline::free_job() {
    // A job held by nothing but the pool (no window entry, executor or worker) is free.
    for (const std::shared_ptr<frame_job>& j : pool_)
        if (j.use_count() == 1) {
            // What the last worker to hold it wrote happens before what we write now.
            std::atomic_thread_fence(std::memory_order_acquire);
            return j;
        }
    pool_.push_back(std::make_shared<frame_job>());
    return pool_.back();
}

void frame_pipeline::fill() {
    while (static_cast<int>(window_.size()) < exec_.window() && next_make_ <= max_frame_) {
        if (plan_.one_at_a_time && !window_.empty()) return;
        make_job();
    }
}

void frame_pipeline::make_job() {
    const std::shared_ptr<frame_job> job = free_job();
    frame_job& j = *job;
    j.id = next_id_++;
    j.first = next_make_;
    long long last = static_cast<long long>(j.first) + plan_.job_frames - 1;
    if (plan_.frame_block > 0) {
        // The end of the block that holds frame f.
        const auto block_end = [this](long long f) { return ((f - 1) / plan_.frame_block + 1) * plan_.frame_block; };
        last = plan_.whole_blocks ? block_end(last) : std::min(last, block_end(j.first));
    }
    j.last = static_cast<int>(std::min<long long>(last, max_frame_));
    j.min_point = accounts_.min_point();
    j.max_point = max_point_;
    j.configs = accounts_.configurations();
    j.drawn = plan_.site == draw_site::pipeline;
    j.active_from = &active_from_.value;
    j.config_active_from = config_active_from_.get();
    j.size_for_frames();
    if (j.drawn) {
        if (plan_.set_back && j.after.size() < j.frames.size()) j.after.resize(j.frames.size());
        for (int f = j.first; f <= j.last; ++f) {
            drawn_frame& d = j.frame(f);
            if (d.uncodedK.empty()) stream_.shape(d);
            stream_.draw(d, f, j.min_point);
            if (plan_.set_back) j.after[static_cast<std::size_t>(f - j.first)] = stream_.snapshot();
        }
    }
    next_make_ = j.last + 1;
    window_.push_back(job);
    exec_.submit(job);
}

void frame_pipeline::publish_active_points() {
    active_from_.value.store(accounts_.min_point(), std::memory_order_relaxed);
    if (!config_active_from_) return;
    for (int c = 0; c < accounts_.configurations(); ++c)
        config_active_from_[static_cast<std::size_t>(c)].value.store(accounts_.min_point_of(c),
                                                                     std::memory_order_relaxed);
}

bool frame_pipeline::account_frame(frame_job& j, int f) {
    if (plan_.set_back && j.min_point < accounts_.min_point()) {
        // Drawn with noise for points retired since: this frame and the later ones again.
        window_.clear();
        exec_.discard_all();
        stream_.restore(accounted_state_);
        next_make_ = f;
        return false;
    }
    const drawn_frame& frame = j.frame(f);
    if (!j.failures.empty()) j.raise_failure_at(f, frame_drawing);
    // Each configuration takes the points it still simulates, as its own run would.
    for (int c = 0; c < j.configs; ++c)
        for (int point = accounts_.min_point_of(c); point < max_point_; ++point) {
            if (!j.failures.empty()) j.raise_failure_at(f, point, c);
            accounts_.add(j.outcome(f, point, c), frame, c);
        }
    accounts_.end_frame(frame);
    publish_active_points();
    if (plan_.set_back) accounted_state_ = j.after[static_cast<std::size_t>(f - j.first)];
    next_account_ = f + 1;
    return true;
}

}  // namespace vardek
