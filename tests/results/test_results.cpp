// Error counting and the result tables, checked byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/myservs.hpp"
#include "results/results.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

using test::read_file;
using test::temp_dir;

// All counters at zero. bit_err and frame_err are indexed [iteration][point], both from 0, while
// tot_frames and avg_iter have one entry per point.
counters_t make_counters(int max_iter, int max_point) {
    counters_t c;
    c.tot_frames.assign(static_cast<std::size_t>(max_point), 0);
    c.avg_iter.assign(static_cast<std::size_t>(max_point), 0);
    c.bit_err.assign(static_cast<std::size_t>(max_iter), std::vector<std::int64_t>(static_cast<std::size_t>(max_point), 0));
    c.frame_err = c.bit_err;
    return c;
}

TEST(ResultsBerMeter, CountsDifferingPositionsAndOneFrameError) {
    struct row {
        std::vector<int> dec;
        std::vector<int> frame;
        int errors;
    };
    const std::vector<row> rows = {
        {{1, 0, 1, 1, 0}, {1, 0, 1, 1, 0}, 0},
        {{1, 0, 1, 1, 0}, {0, 0, 0, 1, 1}, 3},
    };
    // The target cell starts at 10 and 4 rather than zero, so an assignment in place of an
    // addition would show. With three wrong bits the bit count goes to 13 but the frame count only
    // to 5; with none both stay put.
    for (const auto& r : rows) {
        auto c = make_counters(2, 3);
        c.bit_err[1][2] = 10;
        c.frame_err[1][2] = 4;
        EXPECT_EQ(BER_meter(5, r.dec, r.frame, c.bit_err, c.frame_err, 1, 2), r.errors);
        EXPECT_EQ(c.bit_err[1][2], 10 + r.errors);
        EXPECT_EQ(c.frame_err[1][2], r.errors == 0 ? 4 : 5);
        // No other cell moves.
        EXPECT_EQ(c.bit_err[0][2] + c.bit_err[1][1] + c.frame_err[0][2] + c.frame_err[1][1], 0);
    }
}

// Runs store_results on a fresh file and returns what the file holds.
std::string store(const temp_dir& dir, std::FILE* fp, int min_iter, int max_iter, int max_point_comp, double ebn0_min,
                  double ebn0_step, const counters_t& c, int K, const std::vector<int>& reach, bool float_build) {
    // Capturing keeps the message out of the test log and lets it be compared exactly. The capture
    // has to be closed by GetCapturedStdout before the next call of this helper starts another.
    testing::internal::CaptureStdout();
    store_results(fp, min_iter, max_iter, max_point_comp, ebn0_min, ebn0_step, c, K, reach, float_build);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Results stored.\n");
    // fp is still open here and the file is read through its path, so the result is complete only
    // if store_results has flushed its output.
    return read_file(dir / "results_K4.txt");
}

class ResultsStore : public testing::Test {
protected:
    // Declared before fp because members are built in order and destroyed in reverse: the
    // directory must exist when the file is opened and outlive the open handle.
    temp_dir dir;
    file_ptr fp = myfopen((dir / "results_K4.txt").string(), "w", "main");
};

// Rates divide by frames, and BER also by K = 4. Point 0 has 10 frames, or 40 bits: 4/40 = 0.1,
// 3/10 = 0.3, and 15/10 = 1.5 iterations. Point 1 has 20 frames: 2/80 = 0.025. The argument
// max_point_comp is the last point's index, so 1 gives two rows.
TEST_F(ResultsStore, TwoPointsTwoIterations) {
    auto c = make_counters(2, 2);
    c.tot_frames = {10, 20};
    c.bit_err = {{4, 2}, {2, 0}};
    c.frame_err = {{3, 1}, {1, 0}};
    c.avg_iter = {15, 25};
    const std::string expected =
        "********* BER Results **********\n"
        "               1|        2|\n"
        "  1.00|1.00e-01|5.00e-02|\n"
        "  1.50|2.50e-02|0.00e+00|\n"
        "\n"
        "********* FER Results **********\n"
        "               1|        2|\n"
        "  1.00|3.00e-01|1.00e-01|\n"
        "  1.50|5.00e-02|0.00e+00|\n"
        "\n"
        "********* Iterations **********\n"
        "  1.00\t1.50e+00\n"
        "  1.50\t1.25e+00\n"
        "\n"
        "********* Error detected **********\n"
        "  1.00\t1\n"
        "  1.50\t0\n"
        "\n"
        "********* Iteration Reached **********\n"
        "  1.00\t2000\n"
        "  1.50\t0\n";
    EXPECT_EQ(store(dir, fp.get(), 1, 2, 1, 1.0, 0.5, c, 4, {2000, 0}, false), expected);
}

// Column 3 reads row 2 of the counters, as iterations count from 1: 30 / (100 * 4) = 0.075. "Error
// detected" takes frame_err of iteration 5, which is 1, and not the 3 of the first printed column.
TEST_F(ResultsStore, ColumnsStartAtMinIterAndLastIterationFeedsErrorDetected) {
    auto c = make_counters(5, 1);
    c.tot_frames = {100};
    c.bit_err = {{50}, {40}, {30}, {20}, {10}};
    c.frame_err = {{5}, {4}, {3}, {2}, {1}};
    c.avg_iter = {321};
    const std::string expected =
        "********* BER Results **********\n"
        "               3|        4|        5|\n"
        "  0.00|7.50e-02|5.00e-02|2.50e-02|\n"
        "\n"
        "********* FER Results **********\n"
        "               3|        4|        5|\n"
        "  0.00|3.00e-02|2.00e-02|1.00e-02|\n"
        "\n"
        "********* Iterations **********\n"
        "  0.00\t3.21e+00\n"
        "\n"
        "********* Error detected **********\n"
        "  0.00\t1\n"
        "\n"
        "********* Iteration Reached **********\n"
        "  0.00\t0\n";
    EXPECT_EQ(store(dir, fp.get(), 3, 5, 0, 0.0, 1.0, c, 4, {0}, false), expected);
}

TEST_F(ResultsStore, SingleColumnFloatHeaderAndNanRow) {
    // min_iter = max_iter = 1; point 1 has no frame yet; the float build's header cell has no blank.
    auto c = make_counters(1, 2);
    // With no frames the second point's rates are 0/0, printed as nan. The error and reach tables
    // print plain counts without dividing, so they show 0.
    c.tot_frames = {8, 0};
    c.bit_err = {{2, 0}};
    c.frame_err = {{1, 0}};
    c.avg_iter = {8, 0};
    // The expected text is cut in two because the column header, the one part that depends on the
    // build, occurs before both the BER and the FER rows.
    const std::string ber_rows =
        "  1.00|6.25e-02|\n"
        "  2.00|nan|\n"
        "\n"
        "********* FER Results **********\n";
    const std::string rest =
        "  1.00|1.25e-01|\n"
        "  2.00|nan|\n"
        "\n"
        "********* Iterations **********\n"
        "  1.00\t1.00e+00\n"
        "  2.00\tnan\n"
        "\n"
        "********* Error detected **********\n"
        "  1.00\t1\n"
        "  2.00\t0\n"
        "\n"
        "********* Iteration Reached **********\n"
        "  1.00\t0\n"
        "  2.00\t0\n";
    // Both passes write through the same fp, so the second matches only if a store replaces the
    // earlier contents instead of appending to them.
    for (const bool float_build : {false, true}) {
        const std::string header = float_build ? "              1|\n" : "               1|\n";
        const std::string expected =
            "********* BER Results **********\n" + header + ber_rows + header + rest;
        EXPECT_EQ(store(dir, fp.get(), 1, 1, 1, 1.0, 1.0, c, 4, {0, 0}, float_build), expected) << float_build;
    }
}

TEST_F(ResultsStore, ShorterStoreLeavesNoStaleTail) {
    auto c = make_counters(1, 3);
    // One frame per point avoids nan, and the six-digit reach values passed below lengthen the
    // first store further.
    c.tot_frames = {1, 1, 1};
    c.avg_iter = {1, 1, 1};
    const std::string long_store = store(dir, fp.get(), 1, 1, 2, 1.0, 1.0, c, 4, {123456, 123456, 123456}, false);
    const std::string short_store = store(dir, fp.get(), 1, 1, 0, 1.0, 1.0, c, 4, {0, 0, 0}, false);
    // Guards the test itself: if the second text were not shorter, there would be no tail left to
    // detect.
    ASSERT_LT(short_store.size(), long_store.size());

    // The reference comes from a file that held nothing before, so any leftover bytes of the long
    // store would make the two texts differ.
    temp_dir other;
    file_ptr fresh = myfopen((other / "results_K4.txt").string(), "w", "main");
    EXPECT_EQ(short_store, store(other, fresh.get(), 1, 1, 0, 1.0, 1.0, c, 4, {0, 0, 0}, false));
}

TEST_F(ResultsStore, OperationBlockFollowsTheTables) {
    auto c = make_counters(1, 1);
    c.tot_frames = {1};
    const std::string tables = store(dir, fp.get(), 1, 1, 0, 1.0, 1.0, c, 4, {0}, false);
    // Must come after the store: the block continues at the position where the tables ended. The
    // count 2 yields two identical lines, and the text before them has to remain byte for byte
    // what the store left.
    write_operation_block(fp.get(), 2, 1536);
    EXPECT_EQ(read_file(dir / "results_K4.txt"),
              tables +
                  "\n********* Operation per Iteration **********\n"
                  "Each iteration requires 1536 basic operation\n"
                  "Each iteration requires 1536 basic operation\n");
}

}  // namespace
}  // namespace vardek
