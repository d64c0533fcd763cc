// QAM and BICM runs end to end: every constellation with and without the
// interleaver decodes, and its frame-error rate falls with Eb/N0; the stopping
// rules under the interleaver, the noise drawn per point, and the modulation
// number -1.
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

// A clean-channel run of a decoding type with a modulation.
param_file clean_run(int type, int qam, int bicm) {
    param_file pf = clean_channel(8, 8);
    pf.K = 8;
    pf.N = 16;
    pf.decoding_type = type;
    pf.QAM = qam;
    pf.BICM = bicm;
    return pf;
}

TEST(QamRuns, EveryModulationDecodesTheCleanChannelWithAndWithoutBicm) {
    // A wrong sign of the demapper's LLRs, or LLRs left in channel order with BICM,
    // turns every clean frame into an error, for the fixed-point decoders and the
    // floating-point ones (which receive the negated channel-model LLRs) alike.
    for (const int qam : {0, 16, 64, 256}) {
        for (const int bicm : {0, 1}) {
            for (const int type : {0, 1, 2, 3, 5, 14}) {
                SCOPED_TRACE(testing::Message() << "QAM " << qam << " BICM " << bicm << " type " << type);
                sim_run run(clean_run(type, qam, bicm));
                ASSERT_EQ(run.result.status, 0) << run.result.out;
                const checkpoint_t cp = run.checkpoint();
                for (int p = 0; p < 2; ++p) {
                    EXPECT_EQ(cp.c.tot_frames[p], 8);
                    EXPECT_EQ(cp.c.frame_err.back()[p], 0);
                    EXPECT_EQ(cp.c.bit_err.back()[p], 0);
                }
            }
        }
    }
}

TEST(QamRuns, StoppingRulesSeeTheCodewordInCodeOrderUnderBicm) {
    // The rules compare with the codeword in code order: on a clean channel BICM
    // changes none of their stops.
    for (const int qam : {0, 16}) {
        for (const int rule : {0, 3, 5}) {
            SCOPED_TRACE(testing::Message() << "QAM " << qam << " rule " << rule);
            param_file plain = clean_run(1, qam, 0);
            plain.stopping = rule;
            param_file interleaved = plain;
            interleaved.BICM = 1;
            sim_run a(plain);
            sim_run b(interleaved);
            ASSERT_EQ(a.result.status, 0);
            ASSERT_EQ(b.result.status, 0);
            EXPECT_EQ(a.results(8), b.results(8));
        }
    }
}

TEST(QamRuns, ChannelNoiseAdvancesPerPoint) {
    // Two points at the same Eb/N0: with BPSK they share the frame's noise and give
    // the same row; with QAM each point draws its own noise.
    const auto rows_equal = [](int qam) {
        param_file pf = clean_run(1, qam, 0);
        pf.ebn0_min = "1.0";
        pf.ebn0_step = "0.0";
        pf.max_frame = 60;
        pf.max_iter = 4;
        sim_run run(pf);
        EXPECT_EQ(run.result.status, 0);
        const checkpoint_t cp = run.checkpoint();
        return cp.c.bit_err[0][0] == cp.c.bit_err[0][1] && cp.c.bit_err.back()[0] == cp.c.bit_err.back()[1];
    };
    EXPECT_TRUE(rows_equal(0));
    EXPECT_FALSE(rows_equal(16));
}

TEST(QamRuns, ModulationMinusOneRunsExactlyAsBpsk) {
    // -1 is accepted by the fixed-point build and behaves exactly as BPSK.
    for (const int bicm : {0, 1}) {
        SCOPED_TRACE(bicm);
        param_file bpsk = clean_run(1, 0, bicm);
        bpsk.ebn0_min = "1.0";
        bpsk.max_frame = 30;
        bpsk.stopping = 3;
        param_file minus_one = bpsk;
        minus_one.QAM = -1;
        sim_run a(bpsk);
        sim_run b(minus_one);
        ASSERT_EQ(b.result.status, 0) << b.result.out;
        EXPECT_TRUE(contains(b.result.out, "-1-QAM data modulation used.\n"));
        EXPECT_EQ(a.results(8), b.results(8));
        const checkpoint_t ca = a.checkpoint();
        const checkpoint_t cb = b.checkpoint();
        EXPECT_EQ(ca.c.bit_err, cb.c.bit_err);
        EXPECT_EQ(ca.p.unif_seed, cb.p.unif_seed);
        EXPECT_EQ(ca.p.lfsr_seed, cb.p.lfsr_seed);
    }
}

}  // namespace
}  // namespace vardek::test
