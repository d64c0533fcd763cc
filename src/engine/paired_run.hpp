// A paired run: several decoder configurations decode the same frames, each
// frame drawn once by the first configuration's streams. Every configuration
// keeps its own accounting, so its tables and checkpoint are those of its own
// run; the paired records count, per point and decoded word, the frames that
// each configuration got right or wrong beside the first one.
#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common/build_config.hpp"
#include "common/records.hpp"
#include "driver/simulation.hpp"
#include "engine/frame_runner.hpp"
#include "engine/pipeline.hpp"
#include "results/compare_tables.hpp"

namespace vardek {

// One configuration's parameter file as read.
struct paired_file {
    std::string name;  // as given on the command line
    params_t params;
    counters_t counters;
};

// Refuses (status 6, one line) files that would not draw the same frames,
// naming the parameter, both files and both values; and two files with the
// same oname, whose files would overwrite each other.
void check_paired_files(const std::vector<paired_file>& files, bool float_build);

// The paired records' checkpoint: "<oname of the first>compare_resumed.txt".
std::string compare_checkpoint_name(const params_t& first);
void save_compare_checkpoint(const std::string& name, const compare_run& run, int next_frame);
// Reads the records back into run (shaped already); refuses a file of another
// paired run (configurations, points, columns or next frame that differ).
void load_compare_checkpoint(const std::string& name, compare_run& run, int next_frame);

// The paired records with every cell empty, for the configurations' parameters.
compare_run empty_compare_run(const std::vector<paired_file>& files);

// Column t (0 .. columns - 2) of a decoding: wrong where its bit errors after
// iteration t + 1 are not 0 (after a stop: its stopped word's); the last
// column, the delivered word.
bool wrong_at_column(const decoding_outcome& o, int column, int columns);

// The accounting of a paired run as the pipeline feeds it: every
// configuration's own accounting, then the paired records of the frame.
class paired_accounts final : public frame_accounts {
public:
    // one_stream_qam: the noise depends on the points still active, so a
    // configuration's draws differ from its own run's once another keeps a
    // point that it has retired.
    paired_accounts(std::vector<accounting*> accounts, compare_run& run, std::string checkpoint_file,
                    bool one_stream_qam);

    int configurations() const override { return static_cast<int>(accounts_.size()); }
    int min_point() const override;
    int min_point_of(int c) const override { return accounts_[static_cast<std::size_t>(c)]->min_point(); }
    void add(const decoding_outcome& o, const drawn_frame& f, int config) override;
    void end_frame(const drawn_frame& f) override;
    int interrupted() const override { return accounts_.front()->interrupted(); }

    // After every configuration's finish: the paired records' checkpoint and tables.
    void finish(int next_frame);
    // The first frame from which configuration c's files differ from its own run's, or 0.
    int differs_from(int c) const { return differs_from_[static_cast<std::size_t>(c)]; }

private:
    void store(int next_frame);

    std::vector<accounting*> accounts_;
    compare_run& run_;
    std::string checkpoint_file_;
    bool one_stream_qam_;
    int columns_;
    // The frame being accounted, per configuration and point: whether it was
    // decoded, and at which columns it was wrong, with its iterations.
    std::vector<std::vector<int>> decoded_at_;         // [c][point] the frame, or 0
    std::vector<std::vector<std::vector<char>>> wrong_;  // [c][point][column]
    std::vector<std::vector<int>> iterations_;         // [c][point]
    std::vector<int> differs_from_;
};

// Everything a paired run sets up for one configuration; kept in place, as its
// accounting and decoders refer to its code and parameters.
struct paired_configuration {
    paired_file* file = nullptr;
    std::unique_ptr<frame_source> source;
    run_code code;
    std::variant<std::unique_ptr<simulation<int>>, std::unique_ptr<simulation<double>>> sim;

    accounting& account();
    // A worker's decoder of this configuration.
    decoder_factory decoders() const;
};

template <class F>
decltype(auto) visit_sim(paired_configuration& c, F&& f) {
    return std::visit([&f](auto& sim) -> decltype(auto) { return f(*sim); }, c.sim);
}

// The configurations of a paired run set up in order, with their accounting
// for the pipeline. With outputs (the process that prints and writes): each
// file's header line and report, the set-up of each, and on a resume the
// paired records read back; otherwise the set-up of a process that only decodes.
class paired_session {
public:
    paired_session(const build_config& config, std::vector<paired_file>& files, const setup_role& role = {});

    int configurations() const { return static_cast<int>(configs_.size()); }
    // Calls f with the first configuration's simulation, which draws the frames.
    template <class F>
    decltype(auto) with_first(F&& f) {
        return visit_sim(*configs_.front(), std::forward<F>(f));
    }
    const std::vector<decoder_factory>& others() const { return others_; }
    paired_accounts& accounts() { return *feed_; }
    void set_live_status(bool on);
    void set_workers(int threads);
    std::size_t workspace_bytes_of_others();

    // Every configuration's end of run, the paired records stored, the lines of
    // the run's end once; returns the exit status (128 + a stop signal's number).
    int finish(int next_frame, bool summary);

private:
    std::vector<paired_file>& files_;
    std::vector<std::unique_ptr<paired_configuration>> configs_;
    compare_run run_;
    std::vector<decoder_factory> others_;
    std::unique_ptr<paired_accounts> feed_;
};

// The whole paired run on files already read: the files checked, every
// configuration set up, the frames on `threads` threads (0: the default);
// returns the exit status.
int run_paired(const build_config& config, std::vector<paired_file>& files, int threads, bool live_status,
               bool summary);

// The start of every configuration: the streams seeded and the checks of
// begin_run (report: the file's header line and report on standard output).
std::vector<std::unique_ptr<paired_configuration>> begin_paired(const build_config& config,
                                                                std::vector<paired_file>& files, bool report);

// The factories of configurations 1, 2, ... for the runners.
std::vector<decoder_factory> other_decoders(const std::vector<std::unique_ptr<paired_configuration>>& configs);

}  // namespace vardek
