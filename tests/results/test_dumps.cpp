// Hardware check vectors, the wiring file and the detailed results, byte for byte.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "decoders/wiring.hpp"
#include "common/myservs.hpp"
#include "results/hardware_vectors.hpp"
#include "results/results.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

using test::read_file;
using test::temp_dir;

// The fixture tests write through the dump functions into a file under a temporary directory, then
// compare the text read back with a literal, so a changed space, tab or newline fails the test.
// Several dumps may go through one handle in turn, and they land in the file in call order. Most
// reads happen while that handle is still open, so the bytes have to reach the file before the
// save call returns. The matrix print goes to standard output instead and is captured there.
class ResultsDumps : public testing::Test {
protected:
    temp_dir dir;
    // Mode "w" empties an existing file. The caller owns the returned handle and must keep it
    // alive while passing fp.get() to the dumps.
    file_ptr open(const std::string& name) { return myfopen((dir / name).string(), "w", "main"); }
    std::string text(const std::string& name) { return read_file(dir / name); }
};

TEST_F(ResultsDumps, WiringFile) {
    struct row {
        int n;
        std::string expected;
    };
    // Numbers run column by column, so each pair joins an entry to the one N further on. The pair
    // order follows the stage: for n = 3 the first eight lines step by 4 (0, 4, 1, 5), the next
    // eight by 2 (8, 10, 9, 11) and the last eight by 1.
    const std::vector<row> rows = {
        {2, "(0,4),\n(2,6),\n(1,5),\n(3,7),\n"
            "(4,8),\n(5,9),\n(6,10),\n(7,11),\n"},
        {3, "(0,8),\n(4,12),\n(1,9),\n(5,13),\n(2,10),\n(6,14),\n(3,11),\n(7,15),\n"
            "(8,16),\n(10,18),\n(9,17),\n(11,19),\n(12,20),\n(14,22),\n(13,21),\n(15,23),\n"
            "(16,24),\n(17,25),\n(18,26),\n(19,27),\n(20,28),\n(21,29),\n(22,30),\n(23,31),\n"},
    };
    for (const auto& r : rows) {
        const int N = 1 << r.n;
        // There are n + 1 columns of N entries, 12 for n = 2, but only n * N = 8 pairs, since the
        // last column appears only as a second number.
        wiring_t dst(static_cast<std::size_t>((r.n + 1) * N));
        assign_vertex(r.n, N, dst);
        const std::string name = "MATRIX_K" + std::to_string(N) + ".txt";
        save_hw_check_matrix(open(name), dst, N, r.n, name);  // closes the file
        EXPECT_EQ(text(name), r.expected) << "N = " << N;
    }
}

TEST_F(ResultsDumps, LlrAndOutputBlocksInt) {
    // N = 4, n = 2: memories of 12 values; llr_in and the frozen prior column.
    const std::vector<int> llr = {5, -3, 31, -31};
    const std::vector<int> right = {31, 31, 0, 0, 1, 2, 3, 4, 40, 41, 42, 43};
    const std::vector<int> left = {-7, 8, -9, 10, 0, 0, 0, 0, 0, 0, 0, 0};
    auto fp = open("dump.txt");
    save_hw_check_llr<int>(fp.get(), llr, right, 4);
    save_hw_check_out<int>(fp.get(), left, right, 8, 4);
    // With the same offset of 8, the full form pairs left[0] with right[8] = 40, while the reduced
    // form pairs it with right[4] = 1, the column starting at N.
    save_hw_check_out_reduced<int>(fp.get(), left, right, 8, 4);
    EXPECT_EQ(text("dump.txt"),
              "31 5\n31 -3\n0 31\n0 -31\n\n"
              "-7 40\n8 41\n-9 42\n10 43\n\n"
              "-7 1\n8 2\n-9 3\n10 4\n\n");
}

TEST_F(ResultsDumps, OutputBlockN8AndDoubleForms) {
    // N = 8, n = 3: left column 0 against right column 3 (from 24).
    std::vector<int> left(32);
    std::vector<int> right(32);
    for (int i = 0; i < 32; ++i) {
        // Values encode their index, so a wrong offset shows at once: 124 can only be right[24].
        left[static_cast<std::size_t>(i)] = i - 16;
        right[static_cast<std::size_t>(i)] = 100 + i;
    }
    auto fp = open("out.txt");
    save_hw_check_out<int>(fp.get(), left, right, 24, 8);
    EXPECT_EQ(text("out.txt"), "-16 124\n-15 125\n-14 126\n-13 127\n-12 128\n-11 129\n-10 130\n-9 131\n\n");

    const std::vector<double> llr_d = {0.5, -1.25};
    const std::vector<double> right_d = {1.0e3, 0.0, 2.5, -0.125};
    const std::vector<double> left_d = {-3.0, 0.0625, 0.0, 0.0};
    auto fd = open("double.txt");
    save_hw_check_llr<double>(fd.get(), llr_d, right_d, 2);
    save_hw_check_out<double>(fd.get(), left_d, right_d, 2, 2);
    // Here the offset equals N, so the full and reduced blocks come out identical.
    save_hw_check_out_reduced<double>(fd.get(), left_d, right_d, 2, 2);
    EXPECT_EQ(text("double.txt"),
              "1000.000000 0.500000\n0.000000 -1.250000\n\n"
              "-3.000000 2.500000\n0.062500 -0.125000\n\n"
              "-3.000000 2.500000\n0.062500 -0.125000\n\n");
}

TEST_F(ResultsDumps, NestedBracketColumns) {
    const std::vector<int> m = {1, 2, 3, 4, 5, 6};  // three columns of N = 2; the last is not written
    auto fp = open("setup.txt");
    save_hw_left_or_right<int>(fp.get(), m, 2, 2);
    // One column of four tells the two counts apart: swapped, they would give four rows of one
    // value.
    save_hw_left_or_right<int>(fp.get(), std::span<const int>(m).first(4), 1, 4);
    const std::vector<double> md = {1.0, -2.5, 3.0, 4.0};
    save_hw_left_or_right<double>(fp.get(), md, 2, 2);
    EXPECT_EQ(text("setup.txt"),
              "(( 1, 2),\n( 3, 4)\n);\n"
              "(( 1, 2, 3, 4)\n);\n"
              "(( 1.000000, -2.500000),\n( 3.000000, 4.000000)\n);\n");
}

TEST_F(ResultsDumps, DetailedResultsHeaderLinesAndFiller) {
    const std::vector<int> sent = {1, 0, 1, 1};
    std::vector<int> tmp(4);
    {
        // Frame 1 from point 0: header, then the line with two cells.
        auto fp = open("details1.txt");
        // The header rates are 1.0 + 0.5 * point for the three points, giving 1.00, 1.50 and 2.00.
        save_details(fp.get(), 3, 4, sent, sent, 0, 3, 1.0, 0.5, 1, tmp, 0);
        // The decoded word comes before the sent one in the arguments. The sent word is printed
        // once, at the start of the line, so this call adds only its own cell.
        save_details(fp.get(), 5, 4, std::vector<int>{1, 0, 0, 1}, sent, 1, 3, 1.0, 0.5, 1, tmp, 0);
        EXPECT_EQ(text("details1.txt"), "TX  |\t  1.00|\t  1.50|\t  2.00|\n\n1011|\t3|1011|\t5|1001|\t");
    }
    {
        // Point 0 retired: its filler cell, then points 1 and 2.
        auto fp = open("details2.txt");
        // The last argument equals the current point, so this call starts the line: a newline, the
        // sent word, then the filler, whose X is padded to the frame's four characters.
        save_details(fp.get(), 2, 4, sent, sent, 1, 3, 1.0, 0.5, 7, tmp, 1);
        save_details(fp.get(), 4, 4, sent, sent, 2, 3, 1.0, 0.5, 7, tmp, 1);
        EXPECT_EQ(text("details2.txt"), "\n1011|\tX|X   |\t2|1011|\t4|1011|\t");
    }
}

TEST_F(ResultsDumps, DetailedResultsDesynchronisation) {
    const std::vector<int> sent = {1, 0, 1, 1};
    const std::vector<int> changed = {0, 0, 1, 1};
    std::vector<int> tmp(4);
    auto fp = open("details.txt");
    save_details(fp.get(), 2, 4, sent, sent, 1, 3, 1.0, 0.5, 7, tmp, 1);
    // The first call fixes 1011 as the word for frame 7, and tmp is shared by both calls. A
    // different sent word at the next point of that frame must raise the error.
    test::expect_vardek_error([&] { save_details(fp.get(), 2, 4, sent, changed, 2, 3, 1.0, 0.5, 7, tmp, 1); }, 9,
                              "Error: Desynchronization- frame sent 0011 but expected to be 1011.\n"
                              " curr_point=2, curr_frame=7.\n");
}

// Storage is by column, so row i prints m[i] and m[i + 4]. Entries 8 to 11 belong to a third
// column and must not appear.
TEST(ResultsPrintMatrix, RowsOfTheFirstColumns) {
    const std::vector<int> m = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    testing::internal::CaptureStdout();
    print_matrix(m, 2, 4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0\t4\t\n1\t5\t\n2\t6\t\n3\t7\t\n\n");
}

}  // namespace
}  // namespace vardek
