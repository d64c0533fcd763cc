// The accounting stage: takes the outcome of every decoding in frame order and
// point order and is the only stage that prints or writes during the frame
// loop: counters, stopping statistics and tracing lines, point retirement, the
// test-vector files, the periodic time check with its tables and checkpoint,
// and the end of the run.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <span>
#include <utility>
#include <vector>

#include "common/myservs.hpp"
#include "common/records.hpp"
#include "driver/decoding.hpp"
#include "driver/drawing.hpp"
#include "driver/stopping.hpp"
#include "driver/test_vectors.hpp"
#include "results/machine_readable.hpp"
#include "results/results.hpp"

namespace vardek {

// Adds one decoding to the stop iterations of its point, where they are known.
void count_stop_iteration(counters_t& c, const decoding_outcome& o);

// Adds one decoding of an importance-sampled run to the weighted sums of its point.
void count_weighted(weighted_point& w, const decoding_outcome& o);

class accounting {
public:
    // sim_par's resume block gives the lowest active and the highest computed point.
    accounting(const run_code& code, const params_t& sim_par, counters_t& counters);

    // The output files of the set-up: the result file, then the test-vector files.
    void open_output_files();

    // Starts the processor clock of the time check; state words of the streams as set up.
    void start(std::uint32_t lfsr_state, std::uint32_t unif_state);

    // Lowest point not yet retired: the points that frames are drawn and decoded for.
    int min_point() const { return min_point_; }

    // One decoding of frame f, in frame order and, within a frame, in point order.
    void add(const decoding_outcome& o, const drawn_frame& f);

    // After every point of frame f: frame counts, retirement, time check.
    void end_frame(const drawn_frame& f);

    // The stop signal seen at the last frame boundary, or 0: the run ends there.
    int interrupted() const { return interrupted_; }

    // After the frame loop; curr_frame is the frame counter's final value.
    void finish(int curr_frame);

    void set_op_per_iter(int op_per_iter) { op_per_iter_ = op_per_iter; }

    // Right column 0 of the initialisation, written to "column.txt" when the
    // first decoding is accounted; an empty column writes no file.
    void set_column_file(std::vector<int> column) {
        if (!column.empty()) column_file_ = std::move(column);
    }

    // A status line on standard error, rewritten at most four times a second
    // (for a terminal; never on standard output).
    void set_live_status(bool on) { live_status_ = on; }

    // Worker threads sharing the processor time that the time check reads:
    // the check counts the processor time of one worker.
    void set_workers(int workers) { workers_ = workers; }

    // A paired run: the working-directory files ("resumed.txt", "column.txt")
    // take this prefix (the configuration's oname), so that configurations do
    // not overwrite each other's.
    void set_file_prefix(std::string prefix) { file_prefix_ = std::move(prefix); }
    const std::string& file_prefix() const { return file_prefix_; }

    // A paired run: this accounting checkpoints at the frames the leader's time
    // check picks and ends at the stop signal the leader saw, so that every
    // configuration's checkpoint is of the same frame. The leader's end_frame
    // comes first at every frame.
    void follow(const accounting* leader) { leader_ = leader; }
    // Whether the time check wrote a checkpoint at frame f.
    bool checkpointed_at(int f) const { return checkpointed_at_ == f; }

    // The highest point decoded so far.
    int max_point_comp() const { return max_point_comp_; }

private:
    void write_column_file_once();
    run_identity identity() const;
    std::string results_name() const;
    table_args tables() const;
    void count_delivered_word(const decoding_outcome& o);
    void show_live_status(int curr_frame, bool last);
    void time_check(int curr_frame);
    void checkpoint(int curr_frame);
    void keep_for_resume();

    const run_code& code_;
    const params_t& p_;
    counters_t& c_;
    int min_point_;
    int max_point_comp_;
    std::vector<int>& iteration_reached_;  // the counters' own, so that the checkpoint carries it
    interval_cache bounds_;                // the confidence bounds of the machine-readable tables
    std::optional<stopping_statistics> stats_;
    std::optional<test_vector_files> vectors_;
    std::optional<result_file> results_file_;
    int op_per_iter_ = 0;
    int workers_ = 1;
    bool live_status_ = false;
    int interrupted_ = 0;
    std::string file_prefix_;
    const accounting* leader_ = nullptr;
    int checkpointed_at_ = -1;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point shown_;
    std::optional<std::vector<int>> column_file_;  // until the first decoding is accounted
    std::uint32_t lfsr_state_ = 0;  // stream states after the last frame accounted
    std::uint32_t unif_state_ = 0;
    std::clock_t ck_1_ = 0;
    float acc_time_ = 0.0F;
};

}  // namespace vardek
