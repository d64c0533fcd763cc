// Decoding on several worker threads gives the run of one thread: standard
// output, exit status and every file byte for byte, for every decoding type,
// BPSK and QAM with and without BICM, every stopping rule, both generator
// families, points retiring early, the floating-point build, the tracing
// configuration, the test-vector switches, and resumes across thread counts.
// Also the command line of the option.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "decoders/registry.hpp"
#include "test_support.hpp"

namespace vardek::test {
namespace {

// Checks that the number of worker threads changes nothing a user can see. A test builds a
// parameter file, runs it once on one thread as the reference, runs it again on other counts and
// compares exit status, standard output and output files. Most runs go through the driver inside
// the test process; the last two tests start the real program instead. The runs share no state on
// disk, because each works in its own temporary directory, and the files are read into memory
// before that directory goes out of scope.
const std::vector<int> thread_counts = {2, 3, 8, 16};

// What one run left behind: the files are keyed by name and hold their full text. After a resume,
// the output and status cover both runs together.
struct threaded_run {
    run_result result;
    std::map<std::string, std::string> files;
};

// Runs the driver in-process in a fresh directory on `threads` worker threads;
// `resume_with` > 0 then resumes the checkpoint (its last frame raised by 4) on that many.
threaded_run run_with(const param_file& pf, const build_config& config, int threads, int resume_with = 0) {
    temp_dir dir;
    link_tables(dir.path());
    write_file(dir / "params.txt", pf.text(config.float_messages));
    // The file name is relative, so the working directory must be the temporary one for as long as
    // the driver runs.
    const auto run = [&](const std::string& file, int n) {
        const cwd_guard in_dir(dir.path());
        // Flushed on both sides of the capture, so text still held by stdio counts for the run
        // that printed it.
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        // Kept in a named string because argv holds only a pointer into it, which must stay valid
        // until the driver returns.
        const std::string count = std::to_string(n);
        const char* argv[] = {"vardek", "--quiet", "--threads", count.c_str(), file.c_str()};
        run_result r;
        r.status = run_main(5, argv, config);
        std::fflush(stdout);
        r.out = testing::internal::GetCapturedStdout();
        return r;
    };
    threaded_run t;
    t.result = run("params.txt", threads);
    // The second run starts from the checkpoint the first one wrote in the same directory. With
    // max_frame 12 the limit becomes 16, so there are frames left to simulate.
    if (resume_with > 0) {
        std::string cp = read_file(dir / "resumed.txt");
        replace_value_after(cp, "Maximum number of frame simulated", std::to_string(pf.max_frame + 4));
        write_file(dir / "resume.txt", cp);
        const run_result second = run("resume.txt", resume_with);
        t.result.out += second.out;
        // Packs both statuses into one number so that a failure of either run shows: 0 then 2
        // gives 2, while 2 then 0 gives 200.
        t.result.status = t.result.status * 100 + second.status;
    }
    // Collected once, after the last run, so a resumed case compares the files as the second run
    // leaves them.
    t.files = run_outputs(dir.path());
    return t;
}

// The label names the case and thread count in each failure message. A fatal assertion leaves only
// this function, so the caller still goes on to its next thread count.
void expect_same_runs(const threaded_run& got, const threaded_run& one, const std::string& what) {
    EXPECT_EQ(got.result.status, one.result.status) << what;
    EXPECT_EQ(got.result.out, one.result.out) << what;
    // Equal sizes, together with every reference name being found below, prove that the two sets
    // of names are the same. Without this check an extra file would go unnoticed.
    ASSERT_EQ(got.files.size(), one.files.size()) << what;
    for (const auto& [name, text] : one.files) {
        const auto it = got.files.find(name);
        ASSERT_NE(it, got.files.end()) << what << ": no " << name;
        EXPECT_EQ(it->second, text) << what << ": " << name;
    }
}

// The run on one thread against the same run on every other thread count.
void expect_thread_count_invariant(const param_file& pf, const build_config& config, const std::string& what) {
    // The reference is made once and reused, so a call costs five runs: one here and one for each
    // of the four other counts.
    const threaded_run one = run_with(pf, config, 1);
    for (const int threads : thread_counts)
        expect_same_runs(run_with(pf, config, threads), one, what + ", " + std::to_string(threads) + " threads");
}

// A small code at low Eb/N0 where the lower points retire after two frame errors.
param_file retiring_run(int type, int stopping) {
    // The four points lie at 0.0, 1.5, 3.0 and 4.5 unless a test moves the start. Callers change
    // single fields of the returned copy.
    param_file pf;
    pf.N = 32;
    pf.K = 16;
    pf.decoding_type = type;
    pf.stopping = stopping;
    pf.max_iter = 6;
    pf.max_frame = 12;
    pf.max_err = 2;
    pf.ebn0_min = "0.0";
    pf.ebn0_step = "1.5";
    pf.max_point = 4;
    pf.time_check = 0;  // tables, checkpoint and progress lines after every frame
    return pf;
}

// Every decoding type, each in a test of its own so that ctest runs them side by side.
std::vector<int> type_numbers(bool float_build = false) {
    std::vector<int> numbers;
    for (const decoding_type_row& row : decoding_type_registry)
        if (!float_build || offered(row, true)) numbers.push_back(row.number);
    return numbers;
}

// GoogleTest needs parameter names that are unique and made of letters, digits or underscores.
std::string type_name(const testing::TestParamInfo<int>& info) { return "type" + std::to_string(info.param); }

class ThreadCountType : public testing::TestWithParam<int> {};

TEST_P(ThreadCountType, EveryStoppingRuleWithBpsk) {
    const int type = GetParam();
    for (const int rule : {0, 1, 2, 3, 4, 5}) {
        // Type 7 runs rules 1 and 3, since 7 % 6 is 1; type 9 runs rule 3 alone, since 9 % 6 is
        // already 3.
        if (rule != type % 6 && rule != 3) continue;  // every rule over the types, 3 for all
        expect_thread_count_invariant(retiring_run(type, rule), build_config{},
                                      "type " + std::to_string(type) + " rule " + std::to_string(rule));
    }
}

TEST_P(ThreadCountType, QamWithAndWithoutBicmOnBothGeneratorFamilies) {
    const int type = GetParam();
    param_file pf = retiring_run(type, 3);
    // Size depends on the type modulo 2 and BICM on it modulo 3, so six successive type numbers
    // meet all four combinations: type 6 is 16-QAM without BICM, 7 is 64-QAM with it, 8 is 16-QAM
    // with it, 9 is 64-QAM without.
    pf.QAM = type % 2 == 0 ? 16 : 64;
    pf.BICM = type % 3 == 0 ? 0 : 1;
    pf.ebn0_min = "-1.0";
    // Types 1, 5, 9 and so on are odd, so this branch goes with 64-QAM.
    if (type % 4 == 1) {  // the standard-library streams: no redrawing
        pf.lfsr_sel = 0;
        pf.unif_sel = 0;
    }
    expect_thread_count_invariant(pf, build_config{}, "QAM type " + std::to_string(type));
}

TEST_P(ThreadCountType, TestVectorSwitches) {
    build_config frames;
    frames.frame_by_frame = true;
    frames.save_hw_initial = true;
    frames.save_details_en = true;
    frames.hw_check_en = true;
    build_config run_files;
    run_files.hw_autotest_file = true;
    run_files.save_hw_initial = true;
    const int type = GetParam();
    param_file pf = retiring_run(type, 3);
    pf.N = 16;
    pf.K = 8;
    // Four frames are fewer than the 8 and 16 threads tried, yet still enough for a point to reach
    // its limit of two frame errors.
    pf.max_frame = 4;
    expect_thread_count_invariant(pf, frames, "frame files, type " + std::to_string(type));
    expect_thread_count_invariant(pf, run_files, "run files, type " + std::to_string(type));
}

INSTANTIATE_TEST_SUITE_P(ThreadCount, ThreadCountType, testing::ValuesIn(type_numbers()), type_name);

class ThreadCountFloatType : public testing::TestWithParam<int> {};

TEST_P(ThreadCountFloatType, FloatingPointBuild) {
    param_file pf = retiring_run(GetParam(), 0);
    // Moves the four points to 2.0, 3.5, 5.0 and 6.5.
    pf.ebn0_min = "2.0";
    expect_thread_count_invariant(pf, float_build(), "float type " + std::to_string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(ThreadCount, ThreadCountFloatType, testing::ValuesIn(type_numbers(true)), type_name);

struct type_and_rule {
    int type;
    int rule;
};

std::vector<type_and_rule> tracing_cases() {
    std::vector<type_and_rule> cases;
    // Six types with three rules each give 18 cases.
    for (const int type : {0, 1, 5, 7, 14, 22})
        for (const int rule : {0, 3, 5}) cases.push_back({type, rule});
    return cases;
}

class ThreadCountTracing : public testing::TestWithParam<type_and_rule> {};

TEST_P(ThreadCountTracing, TracingConfiguration) {
    const auto [type, rule] = GetParam();
    param_file pf = retiring_run(type, rule);
    pf.ebn0_min = "2.0";
    // In this configuration rules 0 and 5 need four equal successive pairs, so they stop at
    // iteration 4 at the earliest. Twelve iterations leave more room for such stops than the usual
    // six.
    pf.max_iter = 12;
    expect_thread_count_invariant(pf, trace_build(),
                                  "tracing type " + std::to_string(type) + " rule " + std::to_string(rule));
}

INSTANTIATE_TEST_SUITE_P(ThreadCount, ThreadCountTracing, testing::ValuesIn(tracing_cases()),
                         [](const testing::TestParamInfo<type_and_rule>& info) {
                             // Both numbers are needed, as in type14_rule3, because each type
                             // occurs with three rules.
                             return "type" + std::to_string(info.param.type) + "_rule" + std::to_string(info.param.rule);
                         });

struct resume_case {
    int type;
    int qam;  // 0: BPSK; 16: 16-QAM with BICM
};

class ThreadCountResume : public testing::TestWithParam<resume_case> {};

TEST_P(ThreadCountResume, SameWhateverTheThreadCountsOfBothRuns) {
    const auto [type, qam] = GetParam();
    param_file pf = retiring_run(type, 3);
    pf.QAM = qam;
    pf.BICM = qam != 0 ? 1 : 0;
    // The reference is itself resumed, since a single run has neither the second output nor the
    // raised frame limit. The comparisons below then change the resuming count, the writing count
    // and finally both.
    const threaded_run one = run_with(pf, build_config{}, 1, 1);
    const std::string what = "type " + std::to_string(type) + " QAM " + std::to_string(qam);
    expect_same_runs(run_with(pf, build_config{}, 1, 8), one, what + ", resumed on 8 threads");
    expect_same_runs(run_with(pf, build_config{}, 8, 1), one, what + ", written on 8 threads");
    expect_same_runs(run_with(pf, build_config{}, 3, 16), one, what + ", 3 then 16 threads");
}

INSTANTIATE_TEST_SUITE_P(ThreadCount, ThreadCountResume,
                         testing::Values(resume_case{1, 0}, resume_case{1, 16}, resume_case{7, 0}, resume_case{7, 16},
                                         resume_case{14, 0}, resume_case{14, 16}),
                         [](const testing::TestParamInfo<resume_case>& info) {
                             return "type" + std::to_string(info.param.type) +
                                    (info.param.qam == 0 ? "_bpsk" : "_qam" + std::to_string(info.param.qam));
                         });

TEST(ThreadCount, MoreThreadsThanFramesAndNoFrameAtAll) {
    param_file few = retiring_run(7, 3);
    few.max_frame = 2;
    expect_thread_count_invariant(few, build_config{}, "two frames");
    param_file none = retiring_run(7, 3);
    // With no frame to decode, the run must still end with the same status, output and files on
    // every count.
    none.max_frame = 0;
    expect_thread_count_invariant(none, build_config{}, "no frame");
}

// The real program on all cores of the machine, (1024, 512) with retirements.
TEST(ThreadCount, LongCodeOnAllCoresEqualsOneThread) {
    param_file pf;
    pf.N = 1024;
    pf.K = 512;
    pf.decoding_type = 1;
    pf.stopping = 3;
    pf.max_iter = 20;
    pf.max_frame = 60;
    pf.max_err = 4;
    pf.ebn0_min = "1.0";
    pf.ebn0_step = "1.0";
    pf.max_point = 3;
    // The thread options come before the parameter file; an empty list leaves the option out and
    // so tests the default.
    const auto run = [&pf](const std::vector<std::string>& threads) {
        temp_dir dir;
        link_tables(dir.path());
        write_file(dir / "params.txt", pf.text());
        std::vector<std::string> args = threads;
        args.push_back("params.txt");
        threaded_run t;
        t.result = run_exe(VARDEK_BIN, args, dir.path());
        t.files = run_outputs(dir.path());
        return t;
    };
    const threaded_run one = run({"--threads", "1"});
    // Two runs that fail alike would also compare equal, so the reference must have succeeded
    // first.
    ASSERT_EQ(one.result.status, 0) << one.result.out;
    // The points are numbered 0 to 2, so a minimum that is neither 0 nor 3 means at least one
    // point retired and at least one is still active. This shows that the comparison really covers
    // retirement.
    EXPECT_EQ(one.files.at("resumed.txt").find("Minimum point to compute\n0\n"), std::string::npos)
        << "the lowest point should retire";
    EXPECT_EQ(one.files.at("resumed.txt").find("Minimum point to compute\n3\n"), std::string::npos)
        << "the highest point should stay";
    expect_same_runs(run({}), one, "every CPU (the default)");
}

TEST(ThreadCountOption, UsageAndBadValues) {
    temp_dir dir;
    const run_result usage = run_exe(VARDEK_BIN, {}, dir.path());
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(lines_of(usage.out).at(0), std::string("Use: ") + VARDEK_BIN + " <param_file>");
    EXPECT_NE(usage.out.find("--threads <N>"), std::string::npos);
    // An option without a file, an option with two files, and two files without an option. The
    // first list spells out its type because the loop cannot deduce one from nested braces alone.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--threads", "2"}, {"--threads", "2", "a", "b"}, {"a", "b"}}) {
        const run_result r = run_exe(VARDEK_BIN, args, dir.path());
        EXPECT_EQ(r.status, 1) << args.size();
        EXPECT_EQ(lines_of(r.out).at(0), std::string("Use: ") + VARDEK_BIN + " <param_file>");
    }
    // 0 and 1025 lie just outside the accepted range, "4x" has trailing text and the last value
    // does not fit in 32 bits. No params.txt exists in this directory, so getting this message
    // also shows that the option is checked before the file is opened.
    for (const std::string bad : {"0", "-3", "two", "4x", "", "1025", "99999999999"}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"--threads", bad, "params.txt"}, {"--threads=" + bad, "params.txt"}}) {
            const run_result r = run_exe(VARDEK_BIN, args, dir.path());
            EXPECT_EQ(r.status, 1) << bad;
            EXPECT_EQ(r.out, "Error: --threads takes a whole number of worker threads from 1 to 1024, not \"" + bad +
                                 "\"\n");
        }
    }
    // A single argument is the parameter file, whatever it looks like; the float
    // build prints its warning first.
    const run_result named = run_exe(VARDEK_BIN, {"--threads"}, dir.path());
    // A file that cannot be opened ends with status 2, unlike the usage and option errors, which
    // end with 1.
    EXPECT_EQ(named.status, 2);
    EXPECT_EQ(named.out, "Error in main: cannot open --threads in r\n");
    const run_result fl = run_exe(VARDEK_FLOAT_BIN, {"--threads=0", "p"}, dir.path());
    EXPECT_EQ(fl.out, "WARNING FLOAT MODE ENABLED!\nError: --threads takes a whole number of worker threads from 1 to "
                      "1024, not \"0\"\n");
}

}  // namespace
}  // namespace vardek::test
