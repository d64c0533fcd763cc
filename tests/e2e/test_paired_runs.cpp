// Paired runs (--compare): every configuration's files equal those of its own
// run, whatever the layout, the threads or the processes; mismatched files are
// refused; a stopped paired run resumes exactly; the paired records count what
// the configurations' own runs decoded frame by frame.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <sstream>

#include "e2e_support.hpp"
#include "results/paired.hpp"

namespace vardek {
namespace {

using test::fs::path;
using test::param_file;
using test::read_file;
using test::run_exe;
using test::run_result;
using test::temp_dir;
using test::write_file;

const std::string fixed_bin = VARDEK_BIN;

// One configuration of a paired run: its file name and parameters.
struct config {
    std::string name;
    param_file pf;
    bool float_build = false;  // the layout of vardek-float (17 pairs)
};

// A small code with points that retire at different frames (2 dB to 4 dB).
param_file small_code(const std::string& oname, int frac_bits, int max_err) {
    param_file pf;
    pf.oname = oname;
    pf.K = 32;
    pf.N = 64;
    pf.max_iter = 12;
    pf.max_frame = 160;
    pf.max_err = max_err;
    pf.ebn0_min = "2.0";
    pf.ebn0_step = "1.0";
    pf.max_point = 3;
    pf.frac_bits = frac_bits;
    pf.min_val_ext = -63;
    pf.max_val_ext = 63;
    pf.stopping = 3;
    return pf;
}

// Every file a run wrote in dir (the parameter files and the tables' link left out).
std::map<std::string, std::string> written_files(const path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : test::fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name == "Z" || name.starts_with("params") || name.ends_with(".par")) continue;
        files[name] = read_file(e.path());
    }
    return files;
}

// The files of a configuration's own run, under the names a paired run gives
// them: the working-directory files take the configuration's oname.
std::map<std::string, std::string> own_run_files(const config& c, const std::string& exe = fixed_bin) {
    temp_dir dir;
    test::link_tables(dir.path());
    write_file(dir / "params.txt", c.pf.text(c.float_build));
    const run_result r = run_exe(exe, {"--quiet", "--threads", "1", "params.txt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    std::map<std::string, std::string> renamed;
    for (auto& [name, text] : written_files(dir.path())) {
        const bool working_dir_file = name == "resumed.txt" || name == "canali.txt" || name == "column.txt";
        renamed[working_dir_file ? c.pf.oname + name : name] = std::move(text);
    }
    return renamed;
}

struct paired_result {
    run_result result;
    std::map<std::string, std::string> files;
};

// A paired run of the configurations by `command` (the program and its options before --compare).
paired_result paired_run(const std::vector<config>& configs, const std::string& command) {
    temp_dir dir;
    test::link_tables(dir.path());
    std::string files;
    for (const config& c : configs) {
        write_file(dir / (c.name + ".par"), c.pf.text(c.float_build));
        files += " " + c.name + ".par";
    }
    paired_result p;
    p.result = test::run_command("cd '" + dir.path().string() + "' && " + command + " --compare" + files +
                                 " 2>/dev/null");
    p.files = written_files(dir.path());
    return p;
}

// Each configuration's files in the paired run are byte for byte those of its own run.
void expect_own_files(const paired_result& paired, const std::vector<config>& configs, const std::string& what,
                      std::size_t differing = 99, const std::string& exe = fixed_bin) {
    for (std::size_t i = 0; i < configs.size(); ++i) {
        if (i == differing) continue;
        for (const auto& [name, text] : own_run_files(configs[i], exe)) {
            const auto it = paired.files.find(name);
            ASSERT_NE(it, paired.files.end()) << what << ": no " << name;
            EXPECT_EQ(it->second, text) << what << ": " << name << " differs";
        }
    }
}

std::string exe_command(const std::string& exe, int threads) {
    return "'" + exe + "' --quiet --threads " + std::to_string(threads);
}

struct layout_case {
    const char* name;
    int qam;
    int block;  // 0: one stream
    int second_type;
    int bicm = -1;           // -1: on with QAM
    bool c_library = false;  // both streams on the C library's generator
};

class PairedLayouts : public testing::TestWithParam<layout_case> {};

// The block layout (BPSK and 16-QAM) and the one stream with BPSK, the second
// configuration retiring its points later than the first, with 1 and 3 threads;
// a fixed-point configuration beside a floating one (type 0).
TEST_P(PairedLayouts, EveryConfigurationsFilesAreThoseOfItsOwnRun) {
    const layout_case& lc = GetParam();
    std::vector<config> configs = {{"a", small_code("a_", 2, 5)}, {"b", small_code("b_", 3, 12)},
                                   {"c", small_code("c_", 1, 8)}};
    configs[1].pf.decoding_type = lc.second_type;
    for (config& c : configs) {
        c.pf.QAM = lc.qam;
        c.pf.BICM = lc.bicm >= 0 ? lc.bicm : lc.qam != 0 ? 1 : 0;
        if (lc.c_library) c.pf.lfsr_sel = c.pf.unif_sel = 0;
        if (lc.block > 0) c.pf.resume_block = "Random streams\n" + std::to_string(lc.block) + "\n";
    }
    for (const int threads : {1, 3}) {
        const paired_result p = paired_run(configs, exe_command(fixed_bin, threads));
        ASSERT_EQ(p.result.status, 0) << p.result.out;
        EXPECT_TRUE(p.files.count("a_compare_resumed.txt") == 1);
        expect_own_files(p, configs, std::string(lc.name) + ", threads " + std::to_string(threads));
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, PairedLayouts,
                         testing::Values(layout_case{"bpsk_blocks", 0, 16, 1}, layout_case{"qam16_blocks", 16, 16, 1},
                                         layout_case{"bpsk_one_stream", 0, 0, 1},
                                         layout_case{"float_beside_fixed", 0, 16, 0},
                                         layout_case{"scheduled_qam_blocks", 16, 20, 14},
                                         layout_case{"bicm_one_stream", 0, 0, 1, 1},
                                         layout_case{"bicm_c_library", 0, 0, 1, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// vardek-float: two scheduled types on the same frames, each its own run's files.
TEST(PairedRuns, TheFloatingPointBuildPairsItsConfigurationsToo) {
    const std::string float_bin = VARDEK_FLOAT_BIN;
    std::vector<config> configs = {{"a", small_code("a_", 2, 5), true}, {"b", small_code("b_", 2, 12), true}};
    configs[0].pf.decoding_type = 14;
    configs[1].pf.decoding_type = 15;
    const paired_result p = paired_run(configs, exe_command(float_bin, 2));
    ASSERT_EQ(p.result.status, 0) << p.result.out;
    EXPECT_EQ(p.result.out.rfind("WARNING FLOAT MODE ENABLED!\nConfiguration 1 of 2: a.par\n", 0), 0U);
    expect_own_files(p, configs, "vardek-float", 99, float_bin);
}

// In one stream the QAM noise is drawn for every point some configuration
// still simulates: the configuration that retired a point earlier is told from
// which frame its files differ from its own run's; the other's are exact.
TEST(PairedRuns, OneStreamQamSaysWhichConfigurationDiffersFromWhere) {
    std::vector<config> configs = {{"a", small_code("a_", 2, 3)}, {"b", small_code("b_", 3, 30)}};
    for (config& c : configs) c.pf.QAM = 16;
    const paired_result p = paired_run(configs, exe_command(fixed_bin, 2));
    ASSERT_EQ(p.result.status, 0) << p.result.out;
    const std::string tag = "Configuration 1 (a.par): its files differ from those of its own run from frame ";
    const auto at = p.result.out.find(tag);
    ASSERT_NE(at, std::string::npos) << p.result.out;
    EXPECT_FALSE(test::contains(p.result.out, "Configuration 2 (b.par): its files differ"));
    expect_own_files(p, configs, "one-stream QAM", 0);
    // Up to the frame before that one, its files are still its own run's.
    const int from = std::stoi(p.result.out.substr(at + tag.size()));
    ASSERT_GT(from, 1);
    for (config& c : configs) c.pf.max_frame = from - 1;
    const paired_result shorter = paired_run(configs, exe_command(fixed_bin, 1));
    EXPECT_FALSE(test::contains(shorter.result.out, "its files differ")) << shorter.result.out;
    expect_own_files(shorter, configs, "one-stream QAM, before the frame named");
}

// A checkpoint whose last frame is raised to `last`.
std::string with_last_frame(std::string checkpoint, int last) {
    test::replace_value_after(checkpoint, "Maximum number of frame simulated", std::to_string(last));
    return checkpoint;
}

#ifdef VARDEK_MPI_BIN
std::string mpirun(int processes) {
    std::string c = "ASAN_OPTIONS=detect_leaks=0 mpirun -x ASAN_OPTIONS --oversubscribe";
    if (::geteuid() == 0) c += " --allow-run-as-root";
    return c + " -np " + std::to_string(processes) + " '" + VARDEK_MPI_BIN + "' --quiet --threads 2";
}

// vardek-mpi on 2 and 3 processes: the same files as every configuration's own run.
TEST(PairedRuns, MpiOnSeveralProcessesGivesEveryConfigurationsOwnFiles) {
    for (const int qam : {0, 16}) {
        std::vector<config> configs = {{"a", small_code("a_", 2, 5)}, {"b", small_code("b_", 3, 12)}};
        configs[1].pf.decoding_type = 0;
        for (config& c : configs) {
            c.pf.QAM = qam;
            c.pf.resume_block = "Random streams\n16\n";
        }
        for (const int np : {2, 3}) {
            const paired_result p = paired_run(configs, mpirun(np));
            ASSERT_EQ(p.result.status, 0) << p.result.out;
            const paired_result one = paired_run(configs, exe_command(fixed_bin, 1));
            EXPECT_EQ(p.files, one.files) << "QAM " << qam << ", " << np << " processes";
            expect_own_files(p, configs, "mpi, QAM " + std::to_string(qam) + ", " + std::to_string(np));
        }
    }
}

// A paired run of vardek-mpi ended at frame 60 and resumed from its
// checkpoints on another number of processes gives the files of the
// uninterrupted paired run.
TEST(PairedRuns, MpiResumesAPairedRunExactly) {
    std::vector<config> configs = {{"a", small_code("a_", 2, 5)}, {"b", small_code("b_", 3, 12)}};
    configs[1].pf.decoding_type = 0;
    for (config& c : configs) c.pf.max_frame = 60;
    temp_dir dir;
    test::link_tables(dir.path());
    for (const config& c : configs) write_file(dir / (c.name + ".par"), c.pf.text());
    ASSERT_EQ(test::run_command("cd '" + dir.path().string() + "' && " + mpirun(2) + " --compare a.par b.par 2>&1")
                  .status,
              0);
    for (const config& c : configs)
        write_file(dir / (c.name + "_again.txt"), with_last_frame(read_file(dir / (c.pf.oname + "resumed.txt")), 160));
    const run_result resumed = test::run_command("cd '" + dir.path().string() + "' && " + mpirun(3) +
                                                 " --compare a_again.txt b_again.txt 2>/dev/null");
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    for (config& c : configs) c.pf.max_frame = 160;
    const paired_result whole = paired_run(configs, exe_command(fixed_bin, 1));
    for (const auto& [name, text] : whole.files) {
        if (name.ends_with(".txt") && !name.ends_with("canali.txt") && !name.ends_with("column.txt")) {
            EXPECT_EQ(read_file(dir / name), text) << name;
        }
    }
}
#endif

// A pair that decides the frames refused before anything runs: one line naming
// it, both files and both values, status 6; two configurations with one oname too.
TEST(PairedRuns, FilesThatDrawOtherFramesOrShareAnOnameAreRefused) {
    struct refusal {
        const char* what;
        std::function<void(param_file&)> change;
        std::string line;
    };
    const std::vector<refusal> cases = {
        {"step", [](param_file& p) { p.ebn0_step = "0.5"; },
         "Error: --compare: parameter ebn0_step = 1 in a.par but 0.5 in b.par (the configurations of a paired run "
         "decode the same frames)\n"},
        {"seed", [](param_file& p) { p.unif_seed = "777"; },
         "Error: --compare: parameter unif_seed = 12345 in a.par but 777 in b.par (the configurations of a paired "
         "run decode the same frames)\n"},
        {"streams", [](param_file& p) { p.resume_block = "Random streams\n8\n"; },
         "Error: --compare: parameter random streams = 0 in a.par but 8 in b.par (the configurations of a paired "
         "run decode the same frames)\n"},
        {"importance", [](param_file& p) { p.resume_block = "Importance sampling (nominal share, shift, components)\n0.5, 1, 8\n"; },
         "Error: --compare: b.par has an \"Importance sampling\" item (paired runs compare directly simulated "
         "frames only)\n"},
        {"oname", [](param_file& p) { p.oname = "./a_"; },
         "Error: --compare: a.par and b.par have the same oname \"./a_\" (their files would overwrite each "
         "other)\n"},
    };
    for (const refusal& r : cases) {
        std::vector<config> configs = {{"a", small_code("a_", 2, 5)}, {"b", small_code("b_", 3, 5)}};
        r.change(configs[1].pf);
        const paired_result p = paired_run(configs, exe_command(fixed_bin, 1));
        EXPECT_EQ(p.result.status, 6) << r.what;
        EXPECT_EQ(p.result.out, r.line) << r.what;
        EXPECT_TRUE(p.files.empty()) << r.what << ": a refused run wrote files";
    }
    // The decoder may differ in everything else.
    std::vector<config> configs = {{"a", small_code("a_", 2, 5)}, {"b", small_code("b_", 3, 9)}};
    param_file& b = configs[1].pf;
    b.max_iter = 7;
    b.sfact_left = "0.75";
    b.stopping = 5;
    b.R_init = 15;
    EXPECT_EQ(paired_run(configs, exe_command(fixed_bin, 1)).result.status, 0);
}

// A stop signal ends a paired run at a frame boundary with every
// configuration's tables and checkpoint written; given those checkpoints,
// --compare goes on to the same files as the uninterrupted paired run.
TEST(PairedRuns, AStoppedPairedRunResumesToTheUninterruptedOne) {
    std::vector<config> configs = {{"a", small_code("a_", 2, 400)}, {"b", small_code("b_", 3, 200)}};
    for (config& c : configs) c.pf.max_frame = 2000000;
    temp_dir dir;
    test::link_tables(dir.path());
    for (const config& c : configs) write_file(dir / (c.name + ".par"), c.pf.text());
    const std::string script = "cd '" + dir.path().string() + "' && ('" + fixed_bin +
                               "' --quiet --threads 2 --compare a.par b.par > out.txt & echo $! > pid.txt; wait $!; "
                               "echo $? > status.txt) &";
    ASSERT_EQ(std::system(script.c_str()), 0);
    for (int tries = 0; tries < 400 && !test::contains(read_file(dir / "out.txt"), "Start!\nOperation"); ++tries)
        usleep(20000);
    usleep(400000);
    const std::string pid = read_file(dir / "pid.txt");
    ASSERT_EQ(std::system(("kill -TERM " + pid).c_str()), 0);
    for (int tries = 0; tries < 400 && !test::fs::exists(dir / "status.txt"); ++tries) usleep(50000);
    usleep(100000);
    ASSERT_EQ(read_file(dir / "status.txt"), "143\n");
    EXPECT_TRUE(test::ends_with(read_file(dir / "out.txt"),
                                "Interrupted by signal 15: tables and checkpoints written; resume by giving the "
                                "configurations' checkpoints (<oname>resumed.txt) to --compare in the same order.\n"));
    const int next = test::read_checkpoint(dir / "a_resumed.txt").p.f_num;
    ASSERT_GT(next, 1);
    EXPECT_EQ(test::read_checkpoint(dir / "b_resumed.txt").p.f_num, next);
    const int last = next + 40;
    for (const config& c : configs)
        write_file(dir / (c.name + "_again.txt"), with_last_frame(read_file(dir / (c.pf.oname + "resumed.txt")), last));
    const run_result resumed = run_exe(fixed_bin, {"--quiet", "--compare", "a_again.txt", "b_again.txt"}, dir.path());
    ASSERT_EQ(resumed.status, 0) << resumed.out;

    for (config& c : configs) c.pf.max_frame = last;
    const paired_result whole = paired_run(configs, exe_command(fixed_bin, 1));
    ASSERT_EQ(whole.result.status, 0);
    for (const auto& [name, text] : whole.files) {
        if (name.ends_with(".json")) continue;  // its parameters name the run's own starting frame
        if (name.ends_with("canali.txt") || name.ends_with("column.txt") || name.ends_with("MATRIX_K32.txt")) continue;
        std::string got = read_file(dir / name);
        if (name.ends_with(".csv") && test::contains(name, "compare_K")) {
            // The paired table names the files given on the command line.
            for (const char* c : {"a", "b"}) {
                const std::string again = std::string(c) + "_again.txt";
                for (std::size_t at = got.find(again); at != std::string::npos; at = got.find(again, at))
                    got.replace(at, again.size(), std::string(c) + ".par");
            }
        }
        EXPECT_EQ(got, text) << name;
    }
    // A checkpoint of another paired run is refused.
    write_file(dir / "a_compare_resumed.txt", "vardek paired checkpoint\nconfigurations 2 points 3 columns 13 next "
                                              "frame 7\n");
    const run_result refused = run_exe(fixed_bin, {"--quiet", "--compare", "a_again.txt", "b_again.txt"}, dir.path());
    EXPECT_EQ(refused.status, 5);
    EXPECT_TRUE(test::contains(refused.out, "is not the paired checkpoint of this run")) << refused.out;
}

// The paired records against counts made independently: each configuration's
// own runs over frames 1 .. f for every f give, by difference of their
// checkpoints, each frame's outcome at each point (decoded or not, iterations,
// wrong at each iteration it ran and as delivered).
TEST(PairedRuns, PairedRecordsCountTheFramesBothConfigurationsDecoded) {
    std::vector<config> configs = {{"a", small_code("a_", 2, 3)}, {"b", small_code("b_", 3, 6)}};
    configs[1].pf.max_iter = 9;  // fewer columns than the first: min(max_iter) iteration columns
    const int frames = 24;
    for (config& c : configs) c.pf.max_frame = frames;
    const paired_result p = paired_run(configs, exe_command(fixed_bin, 2));
    ASSERT_EQ(p.result.status, 0) << p.result.out;
    const int columns = 9 + 1;

    struct frame_outcome {
        bool decoded = false;
        int iterations = 0;
        std::vector<bool> wrong;  // per column
    };
    // outcomes[c][f][point]
    std::vector<std::vector<std::vector<frame_outcome>>> outcomes(2);
    for (std::size_t c = 0; c < 2; ++c) {
        std::optional<test::checkpoint_t> before;
        temp_dir dir;
        test::link_tables(dir.path());
        for (int f = 1; f <= frames; ++f) {
            param_file pf = configs[c].pf;
            pf.max_frame = f;
            write_file(dir / "params.txt", pf.text());
            ASSERT_EQ(run_exe(fixed_bin, {"--quiet", "--threads", "1", "params.txt"}, dir.path()).status, 0);
            const test::checkpoint_t now = test::read_checkpoint(dir / "resumed.txt");
            std::vector<frame_outcome> at_points(3);
            for (std::size_t point = 0; point < 3; ++point) {
                const auto diff = [&](const auto& get) { return get(now) - (before ? get(*before) : 0); };
                frame_outcome& o = at_points[point];
                o.decoded = diff([&](const test::checkpoint_t& k) { return k.c.tot_frames[point]; }) == 1;
                o.iterations = static_cast<int>(diff([&](const test::checkpoint_t& k) { return k.c.avg_iter[point]; }));
                const bool delivered_wrong =
                    diff([&](const test::checkpoint_t& k) { return k.c.delivered[point].frame_err; }) == 1;
                for (int t = 0; t + 1 < columns; ++t)
                    o.wrong.push_back(
                        t < o.iterations
                            ? diff([&](const test::checkpoint_t& k) { return k.c.frame_err[std::size_t(t)][point]; }) == 1
                            : delivered_wrong);
                o.wrong.push_back(delivered_wrong);
            }
            outcomes[c].push_back(at_points);
            before = now;
        }
    }
    std::istringstream records(p.files.at("a_compare_resumed.txt"));
    std::string line;
    std::getline(records, line);
    std::getline(records, line);
    EXPECT_EQ(line, "configurations 2 points 3 columns 10 next frame 25");
    for (int point = 0; point < 3; ++point)
        for (int t = 0; t < columns; ++t) {
            paired_counts expected;
            for (int f = 0; f < frames; ++f) {
                const frame_outcome& a = outcomes[0][std::size_t(f)][std::size_t(point)];
                const frame_outcome& b = outcomes[1][std::size_t(f)][std::size_t(point)];
                if (a.decoded && b.decoded)
                    expected.add(a.wrong[std::size_t(t)], b.wrong[std::size_t(t)], a.iterations, b.iterations);
            }
            ASSERT_TRUE(std::getline(records, line));
            const std::string head = "1 " + std::to_string(point) + " " + std::to_string(t) + " ";
            ASSERT_EQ(line.rfind(head, 0), 0U) << line;
            EXPECT_EQ(line.substr(head.size()), paired_counts_text(expected)) << "point " << point << ", column " << t;
        }
}

// The end-of-run summary names each configuration before its lines, then
// compares every other one with the first.
TEST(PairedRuns, TheSummaryNamesEachConfiguration) {
    const std::vector<config> configs = {{"a", small_code("a_", 2, 5)}, {"b", small_code("b_", 3, 9)}};
    temp_dir dir;
    test::link_tables(dir.path());
    for (const config& c : configs) write_file(dir / (c.name + ".par"), c.pf.text());
    const run_result r = run_exe(fixed_bin, {"--compare", "a.par", "b.par"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::size_t first = r.err.find("Configuration 1 of 2: a.par\nSummary: ");
    const std::size_t second = r.err.find("Configuration 2 of 2: b.par\nSummary: ");
    const std::size_t paired = r.err.find("Paired comparison with a.par");
    ASSERT_NE(first, std::string::npos) << r.err;
    ASSERT_NE(second, std::string::npos) << r.err;
    ASSERT_NE(paired, std::string::npos) << r.err;
    EXPECT_LT(first, second);
    EXPECT_LT(second, paired);
}

}  // namespace
}  // namespace vardek
