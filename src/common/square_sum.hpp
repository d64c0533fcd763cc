// Exact sums of squared per-frame counts: a frame holds at most K <= 2^26 bit
// errors and a point up to 2^62 frames, so the sum over frames of the squared
// count needs more than 64 bits. An unsigned 128-bit integer holds it exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vardek {

__extension__ typedef unsigned __int128 square_sum;

// The decimal digits of v.
std::string square_sum_text(square_sum v);

// The value of a decimal text made of digits only (at least one, leading zeros
// allowed); nothing when the text holds anything else or the value does not fit in 128 bits.
std::optional<square_sum> parse_square_sum(std::string_view digits);

// v as a double: the high and low 64-bit halves converted on their own, then
// added, in that order (the same value on every machine).
double square_sum_real(square_sum v);

}  // namespace vardek
