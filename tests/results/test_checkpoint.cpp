// The checkpoint "resumed.txt": exact layout, its reals, read back by the
// parameter reader, atomic replacement and failures.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/myservs.hpp"
#include "driver/accounting.hpp"
#include "driver/params.hpp"
#include "results/results.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

namespace fs = std::filesystem;
using test::expect_vardek_error;
using test::read_file;
using test::temp_dir;

// Runs the test body inside a fresh working directory.
class ResultsCheckpoint : public testing::Test {
protected:
    // Must stay ahead of the guard, which is built from its path. Members are destroyed in
    // reverse, so the guard goes first and the directory after it.
    temp_dir dir;
    test::cwd_guard in_dir{dir.path()};
};

// The common starting point of the tests, which change single fields of a copy. Its max_point and
// max_iter of 3 have to match the sizes of the counter tables below, three points by three
// iterations.
params_t small_params() {
    params_t p;
    p.oname = "out/";
    p.time_check = 60;
    p.K = 4;
    p.N = 8;
    p.bhatta_eps = 0.5;
    p.min_iter = 1;
    p.max_iter = 3;
    p.max_frame = 1000;
    p.max_err = 50;
    p.ebn0_min = 1.0;
    p.ebn0_step = 0.5;
    p.max_point = 3;
    p.lfsr_seed = 7;  // the seed words written are the arguments, not these
    p.lfsr_sel = 1;
    p.unif_seed = 9;
    p.unif_sel = 1;
    p.frac_bits = 2;
    p.min_val_int = -31;
    p.max_val_int = 31;
    p.min_val_ext = -31;
    p.max_val_ext = 31;
    p.R_init = 31;
    // 15/16 and 7/8 are exact in binary and short in decimal, so six decimals print them without
    // loss.
    p.sfact_left = 0.9375F;
    p.sfact_right = 0.875F;
    p.f_num = 1;
    p.decoding_type_number = 1;
    p.QAM_modulation_number = 16;
    p.BICM_enable = 1;
    p.stopping = 2;
    return p;
}

// Error tables are indexed by iteration, then point, while the checkpoint writes one block per
// point: point 0 appears as 5000000000,7,3. That first count exceeds 32 bits on purpose. The
// square sums and stop iterations are left empty, so the saved file has no sections for them.
counters_t small_counters() {
    counters_t c;
    c.tot_frames = {250, 249, 0};
    c.bit_err = {{5000000000LL, 3, 0}, {7, 1, 0}, {3, 0, 0}};
    c.frame_err = {{5, 2, 0}, {3, 1, 0}, {2, 0, 0}};
    c.avg_iter = {700, 500, 0};
    return c;
}

TEST_F(ResultsCheckpoint, ExactLayout) {
    // Seeds, frame number and the two point limits come from the arguments, not from the
    // parameters. 4294967295 is the largest 32-bit word and would print as -1 if it were treated
    // as signed.
    save_simulation(small_params(), 4294967295U, 123456789U, 250, 1, 0, small_counters(), false);
    const std::string expected =
        "Output file\nout/\n"
        "Check results period\n60\n"
        "Uncoded frame size\n4\n"
        "Coded frame size\n8\n"
        "Bhattacharyya epsilon\n0.500000\n"
        "Minimum-Maximum number of iterations\n1,3\n"
        "Maximum number of frame simulated\n1000\n"
        "Maximum number of wrong frames simulated\n50\n"
        "Eb/N0: min, step, max_point\n1.000000,0.500000,3\n"
        "LFSR seed\n4294967295, 1\n"
        "Uniform generator seed\n123456789, 1\n"
        "frac bits, int. inf. min and max\n2,-31,31\n"
        "ext. inf. min and max\n-31,31\n"
        "R init value\n31\n"
        "scaling factors\n0.937500,0.875000\n"
        "starting frame number\n250\n"
        "Decoding type number\n1\n"
        "QAM modulation and BICM\n16, 1\n"
        "Stopping rule\n2\n"
        "Maximum point computed\n1\n"
        "Minimum point to compute\n0\n"
        "Status of counters\n"
        "250\n5000000000,7,3,\n5,3,2,\n700\n"
        "249\n3,1,0,\n2,1,0,\n500\n"
        "0\n0,0,0,\n0,0,0,\n0\n";
    EXPECT_EQ(read_file("resumed.txt"), expected);
    // The new text is written under a temporary name that must be gone once the save has
    // succeeded.
    EXPECT_FALSE(fs::exists(checkpoint_temp_name));

    // The floating-point build leaves out the R_init and stopping pairs.
    save_simulation(small_params(), 4294967295U, 123456789U, 250, 1, 0, small_counters(), true);
    std::string float_expected = expected;
    for (const std::string pair : {"R init value\n31\n", "Stopping rule\n2\n"})
        float_expected.erase(float_expected.find(pair), pair.size());
    EXPECT_EQ(read_file("resumed.txt"), float_expected);
}

// Leaves out both seed words and f_num, because save_simulation takes those from its arguments;
// the caller compares them itself. Equality here treats 0.0 and -0.0 as the same, so the sign of a
// zero needs the bitwise test further down.
void expect_same_params(const params_t& a, const params_t& b) {
    EXPECT_EQ(a.oname, b.oname);
    EXPECT_EQ(a.time_check, b.time_check);
    EXPECT_EQ(a.K, b.K);
    EXPECT_EQ(a.N, b.N);
    EXPECT_EQ(a.bhatta_eps, b.bhatta_eps);
    EXPECT_EQ(a.min_iter, b.min_iter);
    EXPECT_EQ(a.max_iter, b.max_iter);
    EXPECT_EQ(a.max_frame, b.max_frame);
    EXPECT_EQ(a.max_err, b.max_err);
    EXPECT_EQ(a.ebn0_min, b.ebn0_min);
    EXPECT_EQ(a.ebn0_step, b.ebn0_step);
    EXPECT_EQ(a.max_point, b.max_point);
    EXPECT_EQ(a.lfsr_sel, b.lfsr_sel);
    EXPECT_EQ(a.unif_sel, b.unif_sel);
    EXPECT_EQ(a.frac_bits, b.frac_bits);
    EXPECT_EQ(a.min_val_int, b.min_val_int);
    EXPECT_EQ(a.max_val_int, b.max_val_int);
    EXPECT_EQ(a.min_val_ext, b.min_val_ext);
    EXPECT_EQ(a.max_val_ext, b.max_val_ext);
    EXPECT_EQ(a.R_init, b.R_init);
    EXPECT_EQ(a.sfact_left, b.sfact_left);
    EXPECT_EQ(a.sfact_right, b.sfact_right);
    EXPECT_EQ(a.decoding_type_number, b.decoding_type_number);
    EXPECT_EQ(a.QAM_modulation_number, b.QAM_modulation_number);
    EXPECT_EQ(a.BICM_enable, b.BICM_enable);
    EXPECT_EQ(a.stopping, b.stopping);
}

TEST_F(ResultsCheckpoint, ReadsBackAsTheSameRun) {
    for (const bool float_build : {false, true}) {
        params_t p = small_params();
        // Reals that "%f" would round: they must still come back exactly.
        p.sfact_left = 0.9921875F;
        p.sfact_right = 0.123456789F;
        // This is 2^-7, which needs seven decimals; six would give back a different number.
        p.ebn0_step = 0.0078125;
        p.bhatta_eps = 0.1234567891234;
        if (float_build) {
            // The floating-point layout has no lines for these two, so the reader leaves them at
            // the 0 they have in a fresh params_t, and the expected side must hold the same.
            p.R_init = 0;
            p.stopping = 0;
        }
        const counters_t c = small_counters();
        // Capture starts before the save, so the exact comparison below also shows that saving
        // prints nothing.
        testing::internal::CaptureStdout();
        save_simulation(p, 4294967295U, 2147483648U, 250, 2, 1, c, float_build);

        params_t back;
        counters_t back_c;
        file_ptr fp = myfopen("resumed.txt", "r", "main");
        get_params(fp.get(), back, back_c, float_build);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Resuming simulation\n");

        SCOPED_TRACE(float_build ? "float build" : "fixed-point build");
        expect_same_params(p, back);
        // Both seed words lie above 2^31 - 1, so reading them as signed numbers would not return
        // them.
        EXPECT_EQ(back.lfsr_seed, 4294967295U);
        EXPECT_EQ(back.unif_seed, 2147483648U);
        EXPECT_EQ(back.f_num, 250);
        // The two point limits differ, 2 and 1, so that swapping them on the way out or in would
        // be noticed.
        EXPECT_EQ(back.max_point_comp, 2);
        EXPECT_EQ(back.min_point, 1);
        EXPECT_EQ(back_c.tot_frames, c.tot_frames);
        EXPECT_EQ(back_c.bit_err, c.bit_err);
        EXPECT_EQ(back_c.frame_err, c.frame_err);
        EXPECT_EQ(back_c.avg_iter, c.avg_iter);
    }
}

// The value line that follows a comment line of the checkpoint.
std::string value_after(const std::string& text, const std::string& comment) {
    const auto lines = test::lines_of(text);
    // Written as i + 1 < size so that an empty text gives no round; size - 1 would wrap around. A
    // comment on the last line has no value and counts as not found.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == comment) return lines[i + 1];
    // Marks the test as failed without leaving it; the empty string returned then fails the
    // caller's comparison as well.
    ADD_FAILURE() << "no line " << comment;
    return {};
}

// Reals keep the customary "%f" text wherever the reader gets the value back
// from it; only where "%f" would lose the value do they take the digits that keep it.
TEST_F(ResultsCheckpoint, RealsAreWrittenSoThatTheyComeBackBitForBit) {
    struct row {
        double d;  // Bhattacharyya epsilon and the three Eb/N0 values
        const char* d_text;
        float f;  // both scaling factors
        const char* f_text;
    };
    // Where six decimals do not suffice, a double takes 17 significant digits and a float 9. For
    // example 2/3 would print as 0.666667, which reads as another double, while 0.1 survives as
    // 0.100000. The rows also take in negative zeros, the smallest subnormals 5e-324 and 1e-45F,
    // and 0.99999994F, which six decimals would round up to 1.
    const row rows[] = {
        {0.5, "0.500000", 0.9375F, "0.937500"},
        {-1.25, "-1.250000", 0.1F, "0.100000"},
        {0.1, "0.100000", -0.0F, "-0.000000"},
        {-0.0, "-0.000000", 1.0F / 3.0F, "0.333333343"},
        {2.0 / 3.0, "0.66666666666666663", 1e-7F, "1.00000001e-07"},
        {1e-7, "9.9999999999999995e-08", 1e-45F, "1.40129846e-45"},
        {1e22, "10000000000000000000000.000000", 0.875F, "0.875000"},
        {-1e-300, "-1e-300", 0.99999994F, "0.99999994"},
        {5e-324, "4.9406564584124654e-324", 1234567.875F, "1234567.875000"},
        {123456789.125, "123456789.125000", 16777216.0F, "16777216.000000"},
        {0.0078125, "0.0078125", 3e-5F, "0.000030"},
        {3.0000005, "3.0000005000000001", 0.5F, "0.500000"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "double " << r.d_text << ", float " << r.f_text);
        params_t p = small_params();
        p.bhatta_eps = r.d;
        p.ebn0_min = r.d;
        p.ebn0_step = r.d;
        p.sfact_left = r.f;
        p.sfact_right = r.f;
        save_simulation(p, 1U, 1U, 2, 0, 0, small_counters(), false);
        const std::string text = read_file("resumed.txt");
        EXPECT_EQ(value_after(text, "Bhattacharyya epsilon"), r.d_text);
        EXPECT_EQ(value_after(text, "Eb/N0: min, step, max_point"), std::string(r.d_text) + "," + r.d_text + ",3");
        EXPECT_EQ(value_after(text, "scaling factors"), std::string(r.f_text) + "," + r.f_text);

        // The reader gets every bit back, the sign of zero included.
        params_t back;
        counters_t back_c;
        file_ptr fp = myfopen("resumed.txt", "r", "main");
        // Keeps the reader's "Resuming simulation" line out of the test output; the text itself is
        // checked in an earlier test.
        testing::internal::CaptureStdout();
        get_params(fp.get(), back, back_c, false);
        testing::internal::GetCapturedStdout();
        // Compares bit patterns because == takes -0.0 for 0.0 and would miss a lost sign.
        for (const double v : {back.bhatta_eps, back.ebn0_min, back.ebn0_step})
            EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(r.d));
        for (const float v : {back.sfact_left, back.sfact_right})
            EXPECT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(r.f));
    }
}

TEST_F(ResultsCheckpoint, FailureKeepsThePreviousCheckpoint) {
    save_simulation(small_params(), 1U, 2U, 10, 0, 0, small_counters(), false);
    const std::string previous = read_file("resumed.txt");
    const std::string message = "Error in save_simulation: cannot open resumed.txt in w\n";
    const std::string unwritten = "Error in save_simulation: cannot write resumed.txt\n";

    // Seeds and frame number differ from the first save, so a write that got through would change
    // the text compared below.
    const auto save_again = [] { save_simulation(small_params(), 3U, 4U, 20, 0, 0, small_counters(), false); };

    // The temporary file cannot be created.
    fs::create_directory(checkpoint_temp_name);
    // A directory under the temporary name makes the open fail whatever the user's rights. The
    // message names resumed.txt, not the temporary file.
    expect_vardek_error(save_again, 2, message);
    EXPECT_EQ(read_file("resumed.txt"), previous);
    fs::remove(checkpoint_temp_name);

    // The temporary file cannot be written to the end (a full disk).
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // Opening through this link succeeds, but writes to /dev/full fail for want of space. With
    // buffered output that may surface as late as the flush or close, so the save must notice
    // errors there before it replaces the old checkpoint.
    fs::create_symlink("/dev/full", checkpoint_temp_name);
    expect_vardek_error(save_again, 2, unwritten);
    EXPECT_EQ(read_file("resumed.txt"), previous);
    // symlink_status looks at the link and not at its target: the failed save has to remove the
    // temporary name itself.
    EXPECT_FALSE(fs::exists(fs::symlink_status(checkpoint_temp_name)));
}

// A crash at any byte of a new checkpoint (here: a file-size limit cutting the
// write there) never leaves what a resume would read half written: the old
// checkpoint stays, whole, until the new one is complete.
TEST_F(ResultsCheckpoint, CutAtAnyByteLeavesTheOldOrTheNewCheckpoint) {
    save_simulation(small_params(), 1U, 2U, 10, 0, 0, small_counters(), false);
    const std::string old_text = read_file("resumed.txt");
    counters_t next = small_counters();
    // 250 becomes 1250, so the counters differ too and a mixture of both texts could not pass for
    // either.
    next.tot_frames[0] += 1000;
    const auto save_next = [&next] { save_simulation(small_params(), 3U, 4U, 20, 1, 0, next, false); };
    // One save without a limit gives the complete new text and with it the range of cuts to try.
    save_next();
    const std::string new_text = read_file("resumed.txt");
    // With equal texts the comparisons below could not tell whether the old or the new checkpoint
    // was left.
    ASSERT_NE(new_text, old_text);

    // The last round, cut equal to the size, is the one in which the file just fits and the
    // replacement must go through.
    for (std::size_t cut = 0; cut <= new_text.size(); ++cut) {
        std::filesystem::remove(checkpoint_temp_name);
        test::write_file("resumed.txt", old_text);
        // The child inherits a copy of the stdio buffers; emptying them first keeps pending output
        // from being written by both processes.
        std::fflush(nullptr);
        // The size limit is set in a child because it holds for the whole process and a lowered
        // hard limit cannot in general be raised again.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // By default this signal kills the process at the limit. Ignored, it lets the write
            // fail with an error instead, which save_simulation can report and clean up after.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{cut, cut};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            int status = 0;
            try {
                save_next();
            } catch (const vardek_error& e) {
                // The exit code carries the error's status to the parent: 2 for a failed save, 0
                // for a completed one.
                status = e.status();
            }
            ::_exit(status);
        }
        int raw = 0;
        ASSERT_EQ(::waitpid(child, &raw, 0), child);
        // A child killed by a signal has no exit code, so this must hold before WEXITSTATUS is
        // used.
        ASSERT_TRUE(WIFEXITED(raw)) << cut;
        const std::string now = read_file("resumed.txt");
        if (cut < new_text.size()) {
            // Even one byte short is a failure: the old text stays as it was and the partial
            // temporary file is removed.
            EXPECT_EQ(WEXITSTATUS(raw), 2) << cut;
            EXPECT_EQ(now, old_text) << cut;
            EXPECT_FALSE(std::filesystem::exists(checkpoint_temp_name)) << cut;
        } else {
            EXPECT_EQ(WEXITSTATUS(raw), 0);
            EXPECT_EQ(now, new_text);
        }
    }
}

}  // namespace
}  // namespace vardek

namespace vardek {
namespace {

// Counters of three points over three iterations made by the accounting's own
// addition from per-frame counts, so that the sums of squares are those frames
// give; point 2 holds counts too large for 64-bit squares (2^40 bit errors of
// 2^26-bit frames: 2^60 <= Q <= 2^66).
counters_t counted() {
    counters_t c;
    c.tot_frames.assign(3, 0);
    c.bit_err.assign(3, std::vector<std::int64_t>(3, 0));
    c.frame_err = c.bit_err;
    c.avg_iter.assign(3, 0);
    c.delivered.assign(3, delivered_t{});
    c.bit_err_sq.assign(3, std::vector<square_sum>(3, 0));
    c.delivered_bit_err_sq.assign(3, 0);
    // A row is a frame, a column an iteration. Column 1 holds 4, 3, 0 and 2: 9 bit errors in 3
    // wrong frames with squares 16 + 9 + 4 = 29. Column 2 gives 1 + 4 = 5 and column 3 gives 1.
    const std::vector<std::vector<int>> frames = {{4, 1, 0}, {3, 0, 0}, {0, 0, 0}, {2, 2, 1}};
    for (const auto& per_iteration : frames) {
        for (int t = 0; t < 3; ++t) add_bit_errors(c, per_iteration[static_cast<std::size_t>(t)], t, 0);
        c.tot_frames[0] += 1;
        // The delivered word is the one after the last iteration, hence back(); here it is wrong
        // in the fourth frame alone, by one bit.
        c.delivered[0].bit_err += per_iteration.back();
        c.delivered[0].frame_err += per_iteration.back() != 0 ? 1 : 0;
        c.delivered_bit_err_sq[0] += squared(per_iteration.back());
    }
    c.tot_frames[2] = std::int64_t{1} << 20;
    c.bit_err[0][2] = std::int64_t{1} << 40;
    c.frame_err[0][2] = std::int64_t{1} << 20;
    // The 2^40 errors spread evenly over 2^20 frames give 2^20 a frame and squares of 2^60 in
    // total; packed into 2^14 full frames of 2^26 bits they give about 2^66. 2^65 + 12345 lies
    // between, and its low digits would be lost if the sum passed through a double.
    c.bit_err_sq[0][2] = (square_sum{1} << 65) + 12345;
    return c;
}

params_t wide_params() {
    params_t p = small_params();
    // Point 2 of counted() has about a million bit errors a frame, which the 4-bit frames of
    // small_params could not hold.
    p.K = 1 << 26;
    return p;
}

TEST_F(ResultsCheckpoint, SquareSumsComeBackExactlyAndAnOldCheckpointResumesWithout) {
    for (const bool float_build : {false, true}) {
        SCOPED_TRACE(float_build ? "float build" : "fixed-point build");
        const params_t p = wide_params();
        const counters_t c = counted();
        EXPECT_EQ(c.bit_err_sq[0][0], square_sum{16 + 9 + 4});
        EXPECT_EQ(c.bit_err_sq[1][0], square_sum{1 + 4});
        save_simulation(p, 1U, 2U, 5, 2, 0, c, float_build);
        const std::string text = read_file("resumed.txt");
        // A line is a point: the sums after iterations 1 to 3, then that of the delivered word.
        // Point 1 saw no frames and is written as zeros; the third line is 2^65 + 12345 in full.
        EXPECT_NE(text.find(std::string(square_sums_comment) + "\n29,5,1,1\n0,0,0,0\n36893488147419115577,0,0,0\n"),
                  std::string::npos)
            << text;

        params_t back;
        counters_t back_c;
        {
            file_ptr fp = myfopen("resumed.txt", "r", "main");
            get_params(fp.get(), back, back_c, float_build, true);
        }
        EXPECT_EQ(back_c.bit_err_sq, c.bit_err_sq);
        EXPECT_EQ(back_c.delivered_bit_err_sq, c.delivered_bit_err_sq);
        // Passes by not throwing: sums that were read back must fit the counts read with them.
        check_square_sums(back, back_c);

        // Written before the sums were kept: the checkpoint resumes, the sums unknown.
        test::write_file("old.txt", text.substr(0, text.find(square_sums_comment)));
        // A fresh object, since sums left over from the first read would hide that this file has
        // none.
        counters_t old_c;
        file_ptr fp = myfopen("old.txt", "r", "main");
        get_params(fp.get(), back, old_c, float_build, true);
        EXPECT_FALSE(old_c.square_sums_known());
        EXPECT_EQ(old_c.bit_err, c.bit_err);
        // Unknown sums have nothing to contradict, so the check must accept them.
        check_square_sums(back, old_c);
    }
}

// A sum that frames cannot give beside its counts, or one that does not read,
// ends the run like any other bad counter or short line.
TEST_F(ResultsCheckpoint, SquareSumsOutsideWhatTheCountsAllowAreRefused) {
    const params_t p = wide_params();
    save_simulation(p, 1U, 2U, 5, 2, 0, counted(), false);
    const std::string text = read_file("resumed.txt");
    // The line of point 0, which the cases below replace in an otherwise intact checkpoint.
    const std::string good = "29,5,1,1\n";
    const std::string refused = "Error: parameter ";
    const std::string first = " not allowed (from 27 to 51 with 9 bit errors in 3 wrong frames of 4 frames of "
                              "67108864 bits)\n";
    const std::string last = " not allowed (from 1 to 1 with 1 bit errors in 1 wrong frames of 4 frames of "
                             "67108864 bits)\n";
    struct bad_case {
        std::string line;
        // 6 where a value is refused, 5 where a line yields too few numbers.
        int status;
        std::string message;
    };
    // 2^128 is the first sum that does not fit 128 bits and has a message of its own. Reading
    // stops at a minus sign, so -1 as the third entry leaves 2 elements read and not a negative
    // sum.
    for (const bad_case& b : std::vector<bad_case>{
             // Iteration 1: 4, 3 and 2 errors in three of four frames: at least
             // 3 * 3^2 = 27 (equal counts), at most 7^2 + 1 + 1 = 51.
             {"26,5,1,1\n", 6, refused + "bit_err_sq[0][0] = 26" + first},
             {"52,5,1,1\n", 6, refused + "bit_err_sq[0][0] = 52" + first},
             // Iteration 3 and the delivered word: one error in one frame, so exactly 1.
             {"29,5,2,1\n", 6, refused + "bit_err_sq[2][0] = 2" + last},
             {"29,5,1,0\n", 6, refused + "delivered_bit_err_sq[0] = 0" + last},
             {"340282366920938463463374607431768211456,5,1,1\n", 6,
              refused + "bit-error squares = 340282366920938463463374607431768211456 not allowed (below 2^128)\n"},
             {"29,5,-1,1\n", 5, "Error:  2 elements out of 4 fscanf read for bit-error squares\n"},
             {"29,5,1\n", 5, "Error:  3 elements out of 4 fscanf read for bit-error squares\n"},
         }) {
        SCOPED_TRACE(b.line);
        std::string changed = text;
        changed.replace(changed.find(good), good.size(), b.line);
        test::write_file("bad.txt", changed);
        expect_vardek_error(
            [] {
                params_t back;
                counters_t c;
                file_ptr fp = myfopen("bad.txt", "r", "main");
                get_params(fp.get(), back, c, false, true);
                // The counts are checked first because the limits for the sums are worked out from
                // them. In these cases they are valid, so a status 6 comes from the sums.
                check_counters(c, back);
                check_square_sums(back, c);
            },
            b.status, b.message);
    }
}

// Four decodings at point 0 of three iterations at most (stopped after 1, ran
// all 3 without a stop, stopped after the last, stopped after 2) and one at
// point 1 that ran all 3, counted as the accounting counts them.
counters_t stop_counted() {
    const params_t p = small_params();
    counters_t c;
    c.tot_frames.assign(3, 0);
    c.bit_err.assign(3, std::vector<std::int64_t>(3, 0));
    c.frame_err = c.bit_err;
    c.avg_iter.assign(3, 0);
    // Indexed like bit_err, by iteration and then point; decodings that ran out of iterations
    // without a stop are counted apart, per point.
    c.stopped_at_iteration = c.bit_err;
    c.ran_to_max_iter.assign(3, 0);
    struct decoding {
        int point, iterations;
        stop_reason reason;
    };
    // The second and third both take 3 iterations but count differently: without a stop reason the
    // decoding goes to ran_to_max_iter, with one it goes to the stops after iteration 3.
    for (const decoding d : {decoding{0, 1, stop_reason::crc}, decoding{0, 3, stop_reason::none},
                             decoding{0, 3, stop_reason::g_matrix}, decoding{0, 2, stop_reason::fber},
                             decoding{1, 3, stop_reason::none}}) {
        decoding_outcome o;
        o.point = d.point;
        // The length of this list is the number of iterations run; the error counts in it do not
        // matter here.
        o.bit_errors.assign(static_cast<std::size_t>(d.iterations), 0);
        o.stopping.reason = d.reason;
        count_stop_iteration(c, o);
        // count_stop_iteration leaves the frame and iteration totals alone, so they are added
        // here; the checks later compare the stop counts with both.
        c.tot_frames[static_cast<std::size_t>(d.point)] += 1;
        c.avg_iter[static_cast<std::size_t>(d.point)] += d.iterations;
    }
    // The tables above are sized for three iterations and are saved with small_params, so the two
    // must agree.
    EXPECT_EQ(p.max_iter, 3);
    return c;
}

TEST_F(ResultsCheckpoint, StopIterationsAreCountedComeBackAndAnOldCheckpointResumesWithout) {
    const counters_t c = stop_counted();
    EXPECT_EQ(c.stopped_at_iteration, (std::vector<std::vector<std::int64_t>>{{1, 0, 0}, {1, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(c.ran_to_max_iter, (std::vector<std::int64_t>{1, 1, 0}));
    // Point 0 took 1 + 3 + 3 + 2 = 9 iterations, a sum and not a mean despite the field's name.
    EXPECT_EQ(c.avg_iter, (std::vector<std::int64_t>{9, 3, 0}));
    for (const bool float_build : {false, true}) {
        SCOPED_TRACE(float_build ? "float build" : "fixed-point build");
        params_t p = small_params();
        save_simulation(p, 1U, 2U, 5, 2, 0, c, float_build);
        const std::string text = read_file("resumed.txt");
        // A line is a point: stops after iterations 1, 2 and 3, then the decodings that ran to the
        // end. This section closes the file, which lets the older layout be made below by cutting
        // the text at its comment.
        EXPECT_TRUE(text.ends_with(std::string(stop_iterations_comment) + "\n1,1,1,1\n0,0,0,1\n0,0,0,0\n")) << text;

        params_t back;
        counters_t back_c;
        {
            file_ptr fp = myfopen("resumed.txt", "r", "main");
            get_params(fp.get(), back, back_c, float_build, true);
        }
        EXPECT_EQ(back_c.stopped_at_iteration, c.stopped_at_iteration);
        EXPECT_EQ(back_c.ran_to_max_iter, c.ran_to_max_iter);
        check_counters(back_c, back);
        check_stop_iterations(back, back_c);

        // Written before the stop iterations were kept: the checkpoint resumes,
        // they stay unknown, nothing counts into them and none are written back.
        test::write_file("old.txt", text.substr(0, text.find(stop_iterations_comment)));
        counters_t old_c;
        {
            file_ptr fp = myfopen("old.txt", "r", "main");
            get_params(fp.get(), back, old_c, float_build, true);
        }
        EXPECT_FALSE(old_c.stop_iterations_known());
        EXPECT_EQ(old_c.avg_iter, c.avg_iter);
        check_stop_iterations(back, old_c);
        decoding_outcome o;
        o.bit_errors.assign(2, 0);
        // Counting must not start the tables afresh: they would cover only frames after the resume
        // and no longer add up to tot_frames.
        count_stop_iteration(old_c, o);
        EXPECT_FALSE(old_c.stop_iterations_known());
        save_simulation(back, 1U, 2U, 5, 2, 0, old_c, float_build);
        EXPECT_EQ(read_file("resumed.txt").find("Stop iterations"), std::string::npos);
    }
}

// Stop iterations that do not add up to the point's frames and iterations, or
// that break the counter ceiling or do not read, end the run.
TEST_F(ResultsCheckpoint, StopIterationsThatTheCountsCannotGiveAreRefused) {
    save_simulation(small_params(), 1U, 2U, 5, 2, 0, stop_counted(), false);
    const std::string text = read_file("resumed.txt");
    const std::string good = "1,1,1,1\n";
    // The good line stands for 1 + 1 + 1 + 1 = 4 frames and 1 + 2 + 3 + 3 = 9 iterations, the last
    // entry counting max_iter a frame.
    const std::string counts = " not allowed (as many frames as tot_frames, 4, and iterations as avg_iter, 9)\n";
    struct bad_case {
        std::string line;
        int status;
        std::string message;
    };
    // 2,0,1,1 keeps 4 frames but gives 2 + 0 + 3 + 3 = 8 iterations. The ceiling in the negative
    // case is 2^62 - 996, where 996 is the number of frames from 5, the saved starting frame, to
    // max_frame = 1000. Without its last entry a line stops at the missing comma, with 3 elements
    // read.
    for (const bad_case& b : std::vector<bad_case>{
             // One frame too many: 5 frames of 2 * 3 + 1 + 2 + 3 iterations.
             {"1,1,1,2\n", 6, "Error: parameter stop iterations[0] = 5 frames of 12 iterations" + counts},
             // The right frame count, one iteration short.
             {"2,0,1,1\n", 6, "Error: parameter stop iterations[0] = 4 frames of 8 iterations" + counts},
             {"-1,2,1,1\n", 6,
              "Error: parameter stopped_at_iteration[0][0] = -1 not allowed (from 0 to 4611686018427386908: at "
              "most 2^62 with one for each of the 996 frames still to decode)\n"},
             {"1,1,1\n", 5, "Error:  3 elements out of 4 fscanf read for stop iterations\n"},
             // Its last count read from the next line: the last line comes short.
             {"1,1,1,\n", 5, "Error:  0 elements out of 4 fscanf read for stop iterations\n"},
         }) {
        SCOPED_TRACE(b.line);
        std::string changed = text;
        // Searched from the end because the stop iterations are the last section, so an equal line
        // further up would not be changed by mistake.
        changed.replace(changed.rfind(good), good.size(), b.line);
        test::write_file("bad.txt", changed);
        expect_vardek_error(
            [] {
                params_t back;
                counters_t c;
                file_ptr fp = myfopen("bad.txt", "r", "main");
                get_params(fp.get(), back, c, false, true);
                // Range checks on single counters come before the comparison of sums, which relies
                // on tot_frames and avg_iter.
                check_counters(c, back);
                check_stop_iterations(back, c);
            },
            b.status, b.message);
    }
}

}  // namespace
}  // namespace vardek
