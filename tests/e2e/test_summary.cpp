// The end-of-run summary on standard error: one line per point with frames,
// frame errors, FER and its bounds (the upper bound alone where no error was
// seen), the delivered words' FER and the mean iterations; nothing with
// --quiet, and standard output the same either way.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/myservs.hpp"
#include "test_support.hpp"

namespace vardek::test {
namespace {

param_file two_points() {
    param_file pf;
    pf.N = 16;
    pf.K = 8;
    pf.max_frame = 10;
    pf.ebn0_min = "-8.0";  // every frame in error
    pf.ebn0_step = "40.0";  // none in error
    return pf;
}

TEST(RunSummary, EveryPointOnStandardErrorNothingWithQuiet) {
    temp_dir dir;
    link_tables(dir.path());
    write_file(dir / "p.txt", two_points().text());
    const run_result loud = run_exe(VARDEK_BIN, {"p.txt"}, dir.path());
    const run_result quiet = run_exe(VARDEK_BIN, {"--quiet", "p.txt"}, dir.path());
    ASSERT_EQ(loud.status, 0) << loud.out;
    EXPECT_EQ(loud.out, quiet.out);
    EXPECT_EQ(quiet.err, "");
    const std::vector<std::string> lines = lines_of(loud.err);
    ASSERT_EQ(lines.size(), 3U) << loud.err;
    EXPECT_EQ(lines[0], "Summary: frame errors after iteration 5, FER with its 95 % (Clopper-Pearson) bounds, "
                        "delivered words' FER, mean iterations");
    // k = n = 10: the lower bound is 0.025^(1/10); no error in 10: the upper bound 1 - 0.025^(1/10).
    const double edge = std::pow(0.025, 0.1);
    EXPECT_EQ(lines[1], strprintf("   -8.00 dB: 10 frames, 10 frame errors, FER 1.00e+00 [%.2e, 1.00e+00], "
                                  "delivered FER 1.00e+00, 5.00 iterations",
                                  edge));
    EXPECT_EQ(lines[2].substr(0, 70), strprintf("   32.00 dB: 10 frames, 0 frame errors, FER < %.2e (no error seen), del",
                                                1.0 - edge)
                                          .substr(0, 70));
}

TEST(RunSummary, PointsWithoutFramesAreNamedSo) {
    temp_dir dir;
    link_tables(dir.path());
    param_file pf = two_points();
    pf.max_frame = 0;
    write_file(dir / "p.txt", pf.text());
    const run_result r = run_exe(VARDEK_BIN, {"p.txt"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.err.find("   -8.00 dB: not simulated\n   32.00 dB: not simulated\n"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace vardek::test
