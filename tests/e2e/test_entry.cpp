// The real executables on small parameter files: command line, unreadable and
// malformed parameter files, and refused values, which all end before the
// simulation starts.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <unistd.h>
#include <string>
#include <vector>

#include "decoders/vector_stage.hpp"
#include "e2e/e2e_support.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

using test::param_file;
using test::run_exe;
using test::temp_dir;
using test::write_file;
using test::lines_of;

const std::string fixed_bin = VARDEK_BIN;
const std::string float_bin = VARDEK_FLOAT_BIN;
// The floating-point build prints this line ahead of its usage text and its reader errors, so
// expected outputs for float_bin start with it. Answers to --help, --version and --template come
// without it, as HelpVersionAndTemplateOfEveryBuild expects.
const std::string float_warning = "WARNING FLOAT MODE ENABLED!\n";

// The first line as it always was, then the option.
std::string usage(const std::string& exe) {
    // The program repeats its own path as it was called, so exe has to be the same string that
    // run_exe was given, or the comparison of whole outputs fails.
    return "Use: " + exe + " <param_file>\n     " + exe + " [--threads <N>] [--quiet] <param_file>\n" +
           "  --threads <N>  decode on N worker threads, 1 to 1024 (default: every CPU this process may run on);\n"
           "                 the results do not depend on N\n";
}

// No file and two or more files both end with status 1 and the usage. The second row passes the
// same valid file twice, which shows that the count alone decides, not whether the names can be
// opened.
TEST(EntryE2E, WrongNumberOfArguments) {
    temp_dir dir;
    write_file(dir / "p.txt", param_file{}.text());
    struct row {
        // A reference is enough here because the rows name fixed_bin or float_bin, which live as
        // long as the program. A temporary string in a row would leave it dangling.
        const std::string& exe;
        std::vector<std::string> args;
        std::string out;
    };
    const row rows[] = {
        {fixed_bin, {}, usage(fixed_bin)},
        {fixed_bin, {"p.txt", "p.txt"}, usage(fixed_bin)},
        {fixed_bin, {"p.txt", "x", "y"}, usage(fixed_bin)},
        {float_bin, {}, float_warning + usage(float_bin)},
        {float_bin, {"p.txt", "extra"}, float_warning + usage(float_bin)},
    };
    for (const auto& r : rows) {
        const auto got = run_exe(r.exe, r.args, dir.path());
        EXPECT_EQ(got.status, 1) << r.exe << " " << r.args.size();
        EXPECT_EQ(got.out, r.out);
    }
    EXPECT_EQ(test::read_file(dir / "p.txt"), param_file{}.text()) << "nothing is touched";
}

// The name given on the command line comes back unchanged in the message. An unreadable file is
// status 2, apart from status 1 for a wrong command line and status 4 or 5 for a file that opens
// but ends early or holds a bad value.
TEST(EntryE2E, MissingParameterFile) {
    temp_dir dir;
    const auto got = run_exe(fixed_bin, {"missing.txt"}, dir.path());
    EXPECT_EQ(got.status, 2);
    EXPECT_EQ(got.out, "Error in main: cannot open missing.txt in r\n");
    const auto fl = run_exe(float_bin, {"missing.txt"}, dir.path());
    EXPECT_EQ(fl.status, 2);
    EXPECT_EQ(fl.out, float_warning + "Error in main: cannot open missing.txt in r\n");
}

// Rebuilds a file from its first count lines, putting back the line ends that the split took away.
// A count of 0 gives an empty file. The index is not checked, so count must not exceed
// lines.size().
std::string first_lines(const std::vector<std::string>& lines, std::size_t count) {
    std::string s;
    for (std::size_t i = 0; i < count; ++i) s += lines[i] + "\n";
    return s;
}

// A parameter file alternates comment lines and value lines, so cutting it after an even number of
// lines leaves the reader without its next comment. The labels are the reader's own names for the
// pairs, in file order, and not the text of the comment lines in the file. A new pair in the
// layout needs its label at the same position here.
TEST(EntryE2E, FileEndingBeforeEachCommentLine) {
    const char* labels[] = {
        "oname line comment",
        "time_check line comment",
        "K line comment",
        "N line comment",
        "Bhattacharyya epsilon line comment",
        "min_iter, max_iter line comment",
        "max_frame line comment",
        "max_err line comment",
        "ebn0_min, ebn0_step, max_point line comment",
        "lfsr_seed line comment",
        "unif_seed line comment",
        "frac bits, int. inf. min and max line comment",
        "ext. inf. min and max line comment",
        "R init value",
        "scaling factor line comment",
        "starting frame number line comment",
        "decoding type number line comment",
        "QAM modulation and BICM number line comment",
        "Stopping line comment",
    };
    temp_dir dir;
    const auto lines = lines_of(param_file{}.text());
    for (std::size_t pair = 0; pair < std::size(labels); ++pair) {
        write_file(dir / "p.txt", first_lines(lines, 2 * pair));
        const auto got = run_exe(fixed_bin, {"p.txt"}, dir.path());
        EXPECT_EQ(got.status, 4) << labels[pair];
        // With nothing kept there is no last line to give a number for, so the message has a
        // wording of its own for the empty file.
        const std::string where =
            pair == 0 ? "which is empty" : "after its last line (line " + std::to_string(2 * pair) + ")";
        EXPECT_EQ(got.out, std::string("Error: in get_params fgets returned NULL while trying to read ") +
                               labels[pair] + "\nIn p.txt, " + where + ": no line is left for the " + labels[pair] +
                               ".\n");
    }
    // The floating-point layout has no stopping pair: it ends after the QAM pair.
    write_file(dir / "p.txt", first_lines(lines_of(param_file{}.text(true)), 32));
    // 32 lines are 16 complete pairs, so the first missing comment is that of pair 17, the last
    // one of this layout.
    const auto fl = run_exe(float_bin, {"p.txt"}, dir.path());
    EXPECT_EQ(fl.status, 4);
    EXPECT_EQ(fl.out, float_warning +
                          "Error: in get_params fgets returned NULL while trying to read "
                          "QAM modulation and BICM number line comment\n"
                          "In p.txt, after its last line (line 32): no line is left for the QAM modulation and BICM "
                          "number line comment.\n");
}

// A missing or short value is status 5, while a missing comment line is status 4. The message
// gives the number of elements read, the place in the file, the comment above the value and the
// text that was found.
TEST(EntryE2E, ShortValueLines) {
    struct row {
        std::size_t line;  // value line replaced (or, with an empty text, where the file ends)
        std::string text;
        std::string out;
    };
    // In "5 ,3" the blank before the comma stops the scan after the first number, hence 1 element
    // out of 2. A count of -1 is the end-of-file result of fscanf: nothing was left to read, which
    // differs from 0 elements on a line that does not match.
    const row rows[] = {
        {11, "5 ,3",
         "Error:  1 elements out of 2 fscanf read for min_iter, max_iter\n"
         "In p.txt, line 12 (value of min_iter, max_iter, comment on line 11: \"Minimum-Maximum number of "
         "iterations\"): found \"5 ,3\".\n"},
        {17, "1.0,1.0",
         "Error:  2 elements out of 3 fscanf read for ebn0_min, ebn0_step, max_point\n"
         "In p.txt, line 18 (value of ebn0_min, ebn0_step, max_point, comment on line 17: \"Eb/N0: min, step, "
         "max_point\"): found \"1.0,1.0\".\n"},
        {5, "",
         "Error:  -1 elements out of 1 fscanf read for K\n"
         "In p.txt, after its last line (line 5): no value of K follows its comment on line 5: \"Uncoded frame "
         "size\".\n"},
        {37, "",
         "Error:  -1 elements out of 1 fscanf read for Stopping rule number\n"
         "In p.txt, after its last line (line 37): no value of Stopping rule number follows its comment on line 37: "
         "\"Stopping rule\".\n"},
        {29, "0.9375",
         "Error:  1 elements out of 2 fscanf read for scaling factors\n"
         "In p.txt, line 30 (value of scaling factors, comment on line 29: \"scaling factors\"): found "
         "\"0.9375\".\n"},
    };
    temp_dir dir;
    for (const auto& r : rows) {
        // A new copy for each row, so that a line replaced for one case does not carry over into
        // the next.
        auto lines = lines_of(param_file{}.text());
        std::string text;
        if (r.text.empty()) {
            text = first_lines(lines, r.line);
        } else {
            lines[r.line] = r.text;
            text = first_lines(lines, lines.size());
        }
        write_file(dir / "p.txt", text);
        const auto got = run_exe(fixed_bin, {"p.txt"}, dir.path());
        EXPECT_EQ(got.status, 5) << r.out;
        EXPECT_EQ(got.out, r.out);
    }
}

// A starting frame of 2 makes the run a resumed one, so the reader goes on past the 19 pairs (38
// lines) and looks for the saved counters. The file ends there, which counts as a missing comment
// line: status 4 again, after the line that announces the resume.
TEST(EntryE2E, ResumedRunWithoutResumeBlock) {
    temp_dir dir;
    param_file f;
    f.f_num = 2;
    write_file(dir / "p.txt", f.text());
    const auto got = run_exe(fixed_bin, {"p.txt"}, dir.path());
    EXPECT_EQ(got.status, 4);
    EXPECT_EQ(got.out,
              "Resuming simulation\n"
              "Error: in get_params fgets returned NULL while trying to read max_point_comp line comment\n"
              "In p.txt, after its last line (line 38): no line is left for the max_point_comp line comment.\n");
}

// The file asks for a resume but has no resume block, so two refusals are possible. Status 6
// without the line "Resuming simulation" shows that max_iter is checked before the reader turns to
// the counters, whose shape depends on it.
TEST(EntryE2E, CounterShapeRefusedBeforeTheReport) {
    temp_dir dir;
    param_file f;
    f.max_iter = 0;
    f.f_num = 5;
    write_file(dir / "p.txt", f.text());
    const auto got = run_exe(fixed_bin, {"p.txt"}, dir.path());
    EXPECT_EQ(got.status, 6);
    EXPECT_EQ(got.out, "Error: parameter max_iter = 0 not allowed (at least 1)\n");
}

// Runs the fixed-point build with its address space limited, so that an
// impossible counter shape fails to allocate on any machine.
test::run_result run_with_memory_limit(const test::fs::path& cwd) {
    // ulimit -v counts in KiB, so the limit is 614,400,000 bytes. It holds for this shell and what
    // it starts, not for the test program. The && keeps the executable from running without the
    // limit should ulimit fail, and 2>&1 brings the error line into the captured output.
    return test::run_command("ulimit -v 600000 && cd '" + cwd.string() + "' && '" + fixed_bin + "' p.txt 2>&1");
}

TEST(EntryE2E, CountersTooLargeToAllocate) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer runtime needs an unlimited address space";
#endif
    struct row {
        int max_iter, max_point;
        std::string out;
    };
    // Each row makes a different allocation the first to fail. 2,000,000,000 elements exceed the
    // limit even at one byte each, once through the iterations and once through the points. The
    // third row needs a middle size: 50,000,000 points still leave room for tot_frames, so the run
    // gets as far as frame_err[i]. Changing the limit or the counter types means choosing these
    // numbers again.
    const row rows[] = {
        {2000000000, 1, "Error in get_params: cannot allocate memory for frame_err\n"},
        {5, 2000000000, "Error in get_params: cannot allocate memory for tot_frames\n"},
        {1, 50000000, "Error in get_params: cannot allocate memory for frame_err[i]\n"},
    };
    temp_dir dir;
    for (const auto& r : rows) {
        param_file f;
        f.max_iter = r.max_iter;
        f.max_point = r.max_point;
        write_file(dir / "p.txt", f.text());
        const auto got = run_with_memory_limit(dir.path());
        EXPECT_EQ(got.status, 3) << r.out;
        EXPECT_EQ(got.out, r.out);
    }
}

// The report for the defaults of param_file with K = 500 and N = 1000, shared by the two tests
// below. A changed default in param_file has to be changed here as well.
const char* fixture_report =
    "Simulation parameters:\n"
    "K=500, N=1000, rate=0.500000, Bhattacharyya epsilon=0.500000\n"
    "Using 2 bits for fractional representation\n"
    "Intrinsic information: from -31 to 31\n"
    "Extrinsic information: from -31 to 31\n"
    "R value initialization: 31\n"
    "Simulating 10 frames and max 1000 wrong frames\n"
    "Simulating 2 points from 1.000000 with step 1.000000\n"
    "Simulating 1 - 5 iterations\n"
    "Pseudo-random generator seeds: lfsr=1 type: 1; unif=12345 type: 1\n"
    "Simulation checked every 1000 seconds\n"
    "Decoding type number 1 used.\n"
    "Stopping rule 0 used.\n"
    "BPSK data modulation used.\n"
    "NO BICM used.\n";

// N = 1000 lies within the range but is no power of two. The report is printed first all the same,
// with the rate worked out from the refused value (500/1000), and the error line follows it.
// Comparing the whole output also shows that nothing else is printed after the refusal.
TEST(EntryE2E, RefusedValueAfterTheReport) {
    temp_dir dir;
    test::link_tables(dir.path());
    param_file f;
    f.K = 500;
    f.N = 1000;
    write_file(dir / "p.txt", f.text());
    const auto got = run_exe(fixed_bin, {"p.txt"}, dir.path());
    EXPECT_EQ(got.status, 6);
    EXPECT_EQ(got.out, std::string(fixture_report) +
                           "Error: parameter N = 1000 not allowed (a power of two from 2 to 67108864)\n");
}

TEST(EntryE2E, ValidFileStartsWithTheReport) {
    temp_dir dir;
    test::link_tables(dir.path());
    param_file f;
    f.K = 500;
    f.N = 1024;
    write_file(dir / "p.txt", f.text());
    std::string expect = fixture_report;
    // 21 is the length of the text replaced, and 500/1024 = 0.48828125 prints as 0.488281. If the
    // wording of the report changes so that find misses, replace throws and the test fails instead
    // of comparing against an unedited text.
    expect.replace(expect.find("N=1000, rate=0.500000"), 21, "N=1024, rate=0.488281");
    const auto got = run_exe(fixed_bin, {"p.txt"}, dir.path());
    // Compares the beginning alone, because the lines of the actual run follow the report.
    EXPECT_EQ(got.out.substr(0, expect.size()), expect);
}

// --help, --version and --template answer with status 0 and no run; the template
// is a parameter file of the build that runs as it is written.
// The genie CRC switch only where a decoding stops on the sent word's CRC (not
// in the floating-point build, not in the tracing configuration).
TEST(EntryE2E, HelpVersionAndTemplateOfEveryBuild) {
    const std::string trace_bin = VARDEK_TRACE_BIN;
    const std::string genie = "Genie CRC check";
    const std::string streams = "Random streams";
    struct row {
        const std::string& exe;
        int pairs;
        bool genie;
    };
    // The number of pairs and the genie switch vary independently: the tracing build reads the
    // same 19 pairs as the fixed-point build but has no switch, and the floating-point build has
    // 17 pairs and no switch.
    for (const row& r : {row{fixed_bin, 19, true}, row{float_bin, 17, false}, row{trace_bin, 19, false}}) {
        SCOPED_TRACE(r.exe);
        temp_dir dir;
        test::link_tables(dir.path());
        const auto help = run_exe(r.exe, {"--help"}, dir.path());
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(lines_of(help.out).at(0), "Use: " + r.exe + " <param_file>");
        EXPECT_NE(help.out.find(std::to_string(r.pairs) + " pairs of lines"), std::string::npos) << help.out;
        // After the pairs, the optional items with their values and defaults.
        const std::size_t last_pair = help.out.find(r.pairs == 19 ? "  19  Stopping rule" : "  17  QAM modulation");
        ASSERT_NE(last_pair, std::string::npos) << help.out;
        EXPECT_GT(help.out.find("  " + streams + "   0 to 1048576, default 0. 0: one stream for the run; "),
                  last_pair) << help.out;
        if (r.genie)
            EXPECT_GT(help.out.find("  " + genie + "  0 or 1, default 1. 1: a decoding also stops when its decoded "
                                    "word has the sent word's CRC; 0: never\n"), last_pair) << help.out;
        else
            EXPECT_FALSE(test::contains(help.out, genie)) << help.out;
        const auto short_help = run_exe(r.exe, {"-h"}, dir.path());
        EXPECT_EQ(short_help.status, 0);
        EXPECT_EQ(short_help.out, help.out);
        const auto version = run_exe(r.exe, {"--version"}, dir.path());
        EXPECT_EQ(version.status, 0);
        // rfind with start position 0 can match at the beginning only, so this is a test for a
        // prefix. What follows the parenthesis differs between the builds.
        EXPECT_EQ(version.out.rfind("vardek 0.1 (", 0), 0U) << version.out;
        const auto tmpl = run_exe(r.exe, {"--template"}, dir.path());
        EXPECT_EQ(tmpl.status, 0);
        const auto tmpl_lines = lines_of(tmpl.out);
        // Each optional item takes a comment line and a value line, so the template has 2 * 19 + 4
        // = 42 lines for the fixed-point build, 2 * 17 + 2 = 36 for the floating-point build and 2
        // * 19 + 2 = 40 for the tracing build.
        const std::size_t items = r.genie ? 2 : 1;
        ASSERT_EQ(tmpl_lines.size(), static_cast<std::size_t>(2 * r.pairs + 2 * items));
        // The optional items at their defaults, each with its meaning, after the pairs.
        const std::size_t first_item = static_cast<std::size_t>(2 * r.pairs);
        if (r.genie) {
            EXPECT_EQ(tmpl_lines[first_item].rfind(genie + ", optional (0 or 1, default 1). 1: ", 0), 0U);
            EXPECT_EQ(tmpl_lines[first_item + 1], "1");
        }
        // The stream item is the last one, so its comment line comes after the genie pair where
        // there is one: index 38 + 2 = 40 for the fixed-point build, 34 for the floating-point
        // build and 38 for the tracing build. The reference stays valid because tmpl_lines is not
        // changed afterwards.
        const std::string& streams_line = tmpl_lines[first_item + 2 * (items - 1)];
        EXPECT_EQ(streams_line.rfind(streams + ", optional (0 to 1048576, default 0). 0: ", 0), 0U) << streams_line;
        EXPECT_EQ(tmpl_lines.back(), "0");
        // The message range of the shipped examples (±63 messages on ±31 channel values), not one that floors.
        EXPECT_TRUE(test::contains(tmpl.out, "intrinsic minimum and maximum\n2,-31,31\n")) << tmpl.out;
        EXPECT_TRUE(test::contains(tmpl.out, "Extrinsic (decoder message) minimum and maximum\n-63,63\n")) << tmpl.out;
        std::string quick = tmpl.out;  // a short run of the template
        const auto at = quick.find("Number of the last frame to simulate\n2000\n");
        ASSERT_NE(at, std::string::npos);
        // 42 characters are the comment line with its line end (37) plus "2000" with its line end
        // (5). The search text includes the value, so a changed default in the template stops the
        // test at the assertion above.
        quick.replace(at, 42, "Number of the last frame to simulate\n3\n");
        write_file(dir / "t.txt", quick);
        const auto run = run_exe(r.exe, {"--quiet", "--threads", "2", "t.txt"}, dir.path());
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_TRUE(test::fs::exists(dir / "results_K512.txt"));
        // The items' comment lines are the ones the reader recognises: edited values take effect.
        test::replace_value_after(quick, streams_line, "4");
        // A build without the switch has no such line in its template. At that index it holds the
        // stream item, which an edit here would overwrite.
        if (r.genie) test::replace_value_after(quick, tmpl_lines[first_item], "0");
        write_file(dir / "t.txt", quick);
        const auto edited = run_exe(r.exe, {"--quiet", "t.txt"}, dir.path());
        EXPECT_EQ(edited.status, 0) << edited.out;
        EXPECT_TRUE(test::contains(edited.out, "Random streams in blocks of 4 frames.\n")) << edited.out;
        // An equality and not just a presence check: the line has to appear in the build that has
        // the switch and has to be absent from the other two.
        EXPECT_EQ(test::contains(edited.out, "Genie CRC check off.\n"), r.genie) << edited.out;
    }
}

// The fixed-point template holds the default example's values, and its optional
// items at their defaults change nothing: a short run of each writes the same files.
TEST(EntryE2E, TemplateIsTheDefaultExample) {
    const std::string example = test::read_file(test::fs::path(VARDEK_SOURCE_DIR) / "examples" / "default.txt");
    temp_dir dir;
    const auto tmpl = run_exe(fixed_bin, {"--template"}, dir.path());
    const auto got = lines_of(tmpl.out);
    const auto expected = lines_of(example);
    // 38 lines are the 19 pairs, so the example carries no optional item. The template is longer
    // by its items, and the weaker check on its size just keeps the loop below within bounds.
    ASSERT_EQ(expected.size(), 38U);
    ASSERT_GE(got.size(), expected.size());
    // Starts at 1 and steps by 2 to visit the value lines. The comment lines may be worded
    // differently in the two files.
    for (std::size_t line = 1; line < expected.size(); line += 2) EXPECT_EQ(got[line], expected[line]) << line;
    std::string outputs[2];
    for (int k = 0; k < 2; ++k) {
        temp_dir run_dir;
        test::link_tables(run_dir.path());
        std::string text = k == 0 ? tmpl.out : example;
        // Both texts must contain this comment line, since the same edit shortens the template and
        // the example to 20 frames.
        test::replace_value_after(text, "Number of the last frame to simulate", "20");
        write_file(run_dir / "p.txt", text);
        const auto run = run_exe(fixed_bin, {"--quiet", "p.txt"}, run_dir.path());
        ASSERT_EQ(run.status, 0) << run.out;
        outputs[k] = test::read_file(run_dir / "results_K512.txt");
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

// Runs exe with args in dir under the environment assignments env ("NAME=value ...").
test::run_result run_with_env(const std::string& env, const std::string& exe, const std::vector<std::string>& args,
                              const test::fs::path& dir) {
    // env stays unquoted so that the shell splits it into several assignments or -u options. The
    // -u form removes a variable inherited from the caller's environment, which would otherwise
    // decide the outcome. The arguments are put in single quotes and so must not contain one
    // themselves.
    std::string cmd = "cd '" + dir.string() + "' && env " + env + " '" + exe + "'";
    for (const auto& a : args) cmd += " '" + a + "'";
    return test::run_command(cmd + " 2>&1");
}

// --version names the instruction set the vector forms run on: the one
// VARDEK_VECTOR_TARGET pins, the best one offered without it, none under VARDEK_SCALAR.
TEST(EntryE2E, VersionNamesTheInstructionSetInUse) {
    temp_dir dir;
    const std::string head = "vardek 0.1 (fixed-point build; vector forms: ";
    // The test asks the same function for the offered targets as it expects the executable to
    // report, so it holds on any machine. The first entry is taken as the best one, the choice
    // made when no variable is set.
    const std::vector<std::int64_t> targets = vector_targets();
    const auto best = run_with_env("-u VARDEK_VECTOR_TARGET -u VARDEK_SCALAR", fixed_bin, {"--version"}, dir.path());
    EXPECT_EQ(best.status, 0);
    EXPECT_EQ(best.out, head + vector_target_name(targets.front()) + ")\n");
    for (const std::int64_t t : targets) {
        const std::string name = vector_target_name(t);
        const auto got =
            run_with_env("-u VARDEK_SCALAR VARDEK_VECTOR_TARGET=" + name, fixed_bin, {"--version"}, dir.path());
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.out, head + name + ")\n");
    }
    const auto scalar = run_with_env("VARDEK_SCALAR=1", fixed_bin, {"--version"}, dir.path());
    // The second closing parenthesis belongs to the one opened in head.
    EXPECT_EQ(scalar.out, head + "off (VARDEK_SCALAR))\n");
}

// A name that is no instruction set of this machine is refused before the run
// starts: one line naming the offered ones, status 1, nothing written; --version says the same.
TEST(EntryE2E, UnknownVectorTargetIsRefused) {
    temp_dir dir;
    test::link_tables(dir.path());
    write_file(dir / "p.txt", param_file{}.text());
    write_file(dir / "float.txt", param_file{}.text(true));
    std::string offered;
    // Builds the comma-separated list in the order of vector_targets(). The messages are compared
    // whole, so the program has to list the names in that order too.
    for (const std::int64_t t : vector_targets()) offered += (offered.empty() ? "" : ", ") + vector_target_name(t);
    const std::string line =
        "Error: VARDEK_VECTOR_TARGET=\"AVX9\" is not a vector target of this machine; it offers: " + offered + "\n";
    const auto run = run_with_env("VARDEK_VECTOR_TARGET=AVX9", fixed_bin, {"p.txt"}, dir.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, line);
    EXPECT_FALSE(test::fs::exists(dir / "resumed.txt"));
    const auto fl = run_with_env("VARDEK_VECTOR_TARGET=AVX9", float_bin, {"--threads", "2", "float.txt"}, dir.path());
    EXPECT_EQ(fl.status, 1);
    // The floating-point build prints its warning before it looks at the target, and a valid
    // --threads option does not change the refusal.
    EXPECT_EQ(fl.out, float_warning + line);
    const auto version = run_with_env("VARDEK_VECTOR_TARGET=AVX9", fixed_bin, {"--version"}, dir.path());
    EXPECT_EQ(version.status, 1);
    EXPECT_EQ(version.out, line);
}

TEST(EntryE2E, UnknownOptionsGiveTheUsage) {
    temp_dir dir;
    // The first list spells out its type because the loop takes its element type from it; the bare
    // braces after it have none of their own. The cases are an unknown option before the file,
    // options without a file, and an unknown option after two file names. The last gets the plain
    // usage, without the extra line that AnOptionAfterTheFileIsNamed expects.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--foo", "p.txt"},
                                                 {"--quiet", "--quiet"}, {"p.txt", "x.txt", "--foo"}}) {
        const auto got = run_exe(fixed_bin, args, dir.path());
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, usage(fixed_bin));
    }
}

// An option after the parameter file: the usage, then a line naming the option and the file.
TEST(EntryE2E, AnOptionAfterTheFileIsNamed) {
    temp_dir dir;
    write_file(dir / "p.txt", param_file{}.text());
    struct row {
        const std::string& exe;
        std::vector<std::string> args;
        std::string line;
    };
    const std::string head = "Error: option ";
    const std::string tail = "; options go before it\n";
    // Options before the file are accepted, so rows three and four complain about the later one.
    // An option with its value attached is named as it was typed, and of two misplaced options the
    // last row expects the first to be named.
    const row rows[] = {
        {fixed_bin, {"p.txt", "--threads", "4"}, head + "--threads after the parameter file p.txt" + tail},
        {fixed_bin, {"p.txt", "--quiet"}, head + "--quiet after the parameter file p.txt" + tail},
        {fixed_bin, {"--quiet", "p.txt", "--threads=2"}, head + "--threads=2 after the parameter file p.txt" + tail},
        {fixed_bin, {"--threads", "2", "p.txt", "--quiet"}, head + "--quiet after the parameter file p.txt" + tail},
        {float_bin, {"p.txt", "--quiet", "--threads", "2"}, head + "--quiet after the parameter file p.txt" + tail},
    };
    for (const auto& r : rows) {
        const auto got = run_exe(r.exe, r.args, dir.path());
        EXPECT_EQ(got.status, 1) << r.line;
        EXPECT_EQ(got.out, (r.exe == float_bin ? float_warning : "") + usage(r.exe) + r.line);
    }
    EXPECT_FALSE(test::fs::exists(dir / "resumed.txt")) << "no run starts";
}

// A file in the other build's layout is named as such after the reader's message.
TEST(EntryE2E, TheOtherBuildsLayoutIsRecognised) {
    temp_dir dir;
    write_file(dir / "fixed.txt", param_file{}.text(false));
    write_file(dir / "float.txt", param_file{}.text(true));
    const auto to_float = run_exe(float_bin, {"fixed.txt"}, dir.path());
    EXPECT_EQ(to_float.status, 5);
    EXPECT_EQ(to_float.out, float_warning +
                                "Error:  1 elements out of 2 fscanf read for scaling factors\n"
                                "In fixed.txt, line 28 (value of scaling factors, comment on line 27: "
                                "\"R init value\"): found \"31\".\n"
                                "The file holds the 19 pairs of vardek and vardek-trace; vardek-float "
                                "reads 17 (no R init and no stopping pair).\n");
    const auto to_fixed = run_exe(fixed_bin, {"float.txt"}, dir.path());
    EXPECT_NE(to_fixed.status, 0);
    EXPECT_TRUE(test::ends_with(to_fixed.out, "The file holds the 17 pairs of vardek-float; vardek reads 19 (with an R init "
                                        "and a stopping pair).\n"))
        << to_fixed.out;
}

// On a terminal the run shows a status line on standard error (frames, speed,
// times, per point errors); --quiet turns it off. Runs under script(1), which
// gives the program a terminal.
TEST(EntryE2E, LiveStatusOnATerminalOnly) {
    if (std::system("command -v script > /dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1)";
    temp_dir dir;
    test::link_tables(dir.path());
    param_file pf;
    pf.max_frame = 50;
    write_file(dir / "p.txt", pf.text());
    // With -c script runs the command on a terminal of its own, and -e makes it return the
    // command's exit status; without that the status check would say nothing about the run. The
    // recording goes to /dev/null, since the output is captured from script itself.
    const auto shown = run_exe("script", {"-qec", fixed_bin + " p.txt", "/dev/null"}, dir.path());
    EXPECT_EQ(shown.status, 0);
    EXPECT_NE(shown.out.find("frame 50/50"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find(" fr/s "), std::string::npos);
    EXPECT_NE(shown.out.find("1.00 dB: 50 fr, "), std::string::npos);
    const auto quiet = run_exe("script", {"-qec", fixed_bin + " --quiet p.txt", "/dev/null"}, dir.path());
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out.find("fr/s"), std::string::npos) << quiet.out;
}

// Starts a long (1024, 512) run in the background in dir on `threads` threads:
// standard output to out.txt, the pid to pid.txt and, once it ends, its exit
// status to status.txt. True once the run has printed "Start!".
bool start_long_run(const temp_dir& dir, const std::string& threads) {
    test::link_tables(dir.path());
    param_file pf;
    pf.N = 1024;
    pf.K = 512;
    // Far more frames than can be decoded while the tests wait, so the run is still going when its
    // caller sends a signal. The caller has to end it.
    pf.max_frame = 100000000;
    write_file(dir / "p.txt", pf.text());
    std::string script = "cd '";
    script += dir.path().string();
    script += "' && ('";
    script += fixed_bin;
    script += "' --threads ";
    script += threads;
    // The outer & lets std::system return at once. Inside, $! is the pid of the program itself and
    // not of the shell, so signals sent to it reach the right process. The subshell waits for it
    // and writes status.txt afterwards, which makes that file the sign that the run has ended.
    script += " p.txt > out.txt 2> err.txt & echo $! > pid.txt; wait $!; echo $? > status.txt) &";
    if (std::system(script.c_str()) != 0) return false;
    // Up to 400 waits of 50 ms, about 20 seconds, before the start counts as failed.
    for (int tries = 0; tries < 400; ++tries) {
        if (test::read_file(dir / "out.txt").find("Start!\n") != std::string::npos) return true;
        usleep(50000);
    }
    return false;
}

// Standard output reaches a file line by line: a run killed in the middle has
// left everything it printed.
TEST(EntryE2E, OutputIsLineBufferedIntoAFile) {
    temp_dir dir;
    // The result is kept and checked after the kill. An assertion here would leave the test early,
    // with the long run still going in the background.
    const bool started = start_long_run(dir, "1");
    const std::string pid = test::read_file(dir / "pid.txt");
    // Signal 9 cannot be caught, so the program gets no chance to flush: what out.txt holds
    // afterwards had been written before the kill.
    ASSERT_EQ(std::system(("kill -9 " + pid + " 2> /dev/null").c_str()), 0);
    EXPECT_TRUE(started) << "the report and \"Start!\" were still in the buffer";
    EXPECT_EQ(test::read_file(dir / "out.txt").rfind("Simulation parameters:\n", 0), 0U);
}

// SIGINT, SIGTERM and SIGHUP end the run at the next frame boundary with its
// tables and checkpoint written, one line saying so and status 128 + the
// signal; a second signal ends it at once. The checkpoint resumes.
TEST(EntryE2E, StopSignalsEndTheRunAtAFrameBoundary) {
    // A shell without job control starts background commands with SIGINT ignored, so that case
    // also needs the program to install its handler over the inherited setting. The expected
    // statuses are 143, 130 and 129.
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        temp_dir dir;
        start_long_run(dir, "2");
        // Leaves time after "Start!" for some frames to be decoded, which the check of the
        // starting frame below relies on.
        usleep(200000);
        const std::string pid = test::read_file(dir / "pid.txt");
        ASSERT_EQ(std::system(("kill -" + std::to_string(sig) + " " + pid).c_str()), 0);
        for (int tries = 0; tries < 400 && !test::fs::exists(dir / "status.txt"); ++tries) usleep(50000);
        // The shell creates status.txt before echo writes into it, so the file can exist and still
        // be empty for a moment.
        usleep(100000);
        EXPECT_EQ(test::read_file(dir / "status.txt"), std::to_string(128 + sig) + "\n");
        const std::string out = test::read_file(dir / "out.txt");
        EXPECT_TRUE(test::ends_with(out, "Interrupted by signal " + std::to_string(sig) +
                                             ": tables and checkpoint written; resume by giving resumed.txt as the "
                                             "parameter file.\n"))
            << out;
        EXPECT_TRUE(test::contains(test::read_file(dir / "results_K512.txt"), "Stopping statistics"));
        // The checkpoint resumes: a few frames more.
        const test::checkpoint_t cp = test::read_checkpoint(dir / "resumed.txt");
        // A starting frame above 1 shows that frames were decoded before the stop, and it is what
        // makes the next run a resume.
        ASSERT_GT(cp.p.f_num, 1);
        std::string text = test::read_file(dir / "resumed.txt");
        // The checkpoint still carries the maximum of 100000000 frames. Setting it just past the
        // starting frame keeps the resumed run short: from a starting frame of 801 it decodes
        // frames 801 to 803.
        test::replace_value_after(text, "Maximum number of frame simulated", std::to_string(cp.p.f_num + 2));
        write_file(dir / "again.txt", text);
        EXPECT_EQ(run_exe(fixed_bin, {"again.txt"}, dir.path()).status, 0);
    }
}

// A result file that cannot take the tables (here a full device) ends the run
// with status 2 and a line naming the file, never with "Results stored.".
TEST(EntryE2E, AResultFileThatCannotBeWrittenIsAFailure) {
    if (!test::fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    temp_dir dir;
    test::link_tables(dir.path());
    write_file(dir / "p.txt", param_file{}.text());
    // Opening /dev/full succeeds and writing to it fails for lack of space, so the error has to be
    // noticed when the data is written out, not at the open. The link must be in place before the
    // run starts.
    test::fs::create_symlink("/dev/full", dir / "results_K4.txt");
    const auto got = run_exe(fixed_bin, {"--threads", "1", "p.txt"}, dir.path());
    EXPECT_EQ(got.status, 2);
    // "Start!" directly followed by the error, at the very end of the output, leaves no room for a
    // success message before or after it.
    EXPECT_TRUE(test::ends_with(got.out, "Start!\nError in store_results: cannot write ./results_K4.txt\n")) << got.out;
}

}  // namespace
}  // namespace vardek
