// End-to-end runs of the simulation: the loops, retirement, early stopping,
// statistics, result file, checkpoint and resume.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/myservs.hpp"
#include "driver/params.hpp"
#include "e2e/e2e_support.hpp"

namespace vardek::test {
namespace {

TEST(SimulationStops, QuietChannelStopsWhereEachRuleSays) {
    // At 30 dB every frame is decoded at the first iteration; each rule then stops
    // at a known iteration.
    struct row {
        int rule;
        int crc_width;
        int iterations_per_frame;
        int G, FBER, CRC;
    };
    const row rows[] = {
        {1, 32, 1, 0, 0, 0},   // no error at iteration 0
        {2, 32, 1, 0, 0, 0},   // frozen bits all 0 at iteration 0
        {3, 32, 1, 12, 0, 0},  // re-encoded word equals the codeword-side decisions
        {0, 32, 2, 0, 0, 12},  // CRC match from iteration 1 on
        {4, 32, 2, 0, 0, 12},  // no rule in the loop, only the CRC check
        {5, 0, 5, 0, 12, 0},   // FBER count unchanged for four iterations (CRC check disabled)
        {0, 0, 5, 0, 0, 0},    // nothing stops
    };
    for (const row& r : rows) {
        SCOPED_TRACE("rule " + std::to_string(r.rule) + " crc " + std::to_string(r.crc_width));
        param_file pf = clean_channel(6, 5);
        pf.stopping = r.rule;
        build_config config;
        config.crc_case = r.crc_width;
        sim_run run(pf, config);
        ASSERT_EQ(run.result.status, 0) << run.result.out;
        const checkpoint_t cp = run.checkpoint();
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(cp.c.tot_frames[p], 6);
            EXPECT_EQ(cp.c.avg_iter[p], 6 * r.iterations_per_frame);
            for (int i = 0; i < 5; ++i) EXPECT_EQ(cp.c.frame_err[i][p], 0);
        }
        const std::string results = run.results();
        EXPECT_NE(results.find(strprintf("G-MATRIX=%d (", r.G)), std::string::npos) << results;
        EXPECT_NE(results.find(strprintf("FBER=%d (", r.FBER)), std::string::npos);
        EXPECT_NE(results.find(strprintf("CRC=%d (", r.CRC)), std::string::npos);
    }
}

TEST(SimulationStops, StatisticsLinesAtEveryCheckpoint) {
    param_file pf = clean_channel(6, 5);
    pf.time_check = 0;  // a checkpoint after every frame
    pf.max_frame = 2;
    sim_run run(pf);
    ASSERT_EQ(run.result.status, 0) << run.result.out;
    const std::string& out = run.result.out;
    // After frame 1 two stops were made; the count shown is one ahead of the last
    // update, which happens at iterations after which decoding goes on.
    EXPECT_NE(out.find("Results stored.\nStopped frames=2, G-MATRIX=0 (0.000%), FBER=0 (0.000%), CRC=2 (100.000%)\n"
                       "frame 1 of 2. Actual minimum point 0\nestimated time left: "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Stopped frames=4, G-MATRIX=0 (0.000%), FBER=0 (0.000%), CRC=4 (100.000%)\n"
                       "frame 2 of 2. Actual minimum point 0\n"),
              std::string::npos);
    const std::string tail = "\n********* Stopping statistics **********\nStopped iterations=3\n"
                             "G-MATRIX=0 (0.000%)\nFBER=0 (0.000%)\nCRC=4 (100.000%)\n";
    const std::string results = run.results();
    ASSERT_GE(results.size(), tail.size());
    EXPECT_EQ(results.substr(results.size() - tail.size()), tail);
}

TEST(SimulationOutput, StartLinesAndResultFileLayout) {
    param_file pf = clean_channel(6, 5);
    pf.stopping = 1;
    pf.min_iter = 3;
    pf.max_iter = 5;
    pf.ebn0_min = "30.0";
    pf.ebn0_step = "0.5";
    sim_run run(pf);
    ASSERT_EQ(run.result.status, 0) << run.result.out;
    EXPECT_NE(run.result.out.find("NO BICM used.\nOperation per iteration = 0\nStart!\nResults stored.\n"),
              std::string::npos)
        << run.result.out;
    const std::string expected =
        "********* BER Results **********\n"
        "               3|        4|        5|\n"
        " 30.00|0.00e+00|0.00e+00|0.00e+00|\n"
        " 30.50|0.00e+00|0.00e+00|0.00e+00|\n"
        "\n"
        "********* FER Results **********\n"
        "               3|        4|        5|\n"
        " 30.00|0.00e+00|0.00e+00|0.00e+00|\n"
        " 30.50|0.00e+00|0.00e+00|0.00e+00|\n"
        "\n"
        "********* Iterations **********\n"
        " 30.00\t1.00e+00\n"
        " 30.50\t1.00e+00\n"
        "\n"
        "********* Error detected **********\n"
        " 30.00\t0\n"
        " 30.50\t0\n"
        "\n"
        "********* Iteration Reached **********\n"
        " 30.00\t0\n"
        " 30.50\t0\n"
        "\n"
        "********* Operation per Iteration **********\n"
        "Each iteration requires 0 basic operation\n"
        "Each iteration requires 0 basic operation\n"
        "\n"
        "********* Stopping statistics **********\n"
        "Stopped iterations=0\n"
        "G-MATRIX=0 (0.000%)\n"
        "FBER=0 (0.000%)\n"
        "CRC=0 (0.000%)\n";
    EXPECT_EQ(run.results(), expected);
}

TEST(SimulationOutput, CheckpointAfterEveryFrameWithZeroPeriod) {
    // Period 0: a checkpoint after every frame; under a second of processor time
    // the speed is infinite and the estimate 0.
    param_file pf = clean_channel(3, 8);
    pf.time_check = 0;
    sim_run run(pf);
    ASSERT_EQ(run.result.status, 0) << run.result.out;
    for (int f = 1; f <= 3; ++f) {
        EXPECT_TRUE(contains(run.result.out, strprintf("frame %d of 3. Actual minimum point 0\n"
                                                       "estimated time left: 0.000000 min\n",
                                                       f)))
            << run.result.out;
    }
    // The end of the run stores once more and prints no progress line.
    EXPECT_TRUE(ends_with(run.result.out, "estimated time left: 0.000000 min\nResults stored.\n")) << run.result.out;
    EXPECT_EQ(run.checkpoint().p.f_num, 4);
}

TEST(SimulationOutput, WiringFileOnlyForWiredTypes) {
    for (const int type : {1, 7}) {
        param_file pf = clean_channel(6, 5);
        pf.decoding_type = type;
        pf.max_frame = 1;
        sim_run run(pf);
        ASSERT_EQ(run.result.status, 0) << run.result.out;
        const bool exists = fs::exists(run.dir / "MATRIX_K4.txt");
        EXPECT_EQ(exists, type == 1);
        if (exists) {
            EXPECT_EQ(lines_of(read_file(run.dir / "MATRIX_K4.txt")).size(), 24U);  // n * N lines
        }
        EXPECT_TRUE(fs::exists(run.dir / "canali.txt"));
        EXPECT_EQ(lines_of(read_file(run.dir / "column.txt")).size(), 8U);
    }
}

// The "Iteration Reached" table of a result file, row by row.
std::vector<std::string> iteration_reached_rows(const std::string& results) {
    const std::string header = "********* Iteration Reached **********\n";
    const auto at = results.find(header);
    if (at == std::string::npos) return {};
    const auto end = results.find("\n\n", at);
    return lines_of(results.substr(at + header.size(), end == std::string::npos ? std::string::npos : end - at - header.size()));
}

TEST(SimulationRetirement, OnlyTheLowestPointRetiresAndRecordsItsFrame) {
    param_file pf;
    pf.max_point = 2;
    pf.max_frame = 40;
    pf.max_err = 3;
    pf.max_iter = 2;
    pf.stopping = 1;
    {
        // Point 0 hopeless, point 1 clean: point 0 retires at the frame of its third error.
        pf.ebn0_min = "-40.0";
        pf.ebn0_step = "70.0";
        sim_run run(pf);
        ASSERT_EQ(run.result.status, 0) << run.result.out;
        const checkpoint_t cp = run.checkpoint();
        EXPECT_EQ(cp.c.frame_err[1][0], 3);
        const auto retired_at = cp.c.tot_frames[0];
        EXPECT_LT(retired_at, 40);
        EXPECT_EQ(cp.p.min_point, 1);
        EXPECT_EQ(cp.c.tot_frames[1], 40);
        EXPECT_EQ(iteration_reached_rows(run.results()),
                  (std::vector<std::string>{strprintf("-40.00\t%lld", static_cast<long long>(retired_at)), " 30.00\t0"}));
    }
    {
        // Point 0 clean, point 1 hopeless: point 1 passes max_err but is never
        // retired while the point below it is active.
        pf.ebn0_min = "30.0";
        pf.ebn0_step = "-70.0";
        sim_run run(pf);
        ASSERT_EQ(run.result.status, 0) << run.result.out;
        const checkpoint_t cp = run.checkpoint();
        EXPECT_EQ(cp.p.min_point, 0);
        EXPECT_GT(cp.c.frame_err[1][1], 3);
        EXPECT_EQ(cp.c.tot_frames[1], 40);
        EXPECT_EQ(iteration_reached_rows(run.results()), (std::vector<std::string>{" 30.00\t0", "-40.00\t0"}));
    }
}

TEST(SimulationRetirement, AllPointsRetireInOnePassAndFramesGoOn) {
    // Three identical points (step 0) see the same noise and the same decodings,
    // so they reach max_err together and retire in the same pass.
    param_file pf;
    pf.ebn0_min = "-40.0";
    pf.ebn0_step = "0.0";
    pf.max_point = 3;
    pf.max_frame = 30;
    pf.max_err = 2;
    pf.max_iter = 2;
    sim_run run(pf);
    ASSERT_EQ(run.result.status, 0) << run.result.out;
    const checkpoint_t cp = run.checkpoint();
    EXPECT_EQ(cp.p.min_point, 3);
    EXPECT_EQ(cp.p.f_num, 31);
    const auto frames = cp.c.tot_frames[0];
    EXPECT_LT(frames, 30);
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(cp.c.tot_frames[p], frames);
        EXPECT_EQ(cp.c.frame_err[1][p], 2);
    }
    const std::string row = strprintf("-40.00\t%lld", static_cast<long long>(frames));
    EXPECT_EQ(iteration_reached_rows(run.results()), (std::vector<std::string>{row, row, row}));
}

TEST(SimulationLoops, StartingFrameAboveLastFrameDecodesNothing) {
    param_file pf = clean_channel(6, 5);
    pf.f_num = 8;
    pf.max_frame = 6;
    std::string block = "Maximum point computed\n0\nMinimum point to compute\n0\nStatus of counters\n";
    for (int p = 0; p < 2; ++p) block += "0\n0,0,0,0,0,\n0,0,0,0,0,\n0\n";
    pf.resume_block = block;
    sim_run run(pf);
    ASSERT_EQ(run.result.status, 0) << run.result.out;
    const auto lines = lines_of(run.results());
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[2], " 30.00|nan|nan|nan|nan|nan|");
    EXPECT_EQ(lines[0], "********* BER Results **********");
    const checkpoint_t cp = run.checkpoint();
    EXPECT_EQ(cp.p.f_num, 8);
}

TEST(SimulationLoops, SameSeedsGiveIdenticalFiles) {
    param_file pf;
    pf.ebn0_min = "0.0";
    pf.max_frame = 50;
    pf.max_point = 3;
    pf.stopping = 3;
    sim_run a(pf);
    sim_run b(pf);
    ASSERT_EQ(a.result.status, 0);
    EXPECT_EQ(a.results(), b.results());
    EXPECT_EQ(read_file(a.dir / "resumed.txt"), read_file(b.dir / "resumed.txt"));
    pf.lfsr_seed = "77";
    pf.unif_seed = "999";
    sim_run c(pf);
    EXPECT_NE(read_file(a.dir / "resumed.txt"), read_file(c.dir / "resumed.txt"));
}

TEST(SimulationResume, CheckpointContinuesTheRun) {
    // A checkpoint taken after frame k holds the generator states after frame k and
    // k + 1 as the frame to resume from: resumed up to frame F, the run ends with the
    // result file and checkpoint of an uninterrupted run up to F (with retirements
    // and stopping statistics, which the checkpoint carries too).
    param_file pf;
    pf.ebn0_min = "0.0";
    pf.ebn0_step = "1.0";
    pf.max_point = 3;
    pf.max_iter = 6;
    pf.stopping = 3;
    pf.max_err = 6;
    constexpr int F = 30;
    const runner run = in_process(fixed_point_build());
    std::string expected_results;
    const checkpoint_t expected = uninterrupted_run(pf, F, run, false, &expected_results);
    ASSERT_TRUE(contains(expected_results, "Iteration Reached **********\n  0.00\t")) << expected_results;
    ASSERT_FALSE(contains(expected_results, "Iteration Reached **********\n  0.00\t0\n")) << expected_results;
    for (const int k : {1, 2, 17}) {
        SCOPED_TRACE(k);
        const resumed_run r = run_and_resume(pf, k, F, run);
        ASSERT_EQ(r.first.status, 0) << r.first.out;
        ASSERT_EQ(r.resumed.status, 0) << r.resumed.out;
        EXPECT_TRUE(contains(r.resumed.out, "Resuming simulation\n"));
        expect_same_counters_and_states(r.last, expected);
        EXPECT_EQ(r.results, expected_results);
    }
}

TEST(SimulationResume, CheckpointOfEarlierVersionsStillResumes) {
    // Earlier checkpoints recorded the frame just finished: such a resume simulates
    // that frame once more with the next random data, giving the counters of an
    // uninterrupted run one frame longer.
    param_file pf;
    pf.ebn0_min = "0.0";
    pf.max_point = 3;
    pf.max_iter = 6;
    pf.max_err = 100000;
    constexpr int F = 30;
    const runner run = in_process(fixed_point_build());
    const checkpoint_t expected = uninterrupted_run(pf, F + 1, run);
    for (const int k : {2, 17}) {
        SCOPED_TRACE(k);
        const resumed_run r = run_and_resume(pf, k, F, run, false, true);
        ASSERT_EQ(r.resumed.status, 0) << r.resumed.out;
        expect_same_counters_and_states(r.last, expected);
    }
}

TEST(SimulationFailures, DecodingTypeAndModulationRefusedInOrder) {
    {
        param_file pf = clean_channel(6, 5);
        pf.decoding_type = 23;
        sim_run run(pf);
        EXPECT_EQ(run.result.status, 8);
        const std::string tail =
            "NO BICM used.\nPlease change the number of the Decoding method to use.\n"
            "Decoding type 23 is not offered; this build offers 0 to 22.\n";
        ASSERT_GE(run.result.out.size(), tail.size());
        EXPECT_EQ(run.result.out.substr(run.result.out.size() - tail.size()), tail);
        EXPECT_FALSE(fs::exists(run.dir / "results_K4.txt"));
    }
    {
        param_file pf = clean_channel(6, 5);
        pf.decoding_type = -1;
        sim_run run(pf);
        EXPECT_EQ(run.result.status, 8);
    }
    {
        param_file pf = clean_channel(6, 5);
        pf.QAM = 32;
        sim_run run(pf);
        EXPECT_EQ(run.result.status, 11);
        const std::string tail =
            "32-QAM data modulation used.\nNO BICM used.\nOperation per iteration = 0\n"
            "Error: modulation number 32 not allowed (0 or -1 for BPSK, 16, 64 or 256 for square QAM)\n";
        ASSERT_GE(run.result.out.size(), tail.size());
        EXPECT_EQ(run.result.out.substr(run.result.out.size() - tail.size()), tail);
        EXPECT_TRUE(fs::exists(run.dir / "results_K4.txt"));
    }
}

TEST(SimulationExecutable, DefaultExampleRunsEndToEndShortened) {
    // The shipped example, cut down to a few frames, through the real executable.
    temp_dir dir;
    link_tables(dir.path());
    std::string text = read_file(fs::path(VARDEK_SOURCE_DIR) / "examples" / "default.txt");
    const std::string key = "Number of the last frame to simulate\n2000\n";
    const auto at = text.find(key);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, key.size(), "Number of the last frame to simulate\n20\n");
    write_file(dir / "short.txt", text);
    const run_result r = run_exe(VARDEK_BIN, {"short.txt"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Start!\n"), std::string::npos);
    const checkpoint_t cp = read_checkpoint(dir / "resumed.txt");
    EXPECT_EQ(cp.c.tot_frames[0], 20);
    // Frame errors fall with Eb/N0 at the last iteration.
    EXPECT_GE(cp.c.frame_err[39][0], cp.c.frame_err[39][4]);
}

}  // namespace
}  // namespace vardek::test
