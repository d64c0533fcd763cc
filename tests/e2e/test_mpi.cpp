// vardek-mpi against vardek on one thread: standard output, exit status and every
// file byte for byte, on 1, 2 and 4 processes, in both stream layouts (BPSK and
// QAM, both ways of getting the one stream's frames to the ranks, the C
// library's generator), with points retiring early, resumes with another number
// of processes, and a refused parameter. Skipped where MPI is not installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

#include "test_support.hpp"

namespace vardek::test {
namespace {

#ifdef VARDEK_MPI_BIN
constexpr const char* mpi_bin = VARDEK_MPI_BIN;
constexpr const char* mpi_float_bin = VARDEK_MPI_FLOAT_BIN;
#else
constexpr const char* mpi_bin = nullptr;
constexpr const char* mpi_float_bin = nullptr;
#endif

// Standard output and status of a shell command in cwd (standard error, where
// mpirun reports a non-zero status, is left out).
run_result run_shell(const std::string& command, const fs::path& cwd) {
    return run_command("cd '" + cwd.string() + "' && " + command + " 2>/dev/null");
}

std::string mpirun(int processes, const std::string& options, const char* bin = mpi_bin) {
    // Open MPI keeps allocations of components it has unloaded until exit, which
    // the sanitizer build's leak check cannot tell from a leak: off for these
    // runs (the address and undefined-behaviour checks stay on).
    std::string c = "ASAN_OPTIONS=detect_leaks=0 mpirun -x ASAN_OPTIONS --oversubscribe";
    if (::geteuid() == 0) c += " --allow-run-as-root";
    return c + " -np " + std::to_string(processes) + " '" + bin + "' " + options;
}

struct whole_run {
    run_result result;
    std::map<std::string, std::string> files;
};

// `first` runs the parameter file; with `then` not empty, the final checkpoint,
// its last frame raised to resume_to, is resumed by `then`.
whole_run run_case(const std::string& text, const std::string& first, const std::string& then = "",
                   int resume_to = 0) {
    temp_dir dir;
    link_tables(dir.path());
    write_file(dir / "params.txt", text);
    whole_run w;
    w.result = run_shell(first + " params.txt", dir.path());
    if (!then.empty()) {
        std::string cp = read_file(dir / "resumed.txt");
        replace_value_after(cp, "Maximum number of frame simulated", std::to_string(resume_to));
        write_file(dir / "resume.txt", cp);
        const run_result second = run_shell(then + " resume.txt", dir.path());
        w.result.out += second.out;
        w.result.status = w.result.status * 100 + second.status;
    }
    w.files = run_outputs(dir.path());
    return w;
}

void expect_same(const whole_run& got, const whole_run& want, const std::string& what) {
    EXPECT_EQ(got.result.status, want.result.status) << what;
    EXPECT_EQ(got.result.out, want.result.out) << what;
    EXPECT_EQ(got.files, want.files) << what;
}

std::string vardek_one_thread() { return std::string("'") + VARDEK_BIN + "' --threads 1"; }

struct mpi_case {
    const char* id;  // the test's name
    const char* name;
    int qam;
    int block;  // 0: one stream
    int sel;    // generator selector of both streams
    const char* options;
};

const mpi_case cases[] = {
    {"bpsk_blocks", "BPSK, blocks of 4", 0, 4, 1, ""},
    {"qam16_bicm_blocks", "16-QAM with BICM, blocks of 3", 16, 3, 1, "--threads 2"},
    {"bpsk_one_stream_replayed", "BPSK, one stream replayed", 0, 0, 1, "--draws=replay"},
    {"bpsk_one_stream_sent", "BPSK, one stream sent", 0, 0, 1, ""},
    {"qam16_bicm_one_stream", "16-QAM with BICM, one stream (set back at retirements)", 16, 0, 1, ""},
    {"qam64_c_library_stream", "64-QAM, the C library's stream", 64, 0, 0, "--threads 2"},
};

std::string case_text(const mpi_case& c, int max_frame) {
    param_file pf;
    pf.N = 32;
    pf.K = 16;
    pf.decoding_type = 7;
    pf.stopping = 3;
    pf.max_iter = 6;
    pf.max_frame = max_frame;
    pf.max_err = 2;
    pf.ebn0_min = c.qam != 0 ? "-1.0" : "0.0";
    pf.ebn0_step = "1.5";
    pf.max_point = 4;
    pf.time_check = 0;  // tables, checkpoint and progress lines after every frame
    pf.QAM = c.qam;
    pf.BICM = c.qam == 16 ? 1 : 0;
    pf.lfsr_sel = c.sel;
    pf.unif_sel = c.sel;
    std::string text = pf.text();
    if (c.block > 0) text += "Random streams (blocks)\n" + std::to_string(c.block) + "\n";
    return text;
}

void skip_without_mpi() {
    if (mpi_bin == nullptr) GTEST_SKIP() << "MPI is not installed: vardek-mpi was not built";
}

class MpiRuns : public testing::Test {
protected:
    void SetUp() override { skip_without_mpi(); }
};

// One test per case, so that ctest runs them side by side.
class MpiCase : public testing::TestWithParam<mpi_case> {
protected:
    void SetUp() override { skip_without_mpi(); }
};

std::string case_id(const testing::TestParamInfo<mpi_case>& info) { return info.param.id; }

TEST_P(MpiCase, SameAsOneThreadOnOneTwoAndFourProcesses) {
    const mpi_case& c = GetParam();
    const std::string text = case_text(c, 20);
    const whole_run one = run_case(text, vardek_one_thread());
    ASSERT_EQ(one.result.status, 0) << c.name << one.result.out;
    for (const int np : {1, 2, 4})
        expect_same(run_case(text, mpirun(np, c.options)), one, std::string(c.name) + ", " + std::to_string(np));
}

INSTANTIATE_TEST_SUITE_P(MpiRuns, MpiCase, testing::ValuesIn(cases), case_id);

// The C library's stream restarts from its seed on resume: not a case here.
std::vector<mpi_case> resumable_cases() {
    std::vector<mpi_case> resumable;
    for (const mpi_case& c : cases)
        if (c.sel != 0) resumable.push_back(c);
    return resumable;
}

class MpiResumeCase : public MpiCase {};

TEST_P(MpiResumeCase, ResumeWithAnotherNumberOfProcesses) {
    const mpi_case& c = GetParam();
    const std::string text = case_text(c, 9);
    const whole_run one = run_case(text, vardek_one_thread(), vardek_one_thread(), 22);
    ASSERT_EQ(one.result.status, 0) << c.name << one.result.out;
    expect_same(run_case(text, mpirun(4, c.options), mpirun(2, c.options), 22), one,
                std::string(c.name) + ", 4 then 2 processes");
    expect_same(run_case(text, vardek_one_thread(), mpirun(3, c.options), 22), one,
                std::string(c.name) + ", vardek then 3 processes");
}

INSTANTIATE_TEST_SUITE_P(MpiRuns, MpiResumeCase, testing::ValuesIn(resumable_cases()), case_id);

TEST_F(MpiRuns, RefusedParameterEndsEveryRankWithItsStatus) {
    mpi_case c = cases[0];
    c.sel = 0;  // blocks on the C library's generator
    const std::string text = case_text(c, 5);
    const whole_run one = run_case(text, vardek_one_thread());
    ASSERT_EQ(one.result.status, 6);
    expect_same(run_case(text, mpirun(3, "")), one, "status 6");
    const whole_run missing = run_case(text, mpirun(2, "") + " no_such_file.txt;");
    EXPECT_EQ(missing.result.out, "Error in main: cannot open no_such_file.txt in r\n");
}

// The set-up's lines and files come from rank 0 alone: the schedule names of
// the scheduled types (main schedule, then prefix) once and in place, in both builds.
TEST_F(MpiRuns, ScheduleNamesOnceOnThreeProcesses) {
    struct row {
        int type;
        bool float_build;
    };
    for (const row r : {row{14, false}, row{21, false}, row{22, false}, row{21, true}, row{22, true}}) {
        const std::string what = "type " + std::to_string(r.type) + (r.float_build ? ", vardek-mpi-float" : "");
        param_file pf;
        pf.N = 32;
        pf.K = 16;
        pf.decoding_type = r.type;
        pf.max_frame = 8;
        const std::string text = pf.text(r.float_build);
        const std::string one = std::string("'") + (r.float_build ? VARDEK_FLOAT_BIN : VARDEK_BIN) + "' --threads 1";
        const whole_run want = run_case(text, one);
        ASSERT_EQ(want.result.status, 0) << what << want.result.out;
        expect_same(run_case(text, mpirun(3, "", r.float_build ? mpi_float_bin : mpi_bin)), want, what);
    }
}

// A stop signal to mpirun reaches the ranks: rank 0 ends the run at its next
// accounted frame with tables and checkpoint written and says so, and the
// checkpoint resumes (mpirun's own exit status is Open MPI's, not 128 + 15).
TEST_F(MpiRuns, StopSignalToTheJobWritesTablesAndAResumableCheckpoint) {
    temp_dir dir;
    link_tables(dir.path());
    param_file pf;
    pf.N = 64;
    pf.K = 32;
    pf.max_frame = 100000000;
    write_file(dir / "params.txt", pf.text());
    const std::string script = "cd '" + dir.path().string() + "' && (" + mpirun(2, "") +
                               " params.txt > out.txt 2>&1 & echo $! > pid.txt; wait $!; echo $? > status.txt) &";
    ASSERT_EQ(std::system(script.c_str()), 0);
    for (int tries = 0; tries < 400 && read_file(dir / "out.txt").find("Start!\n") == std::string::npos; ++tries)
        usleep(50000);
    usleep(300000);
    ASSERT_EQ(std::system(("kill -TERM " + read_file(dir / "pid.txt")).c_str()), 0);
    for (int tries = 0; tries < 400 && !fs::exists(dir / "status.txt"); ++tries) usleep(50000);
    const std::string out = read_file(dir / "out.txt");
    EXPECT_NE(out.find("Interrupted by signal 15: tables and checkpoint written"), std::string::npos) << out;
    std::string cp = read_file(dir / "resumed.txt");
    const std::string key = "starting frame number\n";
    const int next = std::stoi(cp.substr(cp.find(key) + key.size()));
    ASSERT_GT(next, 1);
    replace_value_after(cp, "Maximum number of frame simulated", std::to_string(next + 2));
    write_file(dir / "again.txt", cp);
    EXPECT_EQ(run_shell(mpirun(2, "") + " again.txt", dir.path()).status, 0);
}

}  // namespace
}  // namespace vardek::test
