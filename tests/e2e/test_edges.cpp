// Runs at the edges: counters at their ceiling, a checkpoint of a run that
// decodes no frame, output files that are links or pipes without a reader, and
// failures that name the file the user asked for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "e2e/e2e_support.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

using test::contains;
using test::param_file;
using test::read_file;
using test::run_exe;
using test::temp_dir;
using test::write_file;

const std::string fixed_bin = VARDEK_BIN;

// A resume block of two points with every counter of a point given.
struct point_counters {
    long long frames, bit_err, frame_err, iterations;
};
std::string resume_block(const point_counters& a, const point_counters& b, int max_iter) {
    std::string s = "Maximum point computed\n1\nMinimum point to compute\n0\nStatus of counters\n";
    for (const point_counters& c : {a, b}) {
        s += std::to_string(c.frames) + "\n";
        for (const long long v : {c.bit_err, c.frame_err}) {
            for (int t = 0; t < max_iter; ++t) s += std::to_string(v) + ",";
            s += "\n";
        }
        s += std::to_string(c.iterations) + "\n";
    }
    return s;
}

// Counters at the ceiling: a resume from them runs, and the checkpoint it writes
// resumes again; one frame more than the ceiling allows is refused before the run.
TEST(Edges, CountersAtTheCeilingRunAndTheirCheckpointReadsBack) {
    constexpr long long top = 4611686018427387904LL;  // 2^62
    param_file pf;           // K 4, five iterations, two points
    pf.f_num = 3;
    pf.max_frame = 4;        // two frames to decode
    pf.time_check = 0;       // a checkpoint after every frame
    // (A point with as many frame errors as max_err retires at once.)
    const point_counters full{top / 4 - 2, top - 2 * 4, 0, top - 2 * 5};
    pf.resume_block = resume_block(full, {0, 0, 0, 0}, pf.max_iter);
    temp_dir dir;
    test::link_tables(dir.path());
    write_file(dir / "p.txt", pf.text());
    const auto first = run_exe(fixed_bin, {"--quiet", "p.txt"}, dir.path());
    ASSERT_EQ(first.status, 0) << first.out;
    const auto cp = test::read_checkpoint(dir / "resumed.txt");
    EXPECT_EQ(cp.c.tot_frames[0], top / 4);
    EXPECT_EQ(cp.p.f_num, 5);
    // The checkpoint of the run at the ceiling resumes (nothing left to decode).
    const auto again = run_exe(fixed_bin, {"--quiet", "resumed.txt"}, dir.path());
    EXPECT_EQ(again.status, 0) << again.out;

    // 2^62 frames of K = 4 bits: the bits behind the rates would not fit.
    pf.resume_block = resume_block({top, 0, 0, 0}, {0, 0, 0, 0}, pf.max_iter);
    write_file(dir / "p.txt", pf.text());
    const auto refused = run_exe(fixed_bin, {"--quiet", "p.txt"}, dir.path());
    EXPECT_EQ(refused.status, 6);
    EXPECT_TRUE(contains(refused.out, "Error: parameter tot_frames[0] = 4611686018427387904 not allowed (from 0 to "
                                      "1152921504606846974: with the 2 frames still to decode, times K = 4, at most "
                                      "2^62)\n"))
        << refused.out;
}

// A run that decodes no frame writes a checkpoint at starting frame 1; resumed,
// it keeps the optional items (genie switch, stream blocks) and ends with the
// bytes of the same run started fresh, in either stream layout.
TEST(Edges, ACheckpointOfARunWithoutFramesKeepsItsOptionalItems) {
    for (const char* items : {"Genie CRC check\n0\nRandom streams\n4\n", "Genie CRC check\n0\n"}) {
        SCOPED_TRACE(items);
        param_file pf;
        pf.time_check = 0;
        pf.resume_block = items;
        const auto files = {"results_K4.txt", "results_K4.csv", "results_K4.json", "resumed.txt"};
        temp_dir fresh;
        test::link_tables(fresh.path());
        pf.max_frame = 6;
        write_file(fresh / "p.txt", pf.text());
        const auto whole = run_exe(fixed_bin, {"--quiet", "p.txt"}, fresh.path());
        ASSERT_EQ(whole.status, 0) << whole.out;

        temp_dir dir;
        test::link_tables(dir.path());
        pf.max_frame = 0;
        write_file(dir / "p.txt", pf.text());
        ASSERT_EQ(run_exe(fixed_bin, {"--quiet", "p.txt"}, dir.path()).status, 0);
        std::string cp = read_file(dir / "resumed.txt");
        test::replace_value_after(cp, "Maximum number of frame simulated", "6");
        write_file(dir / "from.txt", cp);
        const auto resumed = run_exe(fixed_bin, {"--quiet", "from.txt"}, dir.path());
        ASSERT_EQ(resumed.status, 0) << resumed.out;
        EXPECT_EQ(resumed.out, whole.out);
        EXPECT_TRUE(contains(resumed.out, "Genie CRC check off.\n")) << resumed.out;
        for (const char* name : files) EXPECT_EQ(read_file(dir / name), read_file(fresh / name)) << name;
    }
}

// Every file a run of decoding type 1 writes (wiring, prior column, channel figures too).
const std::vector<std::string> output_files = {"canali.txt",     "column.txt",     "MATRIX_K4.txt", "results_K4.txt",
                                               "results_K4.csv", "results_K4.json", "resumed.txt"};

// A link in place of any output file stays a link, and the file it points at
// is written with the bytes the plain file would hold, no temporary left.
TEST(Edges, EveryOutputFileKeepsItsLinkAndWritesWhatItPointsAt) {
    param_file pf;
    pf.time_check = 0;  // a store of every replaced file after every frame
    temp_dir plain;
    test::link_tables(plain.path());
    write_file(plain / "p.txt", pf.text());
    ASSERT_EQ(run_exe(fixed_bin, {"--quiet", "p.txt"}, plain.path()).status, 0);

    temp_dir dir;
    test::link_tables(dir.path());
    write_file(dir / "p.txt", pf.text());
    test::fs::create_directory(dir / "real");
    for (const std::string& name : output_files) test::fs::create_symlink("real/" + name, dir / name);
    const auto got = run_exe(fixed_bin, {"--quiet", "p.txt"}, dir.path());
    ASSERT_EQ(got.status, 0) << got.out;
    for (const std::string& name : output_files) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(test::fs::is_symlink(dir / name));
        EXPECT_EQ(read_file(dir / "real" / name), read_file(plain / name));
        EXPECT_FALSE(test::fs::exists(dir / "real" / (name + ".tmp")));
        EXPECT_FALSE(test::fs::exists(test::fs::symlink_status(dir / (name + ".tmp"))));
    }
}

// A file that cannot be written or made, named directly or through a link,
// ends the run with a line naming the file asked for, never its temporary.
TEST(Edges, FailureLinesNameTheFileAskedFor) {
    struct row {
        std::string name;    // the output file
        std::string how;     // "full": a link to /dev/full; "nowhere": a link into a missing directory; "temp": a directory where its temporary goes
        std::string line;    // the run's last line
    };
    const std::vector<row> rows = {
        {"results_K4.txt", "full", "Error in store_results: cannot write ./results_K4.txt\n"},
        {"results_K4.csv", "full", "Error in store_results: cannot write ./results_K4.csv\n"},
        {"results_K4.json", "full", "Error in store_results: cannot write ./results_K4.json\n"},
        {"resumed.txt", "full", "Error in save_simulation: cannot write resumed.txt\n"},
        {"MATRIX_K4.txt", "full", "Error in save_hw_check_matrix: cannot write ./MATRIX_K4.txt\n"},
        {"results_K4.csv", "nowhere", "Error in store_results: cannot open ./results_K4.csv in w\n"},
        {"resumed.txt", "nowhere", "Error in save_simulation: cannot open resumed.txt in w\n"},
        {"results_K4.json", "temp", "Error in store_results: cannot open ./results_K4.json in w\n"},
        {"results_K4.txt", "temp", "Error in store_results: cannot write ./results_K4.txt\n"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name + " " + r.how);
        if (r.how == "full" && !test::fs::exists("/dev/full")) continue;
        temp_dir dir;
        test::link_tables(dir.path());
        write_file(dir / "p.txt", param_file{}.text());
        if (r.how == "full") test::fs::create_symlink("/dev/full", dir / r.name);
        if (r.how == "nowhere") test::fs::create_symlink("missing/" + r.name, dir / r.name);
        if (r.how == "temp") test::fs::create_directory(dir / (r.name + ".tmp"));
        const auto got = run_exe(fixed_bin, {"--quiet", "p.txt"}, dir.path());
        EXPECT_EQ(got.status, 2);
        EXPECT_TRUE(test::ends_with(got.out, r.line)) << got.out;
    }
}

std::string shell_quoted(const test::fs::path& p) { return "'" + p.string() + "'"; }

// Waits up to `seconds` for a file to hold a line; false when it never did.
bool wait_for_line(const test::fs::path& file, double seconds) {
    for (int waited = 0; waited < seconds * 1000; waited += 5) {
        if (test::fs::exists(file) && contains(read_file(file), "\n")) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// An output file that is a pipe without a reader: the open waits (a reader may
// still come), and the first stop signal ends the wait with a line saying so
// and status 128 + 15. With a reader, the tables go through the pipe.
TEST(Edges, AStopSignalEndsTheWaitForAPipesReader) {
    struct row {
        std::string pipe;   // the output file that is a pipe
        std::string ready;  // a file that exists once the run is waiting
    };
    for (const row& r : {row{"results_K4.txt", "MATRIX_K4.txt"}, row{"results_K4.csv", "results_K4.txt"}}) {
        SCOPED_TRACE(r.pipe);
        temp_dir dir;
        test::link_tables(dir.path());
        write_file(dir / "p.txt", param_file{}.text());
        ASSERT_EQ(::mkfifo((dir / r.pipe).c_str(), 0600), 0);
        const std::string script = "cd " + shell_quoted(dir.path()) + " && (sh -c 'echo $$ > pid.txt; exec " +
                                   shell_quoted(fixed_bin) + " --quiet p.txt > out.txt 2>&1'; echo $? > status.txt) &";
        ASSERT_EQ(std::system(script.c_str()), 0);
        ASSERT_TRUE(wait_for_line(dir / "pid.txt", 20));
        const std::string pid = read_file(dir / "pid.txt");
        const bool waiting = [&] {
            for (int i = 0; i < 4000 && !test::fs::exists(dir / r.ready); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return test::fs::exists(dir / r.ready);
        }();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(waiting);
        EXPECT_FALSE(test::fs::exists(dir / "status.txt"));  // still waiting for a reader
        ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
        const bool ended = wait_for_line(dir / "status.txt", 20);
        if (!ended) static_cast<void>(std::system(("kill -KILL " + pid + " 2> /dev/null").c_str()));
        ASSERT_TRUE(ended) << "the first SIGTERM did not end the wait";
        wait_for_line(dir / "status.txt", 5);
        EXPECT_EQ(read_file(dir / "status.txt"), "143\n");
        EXPECT_TRUE(test::ends_with(read_file(dir / "out.txt"), "Interrupted by signal 15 while waiting for a reader of ./" +
                                                                  r.pipe + ": the run ends here, its last checkpoint "
                                                                           "as it was.\n"))
            << read_file(dir / "out.txt");
    }
    // A reader that comes: the run goes on and the tables reach it.
    temp_dir dir;
    test::link_tables(dir.path());
    write_file(dir / "p.txt", param_file{}.text());
    ASSERT_EQ(::mkfifo((dir / "results_K4.txt").c_str(), 0600), 0);
    const std::string reader = "cd " + shell_quoted(dir.path()) + " && (sleep 0.3; timeout 30 cat results_K4.txt > got.txt) &";
    ASSERT_EQ(std::system(reader.c_str()), 0);
    const auto got = run_exe(fixed_bin, {"--quiet", "p.txt"}, dir.path());
    EXPECT_EQ(got.status, 0) << got.out;
    for (int i = 0; i < 2000 && !contains(read_file(dir / "got.txt"), "Operation per Iteration"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(contains(read_file(dir / "got.txt"), "********* BER Results **********\n"));
}

// BICM in one stream: the checkpoint keeps the state the interleaver was drawn
// from, so a resume draws the same interleaver, the noise stream going on from
// its saved state, and ends with the uninterrupted run's tables and counters,
// on one thread or several. A checkpoint without it says so at the resume.
TEST(Edges, BicmResumesInOneStreamEndAsTheUninterruptedRun) {
    const auto on_threads = [](int threads) {
        return [threads](const test::fs::path& dir, const std::string& name) {
            return run_exe(fixed_bin, {"--quiet", "--threads", std::to_string(threads), name}, dir);
        };
    };
    for (const int qam : {0, 16}) {
        for (const int threads : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "QAM " << qam << ", " << threads << " threads");
            param_file pf;
            pf.N = 64;
            pf.K = 32;
            pf.QAM = qam;
            pf.BICM = 1;
            pf.ebn0_min = "1.0";
            pf.stopping = 3;
            pf.time_check = 0;
            std::string whole;
            const auto uninterrupted = test::uninterrupted_run(pf, 24, on_threads(threads), false, &whole);
            const auto r = test::run_and_resume(pf, 9, 24, on_threads(threads));
            ASSERT_EQ(r.resumed.status, 0) << r.resumed.out;
            EXPECT_EQ(r.results, whole);
            test::expect_same_counters_and_states(r.last, uninterrupted);
            ASSERT_TRUE(uninterrupted.p.interleaver_seed.has_value());
            EXPECT_EQ(*uninterrupted.p.interleaver_seed, 12345U);  // the run's noise seed
            EXPECT_EQ(r.last.p.interleaver_seed, uninterrupted.p.interleaver_seed);
            EXPECT_FALSE(contains(r.resumed.out, "BICM resumed"));
        }
    }
    // A checkpoint without the seed (an earlier version's) draws a new interleaver, and says so.
    param_file pf;
    pf.BICM = 1;
    pf.max_frame = 3;
    temp_dir dir;
    test::link_tables(dir.path());
    write_file(dir / "p.txt", pf.text());
    ASSERT_EQ(run_exe(fixed_bin, {"--quiet", "p.txt"}, dir.path()).status, 0);
    std::string cp = read_file(dir / "resumed.txt");
    const std::size_t item = cp.find("Interleaver seed");
    ASSERT_NE(item, std::string::npos) << cp;
    cp.erase(item);
    test::replace_value_after(cp, "Maximum number of frame simulated", "6");
    write_file(dir / "old.txt", cp);
    const auto resumed = run_exe(fixed_bin, {"--quiet", "old.txt"}, dir.path());
    EXPECT_EQ(resumed.status, 0);
    EXPECT_TRUE(contains(resumed.out, "BICM resumed without the interleaver's seed: a new interleaver is drawn, so "
                                      "the frames from here on differ from those of the uninterrupted run.\nStart!\n"))
        << resumed.out;
}

}  // namespace
}  // namespace vardek
