/*
 * Checks how channels are rated, sorted and split into information and frozen positions, and how
 * reliability tables are found and read. Most selection tests go through construct, which runs
 * get_channels to fill figures and statuses in w and then index_of_w to turn the statuses into two
 * index lists; that order is required. A lower figure means a better channel, and ties go to the
 * higher index. The table tests run in a temporary working directory with a controlled
 * VARDEK_TABLES, because both decide which file is opened.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "construction/channels.hpp"
#include "construction/table_search.hpp"
#include "construction_test_support.hpp"
#include "common/myservs.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

using test::cwd_guard;
using test::information_set;
using test::temp_dir;
using test::write_file;

// The range is half open: iota_vector(3, 6) gives 3, 4, 5, and equal bounds give an empty vector.
std::vector<int> iota_vector(int from, int to) {
    std::vector<int> v(static_cast<std::size_t>(to - from));
    std::iota(v.begin(), v.end(), from);
    return v;
}

// get_channels and index_of_w; the figures come back in w.
struct construction_run {
    std::vector<channel_t> w;
    std::vector<int> index_g;
    std::vector<int> index_b;
    std::vector<double> figures() const {
        std::vector<double> z;
        for (const channel_t& c : w) z.push_back(c.z_param);
        return z;
    }
};

// w needs N entries before get_channels fills them. The lists are sized K and N - K, so the
// statuses must hold exactly K ones for index_of_w to fill both.
construction_run construct(int N, int K, double eps, int BEC_AWGN, channel_selection selection) {
    construction_run r;
    r.w.resize(static_cast<std::size_t>(N));
    get_channels(r.w, N, eps, K, BEC_AWGN, selection);
    r.index_g.resize(static_cast<std::size_t>(K));
    r.index_b.resize(static_cast<std::size_t>(N - K));
    index_of_w(r.w, r.index_g, r.index_b, N);
    return r;
}

constexpr channel_selection most_reliable = channel_selection::most_reliable;
constexpr channel_selection last_channels = channel_selection::last_channels;

TEST(ChannelsBhattacharyya, FourChannelsFollowTheRecursion) {
    const double e = 0.3;
    std::vector<double> z(4);
    bhatta_param(z, 4, e);
    // A is the worse and B the better result of one step. The low bit of the index picks A or B,
    // the high bit the second step: for e = 0.3, A = 0.51 and B = 0.09, giving 0.7599, 0.1719,
    // 0.2601 and 0.0081.
    const double A = 2.0 * e - e * e;
    const double B = e * e;
    EXPECT_DOUBLE_EQ(z[0], 2.0 * A - A * A);
    EXPECT_DOUBLE_EQ(z[1], 2.0 * B - B * B);
    EXPECT_DOUBLE_EQ(z[2], A * A);
    EXPECT_DOUBLE_EQ(z[3], e * e * e * e);
}

TEST(ChannelsGetChannels, TwoChannels) {
    const construction_run r = construct(2, 1, 0.5, 0, most_reliable);
    // One step from 0.5 gives 2 * 0.5 - 0.25 = 0.75 and 0.5 * 0.5 = 0.25; the smaller figure makes
    // channel 1 the information channel.
    EXPECT_EQ(r.figures(), (std::vector<double>{0.75, 0.25}));
    EXPECT_EQ(r.index_g, std::vector<int>{1});
    EXPECT_EQ(r.index_b, std::vector<int>{0});
}

TEST(ChannelsGetChannels, EightChannelsHalfRate) {
    const construction_run r = construct(8, 4, 0.5, 0, most_reliable);
    // The four smallest figures are about 0.004 (channel 7), 0.121 (3), 0.191 (5) and 0.316 (6);
    // the next, channel 1, is near 0.684. The set is therefore not simply the last four channels.
    EXPECT_EQ(r.index_g, (std::vector<int>{3, 5, 6, 7}));
    EXPECT_EQ(r.index_b, (std::vector<int>{0, 1, 2, 4}));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.w[static_cast<std::size_t>(i)].status, i == 3 || i >= 5 ? 1 : 0);
    // The figures in channel order.
    std::vector<double> z(8);
    bhatta_param(z, 8, 0.5);
    EXPECT_EQ(r.figures(), z);
}

// Cases where the information set is N - K ... N - 1 whatever the figures say.
struct fixed_set_case {
    // The name becomes part of the test's name, so it must be unique in the suite and hold only
    // letters, digits and underscores.
    const char* name;
    int N, K, BEC_AWGN;
    channel_selection selection;
};

class ChannelsFixedSet : public testing::TestWithParam<fixed_set_case> {};

TEST_P(ChannelsFixedSet, LastKChannels) {
    const fixed_set_case c = GetParam();
    const construction_run r = construct(c.N, c.K, 0.5, c.BEC_AWGN, c.selection);
    EXPECT_EQ(r.index_g, iota_vector(c.N - c.K, c.N));
    EXPECT_EQ(r.index_b, iota_vector(0, c.N - c.K));
    // The figures are still the computed ones.
    std::vector<double> z(static_cast<std::size_t>(c.N));
    // For the other choices used here z stays all zero, which is also what get_channels must
    // report; that is why those cases are tied.
    if (c.BEC_AWGN == 0) bhatta_param(z, c.N, 0.5);
    EXPECT_EQ(r.figures(), z);
}

// With K = 0 index_g is empty and with K = N index_b is empty, so both ends of the range go
// through index_of_w as well.
INSTANTIATE_TEST_SUITE_P(
    Channels, ChannelsFixedSet,
    testing::Values(fixed_set_case{"LastChannelsSelected", 16, 5, 0, last_channels},
                    fixed_set_case{"AllTied", 16, 6, 2, most_reliable},
                    fixed_set_case{"AllTiedNegativeChoice", 8, 3, -1, most_reliable},
                    fixed_set_case{"NoInformation", 8, 0, 2, most_reliable},
                    fixed_set_case{"AllInformationTied", 8, 8, 2, most_reliable}),
    [](const testing::TestParamInfo<fixed_set_case>& i) { return std::string(i.param.name); });

TEST(ChannelsGetChannels, ExtremeRates) {
    EXPECT_TRUE(information_set(16, 0, 0.5, 0).empty());
    EXPECT_EQ(information_set(16, 16, 0.5, 0), iota_vector(0, 16));
    // K = N - 1 freezes only the worst channel.
    EXPECT_EQ(information_set(16, 15, 0.5, 0), iota_vector(1, 16));
}

TEST(ChannelsGetChannels, WritesAndPrintsNothing) {
    temp_dir dir;
    // The working directory changes before the call, so a file written under a relative name would
    // land in the empty directory inspected below.
    cwd_guard in_dir(dir.path());
    std::vector<channel_t> w(8);
    testing::internal::CaptureStdout();
    get_channels(w, 8, 0.5, 4, 0, most_reliable);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_EQ(w[7].status, 1);
}

TEST(ChannelsIndexOfW, ListsArePartitionInIncreasingOrder) {
    std::mt19937 gen(7);
    std::vector<channel_t> w(64);
    int K = 0;
    for (auto& c : w) {
        c.status = static_cast<int>(gen() % 2);
        // The statuses are random, so K is counted here; the two lists must be sized to exactly
        // the ones and zeros that index_of_w will find.
        K += c.status;
    }
    std::vector<int> g(static_cast<std::size_t>(K));
    std::vector<int> b(static_cast<std::size_t>(64 - K));
    index_of_w(w, g, b, 64);
    EXPECT_TRUE(std::is_sorted(g.begin(), g.end()));
    EXPECT_TRUE(std::is_sorted(b.begin(), b.end()));
    for (const int i : g) EXPECT_EQ(w[static_cast<std::size_t>(i)].status, 1);
    for (const int i : b) EXPECT_EQ(w[static_cast<std::size_t>(i)].status, 0);
}

// The sort as first described: from the top, swap the first strictly increasing
// neighbour pair and start again, until a whole scan finds none.
std::vector<int> restart_sort(std::vector<double> z) {
    std::vector<int> order = iota_vector(0, static_cast<int>(z.size()));
    bool swapped = true;
    while (swapped) {
        swapped = false;
        // The scan stops at 1 because it looks at i - 1. z must not be empty, or z.size() - 1
        // would wrap around.
        for (std::size_t i = z.size() - 1; i >= 1; --i) {
            // The strict comparison leaves equal figures in index order, so the result runs from
            // worst to best with lower indices first among ties: {0.25, 0.5, 0.5} gives 1, 2, 0.
            if (z[i] > z[i - 1]) {
                std::swap(z[i], z[i - 1]);
                std::swap(order[i], order[i - 1]);
                swapped = true;
                // Starting over after one swap is slow but makes this a plain reference for the
                // order sort_channels must give.
                break;
            }
        }
    }
    return order;
}

TEST(ChannelsSort, SameOrderAsRestartSortWithManyTies) {
    std::mt19937 gen(2024);
    for (int trial = 0; trial < 200; ++trial) {
        // N runs from 2 to 64. The cycles of 6 sizes and 5 level counts share no factor, so 200
        // trials meet every pairing, including all figures equal at one level.
        const int N = 1 << (1 + trial % 6);
        const int levels = 1 + trial % 5;  // few distinct figures: many ties
        std::vector<double> z(static_cast<std::size_t>(N));
        // Multiples of 1/8 are exact in a double, so equal draws are true ties.
        for (auto& v : z) v = static_cast<double>(gen() % static_cast<unsigned>(levels)) / 8.0;
        EXPECT_EQ(sort_channels(z), restart_sort(z)) << "trial " << trial;
    }
}

TEST(ChannelsSort, NanFiguresAreLeastReliable) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> z = {0.25, nan, 0.5, nan, 0.1, 0.5};
    // The order starts with the least reliable: the NaNs at 1 and 3, then the tied 0.5 at 2 and 5,
    // then 0.25 at 0 and 0.1 at 4.
    EXPECT_EQ(sort_channels(z), (std::vector<int>{1, 3, 2, 5, 0, 4}));
}

// Sets (or, given null, unsets) VARDEK_TABLES for the guard's lifetime.
class tables_env_guard {
public:
    explicit tables_env_guard(const char* value) {
        // The old value is copied into a string before the change, because setenv or unsetenv may
        // invalidate the pointer from getenv.
        if (const char* old = std::getenv(tables_env_var)) old_ = old;
        if (value != nullptr)
            setenv(tables_env_var, value, 1);
        else
            unsetenv(tables_env_var);
    }
    ~tables_env_guard() {
        if (old_)
            setenv(tables_env_var, old_->c_str(), 1);
        else
            unsetenv(tables_env_var);
    }
    // A copy would restore the variable a second time, possibly after another guard had changed
    // it.
    tables_env_guard(const tables_env_guard&) = delete;
    tables_env_guard& operator=(const tables_env_guard&) = delete;

private:
    // Empty means the variable was unset, which the destructor restores differently from a
    // variable set to "".
    std::optional<std::string> old_;
};

TEST(TableSearch, DirectoriesInOrder) {
    struct row {
        const char* env;
        std::optional<std::string> installed;
        std::vector<std::string> dirs;
    };
    const std::string wd = "Z/ of the working directory";
    const std::string in = "installed with the program";
    // An empty variable adds no directory, just like an unset one, and a missing installed
    // directory is left out. Paths are compared in normal form, so "/w/Z/" and "/w/./Z" both count
    // as /w/Z, and the first place in the order is kept.
    const std::vector<row> rows = {
        {nullptr, std::nullopt, {"/w/Z"}},
        {"", "/p/share/vardek/Z", {"/w/Z", "/p/share/vardek/Z"}},
        {"/t", "/p/share/vardek/Z", {"/w/Z", "/t", "/p/share/vardek/Z"}},
        {"tables/", std::nullopt, {"/w/Z", "/w/tables"}},       // relative to the working directory
        {"/w/Z/", "/w/./Z", {"/w/Z"}},                           // the same directory once
        {"/p/share/vardek/Z", "/p/share/vardek/Z", {"/w/Z", "/p/share/vardek/Z"}},
    };
    for (const row& r : rows) {
        std::vector<std::string> dirs;
        for (const table_dir& d : table_search_dirs("/w", r.env, r.installed)) dirs.push_back(d.dir);
        EXPECT_EQ(dirs, r.dirs) << (r.env ? r.env : "(unset)");
    }
    const auto all = table_search_dirs("/w", "/t", "/p");
    ASSERT_EQ(all.size(), 3U);
    EXPECT_EQ(all[0].origin, wd);
    EXPECT_EQ(all[1].origin, "VARDEK_TABLES");
    EXPECT_EQ(all[2].origin, in);
}

TEST(TableSearch, InstalledTablesBesideTheProgram) {
    // The test program's own directory stands for <prefix>/bin.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(installed_tables_dir(), (exe.parent_path().parent_path() / "share/vardek/Z").string());
}

// Reliability table files.
class ChannelsLoadUpperbound : public testing::Test {
protected:
    // Members are destroyed in reverse order, so in_dir ends while the directory still exists.
    // Declaring dir after it would also leave in_dir without a path to enter.
    temp_dir dir;
    cwd_guard in_dir{dir.path()};
    // Keeps a VARDEK_TABLES set in the caller's environment from adding a directory to the search.
    tables_env_guard no_env{nullptr};

    // n is the exponent, not the length: the file for N = 8 channels is made with n = 3. sub is
    // taken relative to the temporary directory.
    void table(int n, const std::string& text, const std::filesystem::path& sub = "Z") {
        std::filesystem::create_directories(dir / sub);
        write_file(dir / sub / strprintf("PE_%d_PAM2_L1_0dB.m", n), text);
    }
    // load_upperbound for N channels must end with this status and message.
    static void expect_failure(int N, int status, const std::string& message) {
        std::vector<double> z(static_cast<std::size_t>(N));
        test::expect_vardek_error([&] { load_upperbound(z, N); }, status, message);
    }
    static std::vector<double> load(int N) {
        std::vector<double> z(static_cast<std::size_t>(N));
        load_upperbound(z, N);
        return z;
    }
};

TEST_F(ChannelsLoadUpperbound, RecordsGoToTheBitReversedChannel) {
    // A header far longer than 100 characters, records split and joined across
    // lines, a missing final semicolon.
    table(3, std::string(300, 'h') + "\n0.1, 5; 0.2,6;\n0.3,7;\n 0.4,  8;0.5, 9;\n0.6, 10;\n0.7, 11;\n0.8, 12\n");
    std::vector<double> z(8);
    load_upperbound(z, 8);
    // Record 1 (0.2) goes to channel 4, since 001 reversed is 100, and record 4 (0.5) goes to
    // channel 1. Records 0, 2, 5 and 7 read the same both ways and stay.
    EXPECT_EQ(z, (std::vector<double>{0.1, 0.5, 0.3, 0.7, 0.2, 0.6, 0.4, 0.8}));
}

TEST_F(ChannelsLoadUpperbound, ChoosesFromTheTable) {
    table(2, "header\n0.4, 0;\n0.1, 0;\n0.3, 0;\n0.2, 0;\n");
    construction_run r;
    r.w.resize(4);
    // BEC_AWGN = 1 takes the figures from the table file.
    get_channels(r.w, 4, 0.5, 2, 1, most_reliable);
    // Channel rev(r) holds record r: figures (0.4, 0.3, 0.1, 0.2).
    EXPECT_EQ(r.figures(), (std::vector<double>{0.4, 0.3, 0.1, 0.2}));
    // With K = 2, a sum of 2 means that both information positions are channels 2 and 3, which
    // hold the smallest figures, 0.1 and 0.2.
    EXPECT_EQ(r.w[2].status + r.w[3].status, 2);
}

TEST_F(ChannelsLoadUpperbound, MissingFileSaysWhereItLooked) {
    const std::string cwd = std::filesystem::current_path().string();
    const std::string installed = *installed_tables_dir();
    // The installed directory is searched too, so a table there would be loaded and the expected
    // failure could not occur.
    if (std::filesystem::exists(installed + "/PE_5_PAM2_L1_0dB.m"))
        GTEST_SKIP() << "a table is installed beside this build: " << installed;
    const std::string first_line = "Error in load_upperbound: cannot open " + cwd + "/Z/PE_5_PAM2_L1_0dB.m in r\n";
    const std::string made_by =
        "The reliability tables are made by make_tables: \"make_tables . 5\" writes Z/PE_5_PAM2_L1_0dB.m here.\n";
    expect_failure(32, 2,
                   first_line + "Looked for PE_5_PAM2_L1_0dB.m in these directories, in order:\n  " + cwd +
                       "/Z (Z/ of the working directory)\n  " + installed +
                       " (installed with the program)\nVARDEK_TABLES is not set; set it to a directory of tables to "
                       "look there too.\n" +
                       made_by);
    // This guard nests inside no_env. Once the variable is set, its directory appears in the list
    // and the hint that it is not set goes away.
    const tables_env_guard env("elsewhere");
    expect_failure(32, 2,
                   first_line + "Looked for PE_5_PAM2_L1_0dB.m in these directories, in order:\n  " + cwd +
                       "/Z (Z/ of the working directory)\n  " + cwd + "/elsewhere (VARDEK_TABLES)\n  " + installed +
                       " (installed with the program)\n" + made_by);
}

TEST_F(ChannelsLoadUpperbound, TableFromTheEnvironmentWhereTheWorkingDirectoryHasNone) {
    // Reversing a single bit changes nothing, so with N = 2 the figures come back in file order.
    table(1, "header\n0.25, 0;\n0.5, 0;\n", "tables");
    {
        // The block ends this guard before the next one starts, so the absolute path is tried from
        // an unset variable.
        const tables_env_guard env("tables");  // relative to the working directory
        EXPECT_EQ(load(2), (std::vector<double>{0.25, 0.5}));
    }
    // The temporary string lives until the end of this declaration, which is enough because setenv
    // copies the value.
    const tables_env_guard env((dir / "tables").string().c_str());
    EXPECT_EQ(load(2), (std::vector<double>{0.25, 0.5}));
    // Z/ of the working directory comes first, whatever the variable says.
    table(1, "header\n0.125, 0;\n0.75, 0;\n");
    EXPECT_EQ(load(2), (std::vector<double>{0.125, 0.75}));
    // A broken table there is not passed over for another one.
    table(1, "header\n0.125, 0;\n");
    expect_failure(2, 5, "Error:  1 elements out of 2 fscanf read for upper bound record\n");
}

TEST_F(ChannelsLoadUpperbound, MissingHeaderLine) {
    table(2, "");
    expect_failure(4, 4, "Error: in load_upperbound fgets returned NULL while trying to read header line\n");
}

TEST_F(ChannelsLoadUpperbound, TooFewRecords) {
    // The count is of complete records, not numbers. A file that ends early, a record without its
    // second number and one that starts with a letter all stop after two good records and give the
    // same text.
    const std::string short_read = "Error:  2 elements out of 4 fscanf read for upper bound record\n";
    table(2, "header\n0.1, 1;\n0.2, 2;\n");
    expect_failure(4, 5, short_read);
    table(2, "header\n0.1, 1;\n0.2, 2;\n0.3;\n0.4, 4;\n");  // a record with one number
    expect_failure(4, 5, short_read);
    table(2, "header\n0.1, 1;\n0.2, 2;\nx, 3;\n0.4, 4;\n");
    expect_failure(4, 5, short_read);
}

}  // namespace
}  // namespace vardek
