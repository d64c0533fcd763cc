// Every decoding type end to end, with every stopping rule, and the relations
// between types that follow from the decoders' own equalities.
#include <gtest/gtest.h>

#include <string>

#include "decoders/registry.hpp"
#include "e2e/e2e_support.hpp"

namespace vardek::test {
namespace {

param_file small_run(int type, int rule) {
    param_file pf;
    pf.K = 8;
    pf.N = 16;
    pf.decoding_type = type;
    pf.stopping = rule;
    pf.ebn0_min = "1.0";
    pf.ebn0_step = "29.0";  // a noisy point and a clean one
    pf.max_point = 2;
    pf.max_frame = 12;
    pf.max_iter = 8;
    return pf;
}

TEST(DecodingTypes, EveryTypeRunsWithEveryRuleAndDecodesTheCleanPoint) {
    for (const decoding_type_row& row : decoding_type_registry) {
        for (int rule = 0; rule <= 5; ++rule) {
            SCOPED_TRACE("type " + std::to_string(row.number) + " rule " + std::to_string(rule));
            sim_run run(small_run(row.number, rule));
            ASSERT_EQ(run.result.status, 0) << run.result.out;
            const checkpoint_t cp = run.checkpoint();
            EXPECT_EQ(cp.c.tot_frames[0], 12);
            EXPECT_EQ(cp.c.tot_frames[1], 12);
            // At 30 dB every decoder delivers the sent word by its last iteration.
            EXPECT_EQ(cp.c.frame_err.back()[1], 0);
            EXPECT_GE(cp.c.avg_iter[1], 12);
            EXPECT_LE(cp.c.avg_iter[1], 12 * 8);
        }
    }
}

TEST(DecodingTypes, ReducedMemoriesGiveTheSameTablesAsTheFullOnes) {
    // Types 5 and 8 keep two right columns instead of n + 1 but compute the same
    // messages as 6 and 7 (their frozen value is max_val_ext, so R_init is set equal).
    for (const auto& [reduced, full] : {std::pair{5, 6}, std::pair{8, 7}}) {
        for (const int rule : {0, 3, 5}) {
            SCOPED_TRACE(std::to_string(reduced) + " vs " + std::to_string(full) + " rule " + std::to_string(rule));
            param_file a = small_run(reduced, rule);
            a.ebn0_min = "0.0";
            a.ebn0_step = "1.5";
            a.max_point = 3;
            a.max_frame = 40;
            param_file b = a;
            b.decoding_type = full;
            sim_run ra(a);
            sim_run rb(b);
            ASSERT_EQ(ra.result.status, 0);
            ASSERT_EQ(rb.result.status, 0);
            EXPECT_EQ(ra.results(8), rb.results(8));
        }
    }
}

TEST(DecodingTypes, AlternatingTypesStartWithTheirFirstDecoder) {
    // With one iteration per decoding an alternating type is its first decoder.
    const std::pair<int, int> same[] = {{10, 7}, {11, 9}, {12, 9}, {13, 7}};
    for (const auto& [alternating, single] : same) {
        SCOPED_TRACE(alternating);
        param_file a = small_run(alternating, 0);
        a.ebn0_min = "1.0";
        a.ebn0_step = "1.0";
        a.max_iter = 1;
        a.max_frame = 30;
        param_file b = a;
        b.decoding_type = single;
        sim_run ra(a);
        sim_run rb(b);
        EXPECT_EQ(ra.results(8), rb.results(8));
    }
}

TEST(DecodingTypes, ScheduleNamesAndOperationCount) {
    struct row {
        int type;
        std::string lines;
    };
    // N = 16: n = 4 stages.
    const row rows[] = {
        {1, "Operation per iteration = 0\n"},
        {14, "Circolare LRL\nOperation per iteration = 12\n"},
        {15, "BiWave\nOperation per iteration = 12\n"},
        {16, "AllOn\nOperation per iteration = 8\n"},
        {17, "Stepped\nOperation per iteration = 8\n"},
        {18, "Linear LR\nOperation per iteration = 8\n"},
        {19, "Linear RL\nOperation per iteration = 8\n"},
        {20, "Circular RLR single prop\nOperation per iteration = 8\n"},
        {21, "Circular RLR single prop\nLinear LR\nOperation per iteration = 8\n"},
        {22, "Stepped\nLinear LR\nLinear LR\nOperation per iteration = 8\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.type);
        param_file pf = small_run(r.type, 0);
        pf.max_frame = 1;
        sim_run run(pf);
        ASSERT_EQ(run.result.status, 0);
        EXPECT_TRUE(contains(run.result.out, "NO BICM used.\n" + r.lines + "Start!\n")) << run.result.out;
        const auto op = r.lines.substr(r.lines.rfind("= ") + 2);
        const std::string block =
            "********* Operation per Iteration **********\nEach iteration requires " + op.substr(0, op.size() - 1) +
            " basic operation\nEach iteration requires " + op.substr(0, op.size() - 1) + " basic operation\n";
        EXPECT_TRUE(contains(run.results(8), block)) << run.results(8);
    }
}

TEST(DecodingTypes, ScheduledTypesNeedTwoStages) {
    param_file pf = small_run(18, 0);
    pf.N = 2;
    pf.K = 1;
    sim_run run(pf);
    EXPECT_EQ(run.result.status, 6);
    EXPECT_TRUE(ends_with(run.result.out, "Error: parameter decoding_type_number = 18 with N = 2 not allowed "
                                          "(scheduled decoding types 14 to 22 need N of at least 4)\n"))
        << run.result.out;
}

TEST(DecodingTypes, PortDRightSweepIsASwitch) {
    // The old right sweep of the two-sweep decoders (R at port D) can be turned
    // back on; it decodes, but differently.
    for (const int type : {0, 1}) {
        SCOPED_TRACE(type);
        param_file pf = small_run(type, 0);
        pf.ebn0_min = "1.0";
        pf.ebn0_step = "1.0";
        pf.max_point = 3;
        pf.max_frame = 60;
        build_config port_d;
        port_d.right_sweep_port_d = true;
        sim_run standard(pf);
        sim_run old(pf, port_d);
        ASSERT_EQ(old.result.status, 0);
        EXPECT_NE(standard.results(8), old.results(8));
    }
}

}  // namespace
}  // namespace vardek::test
