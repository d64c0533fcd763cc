// QAM and BICM runs end to end: every constellation with and without the
// interleaver decodes, and its frame-error rate falls with Eb/N0.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_support.hpp"

namespace vardek::test {
namespace {

param_file qam_run(int M, int bicm, const std::string& first, const std::string& step) {
    param_file pf;
    pf.K = 32;
    pf.N = 64;
    pf.QAM = M;
    pf.BICM = bicm;
    pf.decoding_type = 7;
    pf.stopping = 0;  // only the CRC check, which stops correct decodings only
    pf.max_iter = 20;
    pf.ebn0_min = first;
    pf.ebn0_step = step;
    pf.max_point = 3;
    pf.max_frame = 120;
    return pf;
}

TEST(QamRuns, EveryConstellationDecodesAndImprovesWithEbN0) {
    struct row {
        int M;
        const char* first;
        const char* step;
    };
    // From a point where most frames fail to one where almost none do.
    const row rows[] = {{16, "0.0", "6.0"}, {64, "1.0", "7.5"}, {256, "4.0", "10.0"}};
    for (const row& r : rows) {
        for (const int bicm : {0, 1}) {
            SCOPED_TRACE(std::to_string(r.M) + "-QAM, BICM " + std::to_string(bicm));
            sim_run run(qam_run(r.M, bicm, r.first, r.step));
            ASSERT_EQ(run.result.status, 0) << run.result.out;
            EXPECT_TRUE(contains(run.result.out, std::to_string(r.M) + "-QAM data modulation used.\n" +
                                                     (bicm ? "BICM used.\n" : "NO BICM used.\n")));
            const auto fer = last_frame_errors(run.checkpoint());
            EXPECT_GT(fer[0], 20) << run.results(32);
            EXPECT_GT(fer[0], fer[1]);
            EXPECT_GE(fer[1], fer[2]);
            EXPECT_LE(fer[2], 2);
        }
    }
}

TEST(QamRuns, InterleaverChangesTheFramesButNotTheWordSent) {
    // With BICM the channel sees an interleaved copy; decisions are compared in
    // code order, so the clean point stays error-free while the noisy one differs.
    param_file pf = qam_run(16, 0, "2.0", "20.0");
    pf.max_point = 2;
    sim_run plain(pf);
    pf.BICM = 1;
    sim_run interleaved(pf);
    ASSERT_EQ(interleaved.result.status, 0);
    const auto a = plain.checkpoint();
    const auto b = interleaved.checkpoint();
    EXPECT_EQ(a.c.frame_err.back()[1], 0);
    EXPECT_EQ(b.c.frame_err.back()[1], 0);
    EXPECT_NE(a.c.bit_err, b.c.bit_err);
    // The interleaver is drawn once from the noise stream before the first frame.
    EXPECT_NE(a.p.unif_seed, b.p.unif_seed);
}

TEST(QamRuns, BpskWithInterleaverDecodes) {
    param_file pf;
    pf.K = 32;
    pf.N = 64;
    pf.BICM = 1;
    pf.ebn0_min = "0.0";
    pf.ebn0_step = "4.0";
    pf.max_point = 3;
    pf.max_frame = 100;
    sim_run run(pf);
    ASSERT_EQ(run.result.status, 0) << run.result.out;
    const auto fer = last_frame_errors(run.checkpoint());
    EXPECT_GT(fer[0], fer[2]);
    EXPECT_EQ(fer[2], 0);
}

TEST(QamRuns, ModulationMinusOneRunsAsBpsk) {
    // -1 is accepted by the fixed-point build and behaves exactly as BPSK.
    param_file pf;
    pf.ebn0_min = "0.0";
    pf.max_frame = 60;
    pf.QAM = 0;
    sim_run bpsk(pf);
    pf.QAM = -1;
    sim_run minus_one(pf);
    ASSERT_EQ(minus_one.result.status, 0) << minus_one.result.out;
    EXPECT_TRUE(contains(minus_one.result.out, "-1-QAM data modulation used.\n"));
    EXPECT_EQ(bpsk.results(), minus_one.results());
    EXPECT_EQ(bpsk.checkpoint().c.bit_err, minus_one.checkpoint().c.bit_err);
}

TEST(QamRuns, FloatingPointDecodersGetTheDecoderSignConvention) {
    // Types 0, 2 and 3 receive the negated channel-model LLRs: they decode a clean
    // 16-QAM point without error.
    for (const int type : {0, 2, 3}) {
        SCOPED_TRACE(type);
        param_file pf = qam_run(16, 0, "30.0", "1.0");
        pf.decoding_type = type;
        pf.stopping = 0;
        pf.max_point = 1;
        pf.max_frame = 20;
        sim_run run(pf);
        ASSERT_EQ(run.result.status, 0) << run.result.out;
        EXPECT_EQ(run.checkpoint().c.frame_err.back()[0], 0);
    }
}

}  // namespace
}  // namespace vardek::test
