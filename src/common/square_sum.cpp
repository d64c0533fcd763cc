/*
 * Converts 128-bit sums to decimal text, back from it, and to double, working digit by digit or in
 * 64-bit halves.
 */
#include "common/square_sum.hpp"

#include <algorithm>

namespace vardek {

std::string square_sum_text(square_sum v) {
    std::string digits;
    // The body runs once even for zero, which gives "0" rather than an empty text.
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(v % 10)));
        v /= 10;
    } while (v != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

std::optional<square_sum> parse_square_sum(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    const square_sum top = ~square_sum{0};
    square_sum v = 0;
    for (const char ch : digits) {
        if (ch < '0' || ch > '9') return std::nullopt;
        const auto d = static_cast<unsigned>(ch - '0');
        // Tests v * 10 + d <= top without overflowing. With a top of 255, v = 25 passes for d = 5
        // (250 / 10 = 25) but not for d = 6 (249 / 10 = 24).
        if (v > (top - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

double square_sum_real(square_sum v) {
    const auto high = static_cast<std::uint64_t>(v >> 64);
    const auto low = static_cast<std::uint64_t>(v);
    return static_cast<double>(high) * 18446744073709551616.0 + static_cast<double>(low);
}

}  // namespace vardek
