// Helpers shared by the end-to-end tests of whole runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/myservs.hpp"
#include "driver/params.hpp"
#include "test_support.hpp"

namespace vardek::test {

// Parameters and counters of a checkpoint file.
struct checkpoint_t {
    params_t p;
    counters_t c;
};

inline checkpoint_t read_checkpoint(const fs::path& file, bool float_build = false) {
    checkpoint_t cp;
    file_ptr fp = myfopen(file.string(), "r", "test");
    testing::internal::CaptureStdout();
    get_params(fp.get(), cp.p, cp.c, float_build);
    testing::internal::GetCapturedStdout();
    return cp;
}

// Two checkpoints hold the same counters and generator states.
inline void expect_same_counters_and_states(const checkpoint_t& got, const checkpoint_t& expected) {
    EXPECT_EQ(got.c.tot_frames, expected.c.tot_frames);
    EXPECT_EQ(got.c.bit_err, expected.c.bit_err);
    EXPECT_EQ(got.c.frame_err, expected.c.frame_err);
    EXPECT_EQ(got.c.avg_iter, expected.c.avg_iter);
    EXPECT_EQ(got.p.lfsr_seed, expected.p.lfsr_seed);
    EXPECT_EQ(got.p.unif_seed, expected.p.unif_seed);
}

inline bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs the driver in-process in a fresh directory with the tables linked.
struct sim_run {
    temp_dir dir;
    run_result result;
    explicit sim_run(const param_file& pf, const build_config& config = fixed_point_build()) {
        link_tables(dir.path());
        write_file(dir / "params.txt", pf.text(config.float_messages));
        result = run_in_process(config, dir.path(), "params.txt");
    }
    std::string file(const std::string& name) const { return read_file(dir / name); }
    std::string results(int K = 4) const { return file("results_K" + std::to_string(K) + ".txt"); }
    checkpoint_t checkpoint(bool float_build = false) const { return read_checkpoint(dir / "resumed.txt", float_build); }
};

// Runs the driver on a parameter file in a directory: in-process with a build
// configuration, or through one of the real executables.
using runner = std::function<run_result(const fs::path& dir, const std::string& param_file)>;

inline runner in_process(const build_config& config) {
    return [config](const fs::path& dir, const std::string& name) { return run_in_process(config, dir, name); };
}
inline runner executable(const std::string& exe) {
    return [exe](const fs::path& dir, const std::string& name) { return run_exe(exe, {name}, dir); };
}

// A run stopped after frame k and resumed from its checkpoint up to frame F: the
// checkpoint holds the generator states after frame k and k + 1 as the frame to
// resume from, as the periodic check writes it after frame k. repeat_frame
// writes k instead, as checkpoints of earlier versions did.
struct resumed_run {
    run_result first;    // the run up to frame k
    run_result resumed;  // the run resumed from its checkpoint
    checkpoint_t last;   // the checkpoint the resumed run leaves
    std::string results; // and its result file
};

inline resumed_run run_and_resume(param_file pf, int k, int F, const runner& run, bool float_build = false,
                                  bool repeat_frame = false) {
    temp_dir dir;
    link_tables(dir.path());
    pf.max_frame = k;
    write_file(dir / "params.txt", pf.text(float_build));
    resumed_run r;
    r.first = run(dir.path(), "params.txt");
    std::string text = read_file(dir / "resumed.txt");
    replace_value_after(text, "Maximum number of frame simulated", std::to_string(F));
    if (repeat_frame) replace_value_after(text, "starting frame number", std::to_string(k));
    write_file(dir / "resume_from.txt", text);
    r.resumed = run(dir.path(), "resume_from.txt");
    r.last = read_checkpoint(dir / "resumed.txt", float_build);
    r.results = read_file(dir / ("results_K" + std::to_string(pf.K) + ".txt"));
    return r;
}

// The checkpoint of the same run, uninterrupted up to frame `frames` (and its
// result file in results, when asked).
inline checkpoint_t uninterrupted_run(param_file pf, int frames, const runner& run, bool float_build = false,
                                      std::string* results = nullptr) {
    temp_dir dir;
    link_tables(dir.path());
    pf.max_frame = frames;
    write_file(dir / "params.txt", pf.text(float_build));
    const run_result r = run(dir.path(), "params.txt");
    EXPECT_EQ(r.status, 0) << r.out;
    if (results != nullptr) *results = read_file(dir / ("results_K" + std::to_string(pf.K) + ".txt"));
    return read_checkpoint(dir / "resumed.txt", float_build);
}

// The per-point counters at the last iteration.
inline std::vector<long long> last_frame_errors(const checkpoint_t& cp) {
    std::vector<long long> out;
    for (const auto v : cp.c.frame_err.back()) out.push_back(v);
    return out;
}

}  // namespace vardek::test
