// The programs on parameter files with a mistake: after the reader's message,
// one line naming the file as given, the line and what was found there, or the
// earlier line that shifted the reading; in every build and over MPI.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace vardek {
namespace {

using test::lines_of;
using test::param_file;
using test::run_exe;
using test::temp_dir;
using test::write_file;

std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

struct mistake {
    const char* what;
    std::string text;
    int status;
    std::string out;  // after the build's own first lines
};

std::vector<mistake> mistakes() {
    const auto lines = lines_of(param_file{}.text());
    auto max_frame = lines;
    max_frame[13] = "2000.5";
    auto iterations = lines;
    iterations[11] = "1,40   # iterations";
    auto no_k = lines;
    no_k.erase(no_k.begin() + 4, no_k.begin() + 6);
    const std::vector<std::string> cut(lines.begin(), lines.begin() + 20);
    return {
        {"max_frame 2000.5", joined(max_frame), 5,
         "Error:  0 elements out of 1 fscanf read for max_err\n"
         "In runs/my params.txt, line 14 (value of max_frame, comment on line 13: \"Maximum number of frame "
         "simulated\"): \"2000.5\" holds text after its value (\".5\"), which shifted the reading of every later "
         "line; the reading failed at line 15.\n"},
        {"comment on the iterations line", joined(iterations), 5,
         "Error:  0 elements out of 1 fscanf read for max_frame\n"
         "In runs/my params.txt, line 12 (value of min_iter, max_iter, comment on line 11: \"Minimum-Maximum number "
         "of iterations\"): \"1,40   # iterations\" holds text after its value (\"# iterations\"), which shifted the "
         "reading of every later line; the reading failed at line 13.\n"},
        {"K pair deleted", joined(no_k), 5,
         "Error:  0 elements out of 1 fscanf read for bhatta_eps\n"
         "In runs/my params.txt, line 8 (value of N, comment on line 7: \"Bhattacharyya epsilon\"): \"0.5\" holds "
         "text after its value (\".5\"), which shifted the reading of every later line; the reading failed at line "
         "9.\n"},
        {"cut short", joined(cut), 4,
         "Error: in get_params fgets returned NULL while trying to read unif_seed line comment\n"
         "In runs/my params.txt, after its last line (line 20): no line is left for the unif_seed line comment.\n"},
    };
}

TEST(ParamMessagesE2E, EachProgramNamesThePlace) {
    temp_dir dir;
    // A relative path with a space in it shows that the message repeats the name as given.
    std::filesystem::create_directories(dir / "runs");
    for (const mistake& m : mistakes()) {
        write_file(dir / "runs" / "my params.txt", m.text);
        for (const std::string& exe : {std::string(VARDEK_BIN), std::string(VARDEK_TRACE_BIN)}) {
            const auto got = run_exe(exe, {"runs/my params.txt"}, dir.path());
            EXPECT_EQ(got.status, m.status) << m.what << ", " << exe;
            EXPECT_EQ(got.out, m.out) << m.what << ", " << exe;
        }
    }
}

#ifdef VARDEK_MPI_BIN
// Rank 0 reads the file's bytes from memory: the same lines and status.
TEST(ParamMessagesE2E, MpiRankZeroNamesThePlace) {
    temp_dir dir;
    std::filesystem::create_directories(dir / "runs");
    const mistake m = mistakes().front();
    write_file(dir / "runs" / "my params.txt", m.text);
    // -x hands the leak setting on to the ranks, and --oversubscribe lets two processes start on a
    // machine with a single slot.
    std::string c =
        "cd '" + dir.path().string() + "' && ASAN_OPTIONS=detect_leaks=0 mpirun -x ASAN_OPTIONS --oversubscribe";
    if (::geteuid() == 0) c += " --allow-run-as-root";
    // The inner quotes keep the file name one argument. A message printed by both ranks would
    // appear twice and fail the exact comparison.
    const auto got = test::run_command(c + " -np 2 '" + VARDEK_MPI_BIN + "' 'runs/my params.txt' 2>/dev/null");
    EXPECT_EQ(got.status, m.status);
    EXPECT_EQ(got.out, m.out);
}
#endif

}  // namespace
}  // namespace vardek
