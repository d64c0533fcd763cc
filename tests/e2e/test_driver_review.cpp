// Whole runs through the QAM and BICM paths of the fixed-point build, the
// modulation number -1, and the time check's lines.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_support.hpp"

namespace vardek::test {
namespace {

param_file clean_run(int type, int qam, int bicm) {
    param_file pf;
    pf.K = 8;
    pf.N = 16;
    pf.decoding_type = type;
    pf.QAM = qam;
    pf.BICM = bicm;
    pf.ebn0_min = "30.0";
    pf.ebn0_step = "1.0";
    pf.max_point = 2;
    pf.max_frame = 8;
    pf.max_iter = 8;
    return pf;
}

TEST(DriverQam, EveryModulationDecodesTheCleanChannelWithAndWithoutBicm) {
    // A wrong sign of the demapper's LLRs, or LLRs left in channel order with BICM,
    // turns every clean frame into an error, for the fixed-point and the
    // floating-point decoders alike.
    for (const int qam : {0, 16, 64, 256}) {
        for (const int bicm : {0, 1}) {
            for (const int type : {0, 1, 3, 5, 14}) {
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

TEST(DriverQam, StoppingRulesSeeTheCodewordInCodeOrderUnderBicm) {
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

TEST(DriverQam, ChannelNoiseAdvancesPerPoint) {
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

TEST(DriverQam, ModulationMinusOneRunsExactlyAsBpsk) {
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

TEST(DriverTimeCheck, CheckpointEveryFrameWithZeroPeriod) {
    // Period 0: a checkpoint after every frame; under a second of processor time
    // the speed is infinite and the estimate 0.
    param_file pf = clean_run(1, 0, 0);
    pf.time_check = 0;
    pf.max_frame = 3;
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

}  // namespace
}  // namespace vardek::test
