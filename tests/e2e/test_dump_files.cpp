// The hardware check vectors and the detailed results, end to end: the driver
// runs in-process with its build-time switches on, and each file it writes is
// checked line by line against an independent replay of the same decodings
// (which frames and points, which iterations, which memory).
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "construction/crc32.hpp"
#include "construction/encoder.hpp"
#include "decoders/belief_propagation_generic.hpp"
#include "decoders/belief_propagation_ms.hpp"
#include "decoders/belief_propagation_ms_v2.hpp"
#include "decoders/belief_propagation_reduced.hpp"
#include "decoders/belief_propagation_sorted.hpp"
#include "decoders/wiring.hpp"
#include "e2e/e2e_support.hpp"
#include "random/random_sel.hpp"

namespace vardek::test {
namespace {

constexpr int limit = 31;  // intrinsic and extrinsic limits, R_init and max_val_ext alike
constexpr float sfact = 0.9375F;
constexpr int max_iter = 6;

// Three frames at a noisy and a clean point; rule 0, so only the CRC check stops.
param_file dump_run(int type, int N) {
    param_file pf;
    pf.N = N;
    pf.K = N / 2;
    pf.decoding_type = type;
    pf.ebn0_min = "-3.0";
    pf.ebn0_step = "33.0";
    pf.max_point = 2;
    pf.max_frame = 3;
    pf.max_iter = max_iter;
    return pf;
}

build_config switches(bool frame_by_frame, bool hw_autotest_file, bool save_hw_initial = false) {
    build_config c;
    c.frame_by_frame = frame_by_frame;
    c.hw_autotest_file = hw_autotest_file;
    c.save_hw_initial = save_hw_initial;
    return c;
}

std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// ---- Blocks of "%d %d" lines, each block ended by an empty line ----

using block_t = std::vector<std::pair<int, int>>;

std::vector<block_t> blocks_of(const std::string& text) {
    std::vector<block_t> blocks;
    block_t current;
    for (const auto& line : lines_of(text)) {
        if (line.empty()) {
            blocks.push_back(current);
            current.clear();
            continue;
        }
        std::istringstream s(line);
        std::pair<int, int> v;
        s >> v.first >> v.second;
        current.push_back(v);
    }
    EXPECT_TRUE(current.empty()) << "a block without its empty line";
    return blocks;
}

std::string text_of(const std::vector<block_t>& blocks) {
    std::string out;
    for (const auto& b : blocks) {
        for (const auto& [a, c] : b) out += strprintf("%d %d\n", a, c);
        out += "\n";
    }
    return out;
}

// ---- One decoding replayed outside the driver ----

// The decoder of a type, started from a frame input block (frozen prior and
// channel LLR of every row), run iteration by iteration with the same stop as
// the driver's CRC check under rule 0: the first iteration from index 1 on whose
// decisions equal the sent input vector.
class replay {
public:
    replay(int type, const block_t& input) : type_(type), N_(static_cast<int>(input.size())) {
        while ((1 << n_) < N_) ++n_;
        nN_ = n_ * N_;
        const auto full = static_cast<std::size_t>((n_ + 1) * N_);
        std::vector<int> llr;
        for (int i = 0; i < N_; ++i) {
            const auto [prior, value] = input[static_cast<std::size_t>(i)];
            llr.push_back(value);
            (prior == 0 ? index_g_ : index_b_).push_back(i);
            sent_.push_back(prior == 0 ? 1 : 0);  // all-ones information word
        }
        const int K = static_cast<int>(index_g_.size());
        left_.assign(full, 0);
        temp_.assign(static_cast<std::size_t>(N_), 0);
        if (reduced()) {
            right_.assign(2 * static_cast<std::size_t>(N_), 0);
            init_matrix_ms_reduced(left_, right_, llr, index_b_, index_g_, nN_, N_, K, limit);
        } else {
            right_.assign(full, 0);
            init_matrix_ms<int>(left_, right_, llr, index_b_, index_g_, nN_, N_, K, limit);
        }
        dst_.assign(full, {0, 0});
        assign_vertex(n_, N_, dst_);
        if (type == 18) ord_lineare(main_, n_, N_);
        if (type == 19) ord_lineare_RL(main_, n_, N_);
        if (type == 21) ord_circolare_RL_single_prop(main_, n_, N_);
        if (type == 22) ord_lineare(main_, n_, N_);
        if (type == 21 || type == 22) ord_lineare(prefix_, n_ - 1, N_);
        for (auto* g : {&main_, &prefix_}) {
            g->left_temp.assign(full, 0);
            g->right_temp.assign(full, 0);
        }
    }

    bool reduced() const { return type_ == 5 || type_ == 8; }
    int n() const { return n_; }
    const std::vector<int>& right() const { return right_; }

    // The prefix schedule that types 21 and 22 run once before their first iteration.
    void prefix() { generic(prefix_); }

    void iterate() {
        switch (type_) {
            case 1:
                left_message_ms(left_, right_, dst_, n_, N_, -limit, limit, sfact);
                right_message_ms(left_, right_, dst_, n_, N_, -limit, limit, sfact);
                break;
            case 4: left_right_message_ms_sx_v2(left_, right_, dst_, n_, N_, -limit, limit, sfact); break;
            case 5: left_right_message_ms_reduced(left_, right_, temp_, n_, N_, -limit, limit, sfact); break;
            case 7: left_right_message_ms_sorted2(left_, right_, temp_, n_, N_, -limit, limit, sfact); break;
            case 8: left_right_message_ms_reduced2(left_, right_, temp_, n_, N_, -limit, limit, sfact); break;
            default: generic(main_); break;
        }
    }

    // Column 0 of left beside column n of right (the working column when reduced).
    block_t output() const {
        block_t b;
        const std::size_t last = reduced() ? static_cast<std::size_t>(N_) : static_cast<std::size_t>(nN_);
        for (std::size_t i = 0; i < static_cast<std::size_t>(N_); ++i) b.emplace_back(left_[i], right_[last + i]);
        return b;
    }

    bool decided_sent() const {
        for (std::size_t i = 0; i < static_cast<std::size_t>(N_); ++i)
            if ((left_[i] >= 0 ? 0 : 1) != sent_[i]) return false;
        return true;
    }

    // Every iteration's output block, up to and including the stopping one.
    std::vector<block_t> decode() {
        std::vector<block_t> blocks;
        for (int t = 0; t < max_iter; ++t) {
            if (t == 0 && (type_ == 21 || type_ == 22)) prefix();
            iterate();
            blocks.push_back(output());
            if (t > 0 && decided_sent()) break;
        }
        return blocks;
    }

private:
    void generic(generic_f<int>& g) {
        left_right_message_ms_generic(left_, right_, temp_, g, n_, N_, -limit, limit, sfact, opcount_);
    }

    int type_;
    int N_;
    int n_ = 0;
    int nN_ = 0;
    std::vector<int> index_g_, index_b_, sent_;
    std::vector<int> left_, right_, temp_;
    wiring_t dst_;
    generic_f<int> main_, prefix_;
    std::uint64_t opcount_ = 0;
};

std::string frame_file(const char* kind, int point, int frame, int K) {
    return strprintf("%s_point_%d_frame_%d_K%d.txt", kind, point, frame, K);
}

// ---- Wiring file ----

TEST(DumpFiles, WiringFileOfTheWiredTypes) {
    // Each line pairs an index of column c with the same row of column c + 1,
    // port C then port D of the elements of stage c at the even positions.
    const std::string n4 = "(0,4),\n(2,6),\n(1,5),\n(3,7),\n(4,8),\n(5,9),\n(6,10),\n(7,11),\n";
    const std::string n8 =
        "(0,8),\n(4,12),\n(1,9),\n(5,13),\n(2,10),\n(6,14),\n(3,11),\n(7,15),\n"
        "(8,16),\n(10,18),\n(9,17),\n(11,19),\n(12,20),\n(14,22),\n(13,21),\n(15,23),\n"
        "(16,24),\n(17,25),\n(18,26),\n(19,27),\n(20,28),\n(21,29),\n(22,30),\n(23,31),\n";
    for (const auto& [N, expected] : {std::pair{4, n4}, std::pair{8, n8}}) {
        for (const int type : {0, 1, 2, 3, 4, 5, 8, 14}) {
            SCOPED_TRACE("N " + std::to_string(N) + " type " + std::to_string(type));
            param_file pf = dump_run(type, N);
            pf.max_frame = 1;
            sim_run run(pf);
            ASSERT_EQ(run.result.status, 0) << run.result.out;
            const std::string name = "MATRIX_K" + std::to_string(N / 2) + ".txt";
            if (type <= 4)
                EXPECT_EQ(run.file(name), expected);
            else
                EXPECT_FALSE(fs::exists(run.dir / name));
            // Without switches this is the only test-vector file of a run.
            std::set<std::string> names = files_in(run.dir.path());
            names.erase(name);
            names.erase("column.txt");
            const std::string results = "results_K" + std::to_string(N / 2);
            EXPECT_EQ(names, (std::set<std::string>{"Z", "params.txt", "canali.txt", "resumed.txt", results + ".txt",
                                                    results + ".csv", results + ".json"}));
        }
    }
}

// ---- Frame files ----

TEST(DumpFiles, FrameFilesHoldTheInputAndEveryIteration) {
    for (const int N : {4, 8}) {
        for (const int type : {4, 5, 7, 8, 21}) {
            SCOPED_TRACE("N " + std::to_string(N) + " type " + std::to_string(type));
            const int K = N / 2;
            sim_run run(dump_run(type, N), switches(true, false));
            ASSERT_EQ(run.result.status, 0) << run.result.out;
            const std::string results = "results_K" + std::to_string(K);
            std::set<std::string> expected_files = {"Z",          "params.txt",     "canali.txt",     "resumed.txt",
                                                    results + ".txt", results + ".csv", results + ".json"};
            if (type == 4) expected_files.insert("MATRIX_K" + std::to_string(K) + ".txt");
            if (type != 5 && type != 8) expected_files.insert("column.txt");
            bool some_stopped_early = false;
            bool some_ran_all = false;
            for (int frame = 1; frame <= 3; ++frame) {
                for (int point = 0; point < 2; ++point) {
                    SCOPED_TRACE("frame " + std::to_string(frame) + " point " + std::to_string(point));
                    expected_files.insert(frame_file("input", point, frame, K));
                    expected_files.insert(frame_file("output", point, frame, K));
                    const auto input = blocks_of(run.file(frame_file("input", point, frame, K)));
                    ASSERT_EQ(input.size(), 1U);
                    ASSERT_EQ(input[0].size(), static_cast<std::size_t>(N));
                    // Frozen prior R_init (or max_val_ext) beside a saturated channel value.
                    for (const auto& [prior, llr] : input[0]) {
                        EXPECT_TRUE(prior == 0 || prior == limit);
                        EXPECT_LE(std::abs(llr), limit);
                        if (point == 1) {
                            EXPECT_EQ(std::abs(llr), limit);
                        }
                    }
                    replay r(type, input[0]);
                    const auto expected = r.decode();
                    EXPECT_EQ(run.file(frame_file("output", point, frame, K)), text_of(expected));
                    if (expected.size() < static_cast<std::size_t>(max_iter)) some_stopped_early = true;
                    if (expected.size() == static_cast<std::size_t>(max_iter)) some_ran_all = true;
                    if (point == 1) {
                        EXPECT_LT(expected.size(), static_cast<std::size_t>(max_iter));
                    }
                }
            }
            EXPECT_TRUE(some_stopped_early);
            if (N == 8) {
                EXPECT_TRUE(some_ran_all);
            }
            EXPECT_EQ(files_in(run.dir.path()), expected_files);
        }
    }
}

TEST(DumpFiles, NoFrameFilesForTheTypesBelowFour) {
    for (const int type : {0, 1, 2, 3}) {
        SCOPED_TRACE(type);
        sim_run run(dump_run(type, 4), switches(true, false));
        ASSERT_EQ(run.result.status, 0);
        EXPECT_FALSE(fs::exists(run.dir / frame_file("input", 0, 1, 2)));
        EXPECT_FALSE(fs::exists(run.dir / frame_file("output", 0, 1, 2)));
    }
}

// ---- Run files ----

TEST(DumpFiles, RunFilesHoldOneBlockPerFrameAndPoint) {
    // The run files replace the frame files: the input block of every decoding, and
    // its last output block, in frame and point order. Type 1 has no input block
    // but a final output block; the floating-point types have neither.
    for (const int N : {4, 8}) {
        const int K = N / 2;
        sim_run frames(dump_run(7, N), switches(true, false));
        ASSERT_EQ(frames.result.status, 0);
        std::string inputs;
        std::vector<std::string> input_blocks;
        for (int frame = 1; frame <= 3; ++frame)
            for (int point = 0; point < 2; ++point) {
                input_blocks.push_back(frames.file(frame_file("input", point, frame, K)));
                inputs += input_blocks.back();
            }
        for (const int type : {0, 1, 5, 7, 22}) {
            SCOPED_TRACE("N " + std::to_string(N) + " type " + std::to_string(type));
            sim_run run(dump_run(type, N), switches(true, true));
            ASSERT_EQ(run.result.status, 0) << run.result.out;
            EXPECT_FALSE(fs::exists(run.dir / frame_file("input", 0, 1, K)));
            EXPECT_FALSE(fs::exists(run.dir / frame_file("output", 0, 1, K)));
            std::vector<block_t> finals;
            for (const auto& in : input_blocks) {
                if (type == 0) break;
                replay r(type, blocks_of(in)[0]);
                finals.push_back(r.decode().back());
            }
            EXPECT_EQ(run.file("input_test.txt"), type >= 4 ? inputs : "");
            EXPECT_EQ(run.file("output_test.txt"), text_of(finals));
        }
    }
}

// ---- Setup file ----

// Columns 0 .. n - 1 of a memory of columns of N values, in nested brackets.
std::string bracketed(const std::vector<int>& m, int n, int N) {
    std::string out = "(";
    for (int c = 0; c < n; ++c) {
        out += "(";
        for (int i = 0; i < N; ++i) out += strprintf(i + 1 < N ? " %d," : " %d", m[static_cast<std::size_t>(c * N + i)]);
        out += c + 1 < n ? "),\n" : ")\n";
    }
    return out + ");\n";
}

TEST(DumpFiles, SetupFileAfterTheFirstPassOfTheFirstDecoding) {
    // Types 18 and 19: the right memory after the first iteration's sweep; 21 and
    // 22: after the prefix pass, before the first main sweep. Written once, for
    // frame 1 at point 0; created and left empty by every other type.
    for (const int N : {4, 8}) {
        for (const int type : {18, 19, 21, 22}) {
            SCOPED_TRACE("N " + std::to_string(N) + " type " + std::to_string(type));
            build_config config = switches(true, false, true);
            sim_run run(dump_run(type, N), config);
            ASSERT_EQ(run.result.status, 0) << run.result.out;
            const auto input = blocks_of(run.file(frame_file("input", 0, 1, N / 2)));
            replay r(type, input.at(0));
            if (type >= 21)
                r.prefix();
            else
                r.iterate();
            const std::string expected = bracketed(r.right(), r.n(), N);
            EXPECT_EQ(run.file("setup.txt"), expected);
            if (type == 21 && N == 8) {
                // Here the first main sweep changes the columns shown.
                r.iterate();
                EXPECT_NE(bracketed(r.right(), r.n(), N), expected) << "the prefix pass alone is shown";
            }
        }
    }
    for (const int type : {0, 1, 5, 7, 14, 17, 20}) {
        SCOPED_TRACE(type);
        sim_run run(dump_run(type, 8), switches(false, false, true));
        ASSERT_EQ(run.result.status, 0);
        ASSERT_TRUE(fs::exists(run.dir / "setup.txt"));
        EXPECT_EQ(run.file("setup.txt"), "");
    }
}

// ---- Detailed results ----

TEST(DumpFiles, DetailedResultsHeaderCellsAndFillers) {
    // Point 0 is hopeless and retires after frame 1 (max_err 1); its later cells
    // are fillers. Rule 1 stops the clean points at iteration 0; point 0 runs all
    // four iterations.
    param_file pf;
    pf.ebn0_min = "-40.0";
    pf.ebn0_step = "70.0";
    pf.max_point = 3;
    pf.max_frame = 3;
    pf.max_err = 1;
    pf.max_iter = 4;
    pf.stopping = 1;
    build_config config;
    config.save_details_en = true;
    sim_run run(pf, config);
    ASSERT_EQ(run.result.status, 0) << run.result.out;
    const std::string text = run.file("results_detailed_K4.txt");
    const std::string header = "TX  |\t-40.00|\t 30.00|\t100.00|\n";
    ASSERT_EQ(text.substr(0, header.size()), header) << text;
    const auto lines = lines_of(text.substr(header.size()));
    ASSERT_EQ(lines.size(), 4U) << text;
    EXPECT_EQ(lines[0], "");  // the first data line starts with its own line end
    // Frame 1: the decoded word of point 0 is whatever the noise made of it.
    ASSERT_EQ(lines[1].size(), std::string("1111|\t4|xxxx|\t0|1111|\t0|1111|\t").size()) << lines[1];
    EXPECT_EQ(lines[1].substr(0, 8), "1111|\t4|");
    EXPECT_EQ(lines[1].substr(12), "|\t0|1111|\t0|1111|\t");
    EXPECT_EQ(lines[2], "1111|\tX|X   |\t0|1111|\t0|1111|\t");
    EXPECT_EQ(lines[3], "1111|\tX|X   |\t0|1111|\t0|1111|\t");
    EXPECT_FALSE(ends_with(text, "\n"));
    EXPECT_EQ(run.checkpoint().p.min_point, 1);
}

TEST(DumpFiles, DetailedResultsOfAResumedRunHaveNoHeader) {
    param_file pf = clean_channel(5, 3);
    pf.stopping = 1;
    pf.f_num = 4;
    std::string block = "Maximum point computed\n1\nMinimum point to compute\n0\nStatus of counters\n";
    for (int p = 0; p < 2; ++p) block += "3\n0,0,0,\n0,0,0,\n3\n";
    pf.resume_block = block;
    build_config config;
    config.save_details_en = true;
    sim_run run(pf, config);
    ASSERT_EQ(run.result.status, 0) << run.result.out;
    EXPECT_EQ(run.file("results_detailed_K4.txt"), "\n1111|\t0|1111|\t0|1111|\t\n1111|\t0|1111|\t0|1111|\t");
}

// ---- Drawn test words ----

TEST(DumpFiles, TestWordsAreDrawnAndRedrawnWhileAllZero) {
    // The sent words of the detailed file are the generator's draws of K bits,
    // an all-zero draw replaced by the next one.
    param_file pf;
    pf.K = 2;
    pf.N = 4;
    pf.ebn0_min = "30.0";
    pf.max_point = 1;
    pf.max_frame = 40;
    pf.max_iter = 2;
    pf.stopping = 1;
    pf.lfsr_seed = "5";
    build_config config;
    config.hw_check_en = true;
    config.save_details_en = true;
    sim_run run(pf, config);
    ASSERT_EQ(run.result.status, 0) << run.result.out;
    std::uint32_t state = 5;
    std::uint32_t sel = 1;
    rng_caches caches;
    random_seed bits{&state, &sel, &caches};
    setseed(bits);
    std::string expected = "TX|\t 30.00|\n";
    int redraws = 0;
    for (int frame = 1; frame <= 40; ++frame) {
        std::string word;
        do {
            word.clear();
            for (int k = 0; k < 2; ++k) word += std::to_string(Lfsr(bits));
            if (word == "00") ++redraws;
        } while (word == "00");
        expected += "\n" + word + "|\t0|" + word + "|\t";
    }
    EXPECT_GT(redraws, 0);
    EXPECT_EQ(run.file("results_detailed_K2.txt"), expected);
    EXPECT_EQ(run.checkpoint().p.lfsr_seed, state);
    EXPECT_EQ(run.checkpoint().c.frame_err[0][0], 0);
}

TEST(DumpFiles, TestWordsRefuseTheGeneratorThatOnlyGivesZeros) {
    param_file pf;
    pf.lfsr_seed = "0";
    build_config config;
    config.hw_check_en = true;
    sim_run run(pf, config);
    EXPECT_EQ(run.result.status, 6);
    EXPECT_TRUE(ends_with(run.result.out, "NO BICM used.\nError: parameter lfsr_seed = 0 not allowed (not 0 with the "
                                          "own generator when test words are drawn)\n"))
        << run.result.out;
    EXPECT_FALSE(fs::exists(run.dir / "results_K4.txt"));
    // The library generator (selector 0) draws ones from seed 0 too.
    pf.lfsr_sel = 0;
    pf.max_frame = 3;
    sim_run library(pf, config);
    EXPECT_EQ(library.result.status, 0) << library.result.out;
}

// ---- Tracing configuration against the dumped messages ----

TEST(DumpFiles, TracingCrcLinesShowTheCrcOfTheDumpedDecisions) {
    // Each "ESCO PER CRC" line names the iteration it stopped at and the CRCs of
    // that iteration's and the previous one's CRC input: the decided input vector,
    // or with rule 3 its re-encoding after the frozen positions are zeroed. The
    // frame output files hold the messages those decisions come from.
    for (const int rule : {0, 3}) {
        SCOPED_TRACE(rule);
        param_file pf = dump_run(7, 8);
        pf.stopping = rule;
        pf.ebn0_min = "0.0";
        pf.ebn0_step = "2.0";
        pf.max_frame = 15;
        pf.max_iter = 12;
        build_config config = trace_build();
        config.frame_by_frame = true;
        sim_run run(pf, config);
        ASSERT_EQ(run.result.status, 0) << run.result.out;
        int lines = 0;
        for (const auto& line : lines_of(run.result.out)) {
            int point = 0;
            int frame = 0;
            int t = 0;
            int t_prev = 0;
            unsigned crc = 0;
            unsigned crc_prev = 0;
            if (std::sscanf(line.c_str(), "POINTER=%d FRAME=%d CRC_C[%d]=%X, CRC_C[%d]=%X, ESCO PER CRC!", &point,
                            &frame, &t, &crc, &t_prev, &crc_prev) != 6)
                continue;
            SCOPED_TRACE(line);
            ++lines;
            EXPECT_EQ(t_prev, t - 1);
            EXPECT_GE(t, 4);
            const auto input = blocks_of(run.file(frame_file("input", point, frame, 4)))[0];
            const auto output = blocks_of(run.file(frame_file("output", point, frame, 4)));
            ASSERT_EQ(output.size(), static_cast<std::size_t>(t + 1));  // the stopping iteration is the last
            const auto crc_of = [&](const block_t& block) {
                std::vector<int> decided;
                for (std::size_t i = 0; i < block.size(); ++i) {
                    const bool frozen = input[i].first != 0;
                    decided.push_back(rule == 3 && frozen ? 0 : (block[i].first >= 0 ? 0 : 1));
                }
                std::vector<int> source = decided;
                if (rule == 3) encode(decided, source, 8);
                std::vector<unsigned char> bytes(source.begin(), source.end());
                return static_cast<unsigned>(crc_32(bytes.data(), bytes.size()));
            };
            EXPECT_EQ(crc, crc_of(output[static_cast<std::size_t>(t)]));
            EXPECT_EQ(crc_prev, crc_of(output[static_cast<std::size_t>(t - 1)]));
        }
        EXPECT_GT(lines, 0);
    }
}

}  // namespace
}  // namespace vardek::test
