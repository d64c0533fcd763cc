// Runs that survive anything: killed at random moments and resumed, they end
// with the files of an uninterrupted run; a file that cannot be written (size
// limit, full disk, read-only directory, a directory in its place) ends the run
// with a non-zero status and a message, the previous checkpoint intact.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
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
using test::run_result;
namespace fs = std::filesystem;

const std::string fixed_bin = VARDEK_BIN;

// Every file a run of decoding type 1 writes (wiring, prior column, channel figures too).
const std::vector<std::string> output_files = {"canali.txt",     "column.txt",     "MATRIX_K4.txt", "results_K4.txt",
                                               "results_K4.csv", "results_K4.json", "resumed.txt"};

// Three points with retirements and stopping statistics, a checkpoint after every frame.
param_file busy_run(int frames) {
    param_file pf;
    pf.N = 64;
    pf.K = 32;
    pf.ebn0_min = "0.0";
    pf.ebn0_step = "1.5";
    pf.max_point = 3;
    pf.max_iter = 12;
    pf.max_frame = frames;
    pf.max_err = 40;
    pf.stopping = 3;
    pf.time_check = 0;
    return pf;
}

run_result run_shell(const std::string& script) {
    const int raw = std::system(script.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", ""};
}

std::string shell_quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(DependableRuns, KilledAtRandomMomentsAndResumedEndsAsAnUninterruptedRun) {
    const param_file pf = busy_run(120);
    temp_dir whole;
    test::link_tables(whole.path());
    write_file(whole / "p.txt", pf.text());
    ASSERT_EQ(run_exe(fixed_bin, {"--threads", "2", "p.txt"}, whole.path()).status, 0);

    temp_dir dir;
    test::link_tables(dir.path());
    write_file(dir / "p.txt", pf.text());
    std::mt19937 random(20261221);
    int kills = 0;
    std::string next = "p.txt";
    for (int round = 0; round < 40; ++round) {
        const std::string script = "cd " + shell_quoted(dir.path()) + " && (exec " + shell_quoted(fixed_bin) +
                                   " --threads 2 " + next + " > out.txt 2>&1 & echo $! > pid.txt; wait $!; echo $? > status.txt) &";
        fs::remove(dir / "status.txt");
        fs::remove(dir / "pid.txt");
        ASSERT_EQ(std::system(script.c_str()), 0);
        while (!fs::exists(dir / "pid.txt") || read_file(dir / "pid.txt").empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (kills < 4) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 400));
            if (std::system(("kill -9 " + read_file(dir / "pid.txt") + " 2> /dev/null").c_str()) == 0) ++kills;
        }
        while (!fs::exists(dir / "status.txt") || read_file(dir / "status.txt").empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (read_file(dir / "status.txt") == "0\n") break;
        // Killed: resume from the checkpoint it left, or start again if there is none yet.
        if (fs::exists(dir / "resumed.txt")) {
            fs::copy_file(dir / "resumed.txt", dir / "again.txt", fs::copy_options::overwrite_existing);
            next = "again.txt";
        }
    }
    ASSERT_EQ(read_file(dir / "status.txt"), "0\n") << read_file(dir / "out.txt");
    EXPECT_GE(kills, 1);
    for (const char* name : {"results_K32.txt", "results_K32.csv", "resumed.txt"})
        EXPECT_EQ(read_file(dir / name), read_file(whole / name)) << name << " after " << kills << " kills";
}

// A run repeated in a directory that holds the checkpoint of the same run: any
// failure must leave that checkpoint as it was.
struct repeated_run {
    temp_dir dir;
    std::string checkpoint;  // the first run's
    explicit repeated_run(const fs::path& where = fs::temp_directory_path()) : dir(where) {}
    void first() {
        test::link_tables(dir.path());
        write_file(dir / "p.txt", param_file{}.text());
        ASSERT_EQ(run_exe(fixed_bin, {"p.txt"}, dir.path()).status, 0);
        checkpoint = read_file(dir / "resumed.txt");
    }
};

bool is_failure_line(const std::string& out) {
    return contains(out, "cannot write") || contains(out, "cannot open") || contains(out, "cannot allocate");
}

// Every limit from 0 to 63 bytes, then every 37th up to one byte above the
// largest output file, dealt round-robin to `size_limit_parts` tests that ctest
// runs side by side.
constexpr int size_limit_parts = 6;

class DependableRunsSizeLimit : public testing::TestWithParam<int> {};

TEST_P(DependableRunsSizeLimit, AFileSizeLimitAtAnySizeIsReported) {
    repeated_run r;
    r.first();
    std::uintmax_t largest = 0;
    for (const auto& name : output_files) largest = std::max(largest, fs::file_size(r.dir / name));
    int index = 0;
    for (std::uintmax_t limit = 0; limit <= largest + 1; limit += limit < 64 ? 1 : 37) {
        if (index++ % size_limit_parts != GetParam()) continue;
        SCOPED_TRACE(limit);
        const run_result got = run_exe("prlimit", {"--fsize=" + std::to_string(limit), fixed_bin, "p.txt"}, r.dir.path());
        if (limit >= largest) {
            EXPECT_EQ(got.status, 0) << got.out;
        } else {
            EXPECT_NE(got.status, 0) << got.out;
            EXPECT_TRUE(is_failure_line(got.out)) << got.out;
        }
        EXPECT_EQ(read_file(r.dir / "resumed.txt"), r.checkpoint);
    }
}

INSTANTIATE_TEST_SUITE_P(DependableRuns, DependableRunsSizeLimit, testing::Range(0, size_limit_parts),
                         [](const testing::TestParamInfo<int>& info) {
                             return "part" + std::to_string(info.param + 1) + "of" + std::to_string(size_limit_parts);
                         });

TEST(DependableRuns, ADirectoryInPlaceOfAnOutputFileIsReported) {
    for (const std::string& name : output_files) {
        SCOPED_TRACE(name);
        repeated_run r;
        r.first();
        fs::remove(r.dir / name);
        fs::create_directory(r.dir / name);
        const run_result got = run_exe(fixed_bin, {"p.txt"}, r.dir.path());
        if (name == "canali.txt" || name == "column.txt") {
            // Figures for information only: a warning, and the run goes on.
            EXPECT_EQ(got.status, 0) << got.out;
            EXPECT_TRUE(contains(got.out, "Warning in ")) << got.out;
        } else {
            EXPECT_EQ(got.status, 2) << got.out;
            EXPECT_TRUE(is_failure_line(got.out)) << got.out;
        }
        if (name != "resumed.txt") {
            EXPECT_EQ(read_file(r.dir / "resumed.txt"), r.checkpoint);
        }
    }
    // The checkpoint's own temporary file.
    repeated_run r;
    r.first();
    fs::create_directory(r.dir / "resumed.txt.tmp");
    const run_result got = run_exe(fixed_bin, {"p.txt"}, r.dir.path());
    EXPECT_EQ(got.status, 2);
    EXPECT_TRUE(test::ends_with(got.out, "Error in save_simulation: cannot open resumed.txt in w\n")) << got.out;
    EXPECT_EQ(read_file(r.dir / "resumed.txt"), r.checkpoint);
}

// A small file system of its own (a tmpfs; needs the right to mount, as in CI).
class small_file_system {
public:
    explicit small_file_system(const fs::path& at, const std::string& size) : at_(at) {
        fs::create_directories(at);
        mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~small_file_system() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    void read_only(bool on) const {
        ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | (on ? MS_RDONLY : 0), nullptr);
    }

private:
    fs::path at_;
    bool mounted_ = false;
};

TEST(DependableRuns, AFullDiskIsReported) {
    temp_dir base;
    const small_file_system disk(base / "disk", "64k");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here (needs root)";
    repeated_run r(base / "disk");
    r.first();
    // Fill what is left, then give back a little at a time.
    int failures = 0;
    for (int free_blocks = 0; free_blocks <= 4; ++free_blocks) {
        SCOPED_TRACE(free_blocks);
        fs::remove(r.dir / "filler");
        ASSERT_EQ(run_shell("dd if=/dev/zero of=" + shell_quoted(r.dir / "filler") + " bs=4096 2> /dev/null; truncate -s -" +
                            std::to_string(free_blocks * 4096) + " " + shell_quoted(r.dir / "filler"))
                      .status,
                  0);
        const run_result got = run_exe(fixed_bin, {"p.txt"}, r.dir.path());
        if (got.status == 0) continue;  // everything fitted
        ++failures;
        EXPECT_TRUE(is_failure_line(got.out)) << got.out;
        EXPECT_EQ(read_file(r.dir / "resumed.txt"), r.checkpoint);
    }
    EXPECT_GE(failures, 1);
    fs::remove(r.dir / "filler");
    const run_result fits = run_exe(fixed_bin, {"p.txt"}, r.dir.path());
    EXPECT_EQ(fits.status, 0) << fits.out;
}

TEST(DependableRuns, AReadOnlyDirectoryIsReported) {
    temp_dir base;
    const bool root = ::geteuid() == 0;
    const small_file_system disk(base / "disk", "1m");
    if (root && !disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    repeated_run r(base / "disk");
    r.first();
    if (root) disk.read_only(true);
    else fs::permissions(r.dir.path(), fs::perms::owner_write, fs::perm_options::remove);
    const run_result got = run_exe(fixed_bin, {"p.txt"}, r.dir.path());
    EXPECT_EQ(got.status, 2) << got.out;
    EXPECT_TRUE(is_failure_line(got.out)) << got.out;
    EXPECT_EQ(read_file(r.dir / "resumed.txt"), r.checkpoint);
    if (root) disk.read_only(false);
    else fs::permissions(r.dir.path(), fs::perms::owner_write, fs::perm_options::add);
}

// A resumed run that ends before its first store (here refused at set-up, as a
// kill might end it) leaves the tables it resumed from; a fresh run empties the
// file at set-up as it always has.
TEST(DependableRuns, AResumedRunKeepsItsTablesUntilItsFirstStore) {
    repeated_run r;
    r.first();
    const std::string tables = read_file(r.dir / "results_K4.txt");
    std::string text = r.checkpoint;
    test::replace_value_after(text, "Maximum number of frame simulated", "20");
    test::replace_value_after(text, "QAM modulation and BICM", "17, 0");
    write_file(r.dir / "again.txt", text);
    EXPECT_EQ(run_exe(fixed_bin, {"again.txt"}, r.dir.path()).status, 11);
    EXPECT_EQ(read_file(r.dir / "results_K4.txt"), tables);

    param_file fresh;
    fresh.QAM = 17;
    write_file(r.dir / "fresh.txt", fresh.text());
    EXPECT_EQ(run_exe(fixed_bin, {"fresh.txt"}, r.dir.path()).status, 11);
    EXPECT_EQ(read_file(r.dir / "results_K4.txt"), "");
}

TEST(DependableRuns, AnEndlessLineEndsWithStatus3) {
    temp_dir dir;
    const run_result got = run_exe(fixed_bin, {"/dev/zero"}, dir.path());
    EXPECT_EQ(got.status, 3);
    EXPECT_EQ(got.out, "Error in get_params: cannot allocate memory for oname line comment\n");
}

}  // namespace
}  // namespace vardek
