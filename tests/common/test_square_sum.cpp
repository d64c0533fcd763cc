// Exact 128-bit sums of squares: their decimal text both ways and their value as a double.
#include <gtest/gtest.h>

#include <string>

#include "common/square_sum.hpp"

namespace vardek {
namespace {

constexpr square_sum top = ~square_sum{0};  // 2^128 - 1

TEST(SquareSum, DecimalTextBothWays) {
    struct row {
        square_sum value;
        const char* text;
    };
    // 2^64 is the first value that needs the upper 64 bits, and top is the last one that fits.
    for (const row r : {row{0, "0"}, row{9, "9"}, row{square_sum{1} << 64, "18446744073709551616"},
                        row{top, "340282366920938463463374607431768211455"}}) {
        EXPECT_EQ(square_sum_text(r.value), r.text);
        EXPECT_TRUE(parse_square_sum(r.text) == r.value) << r.text;
    }
    EXPECT_TRUE(parse_square_sum("007") == square_sum{7});
    // The two long texts are 2^128, one more than top, and top with a 0 appended, ten times too
    // large.
    for (const char* bad : {"", "-1", "+1", "12a", " 1", "340282366920938463463374607431768211456",
                            "3402823669209384634633746074317682114550"})
        EXPECT_FALSE(parse_square_sum(bad).has_value()) << bad;
}

TEST(SquareSum, AsADouble) {
    EXPECT_EQ(square_sum_real(0), 0.0);
    EXPECT_EQ(square_sum_real(square_sum{1} << 64), 18446744073709551616.0);
    // Doubles near 3 * 2^64 are 8192 apart, so the 5 is rounded away on both sides.
    EXPECT_EQ(square_sum_real((square_sum{3} << 64) + 5), 3.0 * 18446744073709551616.0 + 5.0);
    // top has 128 one bits and a double keeps 53, so it rounds up to 2^128.
    EXPECT_EQ(square_sum_real(top), 340282366920938463463374607431768211456.0);
}

}  // namespace
}  // namespace vardek
