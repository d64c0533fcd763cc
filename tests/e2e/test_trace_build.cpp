// The tracing configuration end to end: one line per stop of the FBER rule and
// of the CRC check, a CRC check against the previous iteration with a run of
// four, and no stopping statistics anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "construction/channels.hpp"
#include "construction/crc16.hpp"
#include "construction/crc32.hpp"
#include "e2e/e2e_support.hpp"

namespace vardek::test {
namespace {

const std::string trace_bin = VARDEK_TRACE_BIN;

// The sent input vector of the fixed-point build: ones on the information
// positions of the shipped table, zeros on the frozen ones (rule 4 keeps the
// channels unsorted, so its information positions are the last K).
std::vector<unsigned char> sent_input_vector(int N, int K, int rule = 0) {
    temp_dir dir;
    link_tables(dir.path());
    const cwd_guard in_dir(dir.path());
    std::vector<channel_t> w(static_cast<std::size_t>(N));
    get_channels(w, N, 0.5, K, 1, rule == 4 ? channel_selection::last_channels : channel_selection::most_reliable);
    std::vector<unsigned char> u;
    for (const channel_t& c : w) u.push_back(static_cast<unsigned char>(c.status));
    return u;
}

param_file quiet(int rule) {
    param_file pf = clean_channel(3, 8);
    pf.stopping = rule;
    return pf;
}

// The stop lines of a run's output, in order.
std::vector<std::string> stop_lines(const std::string& out) {
    std::vector<std::string> lines;
    for (const auto& l : lines_of(out))
        if (contains(l, "ESCO PER")) lines.push_back(l);
    return lines;
}

TEST(TraceBuild, StopsAndTheirLinesAtACleanPoint) {
    // Every decoding is right from iteration 0 on. The CRC check compares each
    // iteration with the one before and stops after four equal pairs; rule 5 stops
    // at the same iteration and runs first, so its line is the one printed.
    const auto crc_line = [](int rule, int point, int frame) {
        const auto u = sent_input_vector(8, 4, rule);
        const unsigned crc = crc_32(u.data(), u.size());
        return strprintf("POINTER=%d FRAME=%d CRC_C[4]=%X, CRC_C[3]=%X, ESCO PER CRC!", point, frame, crc, crc);
    };
    const auto fber_line = [](int point, int frame) {
        return strprintf("POINTER=%d FRAME=%d ITER=4 ESCO PER FBER!", point, frame);
    };
    struct row {
        int rule;
        int iterations_per_frame;
        bool crc_lines;
        bool fber_lines;
    };
    const row rows[] = {
        {0, 5, true, false},  {1, 1, false, false}, {2, 1, false, false},
        {3, 1, false, false}, {4, 5, true, false},  {5, 5, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.rule);
        temp_dir dir;
        link_tables(dir.path());
        write_file(dir / "params.txt", quiet(r.rule).text());
        const run_result got = run_exe(trace_bin, {"params.txt"}, dir.path());
        ASSERT_EQ(got.status, 0) << got.out;
        std::vector<std::string> expected;
        for (int frame = 1; frame <= 3; ++frame)
            for (int point = 0; point < 2; ++point) {
                if (r.crc_lines) expected.push_back(crc_line(r.rule, point, frame));
                if (r.fber_lines) expected.push_back(fber_line(point, frame));
            }
        EXPECT_EQ(stop_lines(got.out), expected) << got.out;
        const checkpoint_t cp = read_checkpoint(dir / "resumed.txt");
        EXPECT_EQ(cp.c.avg_iter, (std::vector<std::int64_t>(2, 3 * r.iterations_per_frame)));
        // No statistics block: the result file ends with the operation count.
        const std::string results = read_file(dir / "results_K4.txt");
        EXPECT_TRUE(ends_with(results, "********* Operation per Iteration **********\n"
                                       "Each iteration requires 0 basic operation\n"
                                       "Each iteration requires 0 basic operation\n"))
            << results;
    }
}

TEST(TraceBuild, CheckpointsPrintOnlyTheProgressLine) {
    // Rule 3 stops every decoding, which the fixed-point build would count.
    param_file pf = quiet(3);
    pf.time_check = 0;
    pf.max_frame = 2;
    temp_dir dir;
    link_tables(dir.path());
    write_file(dir / "params.txt", pf.text());
    const run_result got = run_exe(trace_bin, {"params.txt"}, dir.path());
    ASSERT_EQ(got.status, 0) << got.out;
    EXPECT_TRUE(ends_with(got.out, "Start!\n"
                                   "Results stored.\nframe 1 of 2. Actual minimum point 0\n"
                                   "estimated time left: 0.000000 min\n"
                                   "Results stored.\nframe 2 of 2. Actual minimum point 0\n"
                                   "estimated time left: 0.000000 min\n"
                                   "Results stored.\n"))
        << got.out;
    EXPECT_FALSE(contains(read_file(dir / "results_K4.txt"), "Stopping statistics"));
}

TEST(TraceBuild, CrcWidthOfTheConfiguration) {
    // The 16-bit check prints its own value; any other width never stops.
    const auto u = sent_input_vector(8, 4);
    const unsigned crc16 = crc_16(u.data(), u.size());
    build_config sixteen = trace_build();
    sixteen.crc_case = 16;
    sim_run r16(quiet(0), sixteen);
    ASSERT_EQ(r16.result.status, 0) << r16.result.out;
    const auto lines = stop_lines(r16.result.out);
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(lines[0], strprintf("POINTER=0 FRAME=1 CRC_C[4]=%X, CRC_C[3]=%X, ESCO PER CRC!", crc16, crc16));
    build_config none = trace_build();
    none.crc_case = 0;
    sim_run r0(quiet(0), none);
    ASSERT_EQ(r0.result.status, 0);
    EXPECT_TRUE(stop_lines(r0.result.out).empty());
    EXPECT_EQ(r0.checkpoint().c.avg_iter, (std::vector<std::int64_t>(2, 3 * 8)));
}

TEST(TraceBuild, RunsShorterThanFourNeverStop) {
    // With four iterations at most there cannot be four equal successive pairs.
    for (const int rule : {0, 5}) {
        SCOPED_TRACE(rule);
        param_file pf = quiet(rule);
        pf.max_iter = 4;
        sim_run run(pf, trace_build());
        ASSERT_EQ(run.result.status, 0);
        EXPECT_TRUE(stop_lines(run.result.out).empty());
        EXPECT_EQ(run.checkpoint().c.avg_iter, (std::vector<std::int64_t>(2, 3 * 4)));
    }
}

}  // namespace
}  // namespace vardek::test
