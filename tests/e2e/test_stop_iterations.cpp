// Where each decoding ended, per point: the CSV's stopped_at_iteration (per
// iteration row) and ran_to_max_iter (per point), their sums against the frame
// and iteration counts, across thread counts and a resume, through the real
// executables; an older checkpoint and an inconsistent item.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"
#include "results/results.hpp"

namespace vardek::test {
namespace {

// A small code on a noisy channel with the G-matrix rule: many early stops,
// some decodings that run every iteration, the low point retiring.
param_file stopping_run() {
    param_file pf;
    pf.N = 32;
    pf.K = 16;
    pf.max_iter = 8;
    pf.max_frame = 60;
    pf.max_err = 20;
    pf.ebn0_min = "0.0";
    pf.ebn0_step = "2.0";
    pf.max_point = 3;
    pf.stopping = 3;
    return pf;
}

// The cells of a CSV line, empty ones kept.
std::vector<std::string> cells_of(const std::string& line) {
    std::vector<std::string> cells(1);
    for (const char ch : line) {
        if (ch == ',') cells.emplace_back();
        else cells.back() += ch;
    }
    return cells;
}

// A column of the CSV's rows, by name.
std::vector<std::string> column(const std::string& csv, const std::string& name) {
    const std::vector<std::string> lines = lines_of(csv);
    const std::vector<std::string> header = cells_of(lines.at(0));
    std::size_t at = 0;
    while (at < header.size() && header[at] != name) ++at;
    EXPECT_LT(at, header.size()) << "no column " << name;
    std::vector<std::string> out;
    for (std::size_t i = 1; i < lines.size(); ++i) out.push_back(cells_of(lines[i]).at(at));
    return out;
}

// Per point: the histogram adds up to the frame count, its weighted sum to the
// iteration sum, and both CSV columns agree with the checkpoint. Returns the
// early stops and the decodings that ran every iteration, over all points.
std::pair<std::int64_t, std::int64_t> expect_consistent(const std::string& csv, const checkpoint_t& cp) {
    const int max_iter = cp.p.max_iter;
    const std::vector<std::string> stopped = column(csv, "stopped_at_iteration");
    const std::vector<std::string> ran = column(csv, "ran_to_max_iter");
    EXPECT_EQ(stopped.size(), static_cast<std::size_t>(cp.p.max_point * max_iter));
    std::int64_t stops = 0, full = 0;
    for (int p = 0; p < cp.p.max_point; ++p) {
        const auto at = static_cast<std::size_t>(p);
        std::int64_t frames = cp.c.ran_to_max_iter[at];
        std::int64_t iterations = frames * max_iter;
        for (int t = 1; t <= max_iter; ++t) {
            const std::size_t row = at * static_cast<std::size_t>(max_iter) + static_cast<std::size_t>(t - 1);
            const std::int64_t n = std::stoll(stopped.at(row));
            EXPECT_EQ(n, cp.c.stopped_at_iteration[static_cast<std::size_t>(t - 1)][at]);
            EXPECT_EQ(std::stoll(ran.at(row)), cp.c.ran_to_max_iter[at]) << "the same on every row of the point";
            frames += n;
            iterations += n * t;
            stops += n;
        }
        EXPECT_EQ(frames, cp.c.tot_frames[at]) << "point " << p;
        EXPECT_EQ(iterations, cp.c.avg_iter[at]) << "point " << p;
        full += cp.c.ran_to_max_iter[at];
    }
    return {stops, full};
}

struct exe_run {
    temp_dir dir;
    run_result result;
    std::string csv;
    checkpoint_t cp;
};

// One run of `exe` in a fresh directory, on `threads` threads.
void run_in(exe_run& r, const param_file& pf, const std::string& exe, int threads, bool float_build = false) {
    link_tables(r.dir.path());
    write_file(r.dir / "params.txt", pf.text(float_build));
    r.result = run_exe(exe, {"--quiet", "--threads", std::to_string(threads), "params.txt"}, r.dir.path());
    ASSERT_EQ(r.result.status, 0) << r.result.out;
    r.csv = read_file(r.dir / ("results_K" + std::to_string(pf.K) + ".csv"));
    r.cp = read_checkpoint(r.dir / "resumed.txt", float_build);
}

TEST(StopIterations, AddUpToFramesAndIterationsWhateverTheThreadsAndAcrossAResume) {
    const param_file pf = stopping_run();
    exe_run one;
    run_in(one, pf, VARDEK_BIN, 1);
    const auto [stops, full] = expect_consistent(one.csv, one.cp);
    EXPECT_GT(stops, 0) << "early stops";
    EXPECT_GT(full, 0) << "decodings that ran every iteration";
    EXPECT_GT(one.cp.c.iteration_reached[0], 0) << "the low point retires";

    exe_run three;
    run_in(three, pf, VARDEK_BIN, 3);
    EXPECT_EQ(three.csv, one.csv);
    EXPECT_EQ(three.cp.c.stopped_at_iteration, one.cp.c.stopped_at_iteration);

    // Stopped after frame 25 and resumed on 3 threads: the same counts.
    const resumed_run resumed = run_and_resume(pf, 25, pf.max_frame, [](const fs::path& dir, const std::string& f) {
        return run_exe(VARDEK_BIN, {"--quiet", "--threads", "3", f}, dir);
    });
    ASSERT_EQ(resumed.resumed.status, 0) << resumed.resumed.out;
    EXPECT_EQ(resumed.last.c.stopped_at_iteration, one.cp.c.stopped_at_iteration);
    EXPECT_EQ(resumed.last.c.ran_to_max_iter, one.cp.c.ran_to_max_iter);

    // The floating-point build: no stopping rule, every decoding runs max_iter.
    param_file float_pf = pf;
    float_pf.decoding_type = 18;
    exe_run fl;
    run_in(fl, float_pf, VARDEK_FLOAT_BIN, 2, true);
    ASSERT_EQ(fl.result.status, 0);
    const auto [float_stops, float_full] = expect_consistent(fl.csv, fl.cp);
    EXPECT_EQ(float_stops, 0);
    EXPECT_EQ(float_full, fl.cp.c.tot_frames[0] + fl.cp.c.tot_frames[1] + fl.cp.c.tot_frames[2]);
}

TEST(StopIterations, UnknownAfterAnOlderCheckpointAndRefusedWhenTheyCannotBe) {
    param_file pf = stopping_run();
    pf.max_frame = 20;
    exe_run first;
    run_in(first, pf, VARDEK_BIN, 1);
    const std::string text = read_file(first.dir / "resumed.txt");
    const std::size_t item = text.find(stop_iterations_comment);
    ASSERT_NE(item, std::string::npos);

    // One decoding moved from iteration 1 to 2 at point 0: the frames still add
    // up, the iterations no longer.
    std::string tampered = text;
    const std::size_t line = tampered.find('\n', item) + 1;
    const std::size_t end = tampered.find('\n', line);
    std::vector<std::string> counts = cells_of(tampered.substr(line, end - line));
    std::size_t t = 0;
    while (t + 2 < counts.size() && counts[t] == "0") ++t;
    ASSERT_LT(t + 2, counts.size()) << "an early stop before the last iteration";
    counts[t] = std::to_string(std::stoll(counts[t]) - 1);
    counts[t + 1] = std::to_string(std::stoll(counts[t + 1]) + 1);
    std::string changed;
    for (const std::string& c : counts) changed += (changed.empty() ? "" : ",") + c;
    tampered.replace(line, end - line, changed);
    write_file(first.dir / "tampered.txt", tampered);
    const run_result refused = run_exe(VARDEK_BIN, {"--quiet", "tampered.txt"}, first.dir.path());
    EXPECT_EQ(refused.status, 6);
    const auto at0 = std::size_t{0};
    EXPECT_TRUE(contains(refused.out, "Error: parameter stop iterations[0] = " +
                                          std::to_string(first.cp.c.tot_frames[at0]) + " frames of " +
                                          std::to_string(first.cp.c.avg_iter[at0] + 1) + " iterations not allowed"))
        << refused.out;

    // Without the item, the run resumes with them unknown: empty cells, null in JSON.
    std::string old = text.substr(0, item);
    replace_value_after(old, "Maximum number of frame simulated", "40");
    write_file(first.dir / "old.txt", old);
    const run_result resumed = run_exe(VARDEK_BIN, {"--quiet", "old.txt"}, first.dir.path());
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    const std::string csv = read_file(first.dir / "results_K16.csv");
    for (const char* name : {"stopped_at_iteration", "ran_to_max_iter"})
        for (const std::string& cell : column(csv, name)) EXPECT_EQ(cell, "") << name;
    const std::string json = read_file(first.dir / "results_K16.json");
    EXPECT_TRUE(contains(json, "\"stopped_at_iteration\": null, \"ran_to_max_iter\": null}"));
    EXPECT_FALSE(contains(read_file(first.dir / "resumed.txt"), "Stop iterations"));
}

}  // namespace
}  // namespace vardek::test
