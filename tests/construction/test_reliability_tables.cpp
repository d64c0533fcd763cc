#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "construction/channels.hpp"
#include "construction/reliability_tables.hpp"
#include "construction_test_support.hpp"
#include "common/bit_reversal.hpp"
#include "common/myservs.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

namespace fs = std::filesystem;
using test::cwd_guard;
using test::information_set;
using test::temp_dir;

const fs::path shipped = fs::path(VARDEK_SOURCE_DIR) / "examples";

std::vector<double> shipped_figures(int N) {
    cwd_guard in_dir(shipped);
    std::vector<double> z(static_cast<std::size_t>(N));
    load_upperbound(z, N);
    return z;
}

TEST(ReliabilityGaussian, PhiApproximation) {
    EXPECT_EQ(ga_log_phi(0.0), 0.0);
    // The two pieces meet at the knee.
    EXPECT_NEAR(std::exp(ga_log_phi(0.867861 - 1e-12)), 0.6845772418, 1e-6);
    EXPECT_NEAR(std::exp(ga_log_phi(0.867861)), 0.6845772418, 1e-6);
    // A worse branch loses, over the whole range, and keeps the order of its inputs.
    double previous = 0.0;
    for (double m = 1e-12; m < 1e6; m *= 1.3) {
        const double c = ga_check_mean(m);
        EXPECT_GT(c, 0.0);
        EXPECT_LT(c, m);
        EXPECT_GE(c, previous) << m;
        previous = c;
    }
    // Large means: phi(m) underflows, yet the worse branch stays finite (about m - c m^0.14).
    EXPECT_TRUE(std::isfinite(ga_check_mean(262144.0)));
    EXPECT_GT(ga_check_mean(262144.0), 262000.0);
}

TEST(ReliabilityGaussian, MeansOfOneStep) {
    const std::vector<double> m = ga_means(1);
    ASSERT_EQ(m.size(), 2U);
    EXPECT_EQ(m[0], ga_check_mean(design_llr_mean));
    EXPECT_EQ(m[1], 2.0 * design_llr_mean);
    // Record order: the first split is the most significant bit of the record.
    const std::vector<double> m2 = ga_means(2);
    EXPECT_EQ(m2[1], 2.0 * m[0]);
    EXPECT_EQ(m2[2], ga_check_mean(m[1]));
}

TEST(ReliabilityGaussian, ErrorProbability) {
    EXPECT_EQ(ga_pe(0.0), 0.5);
    EXPECT_EQ(ga_pe(4.0), 0.5 * std::erfc(1.0));
    EXPECT_DOUBLE_EQ(ga_log_pe(4.0), std::log(0.5 * std::erfc(1.0)));
    // Underflow: denormal, then 0.
    EXPECT_GT(ga_pe(2960.0), 0.0);
    EXPECT_LT(ga_pe(2960.0), 2.3e-308);
    EXPECT_EQ(ga_pe(3100.0), 0.0);
    // The asymptotic form (from sqrt(m)/2 = 20 up) agrees with erfc where erfc is representable.
    for (double z = 20.0; z < 26.5; z += 0.37) {
        const double m = 4.0 * z * z;
        EXPECT_NEAR(ga_log_pe(m), std::log(0.5 * std::erfc(z)), 1e-12 * z * z) << z;
    }
    // Beyond: decreasing, about -m/4.
    EXPECT_LT(ga_log_pe(262144.0), ga_log_pe(200000.0));
    EXPECT_NEAR(ga_log_pe(262144.0) / (-262144.0 / 4.0), 1.0, 1e-3);
}

TEST(ReliabilityTableWriter, ReadsBackExactlyAtTheReversedChannel) {
    temp_dir dir;
    write_reliability_table(dir.path(), 4);
    cwd_guard in_dir(dir.path());
    std::vector<double> z(16);
    load_upperbound(z, 16);
    const std::vector<double> means = ga_means(4);
    for (int r = 0; r < 16; ++r) {
        int channel = r;
        reverse_int(&channel, 4);
        EXPECT_EQ(z[static_cast<std::size_t>(channel)], ga_pe(means[static_cast<std::size_t>(r)]));
    }
}

TEST(ReliabilityTableWriter, UnwritableDirectory) {
    temp_dir dir;
    test::write_file(dir / "Z", "a file where the directory should be");
    test::expect_vardek_error([&] { write_reliability_table(dir.path(), 3); }, status_open,
                              "Error in make_tables: cannot open " + (dir / "Z" / "PE_3_PAM2_L1_0dB.m").string() +
                                  " in w\n");
}

TEST(ReliabilityTableTool, WritesTheTablesAsked) {
    const fs::path tool = VARDEK_MAKE_TABLES_BIN;
    temp_dir dir;
    const test::run_result ok = test::run_exe(tool.string(), {"out", "2", "5"}, dir.path());
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_TRUE(fs::exists(dir / "out" / "Z" / "PE_2_PAM2_L1_0dB.m"));
    EXPECT_TRUE(fs::exists(dir / "out" / "Z" / "PE_5_PAM2_L1_0dB.m"));
    const test::run_result usage = test::run_exe(tool.string(), {"out"}, dir.path());
    EXPECT_EQ(usage.status, 1);
    EXPECT_EQ(usage.out, "Use: " + tool.string() + " [--esn0 <dB>] <dir> <n>...\n");
    for (const std::string n : {"0", "27", "x"}) {
        const test::run_result bad = test::run_exe(tool.string(), {"out", n}, dir.path());
        EXPECT_EQ(bad.status, 6);
        EXPECT_EQ(bad.out, "Error in make_tables: n = " + n + ", allowed: an integer from 1 to 26\n");
    }
    const test::run_result bad_esn0 = test::run_exe(tool.string(), {"--esn0", "hot", "out", "3"}, dir.path());
    EXPECT_EQ(bad_esn0.status, 6);
    EXPECT_EQ(bad_esn0.out, "Error in make_tables: --esn0 hot, allowed: a design Es/N0 from -30 to 30 dB\n");
}

// A table for another design Es/N0: the means scale with Es/N0, the default is 0 dB.
TEST(ReliabilityTableTool, DesignEsN0) {
    const fs::path tool = VARDEK_MAKE_TABLES_BIN;
    temp_dir dir;
    ASSERT_EQ(test::run_exe(tool.string(), {"zero", "4"}, dir.path()).status, 0);
    ASSERT_EQ(test::run_exe(tool.string(), {"--esn0", "0", "same", "4"}, dir.path()).status, 0);
    ASSERT_EQ(test::run_exe(tool.string(), {"--esn0", "3", "three", "4"}, dir.path()).status, 0);
    const std::string zero = test::read_file(dir / "zero" / "Z" / "PE_4_PAM2_L1_0dB.m");
    EXPECT_EQ(zero, test::read_file(dir / "same" / "Z" / "PE_4_PAM2_L1_0dB.m"));
    const auto three = test::lines_of(test::read_file(dir / "three" / "Z" / "PE_4_PAM2_L1_0dB.m"));
    ASSERT_EQ(three.size(), 17U);
    EXPECT_NE(three[0].find("Es/N0 = 3 dB"), std::string::npos) << three[0];
    // The best channel's mean: 16 times the channel's, 4 * 10^0.3 * 16.
    const std::vector<double> means = ga_means(4, design_llr_mean_at(3.0));
    EXPECT_NE(three.back().find(strprintf(", %.10g;", means.back())), std::string::npos) << three.back();
}

// Every shipped table parses and holds what the generator computes.
TEST(ReliabilityShippedTables, ParseAndMatchTheGenerator) {
    for (int n = 1; n <= 16; ++n) {
        const int N = 1 << n;
        const std::vector<double> z = shipped_figures(N);
        const std::vector<double> means = ga_means(n);
        std::vector<int> remap(static_cast<std::size_t>(N));
        get_remap(remap, N);
        for (int r = 0; r < N; ++r) {
            const double expected = ga_pe(means[static_cast<std::size_t>(r)]);
            const double got = z[static_cast<std::size_t>(remap[static_cast<std::size_t>(r)])];
            ASSERT_NEAR(got, expected, 1e-12 * expected + 1e-320) << "n = " << n << ", record " << r;
        }
        // Neither underflow (Pe below the smallest denormal) nor rounding (Pe next
        // to 0.5) ties two channels at the boundary of any rate from 1/8 to 3/4.
        std::vector<double> sorted = z;
        std::sort(sorted.begin(), sorted.end());
        for (int K = std::max(1, N / 8); K <= N - N / 4 && K < N; ++K)
            ASSERT_LT(sorted[static_cast<std::size_t>(K - 1)], sorted[static_cast<std::size_t>(K)])
                << "n = " << n << ", K = " << K;
    }
}

double overlap(const std::vector<int>& a, const std::vector<int>& b) {
    std::vector<int> common;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
    return static_cast<double>(common.size()) / static_cast<double>(a.size());
}

// The table agrees in orientation with the program's own Bhattacharyya recursion.
TEST(ReliabilityShippedTables, AgreeWithTheErasureConstruction) {
    std::vector<int> from_table;
    {
        cwd_guard in_dir(shipped);
        from_table = information_set(1024, 512, 0.0, 1);
    }
    for (const double eps : {0.3, 0.4, 0.5}) {
        const double shared = overlap(from_table, information_set(1024, 512, eps, 0));
        EXPECT_GE(shared, 0.95) << "eps = " << eps;
    }
}

// A code a coding engineer would accept: better channels (more ones in the index,
// where the program's recursion takes the better branch) are never frozen while a
// worse one carries information, and the union bound at the design point is sensible.
TEST(ReliabilityShippedTables, HalfRateCodeOfLength1024IsSound) {
    const std::vector<double> z = shipped_figures(1024);
    std::vector<int> info;
    {
        cwd_guard in_dir(shipped);
        info = information_set(1024, 512, 0.0, 1);
    }
    std::vector<int> is_info(1024, 0);
    for (const int i : info) is_info[static_cast<std::size_t>(i)] = 1;
    long long violations = 0;
    long long pairs = 0;
    for (int i = 0; i < 1024; ++i) {
        if (is_info[static_cast<std::size_t>(i)] == 0) continue;
        for (int j = 0; j < 1024; ++j) {
            if ((i & j) != i) continue;
            ++pairs;
            violations += 1 - is_info[static_cast<std::size_t>(j)];
        }
    }
    EXPECT_EQ(violations, 0) << "of " << pairs << " dominating pairs";
    double union_bound = 0.0;
    for (const int i : info) union_bound += z[static_cast<std::size_t>(i)];
    EXPECT_GT(union_bound, 1e-6);
    EXPECT_LT(union_bound, 1e-1);
}

}  // namespace
}  // namespace vardek
