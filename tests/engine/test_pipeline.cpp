// The frame pipeline against the straightforward loop of one thread, on fakes
// of the streams, the accounting and the workers, with executors that run jobs
// late and out of order: the accounting sees the same sequence (frames, points,
// outcomes, retirements, the stop at a frame boundary) in every case; stale
// draws are set back and drawn again; failures surface where one thread meets them.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/myservs.hpp"
#include "engine/pipeline.hpp"

namespace vardek {
namespace {

constexpr int max_point = 4;

// A stream whose every draw advances a counter; with per-point draws (like QAM
// noise on the one stream) a frame drawn for fewer points advances it less.
class fake_stream final : public frame_stream {
public:
    explicit fake_stream(bool per_point) : per_point_(per_point) {}
    void shape(drawn_frame& f) override { f.noise.assign(1, 0.0); }
    void draw(drawn_frame& f, int frame, int first_point) override {
        state_ += per_point_ ? static_cast<std::uint32_t>(1 + max_point - first_point) : 1U;
        f.curr_frame = frame;
        f.first_point = first_point;
        f.noise[0] = state_;
        f.lfsr_after = state_;
        ++draws;
    }
    source_state snapshot() const override { return {state_, 0, {}}; }
    void restore(const source_state& s) override { state_ = s.lfsr_seed; }
    int draws = 0;

private:
    bool per_point_;
    std::uint32_t state_ = 7;
};

// Decodes frame f at point p into an outcome that shows what it was decoded from.
void fake_decode(const drawn_frame& f, int p, decoding_outcome& o) {
    o.point = p;
    o.bit_errors.assign(1, static_cast<int>(f.noise.empty() ? f.curr_frame : f.noise[0]) * 10 + p);
}

struct failure_at {
    int frame = -2;
    int point = -2;
};

// A worker: decodes the frames the pipeline drew, or "draws" a frame from its number alone (blocks).
class fake_runner final : public job_runner {
public:
    explicit fake_runner(failure_at fail) : fail_(fail) {}
    void run(frame_job& job) override {
        for (int f = job.first; f <= job.last; ++f) {
            drawn_frame& d = job.frame(f);
            if (!job.drawn) {
                d.curr_frame = f;
                d.noise.assign(1, 1000.0 + f);
                d.lfsr_after = static_cast<std::uint32_t>(f);
            }
            for (int p = job.min_point; p < job.max_point; ++p) {
                if (f == fail_.frame && p == fail_.point) {
                    job.failures.push_back({f, p, std::make_exception_ptr(vardek_error(10, "failed\n"))});
                    continue;
                }
                fake_decode(d, p, job.outcome(f, p));
            }
        }
    }

private:
    failure_at fail_;
};

// Retires the lowest point at scripted frames and stops at a scripted one; logs everything.
class fake_accounts final : public frame_accounts {
public:
    fake_accounts(std::set<int> retire_at, int stop_at) : retire_at_(std::move(retire_at)), stop_at_(stop_at) {}
    int min_point() const override { return min_point_; }
    void add(const decoding_outcome& o, const drawn_frame& f, int) override {
        log += strprintf("f%dp%d=%d ", f.curr_frame, o.point, o.bit_errors.at(0));
    }
    void end_frame(const drawn_frame& f) override {
        log += strprintf("end%d@%u\n", f.curr_frame, static_cast<unsigned>(f.lfsr_after));
        if (retire_at_.count(f.curr_frame) != 0 && min_point_ < max_point) ++min_point_;
        if (f.curr_frame == stop_at_) interrupted_ = 15;
    }
    int interrupted() const override { return interrupted_; }
    std::string log;

private:
    std::set<int> retire_at_;
    int stop_at_;
    int min_point_ = 0;
    int interrupted_ = 0;
};

// Holds jobs back and runs them in a shuffled order, several at a time, when one is waited for.
class shuffling_executor final : public executor {
public:
    shuffling_executor(int window, failure_at fail, unsigned seed) : window_(window), runner_(fail), rng_(seed) {}
    int window() const override { return window_; }
    void submit(std::shared_ptr<frame_job> job) override { queue_.push_back(std::move(job)); }
    void wait_for(frame_job& job) override {
        while (!job.done) {
            std::uniform_int_distribution<std::size_t> pick(0, queue_.size() - 1);
            const std::size_t at = pick(rng_);
            std::shared_ptr<frame_job> j = queue_[at];
            queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(at));
            runner_.run(*j);
            j->done = true;
        }
    }
    void discard_all() override {
        discarded += static_cast<int>(queue_.size());
        queue_.clear();
    }
    void drain() override { discard_all(); }
    int decoding_threads() const override { return 1; }
    int discarded = 0;

private:
    int window_;
    fake_runner runner_;
    std::mt19937 rng_;
    std::deque<std::shared_ptr<frame_job>> queue_;
};

struct pipeline_case {
    const char* name;
    bool per_point;  // draws depend on the active points
    draw_plan plan;
    int window;
    std::set<int> retire_at;
    int stop_at;  // 0: none
    failure_at fail;
};

void PrintTo(const pipeline_case& c, std::ostream* os) { *os << c.name; }

struct run_log {
    std::string log;
    int next_frame = 0;
    std::string error;
};

constexpr int f_num = 3;
constexpr int max_frame = 40;

// The straightforward loop of one thread.
run_log reference(const pipeline_case& c) {
    fake_stream stream(c.per_point);
    fake_accounts accounts(c.retire_at, c.stop_at);
    run_log r;
    drawn_frame d;
    stream.shape(d);
    int f = f_num;
    try {
        for (; f <= max_frame; ++f) {
            if (c.plan.site == draw_site::pipeline) {
                stream.draw(d, f, accounts.min_point());
            } else {
                d.curr_frame = f;
                d.noise.assign(1, 1000.0 + f);
                d.lfsr_after = static_cast<std::uint32_t>(f);
            }
            for (int p = accounts.min_point(); p < max_point; ++p) {
                if (f == c.fail.frame && p == c.fail.point) fail(10, "failed\n");
                decoding_outcome o;
                fake_decode(d, p, o);
                accounts.add(o, d, 0);
            }
            accounts.end_frame(d);
            if (accounts.interrupted() != 0) {
                ++f;
                break;
            }
        }
    } catch (const vardek_error& e) {
        r.error = e.message();
    }
    r.log = accounts.log;
    r.next_frame = f;
    return r;
}

run_log through_pipeline(const pipeline_case& c, unsigned seed, int* redraws = nullptr) {
    fake_stream stream(c.per_point);
    fake_accounts accounts(c.retire_at, c.stop_at);
    shuffling_executor exec(c.window, c.fail, seed);
    run_log r;
    try {
        frame_pipeline pipeline(stream, accounts, exec, c.plan, f_num, max_frame, max_point);
        r.next_frame = pipeline.run();
    } catch (const vardek_error& e) {
        r.error = e.message();
    }
    r.log = accounts.log;
    if (redraws != nullptr) *redraws = stream.draws - (max_frame - f_num + 1);
    return r;
}

draw_plan plan_of(draw_site site, bool set_back, bool one_at_a_time, int job_frames, int frame_block = 0,
                  bool whole_blocks = false) {
    draw_plan p;
    p.site = site;
    p.set_back = set_back;
    p.one_at_a_time = one_at_a_time;
    p.job_frames = job_frames;
    p.frame_block = frame_block;
    p.whole_blocks = whole_blocks;
    return p;
}

const std::vector<pipeline_case> cases = {
    {"one_frame_a_job", false, plan_of(draw_site::pipeline, false, false, 1), 1, {9, 20}, 0, {}},
    {"jobs_of_five_in_a_window_of_four", false, plan_of(draw_site::pipeline, false, false, 5), 4, {9, 10, 20}, 0, {}},
    {"per_point_draws_set_back", true, plan_of(draw_site::pipeline, true, false, 3), 6, {5, 6, 17, 30}, 0, {}},
    {"per_point_draws_one_at_a_time", true, plan_of(draw_site::pipeline, false, true, 1), 6, {5, 17}, 0, {}},
    {"blocks_drawn_by_workers", false, plan_of(draw_site::worker_blocks, false, false, 4, 7), 5, {12, 13}, 0, {}},
    {"whole_blocks_a_job", false, plan_of(draw_site::worker_blocks, false, false, 10, 5, true), 3, {12, 13}, 6, {}},
    {"stop_signal_mid_job", true, plan_of(draw_site::pipeline, true, false, 4), 5, {8}, 14, {}},
    {"failure_raised_in_order", false, plan_of(draw_site::pipeline, false, false, 4), 5, {}, 0, {11, 2}},
    {"failure_at_a_retired_point_never_raised", false, plan_of(draw_site::pipeline, false, false, 6), 6, {4}, 0, {9, 0}},
    {"all_points_retired", true, plan_of(draw_site::pipeline, true, false, 2), 3, {4, 5, 6, 7}, 0, {}},
};

class FramePipeline : public testing::TestWithParam<pipeline_case> {};

TEST_P(FramePipeline, AccountsWhatOneThreadAccounts) {
    const pipeline_case& c = GetParam();
    const run_log one = reference(c);
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const run_log got = through_pipeline(c, seed);
        ASSERT_EQ(got.log, one.log) << "seed " << seed;
        EXPECT_EQ(got.error, one.error) << "seed " << seed;
        if (one.error.empty()) {
            EXPECT_EQ(got.next_frame, one.next_frame) << "seed " << seed;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FramePipeline, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<pipeline_case>& i) { return std::string(i.param.name); });

TEST(FramePipelineDraws, StaleDrawsAreSetBackAndDrawnAgainOnlyWherePointsRetire) {
    int redraws = 0;
    (void)through_pipeline(cases[2], 1, &redraws);
    EXPECT_GT(redraws, 0);  // frames drawn ahead for points retired since
    (void)through_pipeline(cases[1], 1, &redraws);
    EXPECT_EQ(redraws, 0);  // draws that do not depend on the points are never repeated
    (void)through_pipeline(cases[3], 1, &redraws);
    EXPECT_EQ(redraws, 0);  // one frame at a time: nothing drawn ahead
}

TEST(FramePipelineDraws, PlanFollowsTheLayout) {
    draw_facts f;
    f.one_thread = true;
    f.qam = true;
    EXPECT_EQ(plan_draws(f).site, draw_site::pipeline);
    EXPECT_EQ(plan_draws(f).job_frames, 1);
    f.one_thread = false;
    f.rewindable = true;
    EXPECT_TRUE(plan_draws(f).set_back);
    f.rewindable = false;
    EXPECT_TRUE(plan_draws(f).one_at_a_time);
    EXPECT_EQ(plan_draws(f).job_frames, 1);
    f.frame_block = 100;  // a whole block a job
    EXPECT_EQ(plan_draws(f).site, draw_site::worker_blocks);
    EXPECT_TRUE(plan_draws(f).whole_blocks);
    EXPECT_EQ(plan_draws(f).job_frames, 100);
    f.frame_block = 3;  // several short blocks a job
    EXPECT_EQ(plan_draws(f).job_frames, 63);
    f.frame_block = 5000;  // a long block cut into equal jobs
    EXPECT_FALSE(plan_draws(f).whole_blocks);
    EXPECT_EQ(plan_draws(f).job_frames, 64);
    f.frame_block = 0;
    f.qam = false;
    f.replay = true;
    f.rewindable = true;
    EXPECT_EQ(plan_draws(f).site, draw_site::worker_replay);
    f.replay = false;
    f.frame_bytes = std::size_t{16} << 20;  // big frames: fewer a job
    EXPECT_EQ(plan_draws(f).job_frames, 2);
}

}  // namespace
}  // namespace vardek
