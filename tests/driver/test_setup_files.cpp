// The set-up's output: the informative files byte for byte and their warnings,
// and a set-up for a process that does not output, which prints and writes nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/build_config.hpp"
#include "common/myservs.hpp"
#include "construction/channels.hpp"
#include "driver/params.hpp"
#include "driver/setup_files.hpp"
#include "driver/simulation.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

namespace fs = std::filesystem;
using test::cwd_guard;
using test::read_file;
using test::temp_dir;

class SetupFiles : public testing::Test {
protected:
    temp_dir dir;
    cwd_guard in_dir{dir.path()};
};

TEST_F(SetupFiles, CanaliListsTheFiguresInChannelOrder) {
    std::vector<channel_t> w(3);
    w[0].z_param = 0.75;
    w[1].z_param = 0.25;
    w[2].z_param = 1e-300;
    w[2].status = 1;  // the status is not listed
    write_canali(w);
    EXPECT_EQ(read_file(dir / "canali.txt"), "1\t\t7.500000e-01\n2\t\t2.500000e-01\n3\t\t1.000000e-300\n");
}

TEST_F(SetupFiles, ColumnFileListsTheColumn) {
    write_column_file(std::vector<int>{31, 31, 31, 0, 31, 0, 0, -7});
    EXPECT_EQ(read_file(dir / "column.txt"), "31\n31\n31\n0\n31\n0\n0\n-7\n");
}

// Either file that cannot be created is reported on standard output and skipped.
TEST_F(SetupFiles, UncreatableFileIsReportedAndTheRunGoesOn) {
    fs::create_directory(dir / "canali.txt");  // a directory cannot be opened for writing
    fs::create_directory(dir / "column.txt");
    testing::internal::CaptureStdout();
    write_canali(std::vector<channel_t>(4));
    write_column_file(std::vector<int>(4));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning in get_channels: cannot open canali.txt in w\n"
              "Warning in init_matrix_ms: cannot open column.txt in w\n");
}

// ---------------------------------------------------------------- who outputs

struct role_case {
    const char* name;
    build_config config;
    int type;
};

// The set-up of a process that only decodes, in directory cwd, with the
// information set the outputting process found; returns what it printed.
template <class T>
std::string follower_setup(run_code& code, params_t& p, counters_t& counters, frame_source& source) {
    std::vector<channel_t> w(static_cast<std::size_t>(p.N));
    get_channels(w, p.N, p.bhatta_eps, p.K, 1,
                 p.stopping == 4 ? channel_selection::last_channels : channel_selection::most_reliable);
    std::vector<int> index_g(static_cast<std::size_t>(p.K));
    std::vector<int> index_b(static_cast<std::size_t>(p.N - p.K));
    index_of_w(w, index_g, index_b, p.N);
    simulation<T> sim(code, p, counters, source);
    testing::internal::CaptureStdout();
    sim.setup({false, index_g, index_b});
    const std::string printed = testing::internal::GetCapturedStdout();
    // It set up the same decoder: its schedule is built, its information set taken.
    if (is_scheduled(code.type)) {
        EXPECT_GT(sim.workspace().decoder.schedule.tot, 0);
    }
    EXPECT_EQ(sim.code().index_g, index_g);
    return printed;
}

TEST(SetupRoles, AProcessThatDoesNotOutputPrintsAndWritesNothing) {
    const role_case cases[] = {
        {"two-sweep, wired", fixed_point_build(), 1},
        {"sorted", fixed_point_build(), 7},
        {"scheduled", fixed_point_build(), 14},
        {"scheduled with a prefix", fixed_point_build(), 21},
        {"two schedules and a prefix", fixed_point_build(), 22},
        {"tracing, scheduled", trace_build(), 20},
        {"floating-point messages", float_build(), 21},
        {"floating-point messages", float_build(), 22},
    };
    for (const role_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(c.type));
        temp_dir dir;
        test::link_tables(dir.path());
        test::param_file pf;
        pf.N = 16;
        pf.K = 8;
        pf.decoding_type = c.type;
        test::write_file(dir / "params.txt", pf.text(c.config.float_messages));
        const cwd_guard in_dir(dir.path());

        params_t p;
        counters_t counters;
        {
            const file_ptr fp = myfopen("params.txt", "r", "main");
            get_params(fp.get(), p, counters, c.config.float_messages, true);
        }
        frame_source source(p);
        testing::internal::CaptureStdout();
        run_code code = begin_run(c.config, p, source, &counters, false);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        const std::string printed = code.floating_messages() ? follower_setup<double>(code, p, counters, source)
                                                             : follower_setup<int>(code, p, counters, source);
        EXPECT_EQ(printed, "");
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(dir.path())) files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"Z", "params.txt"}));
    }
}

}  // namespace
}  // namespace vardek
