// The block layout of the random streams (the "Random streams" pair): the same
// run on any number of threads and across resumes, draws that do not depend on
// retirements, the pair written back by the checkpoint, and its refusals.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>
#include <string>
#include <vector>

#include "random/block_seeds.hpp"
#include "test_support.hpp"

namespace vardek::test {
namespace {

// The pair is appended with no newline in front, so `text` has to end with one; block 5 adds the
// label line and then a line "5".
std::string with_blocks(const std::string& text, int block) {
    return text + "Random streams (blocks)\n" + std::to_string(block) + "\n";
}

// What the tests compare: exit status and standard output, joined over both runs when there is a
// resume, and the contents of the files left behind, by name.
struct block_run {
    run_result result;
    std::map<std::string, std::string> files;
};

// The run in-process on `threads` threads; resume_with > 0 then resumes its final
// checkpoint with the last frame raised to resume_to, on that many threads.
block_run run_blocks(const std::string& text, int threads, int resume_with = 0, int resume_to = 0) {
    temp_dir dir;
    link_tables(dir.path());
    write_file(dir / "params.txt", text);
    const auto run = [&](const std::string& file, int n) {
        const cwd_guard in_dir(dir.path());
        // Text still in the stdio buffer would otherwise be written after the redirection and
        // count as the driver's output. The flush after run_main brings the driver's last bytes
        // into the capture before it is read.
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        const std::string count = std::to_string(n);
        const char* argv[] = {"vardek", "--quiet", "--threads", count.c_str(), file.c_str()};
        run_result r;
        r.status = run_main(5, argv, build_config{});
        std::fflush(stdout);
        r.out = testing::internal::GetCapturedStdout();
        return r;
    };
    block_run b;
    b.result = run("params.txt", threads);
    if (resume_with > 0) {
        std::string cp = read_file(dir / "resumed.txt");
        replace_value_after(cp, "Maximum number of frame simulated", std::to_string(resume_to));
        // The edited checkpoint gets a name of its own, so it stays in the directory and is
        // compared with the other files.
        write_file(dir / "resume.txt", cp);
        const run_result second = run("resume.txt", resume_with);
        b.result.out += second.out;
        // One number keeps both statuses apart: 0 then 6 gives 6, 6 then 0 gives 600, and two
        // zeros give 0.
        b.result.status = b.result.status * 100 + second.status;
    }
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename() != "Z") b.files[e.path().filename().string()] = read_file(e.path());
    return b;
}

// EXPECT throughout, so a difference in the status does not hide one in the output or the files;
// the maps are equal when both names and contents match.
void expect_same(const block_run& got, const block_run& want, const std::string& what) {
    EXPECT_EQ(got.result.status, want.result.status) << what;
    EXPECT_EQ(got.result.out, want.result.out) << what;
    EXPECT_EQ(got.files, want.files) << what;
}

// Four points, at 0.0, 1.5, 3.0 and 4.5 dB for BPSK (qam 0) and from -1.0 dB for QAM, which also
// turns BICM on. With max_err at 2 a point can retire well before frame 23.
param_file retiring(int type, int qam) {
    param_file pf;
    pf.N = 32;
    pf.K = 16;
    pf.decoding_type = type;
    pf.stopping = 3;
    pf.max_iter = 6;
    pf.max_frame = 23;
    pf.max_err = 2;
    pf.ebn0_min = qam != 0 ? "-1.0" : "0.0";
    pf.ebn0_step = "1.5";
    pf.max_point = 4;
    pf.QAM = qam;
    pf.BICM = qam != 0 ? 1 : 0;
    return pf;
}

TEST(StreamBlocks, SameRunOnEveryThreadCountAndBlockLength) {
    // Over 23 frames, length 1 starts a block with each frame, length 5 ends in a partial block of
    // three, and length 64 holds the whole run in one block.
    for (const int type : {1, 7, 14})
        for (const int qam : {0, 16})
            for (const int block : {1, 5, 64}) {
                const std::string text = with_blocks(retiring(type, qam).text(), block);
                const block_run one = run_blocks(text, 1);
                const std::string what =
                    "type " + std::to_string(type) + " QAM " + std::to_string(qam) + " B " + std::to_string(block);
                // Without this, runs that all fail in the same way would pass as equal.
                ASSERT_EQ(one.result.status, 0) << what << one.result.out;
                EXPECT_NE(one.result.out.find("Random streams in blocks of " + std::to_string(block) + " frames.\n"),
                          std::string::npos);
                for (const int threads : {3, 8}) expect_same(run_blocks(text, threads), one, what);
            }
}

TEST(StreamBlocks, ResumeInsideABlockGivesTheSameWhateverTheThreadCounts) {
    for (const int qam : {0, 16}) {
        // 23 frames in blocks of 5: the final checkpoint resumes at frame 24, inside block 4.
        const std::string text = with_blocks(retiring(7, qam).text(), 5);
        // Frames 24 and 25 belong to the block that began with frame 21, so the resumed run has to
        // enter that block after its third frame and then go on to frame 40.
        const block_run one = run_blocks(text, 1, 1, 40);
        ASSERT_EQ(one.result.status, 0) << one.result.out;
        // The block length has to be in the checkpoint, since the resumed run reads its parameters
        // from there.
        EXPECT_NE(one.files.at("resumed.txt").find("its number)\n5\n"), std::string::npos);
        expect_same(run_blocks(text, 8, 1, 40), one, "written on 8 threads");
        expect_same(run_blocks(text, 2, 16, 40), one, "2 then 16 threads");
    }
}

// Empty cells are kept: "a,,b" gives three cells and an empty line gives one. Starting with one
// cell keeps back() valid for the first character.
std::vector<std::string> split_at(const std::string& line, char sep) {
    std::vector<std::string> cells(1);
    for (const char ch : line) {
        if (ch == sep) cells.emplace_back();
        else cells.back() += ch;
    }
    return cells;
}

// Counters of one CSV row: point `point`, last iteration (without the run
// identifier, which differs with max_err).
std::string last_row_of_point(const std::string& csv, int point, int max_iter) {
    const std::vector<std::string> rows = lines_of(csv);
    // Row 0 is the header and each point fills max_iter rows in a row: point 2 with 6 iterations
    // ends at row 1 + 12 + 5 = 18.
    const std::string& row = rows.at(static_cast<std::size_t>(1 + point * max_iter + max_iter - 1));
    const std::vector<std::string> header = split_at(rows.at(0), ',');
    // The column is looked up by name, so its place in the row does not matter, but the header
    // must contain it.
    const auto id = static_cast<std::size_t>(std::find(header.begin(), header.end(), "run_id") - header.begin());
    std::vector<std::string> cells = split_at(row, ',');
    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(id));
    std::string out;
    for (const std::string& cell : cells) out += cell + ",";
    return out;
}

TEST(StreamBlocks, RetirementsDoNotChangeWhatTheOtherPointsSee) {
    for (const int qam : {0, 16}) {
        param_file pf = retiring(7, qam);
        pf.ebn0_min = qam != 0 ? "-4.0" : "-3.0";
        pf.ebn0_step = "10.0";
        pf.max_point = 3;  // the top point never collects two errors in 23 frames
        const std::string retiring_low = with_blocks(pf.text(), 4);
        // No point can collect 1000 errors in 23 frames, so here every point runs to the last
        // frame, while the limit of 2 lets the low ones leave early.
        pf.max_err = 1000;
        const std::string none_retire = with_blocks(pf.text(), 4);
        const block_run a = run_blocks(retiring_low, 1);
        const block_run b = run_blocks(none_retire, 3);
        // The comparison of the top point says something only when the limit made a difference
        // elsewhere, so the two result files must not be equal.
        ASSERT_NE(a.files.at("results_K16.txt"), b.files.at("results_K16.txt"));
        EXPECT_EQ(last_row_of_point(a.files.at("results_K16.csv"), 2, pf.max_iter),
                  last_row_of_point(b.files.at("results_K16.csv"), 2, pf.max_iter))
            << "QAM " << qam;
    }
}

TEST(StreamBlocks, RefusedOutOfRangeAndWithTheCLibraryGenerator) {
    struct bad_case {
        int block;
        int unif_sel;
        const char* line;
    };
    // The first two values lie just outside each end of the range; the third is in range and
    // refused only because unif_sel is 0.
    const bad_case cases[] = {
        {-1, 1, "Error: parameter frame_block = -1 not allowed (from 0 (one stream) to 1048576 frames per block)\n"},
        {1048577, 1,
         "Error: parameter frame_block = 1048577 not allowed (from 0 (one stream) to 1048576 frames per block)\n"},
        {8, 0, "Error: parameter frame_block = 8 not allowed (0 when a generator selector is 0 (the C library's "
               "generator))\n"},
    };
    for (const bad_case& c : cases) {
        param_file pf = retiring(1, 0);
        pf.unif_sel = c.unif_sel;
        const block_run r = run_blocks(with_blocks(pf.text(), c.block), 1);
        EXPECT_EQ(r.result.status, 6) << c.block;
        EXPECT_TRUE(r.result.out.ends_with(c.line)) << r.result.out;
    }
    // 0 is the one-stream layout of a file without the pair, and is not written back.
    const param_file pf = retiring(1, 0);
    block_run zero = run_blocks(with_blocks(pf.text(), 0), 2);
    block_run plain = run_blocks(pf.text(), 2);
    // The parameter files differ by the pair itself, so they are left out of the comparison.
    zero.files.erase("params.txt");
    plain.files.erase("params.txt");
    expect_same(zero, plain, "B = 0");
    EXPECT_EQ(plain.files.at("resumed.txt").find("Random streams"), std::string::npos);
}

TEST(StreamBlocks, SeedMixingCheckValues) {
    EXPECT_EQ(splitmix64(0), 0xe220a8397b1dcdafULL);  // the first output of splitmix64 from state 0
    // The remainder plus 1 lies between 1 and 0xFFFFFFFF, so the seed fits in 32 bits and is not
    // 0, a state a plain LFSR cannot leave.
    EXPECT_EQ(block_lfsr_seed(1, 0), static_cast<std::uint32_t>(1 + block_hash(1, block_stream::bits, 0, 0) % 0xFFFFFFFFULL));
    // Every stream, block and point its own seed, always inside the generator's range.
    std::map<std::uint32_t, int> seen;
    // 50 blocks times 8 points make 400 seeds; a repeated one would share a key and leave the map
    // smaller than 400.
    for (std::uint64_t b = 0; b < 50; ++b)
        for (std::uint32_t p = 0; p < 8; ++p) {
            const std::uint32_t s = block_unif_seed(12345, block_stream::qam_noise, b, p);
            EXPECT_GE(s, 1U);
            EXPECT_LE(s, 2147483646U);
            ++seen[s];
        }
    EXPECT_EQ(seen.size(), 400U);
    EXPECT_NE(block_unif_seed(12345, block_stream::qam_noise, 0, 0), block_unif_seed(12345, block_stream::bpsk_noise, 0, 0));
}

}  // namespace
}  // namespace vardek::test
