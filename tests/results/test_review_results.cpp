// The checkpoint's reals: the customary "%f" text wherever the reader gets the
// value back from it, and an exact text only where "%f" would lose the value.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#include "common/myservs.hpp"
#include "driver/params.hpp"
#include "results/results.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

namespace fs = std::filesystem;

// The checkpoint is read and written as "resumed.txt" relative to the working directory, so each
// test runs inside its own temporary one. TearDown moves back before dir is destroyed, so the
// process is not left in a directory being removed.
class ReviewCheckpointReals : public testing::Test {
protected:
    void SetUp() override { fs::current_path(dir.path()); }
    void TearDown() override { fs::current_path(old); }

    // Initialised when the fixture is constructed, before SetUp changes the directory; set any
    // later it would record the wrong place.
    fs::path old = fs::current_path();
    test::temp_dir dir;
};

params_t one_point_run() {
    params_t p;
    p.oname = "r_";
    p.K = 4;
    p.N = 8;
    p.min_iter = 1;
    p.max_iter = 2;
    p.max_frame = 10;
    p.max_err = 5;
    p.max_point = 1;
    p.lfsr_sel = 1;
    p.unif_sel = 1;
    p.sfact_left = 0.9375F;
    p.sfact_right = 0.9375F;
    p.f_num = 1;
    p.decoding_type_number = 1;
    return p;
}

// Sized to one_point_run: two rows for max_iter = 2 and one column for max_point = 1.
counters_t one_point_counters() {
    counters_t c;
    c.tot_frames = {0};
    c.bit_err = {{0}, {0}};
    c.frame_err = {{0}, {0}};
    c.avg_iter = {0};
    return c;
}

// The value line that follows a comment line of the checkpoint.
std::string value_after(const std::string& text, const std::string& comment) {
    const auto lines = test::lines_of(text);
    // Writing i + 1 < size() leaves room for the value line and, unlike size() - 1, does not wrap
    // around on an empty text.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i] == comment) return lines[i + 1];
    ADD_FAILURE() << "no line " << comment;
    return {};
}

TEST_F(ReviewCheckpointReals, PercentFKeptWhereItCarriesTheValue) {
    // Some survive six decimals, such as 0.5 and 123456789.125. Others do not: 1e-7 prints as
    // 0.000000, and 0.0078125 needs seven decimals.
    const double doubles[] = {0.5,    -1.25,  0.1,     -0.0,   2.0 / 3.0, 1e-7,
                              1e300,  -1e-300, 5e-324, 123456789.125, 0.0078125, 3.0000005};
    const float floats[] = {0.9375F, 0.1F,  -0.0F,     1.0F / 3.0F, 1e-7F,
                            3e38F,   1e-45F, 0.875F,   0.99999994F, 1234567.875F};
    for (std::size_t t = 0; t < std::size(doubles); ++t) {
        const double d = doubles[t];
        // There are twelve doubles and ten floats, so the last two rounds reuse the first two
        // floats.
        const float f = floats[t % std::size(floats)];
        SCOPED_TRACE(testing::Message() << "double " << d << ", float " << f);
        params_t p = one_point_run();
        p.bhatta_eps = d;
        p.ebn0_min = d;
        p.ebn0_step = d;
        p.sfact_left = f;
        p.sfact_right = f;
        save_simulation(p, 1U, 1U, 2, 0, 0, one_point_counters(), false);
        const std::string text = test::read_file("resumed.txt");

        // Where "%f" reads back exactly, the line is exactly what "%f" gives.
        const std::string d_text = strprintf("%f", d);
        // Widening to double is exact. The text is parsed with strtof below because the reader's
        // target is a float, and rounding to double first could give another value.
        const std::string f_text = strprintf("%f", static_cast<double>(f));
        // Comparing with == is enough for -0.0, since "%f" prints its sign.
        const bool d_exact = std::strtod(d_text.c_str(), nullptr) == d;
        const bool f_exact = std::strtof(f_text.c_str(), nullptr) == f;
        if (d_exact) {
            EXPECT_EQ(value_after(text, "Bhattacharyya epsilon"), d_text);
            EXPECT_EQ(value_after(text, "Eb/N0: min, step, max_point"), d_text + "," + d_text + ",1");
        }
        if (f_exact) {
            EXPECT_EQ(value_after(text, "scaling factors"), f_text + "," + f_text);
        }

        // Either way the reader gets every bit back, the sign of zero included.
        params_t back;
        counters_t back_c;
        file_ptr fp = myfopen("resumed.txt", "r", "main");
        // Only silences what get_params prints; the captured text is discarded.
        testing::internal::CaptureStdout();
        get_params(fp.get(), back, back_c, false);
        testing::internal::GetCapturedStdout();
        // Bits are compared because == would accept 0.0 in place of -0.0.
        for (const double v : {back.bhatta_eps, back.ebn0_min, back.ebn0_step})
            EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(d));
        for (const float v : {back.sfact_left, back.sfact_right})
            EXPECT_EQ(std::bit_cast<std::uint32_t>(v), std::bit_cast<std::uint32_t>(f));
    }
}

}  // namespace
}  // namespace vardek
