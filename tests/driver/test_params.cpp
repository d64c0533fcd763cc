/*
 * Checks how a parameter file is read, reported and validated. Text, mostly built by param_file,
 * is written to a temporary directory and passed through get_params by read_text or read_named,
 * which return the filled record and counters, the captured output and the error's status and
 * message. The reader tests compare these with exact texts: status 4 for a missing comment line, 5
 * for a short value read, 6 for a refused value. The report tests hand a record that was read to
 * show_params, and the last tests alter good records and counters before calling check_params and
 * check_counters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/build_config.hpp"
#include "common/myservs.hpp"
#include "driver/params.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

using test::param_file;
using test::temp_dir;
using test::write_file;
using test::lines_of;

// What reading one parameter file gave: the record and counters, or the error.
struct read_outcome {
    int status = 0;       // 0 when the file was read
    std::string message;  // the error's text
    std::string out;      // what the reader printed
    // After a failed read the record and the counters are as the reader left them when it threw,
    // so status has to be looked at first.
    params_t p;
    counters_t c;
};

// The file is opened before the capture starts and the capture ends after the catch, so out keeps
// what was printed before a refusal, such as the resume notice. get_params writes straight into r,
// which is why a failed read still returns fields and counters. No file name is passed here, and
// the message then consists of the one specified line; read_named is the counterpart with a name.
read_outcome read_text(const std::string& text, bool float_build = false) {
    temp_dir dir;
    write_file(dir / "params.txt", text);
    read_outcome r;
    file_ptr fp = myfopen((dir / "params.txt").string(), "r", "main");
    testing::internal::CaptureStdout();
    try {
        get_params(fp.get(), r.p, r.c, float_build);
    } catch (const vardek_error& e) {
        r.status = e.status();
        r.message = e.message();
    }
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

// Each kept line gets its own line end, so a shortened text ends after a full line. A count of 5
// keeps everything up to K's comment, 0 gives an empty file, and a count past the end gives the
// whole text.
std::string join_lines(const std::vector<std::string>& lines, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count && i < lines.size(); ++i) s += lines[i] + "\n";
    return s;
}

// The text with line `index` (0-based) replaced.
std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
    auto lines = lines_of(text);
    // An index past the last line throws instead of growing the text. The new line may itself
    // contain a line end, which inserts a line: a line end followed by "Coded frame size" puts an
    // empty line before that comment and moves all later lines down by one.
    lines.at(index) = line;
    return join_lines(lines, lines.size());
}

// Value line of pair `pair` (0-based, fixed-point layout) is line 2 * pair + 1.
std::size_t value_line(int pair) { return static_cast<std::size_t>(2 * pair + 1); }

// Rows stand in file order, so the index of a row is the pair number that value_line takes. The
// labels are the ones in the reader's messages and differ from the comment text in the file: the
// line "Output file" is reported as the oname line comment.
struct pair_labels {
    const char* comment;  // object label of a missing comment line
    const char* value;    // label of a short value line
    int count;            // values on the line
    bool fixed_only;      // absent from the floating-point message build
};

// With every row the fixed-point file has 19 pairs on 38 lines; without the two fixed_only rows,
// 13 and 18, the floating-point file has 17 pairs on 34 lines. A pair added to the format or moved
// in it has to change here as well, since tests below pick rows by number.
const pair_labels pairs[] = {
    {"oname line comment", "oname", 1, false},
    {"time_check line comment", "time_check", 1, false},
    {"K line comment", "K", 1, false},
    {"N line comment", "N", 1, false},
    {"Bhattacharyya epsilon line comment", "bhatta_eps", 1, false},
    {"min_iter, max_iter line comment", "min_iter, max_iter", 2, false},
    {"max_frame line comment", "max_frame", 1, false},
    {"max_err line comment", "max_err", 1, false},
    {"ebn0_min, ebn0_step, max_point line comment", "ebn0_min, ebn0_step, max_point", 3, false},
    {"lfsr_seed line comment", "lfsr_seed", 2, false},
    {"unif_seed line comment", "unif_seed", 2, false},
    {"frac bits, int. inf. min and max line comment", "frac_bits, min_val_int, max_val_int", 3, false},
    {"ext. inf. min and max line comment", "min_val_ext, max_val_ext", 2, false},
    {"R init value", "r_init", 1, true},
    {"scaling factor line comment", "scaling factors", 2, false},
    {"starting frame number line comment", "starting frame number", 1, false},
    {"decoding type number line comment", "decoding type number", 1, false},
    {"QAM modulation and BICM number line comment", "QAM BICM type number", 2, false},
    {"Stopping line comment", "Stopping rule number", 1, true},
};

// Expected, with status 4, when the file ends where a comment line should start.
std::string missing_line_message(const char* label) {
    return std::string("Error: in get_params fgets returned NULL while trying to read ") + label + "\n";
}

// got is the result of a scanf-style read: -1 when the input ends before the first conversion, 0
// when the first value does not match, otherwise the number of values converted. The two blanks
// after the colon belong to the expected text.
std::string short_read_message(int got, int count, const char* label) {
    return "Error:  " + std::to_string(got) + " elements out of " + std::to_string(count) + " fscanf read for " +
           label + "\n";
}

// Each missing comment line and each file ending right after a comment line,
// in both layouts.
TEST(ParamsReader, FileEndingAtEachLine) {
    for (bool float_build : {false, true}) {
        const auto lines = lines_of(param_file{}.text(float_build));
        // Counts the lines of the pairs already passed. For K it is 4: a text of 4 lines lacks K's
        // comment and gives status 4, a text of 5 lines has the comment but no value and gives
        // status 5 with -1 elements.
        std::size_t at = 0;
        for (const auto& pl : pairs) {
            // The floating-point text has no lines for such a pair, so the line count must stay
            // where it is; advancing it would compare the later pairs with the wrong labels.
            if (float_build && pl.fixed_only) continue;
            const auto before = read_text(join_lines(lines, at), float_build);
            EXPECT_EQ(before.status, 4) << pl.comment;
            EXPECT_EQ(before.message, missing_line_message(pl.comment));
            const auto after = read_text(join_lines(lines, at + 1), float_build);
            EXPECT_EQ(after.status, 5) << pl.comment;
            EXPECT_EQ(after.message, short_read_message(-1, pl.count, pl.value));
            at += 2;
        }
        // Ties the table to the text: a pair present in one and absent from the other would leave
        // the count short of the number of lines or past it.
        EXPECT_EQ(at, lines.size());
        EXPECT_EQ(read_text(join_lines(lines, at), float_build).status, 0);
    }
}

// A value line one value short (or unreadable) names its own label.
TEST(ParamsReader, ShortValueLines) {
    const std::string base = param_file{}.text();
    // Each text converts one value fewer than the line should hold: 0 of 1 for "soon", 1 of 2 for
    // "12345," and 2 of 3 for "1.5,0.25". After "12345," the second conversion skips the line end
    // and fails on the text of the next comment, so the result stays at 1. Pair 0 is not listed,
    // since its value is a name and a word such as "soon" would be accepted.
    const std::pair<int, const char*> shortened[] = {
        {1, "soon"},   {2, "x"},          {3, "-"},         {4, "e5"},       {5, "5"},
        {6, "many"},   {7, "."},          {8, "1.5,0.25"},  {9, "7"},        {10, "12345,"},
        {11, "2,-31"}, {12, "-31"},       {13, "r"},        {14, "0.9375"},  {15, "first"},
        {16, "type"},  {17, "16"},        {18, "none"},
    };
    for (const auto& [pair, text] : shortened) {
        const auto& pl = pairs[pair];
        const auto r = read_text(with_line(base, value_line(pair), text));
        EXPECT_EQ(r.status, 5) << text;
        EXPECT_EQ(r.message, short_read_message(pl.count - 1, pl.count, pl.value)) << text;
    }
}

// Accepted and refused value lines, with the semantics of C formatted input.
TEST(ParamsReader, ValueLineSyntax) {
    struct row {
        int pair;
        std::string line;
        std::string error;  // empty: accepted
        // Run after a successful read; rows that expect an error leave it null.
        std::function<void(const params_t&)> check;
    };
    // The comma has to follow its number directly, while a number may have blanks before it: "5,
    // 3" gives two values, "5 ,3" stops after one. Reading does not compare the two iteration
    // limits, so min_iter 5 with max_iter 3 is accepted. 4294967304 is 2^32 + 8, which leaves N =
    // 8.
    const std::vector<row> rows = {
        {5, "5,3", "", [](const params_t& p) { EXPECT_EQ(p.min_iter, 5); EXPECT_EQ(p.max_iter, 3); }},
        {5, "5, 3", "", [](const params_t& p) { EXPECT_EQ(p.max_iter, 3); }},
        {5, "  5,\t 3   ", "", [](const params_t& p) { EXPECT_EQ(p.min_iter, 5); }},
        {5, "5 ,3", short_read_message(1, 2, "min_iter, max_iter"), nullptr},
        {5, "x,3", short_read_message(0, 2, "min_iter, max_iter"), nullptr},
        {2, "+12", "", [](const params_t& p) { EXPECT_EQ(p.K, 12); }},
        {3, "4294967304", "", [](const params_t& p) { EXPECT_EQ(p.N, 8); }},  // 32-bit truncation
        {4, ".25", "", [](const params_t& p) { EXPECT_EQ(p.bhatta_eps, 0.25); }},
        {8, "1e0,2.5E-1,3", "",
         [](const params_t& p) {
             EXPECT_EQ(p.ebn0_min, 1.0);
             EXPECT_EQ(p.ebn0_step, 0.25);
             EXPECT_EQ(p.max_point, 3);
         }},
        {8, "1.5, -0.5, 4", "", [](const params_t& p) { EXPECT_EQ(p.ebn0_step, -0.5); }},
        {8, "1.5 ,0.5,4", short_read_message(1, 3, "ebn0_min, ebn0_step, max_point"), nullptr},
        {9, "4294967295, 1", "", [](const params_t& p) { EXPECT_EQ(p.lfsr_seed, 0xFFFFFFFFU); }},
        {9, "-1, 1", "", [](const params_t& p) { EXPECT_EQ(p.lfsr_seed, 0xFFFFFFFFU); }},
        {9, "2147483648,0", "",
         [](const params_t& p) {
             // 2147483648 is 2^31, one more than the largest int, so it comes through unchanged
             // only when read as unsigned.
             EXPECT_EQ(p.lfsr_seed, 2147483648U);
             EXPECT_EQ(p.lfsr_sel, 0U);
         }},
        {9, "7 , 1", short_read_message(1, 2, "lfsr_seed"), nullptr},
        {10, "-2, 4294967295", "",
         [](const params_t& p) {
             // Negative input wraps modulo 2^32, so -2 becomes 4294967294. The reader takes it,
             // although check_params refuses this seed with the own generators for being twice
             // 2147483647.
             EXPECT_EQ(p.unif_seed, 4294967294U);
             EXPECT_EQ(p.unif_sel, 0xFFFFFFFFU);
         }},
        {11, "3, -40, 40", "",
         [](const params_t& p) {
             EXPECT_EQ(p.frac_bits, 3);
             EXPECT_EQ(p.min_val_int, -40);
             EXPECT_EQ(p.max_val_int, 40);
         }},
        {14, "0.1,1e-1", "",
         [](const params_t& p) {
             EXPECT_EQ(p.sfact_left, 0.1F);  // rounded straight to single precision
             EXPECT_EQ(p.sfact_right, 0.1F);
         }},
        {17, "16,1", "", [](const params_t& p) { EXPECT_EQ(p.QAM_modulation_number, 16); EXPECT_EQ(p.BICM_enable, 1); }},
        {17, "-1, 0", "", [](const params_t& p) { EXPECT_EQ(p.QAM_modulation_number, -1); }},
        {17, "16 ,1", short_read_message(1, 2, "QAM BICM type number"), nullptr},
    };
    const std::string base = param_file{}.text();
    for (const auto& r : rows) {
        const auto got = read_text(with_line(base, value_line(r.pair), r.line));
        if (r.error.empty()) {
            EXPECT_EQ(got.status, 0) << r.line << ": " << got.message;
            // The fields of a failed read would only add misleading failures to the one reported
            // above, and a row may have no check at all.
            if (got.status == 0 && r.check) r.check(got.p);
        } else {
            EXPECT_EQ(got.status, 5) << r.line;
            EXPECT_EQ(got.message, r.error) << r.line;
        }
    }
}

// Names and comments of 500 and 5000 characters must be read whole; if a long comment were cut,
// its rest would be taken for the value. The first line may be empty because no earlier value's
// line end is skipped before it, unlike the blank line in the next test. Text after the last pair
// is ignored here, but a genie CRC check pair in that place is read, as OnlyFailedReadsGainTheLine
// shows.
TEST(ParamsReader, CommentLinesAndNamesOfAnyLength) {
    param_file f;
    f.oname = std::string(500, 'o');
    auto text = f.text();
    text = with_line(text, 0, "");                          // an empty first line is fine
    text = with_line(text, 4, std::string(5000, 'k'));     // K's comment
    text = with_line(text, 6, std::string(250, ' ') + "N");  // leading blanks of a comment are skipped
    const auto r = read_text(text + "anything after the last pair\n% is ignored, 1 2 3\n");
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(r.p.oname, std::string(500, 'o'));
    EXPECT_EQ(r.p.K, 4);
    EXPECT_EQ(r.p.N, 8);
    EXPECT_EQ(r.p.stopping, 0);
    EXPECT_EQ(r.out, "");
}

TEST(ParamsReader, BlankCommentLineShiftsTheParse) {
    // Blank lines are skipped with the preceding line end, so K's value line is
    // taken as its comment and N's comment as its value.
    const auto r = read_text(with_line(param_file{}.text(), 4, "   "));
    EXPECT_EQ(r.status, 5);
    // "4" has been used up as the comment, and "Coded frame size" stands where the number should
    // be. That gives 0 elements and not -1, because the input has not ended.
    EXPECT_EQ(r.message, short_read_message(0, 1, "K"));
}

// With the file's name, a failed read adds one line after its message: where it
// failed, or the earlier line whose left-over text or emptiness shifted the reading.
read_outcome read_named(const std::string& text, bool float_build = false) {
    // Takes the same steps as read_text, but get_params also gets a file name for its messages.
    // The name is the bare params.txt and not the path in the temporary directory, so the expected
    // texts are the same on every run.
    temp_dir dir;
    write_file(dir / "params.txt", text);
    read_outcome r;
    file_ptr fp = myfopen((dir / "params.txt").string(), "r", "main");
    testing::internal::CaptureStdout();
    try {
        get_params(fp.get(), r.p, r.c, float_build, false, "params.txt");
    } catch (const vardek_error& e) {
        r.status = e.status();
        r.message = e.message();
    }
    r.out = testing::internal::GetCapturedStdout();
    return r;
}

// The file with the pair `pair` (0-based) taken out.
std::string without_pair(const std::string& text, std::size_t pair) {
    auto lines = lines_of(text);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(2 * pair),
                lines.begin() + static_cast<std::ptrdiff_t>(2 * pair + 2));
    return join_lines(lines, lines.size());
}

TEST(ParamsReader, FailedReadNamesThePlace) {
    const std::string base = param_file{}.text();
    struct row {
        const char* what;
        std::string text;
        int status;
        std::string message;  // both lines
    };
    const row rows[] = {
        {"max_frame 2e3", with_line(base, value_line(6), "2e3"), 5,
         "Error:  0 elements out of 1 fscanf read for max_err\n"
         "In params.txt, line 14 (value of max_frame, comment on line 13: \"Maximum number of frame simulated\"): "
         "\"2e3\" holds text after its value (\"e3\"), which shifted the reading of every later line; the reading "
         "failed at line 15.\n"},
        {"max_frame 2000.5", with_line(base, value_line(6), "2000.5"), 5,
         "Error:  0 elements out of 1 fscanf read for max_err\n"
         "In params.txt, line 14 (value of max_frame, comment on line 13: \"Maximum number of frame simulated\"): "
         "\"2000.5\" holds text after its value (\".5\"), which shifted the reading of every later line; the reading "
         "failed at line 15.\n"},
        {"comment after the iterations", with_line(base, value_line(5), "1,40   # iterations"), 5,
         "Error:  0 elements out of 1 fscanf read for max_frame\n"
         "In params.txt, line 12 (value of min_iter, max_iter, comment on line 11: \"Minimum-Maximum number of "
         "iterations\"): \"1,40   # iterations\" holds text after its value (\"# iterations\"), which shifted the "
         "reading of every later line; the reading failed at line 13.\n"},
        {"K pair deleted", without_pair(base, 2), 5,
         "Error:  0 elements out of 1 fscanf read for bhatta_eps\n"
         "In params.txt, line 8 (value of N, comment on line 7: \"Bhattacharyya epsilon\"): \"0.5\" holds text after "
         "its value (\".5\"), which shifted the reading of every later line; the reading failed at line 9.\n"},
        {"blank comment line", with_line(base, 2 * 7, ""), 5,
         "Error:  0 elements out of 1 fscanf read for max_err\n"
         "In params.txt, line 15 is empty and was skipped, so line 16 (\"1000\") was read as the comment of max_err "
         "and every later line one pair early; the reading failed at line 17.\n"},
        {"extra empty line, then a bad value",
         with_line(with_line(base, value_line(3), "abc"), 2 * 3, "\nCoded frame size"), 5,
         "Error:  0 elements out of 1 fscanf read for N\n"
         "In params.txt, line 9 (value of N, comment on line 8: \"Coded frame size\"): found \"abc\".\n"},
        {"oname with a blank", with_line(base, value_line(0), "./my run"), 5,
         "Error:  0 elements out of 1 fscanf read for time_check\n"
         "In params.txt, line 2 (value of oname, comment on line 1: \"Output file\"): \"./my run\" holds text after "
         "its value (\"run\"), which shifted the reading of every later line; the reading failed at line 3.\n"},
        {"unreadable value", with_line(base, value_line(2), "abc"), 5,
         "Error:  0 elements out of 1 fscanf read for K\n"
         "In params.txt, line 6 (value of K, comment on line 5: \"Uncoded frame size\"): found \"abc\".\n"},
        {"value one short", with_line(base, value_line(5), "5 ,3"), 5,
         "Error:  1 elements out of 2 fscanf read for min_iter, max_iter\n"
         "In params.txt, line 12 (value of min_iter, max_iter, comment on line 11: \"Minimum-Maximum number of "
         "iterations\"): found \"5 ,3\".\n"},
        {"empty value line", with_line(base, value_line(3), ""), 5,
         "Error:  0 elements out of 1 fscanf read for N\n"
         "In params.txt, line 8 (value of N, comment on line 7: \"Coded frame size\"): no value there; the reading "
         "went on to line 9 and found \"Bhattacharyya epsilon\".\n"},
        {"ends after a comment", join_lines(lines_of(base), 5), 5,
         "Error:  -1 elements out of 1 fscanf read for K\n"
         "In params.txt, after its last line (line 5): no value of K follows its comment on line 5: \"Uncoded frame "
         "size\".\n"},
        {"ends before a comment", join_lines(lines_of(base), 36), 4,
         "Error: in get_params fgets returned NULL while trying to read Stopping line comment\n"
         "In params.txt, after its last line (line 36): no line is left for the Stopping line comment.\n"},
        {"empty file", "", 4,
         "Error: in get_params fgets returned NULL while trying to read oname line comment\n"
         "In params.txt, which is empty: no line is left for the oname line comment.\n"},
        {"long line with control characters", with_line(base, value_line(2), "x\t\x01\"" + std::string(100, 'y')), 5,
         "Error:  0 elements out of 1 fscanf read for K\n"
         "In params.txt, line 6 (value of K, comment on line 5: \"Uncoded frame size\"): found \"x\\t\\x01\\\"" +
             std::string(56, 'y') + "...\".\n"},
    };
    // The excerpt in the last row stops after 60 characters of the file, not of the message: x,
    // tab, control character and quote make 4, then 56 times y. An escape such as \x01 therefore
    // counts as one character.
    for (const auto& r : rows) {
        const auto got = read_named(r.text);
        EXPECT_EQ(got.status, r.status) << r.what;
        EXPECT_EQ(got.message, r.message) << r.what;
        // The specified line comes first, as without the name.
        const auto plain = read_text(r.text);
        EXPECT_EQ(got.message.substr(0, plain.message.size()), plain.message) << r.what;
        // Two line ends mean that the place was added as a single line, also where the quoted text
        // held control characters.
        EXPECT_EQ(std::count(got.message.begin(), got.message.end(), '\n'), 2) << r.what;
    }
}

// Accepted files read as before, left-over text included where nothing fails;
// refusals by value (status 6) keep their one line.
TEST(ParamsReader, OnlyFailedReadsGainTheLine) {
    const std::string base = param_file{}.text();
    // The rest "# CRC only" follows the last value, so there is no later value it could shift and
    // no error that would gain a line.
    const auto tail = read_named(with_line(base, value_line(18), "0   # CRC only"));
    EXPECT_EQ(tail.status, 0) << tail.message;
    EXPECT_EQ(tail.out, "");
    // Blanks, tabs and a carriage return after the last number are white space and do not count as
    // left-over text.
    const auto spaced = read_named(with_line(base, value_line(5), "  5,\t 3   \r"));
    EXPECT_EQ(spaced.status, 0) << spaced.message;
    EXPECT_EQ(spaced.p.max_iter, 3);
    // The extra pair is read without trouble and its value is refused afterwards, so the message
    // stays at one line although a file name was given.
    const auto refused = read_named(base + "Genie CRC check\n2\n");
    EXPECT_EQ(refused.status, 6);
    EXPECT_EQ(refused.message, "Error: parameter genie CRC check = 2 not allowed (0 or 1)\n");
}

TEST(ParamsReader, FreshRunFieldsAndCounters) {
    param_file f;
    f.max_iter = 7;
    f.max_point = 3;
    f.resume_block = "1\n2\n";  // ignored on a fresh run
    const auto r = read_text(f.text());
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(r.out, "");
    const auto& p = r.p;
    EXPECT_EQ(p.oname, "./");
    EXPECT_EQ(p.time_check, 1000);
    EXPECT_EQ(p.K, 4);
    EXPECT_EQ(p.N, 8);
    EXPECT_EQ(p.bhatta_eps, 0.5);
    EXPECT_EQ(p.min_iter, 1);
    EXPECT_EQ(p.max_iter, 7);
    EXPECT_EQ(p.max_frame, 10);
    EXPECT_EQ(p.max_err, 1000);
    EXPECT_EQ(p.ebn0_min, 1.0);
    EXPECT_EQ(p.ebn0_step, 1.0);
    EXPECT_EQ(p.max_point, 3);
    // These two come from the resume block and stay 0 here, because f_num is 1 and the lines of
    // the block are not read.
    EXPECT_EQ(p.min_point, 0);
    EXPECT_EQ(p.max_point_comp, 0);
    EXPECT_EQ(p.lfsr_seed, 1U);
    EXPECT_EQ(p.unif_seed, 12345U);
    EXPECT_EQ(p.frac_bits, 2);
    EXPECT_EQ(p.min_val_int, -31);
    EXPECT_EQ(p.max_val_ext, 31);
    EXPECT_EQ(p.R_init, 31);
    EXPECT_EQ(p.sfact_left, 0.9375F);
    EXPECT_EQ(p.f_num, 1);
    EXPECT_EQ(p.decoding_type_number, 1);

    // There is one entry per point, and bit_err and frame_err hold one such vector per iteration:
    // 7 vectors of 3 for max_iter 7 and max_point 3. The sizes are asserted because the loop below
    // indexes the outer vectors up to 6 and would otherwise run past their end.
    ASSERT_EQ(r.c.tot_frames.size(), 3U);
    ASSERT_EQ(r.c.avg_iter.size(), 3U);
    ASSERT_EQ(r.c.bit_err.size(), 7U);
    ASSERT_EQ(r.c.frame_err.size(), 7U);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(r.c.bit_err[i], std::vector<std::int64_t>(3, 0));
        EXPECT_EQ(r.c.frame_err[i], std::vector<std::int64_t>(3, 0));
    }
}

// max_point_comp, min_point, then per point: frames, bit errors per iteration,
// frame errors per iteration, iterations run.
const char* resume_block =
    "max_point_comp\n2\nmin_point\n1\ncounters\n"
    "100\n50,20,10,\n9,4,2,\n240\n"
    "5000000000\n7,6,5,\n3,2,1,\n12000000000\n"
    "3\n1,0,0,\n1,0,0,\n9\n";

// The file lists the error counts of one point by iteration, while in memory the iteration is the
// first index and the point the second. The line "50,20,10," of point 0 goes to bit_err[0][0],
// bit_err[1][0] and bit_err[2][0], so bit_err[0] collects the first number of the three points:
// 50, 7, 1. Counts such as 12000000000 do not fit 32 bits and must come back unchanged.
TEST(ParamsReader, ResumeBlockRestoresCounters) {
    param_file f;
    f.max_iter = 3;
    f.max_point = 3;
    f.f_num = 77;
    f.resume_block = resume_block;
    const auto r = read_text(f.text());
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(r.out, "Resuming simulation\n");
    EXPECT_EQ(r.p.max_point_comp, 2);
    EXPECT_EQ(r.p.min_point, 1);
    // The counters of point 0 are restored too, although min_point is 1.
    EXPECT_EQ(r.c.tot_frames, (std::vector<std::int64_t>{100, 5000000000, 3}));
    EXPECT_EQ(r.c.avg_iter, (std::vector<std::int64_t>{240, 12000000000, 9}));
    EXPECT_EQ(r.c.bit_err[0], (std::vector<std::int64_t>{50, 7, 1}));
    EXPECT_EQ(r.c.bit_err[2], (std::vector<std::int64_t>{10, 5, 0}));
    EXPECT_EQ(r.c.frame_err[0], (std::vector<std::int64_t>{9, 3, 1}));
    EXPECT_EQ(r.c.frame_err[1], (std::vector<std::int64_t>{4, 2, 0}));
}

// A counter block cut anywhere is refused: a damaged checkpoint must never
// resume with the missing counters taken as 0.
TEST(ParamsReader, CounterBlockCutShortIsRefused) {
    struct row {
        std::string counters;
        std::string message;
    };
    // With max_iter 3 an error line holds three values, and with max_point 2 there are two points
    // to read. The result is -1 when the text ends before the first value of a line; once a value
    // was read, the number read is reported instead, 2 of 3 for "50,20,". The fifth row is cut in
    // the second point, so one complete point is not enough.
    const row rows[] = {
        {"", short_read_message(-1, 1, "tot_frames")},
        {"100\n50,20,", short_read_message(2, 3, "bit_err")},
        {"100\n50,20,10,\n", short_read_message(-1, 3, "frame_err")},
        {"100\n50,20,10,\n9,4,2,\n", short_read_message(-1, 1, "avg_iter")},
        {"100\n50,20,10,\n9,4,2,\n240\n8\n4,5", short_read_message(2, 3, "bit_err")},
        {"100\n50,20,10,\n9,x,2,\n240\n", short_read_message(1, 3, "frame_err")},
    };
    for (const auto& rw : rows) {
        param_file f;
        f.max_iter = 3;
        f.max_point = 2;
        f.f_num = 2;
        // The lines before the counters are complete, which makes the counter reads the first
        // place where these texts can fail.
        f.resume_block = "max_point_comp\n1\nmin_point\n0\ncounters\n" + rw.counters;
        const auto r = read_text(f.text());
        EXPECT_EQ(r.status, 5) << rw.counters;
        EXPECT_EQ(r.message, rw.message) << rw.counters;
    }
}

TEST(ParamsReader, ResumeBlockMissingOrShort) {
    struct row {
        std::string block;
        int status;
        std::string message;
    };
    // The block grows from row to row and the error moves along with it. A comment line that is
    // not there gives status 4, a value that is absent or no number gives status 5, as in the
    // pairs before the block.
    const row rows[] = {
        {"", 4, missing_line_message("max_point_comp line comment")},
        {"max_point_comp\n", 5, short_read_message(-1, 1, "max_point_comp")},
        {"max_point_comp\n1\n", 4, missing_line_message("min_point line comment")},
        {"max_point_comp\n1\nmin_point\nzero\n", 5, short_read_message(0, 1, "min_point")},
        {"max_point_comp\n1\nmin_point\n0\n", 4, missing_line_message("counter status line comment")},
        {"max_point_comp\n1\nmin_point\n0\ncounters\n", 5, short_read_message(-1, 1, "tot_frames")},
    };
    for (const auto& rw : rows) {
        param_file f;
        f.f_num = 2;
        f.resume_block = rw.block;
        const auto r = read_text(f.text());
        EXPECT_EQ(r.status, rw.status) << rw.block;
        EXPECT_EQ(r.message, rw.message) << rw.block;
        // The notice is printed before the first line of the block is read, so it appears even
        // where the block is empty.
        EXPECT_EQ(r.out, "Resuming simulation\n");
    }
}

// The sizes have to be judged before the vectors are made, since a negative count turned into an
// unsigned size would ask for a huge allocation. No resume block is set here, so a reader that
// went on to the block would give status 4 for its missing first line and not 6.
TEST(ParamsReader, CounterShapeRefusedBeforeAllocation) {
    struct row {
        int max_iter, max_point;
        std::string message;
    };
    const row rows[] = {
        {0, 2, "Error: parameter max_iter = 0 not allowed (at least 1)\n"},
        {-5, 2, "Error: parameter max_iter = -5 not allowed (at least 1)\n"},
        {3, 0, "Error: parameter max_point = 0 not allowed (at least 1)\n"},
        {3, -1, "Error: parameter max_point = -1 not allowed (at least 1)\n"},
    };
    for (const auto& rw : rows) {
        param_file f;
        f.max_iter = rw.max_iter;
        f.max_point = rw.max_point;
        f.f_num = 3;  // refused before "Resuming simulation" is printed
        const auto r = read_text(f.text());
        EXPECT_EQ(r.status, 6);
        EXPECT_EQ(r.message, rw.message);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.c.tot_frames.empty());
    }
}

TEST(ParamsReader, FloatLayoutHasNoRInitAndNoStoppingPair) {
    param_file f;
    // These two values are left out of the floating-point text. A reader that still expected the R
    // pair would take the scaling factors for it and be one pair off from there on, so the checks
    // on sfact_left and QAM_modulation_number show that the right layout was followed.
    f.R_init = 99;
    f.stopping = 4;
    const auto r = read_text(f.text(true), true);
    ASSERT_EQ(r.status, 0) << r.message;
    EXPECT_EQ(r.p.sfact_left, 0.9375F);
    EXPECT_EQ(r.p.QAM_modulation_number, 0);
    // The fixed-point layout read as the floating-point one shifts by a pair.
    EXPECT_EQ(read_text(f.text(), true).status, 5);
}

// ---------------------------------------------------------------------------
// Parameter report

std::string report_of(const std::string& text, bool float_build = false) {
    auto r = read_text(text, float_build);
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
    EXPECT_EQ(r.status, 0) << r.message;
    // GoogleTest allows one capture of stdout at a time, and the one in read_text has ended by
    // now. Its text is put in front of the report, so the result for a resumed run starts with the
    // resume notice.
    testing::internal::CaptureStdout();
    // The cast keeps K / N from being an integer division, which would give 0 for 512 / 1024.
    show_params(r.p, static_cast<double>(r.p.K) / r.p.N, float_build);
    return r.out + testing::internal::GetCapturedStdout();
}

// Values that are reported side by side differ, -30 to 29 above -28 to 27 for instance, so a
// report that swaps two of them does not match. The lfsr seed is the largest 32-bit unsigned
// number and would show as -1 if it were printed as signed.
param_file report_fixture() {
    param_file f;
    f.K = 512;
    f.N = 1024;
    f.bhatta_eps = "0.32";
    f.frac_bits = 3;
    f.min_val_int = -30;
    f.max_val_int = 29;
    f.min_val_ext = -28;
    f.max_val_ext = 27;
    f.R_init = 17;
    f.max_frame = 1234;
    f.max_err = 56;
    f.max_point = 3;
    f.ebn0_min = "0.5";
    f.ebn0_step = "0.25";
    f.min_iter = 2;
    f.max_iter = 7;
    f.lfsr_seed = "4294967295";
    f.lfsr_sel = 3;
    f.unif_seed = "99";
    f.unif_sel = 0;
    f.time_check = 60;
    f.stopping = 2;
    return f;
}

// The report is compared as a whole, which fixes its wording, the order of its lines and the six
// decimals of the floating-point values.
TEST(ParamsReport, FreshRun) {
    EXPECT_EQ(report_of(report_fixture().text()),
              "Simulation parameters:\n"
              "K=512, N=1024, rate=0.500000, Bhattacharyya epsilon=0.320000\n"
              "Using 3 bits for fractional representation\n"
              "Intrinsic information: from -30 to 29\n"
              "Extrinsic information: from -28 to 27\n"
              "R value initialization: 17\n"
              "Simulating 1234 frames and max 56 wrong frames\n"
              "Simulating 3 points from 0.500000 with step 0.250000\n"
              "Simulating 2 - 7 iterations\n"
              "Pseudo-random generator seeds: lfsr=4294967295 type: 3; unif=99 type: 0\n"
              "Simulation checked every 60 seconds\n"
              "Decoding type number 1 used.\n"
              "Stopping rule 2 used.\n"
              "BPSK data modulation used.\n"
              "NO BICM used.\n");
}

// The floating-point report has no lines for the R value and the stopping rule, although the
// fixture sets both. Decoding type 0 adds the line about missing limits, yet the intrinsic and
// extrinsic ranges are still printed above it.
TEST(ParamsReport, ResumedRunInFloatLayout) {
    auto f = report_fixture();
    f.f_num = 9;
    f.decoding_type = 0;
    f.QAM = 16;
    f.BICM = 1;
    // The selector is reported as a signed number, -1, while the seed printed before it is
    // reported as unsigned.
    f.lfsr_sel = -1;
    f.resume_block = "max_point_comp\n2\nmin_point\n1\ncounters\n";
    // One block per point, in the order frames, bit errors, frame errors, iterations. The error
    // lines need 7 values to match the fixture's max_iter; fewer would be refused as a short read.
    for (int point = 0; point < 3; ++point) f.resume_block += "100\n1,1,1,1,1,1,1,\n1,1,1,1,1,1,1,\n240\n";
    EXPECT_EQ(report_of(f.text(true), true),
              "Resuming simulation\n"
              "Simulation parameters:\n"
              "K=512, N=1024, rate=0.500000, Bhattacharyya epsilon=0.320000\n"
              "Using 3 bits for fractional representation\n"
              "Intrinsic information: from -30 to 29\n"
              "Extrinsic information: from -28 to 27\n"
              "Simulating 1234 frames and max 56 wrong frames\n"
              "Simulating 3 points from 0.500000 with step 0.250000\n"
              "Simulating 2 - 7 iterations\n"
              "Pseudo-random generator seeds: lfsr=4294967295 type: -1; unif=99 type: 0\n"
              "Simulation checked every 60 seconds\n"
              "Decoding type number 0 used.\n"
              "No extrinsic and intrinsic representation limits.\n"
              "16-QAM data modulation used.\n"
              "BICM used.\n");
}

// The last lines of the report for decoding type, modulation and BICM.
TEST(ParamsReport, TypeModulationAndBicmLines) {
    struct row {
        int type, qam, bicm;
        std::string tail;
    };
    // Types 0 and 2 get the line about missing limits, types 3 and 22 do not. A QAM number of 0 is
    // reported as BPSK; the others are printed as they stand, even -1, since the report does not
    // judge values. BICM 7 counts as used just like 1.
    const row rows[] = {
        {0, 0, 0, "Decoding type number 0 used.\nNo extrinsic and intrinsic representation limits.\n"
                  "Stopping rule 0 used.\nBPSK data modulation used.\nNO BICM used.\n"},
        {2, 16, 1, "Decoding type number 2 used.\nNo extrinsic and intrinsic representation limits.\n"
                   "Stopping rule 0 used.\n16-QAM data modulation used.\nBICM used.\n"},
        {3, -1, 0, "Decoding type number 3 used.\nStopping rule 0 used.\n-1-QAM data modulation used.\nNO BICM used.\n"},
        {22, 256, 7, "Decoding type number 22 used.\nStopping rule 0 used.\n256-QAM data modulation used.\nBICM used.\n"},
    };
    for (const auto& rw : rows) {
        param_file f;
        f.decoding_type = rw.type;
        f.QAM = rw.qam;
        f.BICM = rw.bicm;
        const std::string report = report_of(f.text());
        const std::string marker = "Decoding type number";
        // Without this stop, substr would get npos as its start and throw. From the marker on, the
        // whole rest is compared, so an extra line at the end fails the test too.
        ASSERT_NE(report.find(marker), std::string::npos);
        EXPECT_EQ(report.substr(report.find(marker)), rw.tail) << rw.type;
    }
}

// A rule outside the table (0, 1, 2, 3, 5) is followed by a line saying what it
// does; the report of a rule in the table has no such line.
TEST(ParamsReport, StoppingRuleOutsideTheTable) {
    // The shared middle of the added lines: the rule number goes before it, and after it comes a
    // full stop or, for rule 4, a note on the information set.
    const std::string as_rule_0 = " is not in the table (0, 1, 2, 3, 5): it runs as rule 0, the CRC check only";
    struct row {
        int rule;
        std::string line;  // after "Stopping rule %d used."
    };
    // Rules in the table expect nothing between their own line and the modulation line. Rule 4
    // lies between valid numbers and is still outside the table; -1 and the largest int stand for
    // values below it and far above it.
    const row rows[] = {
        {0, ""},
        {1, ""},
        {2, ""},
        {3, ""},
        {5, ""},
        {4, "Stopping rule 4" + as_rule_0 + ", with channels N - K ... N - 1 as the information set (no sort).\n"},
        {6, "Stopping rule 6" + as_rule_0 + ".\n"},
        {-1, "Stopping rule -1" + as_rule_0 + ".\n"},
        {2147483647, "Stopping rule 2147483647" + as_rule_0 + ".\n"},
    };
    for (const auto& r : rows) {
        param_file f;
        f.stopping = r.rule;
        const std::string report = report_of(f.text());
        const std::string used = "Stopping rule " + std::to_string(r.rule) + " used.\n";
        ASSERT_NE(report.find(used), std::string::npos) << report;
        // Starts right after the rule's own line, so an unwanted extra line is noticed as well as
        // a missing one.
        const std::string after = report.substr(report.find(used) + used.size());
        EXPECT_EQ(after, r.line + "BPSK data modulation used.\nNO BICM used.\n") << r.rule;
    }
}

// ---------------------------------------------------------------------------
// Values that would make a later stage crash, hang or read out of bounds

TEST(ParamsCheck, RefusedValues) {
    struct row {
        // Gets the build configuration too, because lfsr_seed 0 is accepted by default and refused
        // once hw_check_en is set.
        std::function<void(params_t&, build_config&)> change;
        std::string message;  // empty: accepted
    };
    // Accepted rows mark the edge of a range: 1 << 26 is 67108864 and passes, 1 << 27 does not. N
    // = 0 with K = 4 breaks the rules of both and is reported for N, so that check comes first.
    // 4294967294 is twice 2147483647 and refused, while 4294967295 is no multiple and passes.
    // min_point may equal max_point, here 2, but max_point_comp ends at 1. With two points the
    // last one is ebn0_min + ebn0_step: 1e308 + 1e308 overflows to infinity, 1e308 - 1e308 is 0.
    const std::vector<row> rows = {
        {[](params_t&, build_config&) {}, ""},
        {[](params_t& p, build_config&) { p.N = 1000; }, "Error: parameter N = 1000 not allowed (a power of two from 2 to 67108864)\n"},
        {[](params_t& p, build_config&) { p.N = 1; p.K = 1; }, "Error: parameter N = 1 not allowed (a power of two from 2 to 67108864)\n"},
        {[](params_t& p, build_config&) { p.N = 0; }, "Error: parameter N = 0 not allowed (a power of two from 2 to 67108864)\n"},
        {[](params_t& p, build_config&) { p.N = -8; }, "Error: parameter N = -8 not allowed (a power of two from 2 to 67108864)\n"},
        {[](params_t& p, build_config&) { p.N = 2; p.K = 1; }, ""},
        {[](params_t& p, build_config&) { p.N = 1 << 26; }, ""},
        {[](params_t& p, build_config&) { p.N = 1 << 27; }, "Error: parameter N = 134217728 not allowed (a power of two from 2 to 67108864)\n"},
        {[](params_t& p, build_config&) { p.K = 0; }, "Error: parameter K = 0 not allowed (from 1 to N)\n"},
        {[](params_t& p, build_config&) { p.K = 9; }, "Error: parameter K = 9 not allowed (from 1 to N)\n"},
        {[](params_t& p, build_config&) { p.K = 8; }, ""},
        {[](params_t& p, build_config&) { p.min_iter = 0; }, "Error: parameter min_iter = 0 not allowed (at least 1)\n"},
        {[](params_t& p, build_config&) { p.max_iter = 100; }, ""},  // more iterations than N is fine
        {[](params_t& p, build_config&) { p.frac_bits = -1; }, "Error: parameter frac_bits = -1 not allowed (from 0 to 30)\n"},
        {[](params_t& p, build_config&) { p.frac_bits = 31; }, "Error: parameter frac_bits = 31 not allowed (from 0 to 30)\n"},
        {[](params_t& p, build_config&) { p.frac_bits = 30; }, ""},
        {[](params_t& p, build_config&) { p.min_val_int = 32; },
         "Error: parameter min_val_int = 32 not allowed (at most max_val_int)\n"},
        {[](params_t& p, build_config&) { p.min_val_int = 31; }, ""},
        {[](params_t& p, build_config&) { p.min_val_ext = 40; },
         "Error: parameter min_val_ext = 40 not allowed (at most max_val_ext)\n"},
        {[](params_t& p, build_config&) { p.unif_seed = 0; },
         "Error: parameter unif_seed = 0 not allowed (not 0 nor a multiple of 2147483647 with the own generators)\n"},
        {[](params_t& p, build_config&) { p.unif_seed = 2147483647U; },
         "Error: parameter unif_seed = 2147483647 not allowed (not 0 nor a multiple of 2147483647 with the own generators)\n"},
        {[](params_t& p, build_config&) { p.unif_seed = 4294967294U; },
         "Error: parameter unif_seed = 4294967294 not allowed (not 0 nor a multiple of 2147483647 with the own generators)\n"},
        {[](params_t& p, build_config&) { p.unif_seed = 0; p.unif_sel = 0; }, ""},  // rand() family
        {[](params_t& p, build_config&) { p.unif_seed = 4294967295U; }, ""},
        {[](params_t& p, build_config&) { p.f_num = 2; p.min_point = -1; },
         "Error: parameter min_point = -1 not allowed (from 0 to max_point)\n"},
        {[](params_t& p, build_config&) { p.f_num = 2; p.min_point = 3; },
         "Error: parameter min_point = 3 not allowed (from 0 to max_point)\n"},
        {[](params_t& p, build_config&) { p.f_num = 2; p.min_point = 2; p.max_point_comp = 1; }, ""},
        {[](params_t& p, build_config&) { p.f_num = 2; p.max_point_comp = 2; },
         "Error: parameter max_point_comp = 2 not allowed (from 0 to max_point - 1)\n"},
        {[](params_t& p, build_config&) { p.f_num = 2; p.max_point_comp = -1; },
         "Error: parameter max_point_comp = -1 not allowed (from 0 to max_point - 1)\n"},
        {[](params_t& p, build_config&) { p.N = 2; p.K = 1; p.decoding_type_number = 14; },
         "Error: parameter decoding_type_number = 14 with N = 2 not allowed (scheduled decoding types 14 to 22 need N of at least 4)\n"},
        {[](params_t& p, build_config&) { p.N = 4; p.K = 1; p.decoding_type_number = 22; }, ""},
        {[](params_t& p, build_config& c) { p.lfsr_seed = 0; c.hw_check_en = true; },
         "Error: parameter lfsr_seed = 0 not allowed (not 0 with the own generator when test words are drawn)\n"},
        {[](params_t& p, build_config&) { p.lfsr_seed = 0; }, ""},
        {[](params_t& p, build_config&) { p.f_num = 0; }, "Error: parameter f_num = 0 not allowed (at least 1)\n"},
        {[](params_t& p, build_config&) { p.f_num = -2147483647; },
         "Error: parameter f_num = -2147483647 not allowed (at least 1)\n"},
        {[](params_t& p, build_config&) { p.max_frame = 2147483647; },
         "Error: parameter max_frame = 2147483647 not allowed (at most 2147483646)\n"},
        {[](params_t& p, build_config&) { p.max_frame = 2147483646; p.f_num = 2147483646; }, ""},
        // A point of infinite or undefined Eb/N0.
        {[](params_t& p, build_config&) { p.ebn0_step = std::numeric_limits<double>::infinity(); },
         "Error: parameter ebn0_step = inf not allowed (a finite number of dB)\n"},
        {[](params_t& p, build_config&) { p.ebn0_min = -std::numeric_limits<double>::infinity(); },
         "Error: parameter ebn0_min = -inf not allowed (a finite number of dB)\n"},
        {[](params_t& p, build_config&) { p.ebn0_min = std::numeric_limits<double>::quiet_NaN(); },
         "Error: parameter ebn0_min = nan not allowed (a finite number of dB)\n"},
        {[](params_t& p, build_config&) { p.ebn0_min = 1e308; p.ebn0_step = 1e308; },
         "Error: parameter ebn0_step = 1e+308 with max_point = 2 not allowed (every point ebn0_min + p * ebn0_step "
         "finite)\n"},
        {[](params_t& p, build_config&) { p.ebn0_min = 1e308; p.ebn0_step = -1e308; }, ""},
    };
    const auto base = read_text(param_file{}.text());  // N 8, K 4, 2 points
    ASSERT_EQ(base.status, 0);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Every row starts from the same good record and a default configuration, so no change
        // carries over to the next row.
        params_t p = base.p;
        build_config config;
        rows[i].change(p, config);
        SCOPED_TRACE("row " + std::to_string(i));
        if (rows[i].message.empty())
            EXPECT_NO_THROW(check_params(p, config));
        else
            test::expect_vardek_error([&] { check_params(p, config); }, 6, rows[i].message);
    }
}

}  // namespace
}  // namespace vardek

namespace vardek {
namespace {

// Every counter plus the most the frames still to decode can add stays within
// 2^62, and so does (frames + frames to decode) * K; cases at the ceiling pass.
TEST(ParamsCheck, ResumeCountersLeaveRoomForTheFramesStillToDecode) {
    // Values past the ceiling still fit a signed 64-bit number: top + 1 does, and so does three
    // times top / 2, which is 6917529027641081856. The rows can therefore exceed the limit without
    // overflowing themselves.
    constexpr long long top = 4611686018427387904LL;  // 2^62
    params_t p;
    p.K = 512;
    p.max_iter = 3;
    p.max_point = 2;
    // The frames left run from f_num to max_frame, both included: 100 - 41 + 1 = 60.
    p.max_frame = 100;
    p.f_num = 41;  // 60 frames still to decode
    // Builds counters in the shape that p asks for, 3 iterations of 2 points, with every count 0.
    // stopping is given a value so that a row can reach through it with ->.
    const auto zero = [&] {
        counters_t c;
        c.tot_frames = {0, 0};
        c.avg_iter = {0, 0};
        c.bit_err = {{0, 0}, {0, 0}, {0, 0}};
        c.frame_err = c.bit_err;
        c.delivered = {delivered_t{}, delivered_t{}};
        c.stopping = stopping_stats{};
        return c;
    };
    struct row {
        // Takes the parameters as well, because K and f_num decide how much can still be added:
        // some rows move the ceiling and not just the counter.
        std::function<void(counters_t&, params_t&)> change;
        // For wrong stops and delivered bit errors the index in the text is the point; which entry
        // of wrong_stops was too large is not told.
        std::string message;  // empty: accepted
    };
    // The ceiling of a counter is 2^62 less what the 60 frames can add. For tot_frames it is 2^62
    // / 512 - 60 = 9007199254740932, for bit_err 2^62 - 60 * 512, for avg_iter 2^62 - 60 * 3, and
    // for the sum of the three stop counts 2^62 - 60 * 2, one stop for each of the two points.
    // With f_num 101 no frame is left, and with 200 the number is taken as 0 and not as -99, so
    // the delivered bit errors may reach 2^62 itself but not one more.
    const std::vector<row> rows = {
        {[](counters_t&, params_t&) {}, ""},
        {[](counters_t& c, params_t&) { c.tot_frames[1] = top / 512 - 60; }, ""},
        {[](counters_t& c, params_t&) { c.tot_frames[1] = top / 512 - 59; },
         "Error: parameter tot_frames[1] = 9007199254740933 not allowed (from 0 to 9007199254740932: with the 60 "
         "frames still to decode, times K = 512, at most 2^62)\n"},
        {[](counters_t& c, params_t&) { c.tot_frames[0] = -1; },
         "Error: parameter tot_frames[0] = -1 not allowed (from 0 to 9007199254740932: with the 60 frames still to "
         "decode, times K = 512, at most 2^62)\n"},
        // 4.6e18 frames with K = 2: the writer's frames * K overflowed.
        {[](counters_t& c, params_t& q) { q.K = 2; q.f_num = 101; c.tot_frames[0] = 4611686018427387904LL; },
         "Error: parameter tot_frames[0] = 4611686018427387904 not allowed (from 0 to 2305843009213693952: with the "
         "0 frames still to decode, times K = 2, at most 2^62)\n"},
        {[](counters_t& c, params_t&) { c.bit_err[2][1] = top - 60 * 512; }, ""},
        {[](counters_t& c, params_t&) { c.bit_err[2][1] = top - 60 * 512 + 1; },
         "Error: parameter bit_err[2][1] = 4611686018427357185 not allowed (from 0 to 4611686018427357184: at most "
         "2^62 with K bit errors for each of the 60 frames still to decode)\n"},
        {[](counters_t& c, params_t&) { c.frame_err[0][1] = -1; },
         "Error: parameter frame_err[0][1] = -1 not allowed (from 0 to 4611686018427387844: at most 2^62 with one "
         "for each of the 60 frames still to decode)\n"},
        {[](counters_t& c, params_t&) { c.avg_iter[0] = top - 179; },
         "Error: parameter avg_iter[0] = 4611686018427387725 not allowed (from 0 to 4611686018427387724: at most "
         "2^62 with max_iter iterations for each of the 60 frames still to decode)\n"},
        {[](counters_t& c, params_t&) { c.delivered[1].wrong_stops[3] = top; },
         "Error: parameter wrong stops[1] = 4611686018427387904 not allowed (from 0 to 4611686018427387844: at most "
         "2^62 with one for each of the 60 frames still to decode)\n"},
        {[](counters_t& c, params_t& q) { q.f_num = 200; c.delivered[0].bit_err = top; }, ""},
        {[](counters_t& c, params_t& q) { q.f_num = 200; c.delivered[0].bit_err = top + 1; },
         "Error: parameter delivered bit errors[0] = 4611686018427387905 not allowed (from 0 to "
         "4611686018427387904)\n"},
        // Three stop counts each inside the ceiling, their sum not.
        {[](counters_t& c, params_t&) { c.stopping->G_stat = c.stopping->FBER_stat = c.stopping->crc_stat = top / 2; },
         "Error: parameter stopping statistics[0] + [1] + [2] = 6917529027641081856 not allowed (at most "
         "4611686018427387784: at most 2^62 with one stop of every point for each of the 60 frames still to "
         "decode)\n"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        counters_t c = zero();
        // Copied for each row, because a changed K or f_num would otherwise shift the ceilings of
        // the rows after it.
        params_t q = p;
        rows[i].change(c, q);
        if (rows[i].message.empty())
            EXPECT_NO_THROW(check_counters(c, q));
        else
            test::expect_vardek_error([&] { check_counters(c, q); }, 6, rows[i].message);
    }
}

}  // namespace
}  // namespace vardek
