// The floating-point message build end to end: its 17-pair parameter file and
// report, the scheduled decoders only, drawn information bits, unquantised LLRs,
// BICM, no early stopping, no dump files, its own result-file header and its own
// checkpoint, from which it resumes.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "decoders/registry.hpp"
#include "e2e/e2e_support.hpp"

namespace vardek::test {
namespace {

const std::string float_bin = VARDEK_FLOAT_BIN;

// A run of the real floating-point executable in a fresh directory.
struct float_run {
    temp_dir dir;
    run_result result;
    explicit float_run(const param_file& pf) {
        link_tables(dir.path());
        write_file(dir / "params.txt", pf.text(true));
        result = run_exe(float_bin, {"params.txt"}, dir.path());
    }
    std::string results(int K = 4) const { return read_file(dir / ("results_K" + std::to_string(K) + ".txt")); }
    checkpoint_t checkpoint() const { return read_checkpoint(dir / "resumed.txt", true); }
    std::set<std::string> files() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
        return names;
    }
};

param_file scheduled(int type) {
    param_file pf = clean_channel(3, 3);
    pf.decoding_type = type;
    return pf;
}

// A noisy point where the decoders make errors, and a clean one.
param_file noisy(int type) {
    param_file pf = scheduled(type);
    pf.ebn0_min = "0.0";
    pf.ebn0_step = "30.0";
    pf.max_frame = 40;
    pf.max_iter = 4;
    return pf;
}

TEST(FloatBuild, ReportResultFileAndCheckpointOfItsOwn) {
    param_file pf = scheduled(18);
    pf.time_check = 0;  // a checkpoint after every frame
    pf.max_frame = 2;
    float_run run(pf);
    ASSERT_EQ(run.result.status, 0) << run.result.out;
    // No R_init and no stopping-rule line; the progress line at every checkpoint,
    // with no statistics line before it.
    EXPECT_EQ(run.result.out,
              "WARNING FLOAT MODE ENABLED!\n"
              "Simulation parameters:\n"
              "K=4, N=8, rate=0.500000, Bhattacharyya epsilon=0.500000\n"
              "Using 2 bits for fractional representation\n"
              "Intrinsic information: from -31 to 31\n"
              "Extrinsic information: from -31 to 31\n"
              "Simulating 2 frames and max 1000 wrong frames\n"
              "Simulating 2 points from 30.000000 with step 1.000000\n"
              "Simulating 1 - 3 iterations\n"
              "Pseudo-random generator seeds: lfsr=1 type: 1; unif=12345 type: 1\n"
              "Simulation checked every 0 seconds\n"
              "Decoding type number 18 used.\n"
              "BPSK data modulation used.\n"
              "NO BICM used.\n"
              "Linear LR\n"
              "Operation per iteration = 6\n"
              "Start!\n"
              "Results stored.\n"
              "frame 1 of 2. Actual minimum point 0\n"
              "estimated time left: 0.000000 min\n"
              "Results stored.\n"
              "frame 2 of 2. Actual minimum point 0\n"
              "estimated time left: 0.000000 min\n"
              "Results stored.\n");
    // Header cells one character narrower; every decoding runs all iterations; no
    // stopping statistics after the operation count.
    EXPECT_EQ(run.results(),
              "********* BER Results **********\n"
              "              1|       2|       3|\n"
              " 30.00|0.00e+00|0.00e+00|0.00e+00|\n"
              " 31.00|0.00e+00|0.00e+00|0.00e+00|\n"
              "\n"
              "********* FER Results **********\n"
              "              1|       2|       3|\n"
              " 30.00|0.00e+00|0.00e+00|0.00e+00|\n"
              " 31.00|0.00e+00|0.00e+00|0.00e+00|\n"
              "\n"
              "********* Iterations **********\n"
              " 30.00\t3.00e+00\n"
              " 31.00\t3.00e+00\n"
              "\n"
              "********* Error detected **********\n"
              " 30.00\t0\n"
              " 31.00\t0\n"
              "\n"
              "********* Iteration Reached **********\n"
              " 30.00\t0\n"
              " 31.00\t0\n"
              "\n"
              "********* Operation per Iteration **********\n"
              "Each iteration requires 6 basic operation\n"
              "Each iteration requires 6 basic operation\n");
    // The build writes its result file and checkpoint only: no reliability dump,
    // no prior column, no wiring file.
    EXPECT_EQ(run.files(), (std::set<std::string>{"Z", "params.txt", "results_K4.txt", "results_K4.csv",
                                                  "results_K4.json", "resumed.txt"}));
    const std::string cp_text = read_file(run.dir / "resumed.txt");
    EXPECT_FALSE(contains(cp_text, "R init")) << cp_text;
    // 17 pairs, the two resume pairs and the counters' comment line, four
    // counter lines per point, then the delivered words' and the retirement frames'
    // comments, each with a line per point (no stopping statistics in this build),
    // the sums of squares' comment with a line per point, the run's seeds, and
    // the stop iterations' comment with a line per point.
    EXPECT_EQ(lines_of(cp_text).size(), 17U * 2 + 2 * 2 + 1 + 2 * 4 + 1 + 2 + 1 + 2 + 1 + 2 + 2 + 1 + 2);
    EXPECT_FALSE(contains(cp_text, "Stopping statistics")) << cp_text;
    const checkpoint_t cp = run.checkpoint();
    EXPECT_EQ(cp.p.f_num, 3);
    EXPECT_EQ(cp.p.decoding_type_number, 18);
    EXPECT_EQ(cp.p.QAM_modulation_number, 0);
    EXPECT_EQ(cp.c.tot_frames, (std::vector<std::int64_t>{2, 2}));
    EXPECT_EQ(cp.c.avg_iter, (std::vector<std::int64_t>{6, 6}));
}

TEST(FloatBuild, RefusesEveryTypeButTheScheduledOnes) {
    // The types this build does not offer, and numbers beyond the registry.
    std::vector<int> refused = {-1, static_cast<int>(decoding_type_registry.size())};
    for (const decoding_type_row& row : decoding_type_registry)
        if (!offered(row, true)) refused.push_back(row.number);
    for (const int type : refused) {
        SCOPED_TRACE(type);
        float_run run(scheduled(type));
        EXPECT_EQ(run.result.status, 8);
        EXPECT_TRUE(ends_with(run.result.out, "NO BICM used.\nPlease change the number of the Decoding method to use.\n"
                                              "Decoding type " +
                                                  std::to_string(type) + " is not offered; this build offers 14 to 22.\n"))
            << run.result.out;
        EXPECT_FALSE(fs::exists(run.dir / "results_K4.txt"));
    }
}

TEST(FloatBuild, ScheduledTypesWithBicmDecodeEveryIteration) {
    // N = 16 (n = 4). Types 20 to 22 have this build's own schedules; its
    // single-propagation circular schedule computes one direction at stage n - 1.
    struct row {
        int type;
        std::string lines;
        int op;
    };
    const row rows[] = {
        {14, "Circolare LRL\n", 12},
        {15, "BiWave\n", 12},
        {16, "AllOn\n", 8},
        {17, "Stepped\n", 8},
        {18, "Linear LR\n", 8},
        {19, "Linear RL\n", 8},
        {20, "Circular RLR\n", 12},
        {21, "Stepped\nLinear LR\n", 8},
        {22, "Circular RLR single prop\nLinear LR\n", 7},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.type);
        param_file pf = scheduled(r.type);
        pf.K = 8;
        pf.N = 16;
        pf.max_iter = 6;
        pf.BICM = 1;
        float_run run(pf);
        ASSERT_EQ(run.result.status, 0) << run.result.out;
        EXPECT_TRUE(contains(run.result.out, "BICM used.\n" + r.lines + "Operation per iteration = " +
                                                 std::to_string(r.op) + "\nStart!\n"))
            << run.result.out;
        const checkpoint_t cp = run.checkpoint();
        for (int p = 0; p < 2; ++p) {
            EXPECT_EQ(cp.c.avg_iter[p], 3 * 6);  // no early stopping
            for (int i = 1; i < 6; ++i) EXPECT_EQ(cp.c.frame_err[i][p], 0) << i;
        }
        EXPECT_TRUE(ends_with(run.results(8), strprintf("Each iteration requires %d basic operation\n", r.op)));
    }
}

TEST(FloatBuild, InformationBitsAreTheGeneratorsBits) {
    // Only the information-bit seed differs. With drawn bits the codewords differ,
    // so the same noise gives other errors; the fixed-point build sends all ones
    // whatever the seed.
    param_file a = noisy(18);
    param_file b = a;
    b.lfsr_seed = "77";
    float_run fa(a);
    float_run fb(b);
    ASSERT_EQ(fa.result.status, 0);
    ASSERT_EQ(fb.result.status, 0);
    EXPECT_GT(fa.checkpoint().c.bit_err[3][0], 0);
    EXPECT_NE(fa.results(), fb.results());
    sim_run xa(a);
    sim_run xb(b);
    EXPECT_EQ(xa.results(), xb.results());
    // Seed 0 of the own generator gives only zeros: this build sends the all-zero
    // word and does not redraw it.
    param_file zero = scheduled(18);
    zero.lfsr_seed = "0";
    float_run fz(zero);
    EXPECT_EQ(fz.result.status, 0) << fz.result.out;
    EXPECT_EQ(fz.checkpoint().c.frame_err[2][0], 0);
}

TEST(FloatBuild, ChannelValuesAreNeitherQuantisedNorSaturated) {
    // The fractional bits, the intrinsic limits and the lower extrinsic limit do
    // not enter this build (the upper one is the frozen prior); in the fixed-point
    // build the same change wipes out the channel.
    param_file a = noisy(19);
    param_file b = a;
    b.frac_bits = 0;
    b.min_val_int = 0;
    b.max_val_int = 0;
    b.min_val_ext = 0;
    float_run fa(a);
    float_run fb(b);
    ASSERT_EQ(fa.result.status, 0);
    ASSERT_EQ(fb.result.status, 0) << fb.result.out;
    EXPECT_EQ(fa.results(), fb.results());
    const checkpoint_t ca = fa.checkpoint();
    const checkpoint_t cb = fb.checkpoint();
    EXPECT_EQ(ca.c.bit_err, cb.c.bit_err);
    EXPECT_EQ(ca.c.frame_err[3][1], 0);
    sim_run xa(a);
    sim_run xb(b);
    EXPECT_NE(xa.results(), xb.results());
}

TEST(FloatBuild, BicmInterleavesAndRestoresCodeOrder) {
    // Any non-zero BICM_enable interleaves; the clean points decode without error
    // only if the LLRs are put back in code order, for BPSK and 16-QAM.
    for (const int qam : {0, 16}) {
        SCOPED_TRACE(qam);
        param_file off = noisy(17);
        off.QAM = qam;
        off.ebn0_step = "40.0";
        param_file on = off;
        on.BICM = 1;
        param_file two = off;
        two.BICM = 2;
        float_run r_off(off);
        float_run r_on(on);
        float_run r_two(two);
        ASSERT_EQ(r_on.result.status, 0) << r_on.result.out;
        ASSERT_EQ(r_two.result.status, 0);
        EXPECT_NE(r_on.results(), r_off.results());
        EXPECT_EQ(r_on.results(), r_two.results());
        const checkpoint_t cp = r_on.checkpoint();
        EXPECT_GT(cp.c.frame_err[3][0], 0);
        EXPECT_EQ(cp.c.frame_err[3][1], 0);
        // The interleaver is drawn from the noise generator at set-up.
        EXPECT_NE(cp.p.unif_seed, r_off.checkpoint().p.unif_seed);
    }
}

TEST(FloatBuild, ModulationMinusOneIsRefused) {
    param_file pf = scheduled(18);
    pf.QAM = -1;
    float_run run(pf);
    EXPECT_EQ(run.result.status, 11);
    EXPECT_TRUE(ends_with(run.result.out, "Operation per iteration = 6\nError: modulation number -1 not allowed (0 for "
                                          "BPSK, 16, 64 or 256 for square QAM)\n"))
        << run.result.out;
    EXPECT_TRUE(fs::exists(run.dir / "results_K4.txt"));
}

TEST(FloatBuild, ResumesFromItsOwnCheckpoint) {
    // As in the fixed-point build: a checkpoint after frame k resumed up to frame F
    // gives the result file and counters of an uninterrupted run up to F.
    param_file pf = noisy(14);
    pf.max_point = 3;
    pf.ebn0_step = "1.5";
    constexpr int F = 25;
    const runner run = executable(float_bin);
    std::string expected_results;
    const checkpoint_t expected = uninterrupted_run(pf, F, run, true, &expected_results);
    for (const int k : {2, 11}) {
        SCOPED_TRACE(k);
        const resumed_run r = run_and_resume(pf, k, F, run, true);
        ASSERT_EQ(r.first.status, 0) << r.first.out;
        ASSERT_EQ(r.resumed.status, 0) << r.resumed.out;
        EXPECT_TRUE(contains(r.resumed.out, "WARNING FLOAT MODE ENABLED!\nResuming simulation\n")) << r.resumed.out;
        expect_same_counters_and_states(r.last, expected);
        EXPECT_EQ(r.results, expected_results);
    }
}

TEST(FloatBuild, TestVectorSwitchesDoNotExistInThisBuild) {
    // The driver of this build, in-process with every switch of the fixed-point
    // build turned on: the same run, the same two files, no test vectors.
    build_config config = float_build();
    config.frame_by_frame = true;
    config.hw_autotest_file = true;
    config.save_hw_initial = true;
    config.save_details_en = true;
    config.hw_check_en = true;
    param_file pf = noisy(21);
    pf.max_frame = 5;
    sim_run with_switches(pf, config);
    sim_run plain(pf, float_build());
    ASSERT_EQ(with_switches.result.status, 0) << with_switches.result.out;
    EXPECT_EQ(with_switches.results(), plain.results());
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(with_switches.dir.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Z", "params.txt", "results_K4.txt", "results_K4.csv", "results_K4.json",
                                            "resumed.txt"}));
    // Nor does the refusal of the all-zero generator apply: its words are sent as drawn.
    pf.lfsr_seed = "0";
    sim_run zero(pf, config);
    EXPECT_EQ(zero.result.status, 0) << zero.result.out;
}

}  // namespace
}  // namespace vardek::test
