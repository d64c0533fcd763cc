// Importance-sampled runs end to end: the weighted estimate against direct
// simulation on a (128, 64) code where both see hundreds of errors, the same
// bytes on every thread and process count and through a resume, the weighted
// columns of a run whose proposal is the nominal noise alone, and the refusals.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "e2e/e2e_support.hpp"

namespace vardek::test {
namespace {

// The value holds share, shift and component count, separated by commas; the refusal cases also
// pass a fourth number, the seed. The result is a name line followed by a value line, so it can go
// into a parameter file's resume_block or be appended to a finished parameter text or checkpoint.
std::string importance_item(const std::string& value) {
    return "Importance sampling (nominal share, shift, components)\n" + value + "\n";
}

// The (128, 64) code at one point, 20 iterations.
param_file code_128(int decoding_type, int stopping, int frames, int max_err) {
    param_file pf;
    pf.K = 64;
    pf.N = 128;
    pf.max_iter = 20;
    pf.max_frame = frames;
    // A point can end on this error limit or on the frame limit. Callers that need an exact number
    // of frames pass a limit above the frame count, such as 1000 errors for 240 frames.
    pf.max_err = max_err;
    pf.ebn0_min = "3.0";
    pf.ebn0_step = "0.5";
    // With a single point the last CSV row belongs to the last iteration of that point, which the
    // callers using back() rely on. determinism_text overrides this with two points.
    pf.max_point = 1;
    pf.min_val_ext = -63;
    pf.max_val_ext = 63;
    pf.decoding_type = decoding_type;
    pf.stopping = stopping;
    return pf;
}

// The rows of a results CSV, by column name.
std::vector<std::map<std::string, std::string>> csv_rows(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    const auto split = [](const std::string& s) {
        std::vector<std::string> cells;
        std::string cell;
        std::istringstream cs(s);
        while (std::getline(cs, cell, ',')) cells.push_back(cell);
        // getline yields nothing after a final comma: "a,b," gives only "a" and "b" in the loop.
        // The missing empty cell is added here so that the cells still line up with the header.
        if (!s.empty() && s.back() == ',') cells.emplace_back();
        return cells;
    };
    const std::vector<std::string> header = split(line);
    std::vector<std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        const std::vector<std::string> cells = split(line);
        std::map<std::string, std::string> row;
        // The shorter of the two lengths bounds the loop. A column whose cell is missing stays out
        // of the map, so a later lookup fails visibly instead of reading a neighbour's value.
        for (std::size_t i = 0; i < header.size() && i < cells.size(); ++i) row[header[i]] = cells[i];
        rows.push_back(row);
    }
    return rows;
}

// A missing column is recorded as a test failure and read as 0.0, so the caller carries on with
// its other checks. EXPECT is used because the ASSERT macros cannot return from a function with a
// result. A cell that is present but not numeric makes std::stod throw.
double number(const std::map<std::string, std::string>& row, const std::string& column) {
    const auto it = row.find(column);
    EXPECT_NE(it, row.end()) << column;
    return it == row.end() ? 0.0 : std::stod(it->second);
}

// One decoder and stopping rule to compare. The name becomes part of the test's name, so it must
// be unique and made of letters, digits and underscores.
struct comparison_case {
    const char* name;
    int decoding_type;
    int stopping;
};

class ImportanceAgainstDirect : public testing::TestWithParam<comparison_case> {};

// Both 95 % intervals at the last iteration and at the delivered word overlap;
// the weights average about 1, as likelihood ratios must under the proposal.
TEST_P(ImportanceAgainstDirect, IntervalsOverlapTheClopperPearsonOnes) {
    const comparison_case& c = GetParam();
    // Ends at 200 frame errors or 100000 frames, whichever comes first; the check on frame_errors
    // below confirms that enough errors were collected for a useful interval.
    const sim_run direct(code_128(c.decoding_type, c.stopping, 100000, 200));
    ASSERT_EQ(direct.result.status, 0) << direct.result.out;
    // The error limit lies far above the 4000 frames, so only the frame limit can end this run.
    // The comparison of error counts below depends on that fixed 4000.
    param_file is = code_128(c.decoding_type, c.stopping, 4000, 1000000);
    is.resume_block = importance_item("0.5, 1, 64");
    const sim_run weighted(is);
    ASSERT_EQ(weighted.result.status, 0) << weighted.result.out;
    // The components come from the complete enumeration: the code has 304 codewords of weight 8.
    EXPECT_TRUE(contains(weighted.result.out, "Importance sampling over 64 of the 304 codewords of weight 8 found."))
        << weighted.result.out;
    const auto d = csv_rows(direct.file("results_K64.csv")).back();  // iteration 20
    // Same row as in the direct run: one point, last iteration.
    const auto w = csv_rows(weighted.file("results_K64.csv")).back();
    ASSERT_EQ(number(d, "iteration"), 20);
    EXPECT_GE(number(d, "frame_errors"), 200);
    EXPECT_EQ(d.count("weighted_fer"), 0U);  // a direct run has no weighted columns
    // The prefix selects the column family: empty for the last iteration, "delivered_" for the
    // delivered word. Two intervals overlap exactly when each one's low end is not above the
    // other's high end, hence the pair of checks. For the error count, a direct rate of 0.002
    // would give about 8 errors in 4000 frames, and the weighted run must show more than 16.
    for (const std::string at : {"", "delivered_"}) {
        const double low = number(w, at + "weighted_fer_low");
        const double high = number(w, at + "weighted_fer_high");
        EXPECT_LE(low, number(d, at + "fer_high")) << c.name << " " << at;
        EXPECT_GE(high, number(d, at + "fer_low")) << c.name << " " << at;
        EXPECT_EQ(w.at(at + "weighted_trust"), "ok") << c.name << " " << at;
        // Far more errors seen than the rate gives: the proposal does what it is for.
        EXPECT_GT(number(w, at + "frame_errors"), 2 * 4000 * number(d, at + "fer"));
    }
    EXPECT_NEAR(number(w, "weight_mean"), 1.0, 0.1);
}

const comparison_case comparison_cases[] = {
    {"type1_rule3", 1, 3},
    {"type0", 0, 0},
};

// The lambda replaces the default numeric suffix with the case name, so a failure reads as
// type1_rule3 or type0 instead of /0 or /1.
INSTANTIATE_TEST_SUITE_P(Importance, ImportanceAgainstDirect, testing::ValuesIn(comparison_cases),
                         [](const testing::TestParamInfo<comparison_case>& info) { return info.param.name; });

// Everything a run is compared by: its status and standard output, and its output files as a map
// from name to contents. Comparing two such maps catches a missing or extra file as well as
// changed bytes.
struct whole_run {
    run_result result;
    std::map<std::string, std::string> files;
};

// The command is a piece of shell text that may carry options or an mpirun prefix; params.txt is
// added as its last argument. Paths inside it must already be quoted by the caller.
whole_run run_command_in(const std::string& text, const std::string& command,
                         const std::map<std::string, std::string>& more_files = {}) {
    temp_dir dir;
    link_tables(dir.path());
    write_file(dir / "params.txt", text);
    for (const auto& [name, contents] : more_files) write_file(dir / name, contents);
    whole_run w;
    // Standard error is dropped, so messages written there, for example by mpirun, cannot upset
    // the comparison of standard output.
    w.result = run_command("cd '" + dir.path().string() + "' && " + command + " params.txt 2>/dev/null");
    // The files are collected into memory while the temporary directory is still in scope.
    w.files = run_outputs(dir.path());
    return w;
}

// Two points, the lower one retiring early (decodings made ahead are
// discarded), checkpoints after every frame.
std::string determinism_text(int frame_block) {
    param_file pf = code_128(1, 3, 150, 1000);
    pf.ebn0_min = "2.0";
    pf.ebn0_step = "1.0";
    pf.max_point = 2;
    // Replaces the limit of 1000 passed above: with 40 errors the lower point can finish before
    // its 150 frames.
    pf.max_err = 40;
    pf.time_check = 0;
    std::string text = pf.text() + importance_item("0.3, 1.2, 16");
    // Zero leaves the item out altogether, so the run uses its default random streams; 32 adds the
    // item with that value.
    if (frame_block > 0) text += "Random streams (blocks)\n" + std::to_string(frame_block) + "\n";
    return text;
}

// The run on one thread is the reference, and the others must reproduce its output and files. Both
// stream settings are tried, since the way random numbers are assigned to frames is what could
// make results depend on the split of the work.
TEST(Importance, SameBytesOnEveryThreadAndProcessCount) {
    for (const int block : {0, 32}) {
        const std::string text = determinism_text(block);
        const std::string exe = std::string("'") + VARDEK_BIN + "'";
        const whole_run one = run_command_in(text, exe + " --threads 1");
        ASSERT_EQ(one.result.status, 0) << one.result.out;
        // Without this check the comparisons below could pass on runs that never did any
        // weighting.
        ASSERT_TRUE(contains(one.files.at("results_K64.csv"), "weighted_fer"));
        for (const int threads : {2, 7}) {
            const whole_run many = run_command_in(text, exe + " --threads " + std::to_string(threads));
            EXPECT_EQ(many.result.out, one.result.out) << threads << " threads, block " << block;
            EXPECT_EQ(many.files, one.files) << threads << " threads, block " << block;
        }
#ifdef VARDEK_MPI_BIN
        // The leak check of AddressSanitizer is switched off and the setting exported to the
        // ranks, as MPI libraries commonly leave allocations behind. Oversubscribing lets two
        // ranks start on a machine with fewer slots.
        std::string mpirun = "ASAN_OPTIONS=detect_leaks=0 mpirun -x ASAN_OPTIONS --oversubscribe";
        // Open MPI refuses to start as root without this option, as happens in many containers.
        if (::geteuid() == 0) mpirun += " --allow-run-as-root";
        const whole_run two = run_command_in(text, mpirun + " -np 2 '" + VARDEK_MPI_BIN + "'");
        EXPECT_EQ(two.result.status, 0);
        EXPECT_EQ(two.result.out, one.result.out) << "2 processes, block " << block;
        EXPECT_EQ(two.files, one.files) << "2 processes, block " << block;
#endif
    }
}

// Stopped after frame 90 and resumed to 240: the checkpoint and the CSV of
// the uninterrupted run, byte for byte (the weighted sums read back exactly).
TEST(Importance, ResumeContinuesTheWeightedSumsExactly) {
    param_file pf = code_128(1, 3, 240, 1000);
    pf.resume_block = importance_item("0.3, 1.2, 16");
    temp_dir whole;
    link_tables(whole.path());
    write_file(whole / "params.txt", pf.text());
    ASSERT_EQ(run_in_process(fixed_point_build(), whole.path(), "params.txt").status, 0);

    temp_dir parts;
    link_tables(parts.path());
    // Only the frame limit changes, so both directories simulate the same code, seeds and
    // proposal. The limit of 1000 errors cannot be reached in 240 frames and so does not end
    // either run.
    pf.max_frame = 90;
    write_file(parts / "params.txt", pf.text());
    ASSERT_EQ(run_in_process(fixed_point_build(), parts.path(), "params.txt").status, 0);
    std::string cp = read_file(parts / "resumed.txt");
    // Makes sure the weighted sums are really in the checkpoint before relying on them to resume.
    ASSERT_TRUE(contains(cp, "Weighted sums")) << cp;
    // A checkpoint is also a valid parameter file. Raising its limit from 90 to 240 leaves 150
    // frames to simulate.
    replace_value_after(cp, "Maximum number of frame simulated", "240");
    write_file(parts / "resume.txt", cp);
    const run_result resumed = run_in_process(fixed_point_build(), parts.path(), "resume.txt");
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    EXPECT_EQ(read_file(parts / "resumed.txt"), read_file(whole / "resumed.txt"));
    EXPECT_EQ(read_file(parts / "results_K64.csv"), read_file(whole / "results_K64.csv"));
    EXPECT_EQ(read_file(parts / "results_K64.txt"), read_file(whole / "results_K64.txt"));
}

// With the whole share on the nominal noise every weight is exactly 1: the
// weighted rates are the direct ones and the frames the same as without the item.
TEST(Importance, NominalShareOneIsTheDirectRun) {
    param_file pf = code_128(1, 3, 300, 1000);
    pf.ebn0_min = "2.5";
    // Must run before resume_block is set below, as both runs share pf and this one is the
    // reference without the item.
    const sim_run direct(pf);
    pf.resume_block = importance_item("1, 1, 8");
    const sim_run weighted(pf);
    ASSERT_EQ(weighted.result.status, 0) << weighted.result.out;
    const auto d = csv_rows(direct.file("results_K64.csv"));
    const auto w = csv_rows(weighted.file("results_K64.csv"));
    // The loop indexes both tables with the same i, so a difference in length has to stop the test
    // here.
    ASSERT_EQ(d.size(), w.size());
    for (std::size_t i = 0; i < d.size(); ++i) {
        EXPECT_EQ(w[i].at("frame_errors"), d[i].at("frame_errors"));
        EXPECT_DOUBLE_EQ(number(w[i], "weighted_fer"), number(d[i], "fer"));
        EXPECT_DOUBLE_EQ(number(w[i], "weighted_ber"), number(d[i], "ber"));
        EXPECT_DOUBLE_EQ(number(w[i], "delivered_weighted_fer"), number(d[i], "delivered_fer"));
        // Compared exactly, not within a tolerance: with the whole share on the nominal noise, the
        // proposal density equals the nominal one and their ratio is 1.
        EXPECT_EQ(number(w[i], "weight_mean"), 1.0);
        // The effective sample size of n equal weights is n: with 300 weights of 1, 300² / 300 =
        // 300.
        EXPECT_EQ(number(w[i], "weight_ess"), number(w[i], "frames"));
    }
    EXPECT_EQ(direct.results(64), weighted.results(64));
}

// One refused setting, with a fragment of the message that must appear in the output.
struct refusal_case {
    const char* name;
    std::string item;
    int qam;
    const char* message;
};

TEST(Importance, RefusedValuesEndWithStatus6BeforeAnyFile) {
    // Each case breaks a single rule and keeps the other values acceptable, so the message shows
    // which check fired. The QAM case has a valid item and fails on the modulation alone.
    const refusal_case cases[] = {
        {"share", importance_item("1.5, 1, 8"), 0, "importance nominal share"},
        {"shift", importance_item("0.5, -1, 8"), 0, "importance shift"},
        {"components", importance_item("0.5, 1, 0"), 0, "importance components"},
        {"seed", importance_item("0.5, 1, 8, -2"), 0, "importance seed"},
        {"qam", importance_item("0.5, 1, 8"), 16, "with BPSK only"},
    };
    for (const refusal_case& c : cases) {
        param_file pf = code_128(1, 3, 10, 10);
        pf.QAM = c.qam;
        pf.resume_block = c.item;
        const sim_run run(pf);
        EXPECT_EQ(run.result.status, 6) << c.name << run.result.out;
        EXPECT_TRUE(contains(run.result.out, c.message)) << c.name << run.result.out;
        EXPECT_FALSE(fs::exists(run.dir / "resumed.txt")) << c.name;
    }
    // A direct run's checkpoint with the item added has no weighted sums to go on from.
    param_file pf = code_128(1, 3, 20, 1000);
    const sim_run direct(pf);
    std::string cp = direct.file("resumed.txt");
    // With the limit raised from 20 to 40 there are frames left to simulate, so the refusal comes
    // from the absent sums and not from a finished run.
    replace_value_after(cp, "Maximum number of frame simulated", "40");
    write_file(direct.dir / "resume.txt", cp + importance_item("0.5, 1, 8, 7"));
    const run_result resumed = run_in_process(fixed_point_build(), direct.dir.path(), "resume.txt");
    EXPECT_EQ(resumed.status, 6) << resumed.out;
    EXPECT_TRUE(contains(resumed.out, "without weighted sums")) << resumed.out;
}

// The item names the file only; the tests place that file in the run's own directory. In it, a
// line such as "63:1.6 31:0.7" is one point made of position:shift pairs, and lines starting with
// # are comments.
std::string points_item(const std::string& file) { return "Importance failure points (file)\n" + file + "\n"; }

// Two failure points of a (128, 64) code, in code order.
const std::string points_128 = "# two points\n63:1.6 31:0.7\n127:1.5 95:0.9 111:0.4\n";

TEST(ImportanceFailurePoints, SameBytesOnEveryThreadAndProcessCountAndThroughAResume) {
    // The sampling item in this text asks for 16 components while the file holds two points. The
    // output therefore first says "up to 16" and then "2 of the 2".
    const std::string text = determinism_text(0) + points_item("points.txt");
    const std::map<std::string, std::string> points{{"points.txt", points_128}};
    const std::string exe = std::string("'") + VARDEK_BIN + "'";
    const whole_run one = run_command_in(text, exe + " --threads 1", points);
    ASSERT_EQ(one.result.status, 0) << one.result.out;
    EXPECT_TRUE(contains(one.result.out, "up to 16 failure points of points.txt;")) << one.result.out;
    EXPECT_TRUE(contains(one.result.out, "Importance sampling over 2 of the 2 failure points of points.txt (CRC-32 "))
        << one.result.out;
    // The checkpoint keeps the checksum of the points, which is what lets the resume further down
    // detect a changed file.
    EXPECT_TRUE(contains(one.files.at("resumed.txt"), "Importance failure points CRC-32"));
    EXPECT_TRUE(contains(one.files.at("results_K64.json"), "\"importance_points_crc32\": \""));
    const whole_run three = run_command_in(text, exe + " --threads 3", points);
    EXPECT_EQ(three.result.out, one.result.out);
    EXPECT_EQ(three.files, one.files);
#ifdef VARDEK_MPI_BIN
    std::string mpirun = "ASAN_OPTIONS=detect_leaks=0 mpirun -x ASAN_OPTIONS --oversubscribe";
    if (::geteuid() == 0) mpirun += " --allow-run-as-root";
    const whole_run two = run_command_in(text, mpirun + " -np 2 '" + VARDEK_MPI_BIN + "'", points);
    EXPECT_EQ(two.result.status, 0);
    EXPECT_EQ(two.result.out, one.result.out) << "2 processes";
    EXPECT_EQ(two.files, one.files) << "2 processes";
#endif

    // Stopped after frame 60 and resumed to 150: the uninterrupted run's files.
    temp_dir parts;
    link_tables(parts.path());
    write_file(parts / "points.txt", points_128);
    std::string first = text;
    replace_value_after(first, "Maximum number of frame simulated", "60");
    write_file(parts / "params.txt", first);
    ASSERT_EQ(run_in_process(fixed_point_build(), parts.path(), "params.txt").status, 0);
    std::string cp = read_file(parts / "resumed.txt");
    // Back to the 150 frames of determinism_text, so that the resumed files can be compared with
    // those of the uninterrupted run.
    replace_value_after(cp, "Maximum number of frame simulated", "150");
    write_file(parts / "resume.txt", cp);
    // Another points file under the same name is refused by its CRC.
    write_file(parts / "points.txt", "63:1.6 31:0.7\n");
    const run_result refused = run_in_process(fixed_point_build(), parts.path(), "resume.txt");
    EXPECT_EQ(refused.status, 6) << refused.out;
    EXPECT_TRUE(contains(refused.out, "a resume needs the same points")) << refused.out;
    // Restoring the same bytes restores the checksum. The refused attempt does not affect this
    // one, since both start from resume.txt.
    write_file(parts / "points.txt", points_128);
    const run_result resumed = run_in_process(fixed_point_build(), parts.path(), "resume.txt");
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    for (const char* name : {"resumed.txt", "results_K64.csv", "results_K64.txt"})
        EXPECT_EQ(read_file(parts / name), one.files.at(name)) << name;
}

TEST(ImportanceFailurePoints, BadOrMissingFilesAreRefused) {
    struct file_case {
        const char* name;
        std::string item;
        const char* contents;  // nullptr: no points file
        int status;
        const char* message;
    };
    const file_case cases[] = {
        {"missing", importance_item("0.5, 1, 8") + points_item("points.txt"), nullptr, 2, "points.txt"},
        {"position", importance_item("0.5, 1, 8") + points_item("points.txt"), "5:1\n128:1\n", 6,
         "failure points file points.txt, line 2: position 128 outside 0 to 127"},
        {"shift", importance_item("0.5, 1, 8") + points_item("points.txt"), "5:-1\n", 6, "line 1: shift -1"},
        {"empty", importance_item("0.5, 1, 8") + points_item("points.txt"), "# none\n", 6, "no point"},
        {"alone", points_item("points.txt"), "5:1\n", 6, "importance failure points"},
    };
    for (const file_case& c : cases) {
        param_file pf = code_128(1, 3, 10, 10);
        pf.resume_block = c.item;
        temp_dir dir;
        link_tables(dir.path());
        write_file(dir / "params.txt", pf.text());
        if (c.contents != nullptr) write_file(dir / "points.txt", c.contents);
        const run_result run = run_in_process(fixed_point_build(), dir.path(), "params.txt");
        EXPECT_EQ(run.status, c.status) << c.name << run.out;
        EXPECT_TRUE(contains(run.out, c.message)) << c.name << run.out;
        EXPECT_FALSE(fs::exists(dir / "resumed.txt")) << c.name;
    }
}

// The search on a (128, 64) code: the points it writes make the decoder fail
// far more often than the nominal noise does.
TEST(ImportanceFailurePoints, SearchFindsPointsThatMakeTheDecoderFail) {
    param_file pf = code_128(1, 3, 200, 100000);
    pf.ebn0_min = "4.0";
    temp_dir dir;
    link_tables(dir.path());
    // The search program reads the same kind of parameter file as the simulator, so both work on
    // the same code, decoder and noise level.
    write_file(dir / "search.txt", pf.text());
    const run_result search = run_command("cd '" + dir.path().string() + "' && '" + VARDEK_FIND_FAILURE_POINTS_BIN +
                                          "' search search.txt 0 20000 points.txt 2 2>&1");
    ASSERT_EQ(search.status, 0) << search.out;
    const std::string points = read_file(dir / "points.txt");
    // A colon appears only if at least one position:shift pair was written; with no point found,
    // the runs below would have nothing to sample.
    ASSERT_TRUE(contains(points, ":")) << search.out;
    // The first point alone, no nominal share: most shifted frames fail (at the boundary, about half).
    // (The items in either order.)
    pf.resume_block = points_item("points.txt") + importance_item("0, 1, 1");
    write_file(dir / "params.txt", pf.text());
    const run_result shifted = run_in_process(fixed_point_build(), dir.path(), "params.txt");
    ASSERT_EQ(shifted.status, 0) << shifted.out;
    const auto rows = csv_rows(read_file(dir / "results_K64.csv"));
    ASSERT_FALSE(rows.empty());
    // About half of the 200 frames, some 100, are expected to fail at the boundary. Requiring 40
    // leaves room for random variation.
    EXPECT_GE(number(rows.back(), "frame_errors"), 40) << points;
    // The same search again writes the same file (any thread count).
    const run_result again = run_command("cd '" + dir.path().string() + "' && '" + VARDEK_FIND_FAILURE_POINTS_BIN +
                                         "' search search.txt 0 20000 again.txt 3 2>&1");
    ASSERT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(read_file(dir / "again.txt"), points);
    // Noisy impulses at a shift past the boundary: single positions that fail on some frames, as a points file.
    const run_result scan = run_command("cd '" + dir.path().string() + "' && '" + VARDEK_FIND_FAILURE_POINTS_BIN +
                                        "' scan search.txt 0 50 scan.txt 2 1.5 2>&1");
    ASSERT_EQ(scan.status, 0) << scan.out;
    // A single-position point shifted by 1.5 ends its line this way, which shows that the scan
    // reported at least one failing position.
    EXPECT_TRUE(contains(read_file(dir / "scan.txt"), ":1.5\n")) << scan.out;
    // The scan's output goes straight back in as a points file, and a status of 0 shows that the
    // simulator accepts what the tool writes.
    pf.resume_block = importance_item("0.5, 1, 8") + points_item("scan.txt");
    write_file(dir / "params.txt", pf.text());
    EXPECT_EQ(run_in_process(fixed_point_build(), dir.path(), "params.txt").status, 0);
}

}  // namespace
}  // namespace vardek::test
