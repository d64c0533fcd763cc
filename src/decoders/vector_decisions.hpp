// The hard decisions of the fixed-point decoders written straight into 64-bit
// words (bit i of the decisions at bit i % 64 of word i / 64, zero past N) from
// the sign bits of the messages, without an array of 0/1 values between: for
// the runs whose every consumer of the decisions (the error count, the stopping
// rules, the CRC-32 check) reads the packed form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vardek {

// dec: bit i set where left0[i] < 0; channelX: bit i set where the exact sum
// left_n[i] + right_n[i] is negative. Each holds (N + 63) / 64 words.
using packed_decisions_fn = void (*)(const std::int32_t* left0, const std::int32_t* left_n,
                                     const std::int32_t* right_n, std::size_t N, std::uint64_t* dec,
                                     std::uint64_t* channelX);

// The straightforward form: the decisions of scalar_hard_decisions, packed one by one.
void scalar_packed_decisions(const std::int32_t* left0, const std::int32_t* left_n, const std::int32_t* right_n,
                             std::size_t N, std::uint64_t* dec, std::uint64_t* channelX);

// The vector form compiled for an instruction set (one of vector_targets());
// nullptr for a target not compiled in.
packed_decisions_fn find_packed_decisions(std::int64_t target);

}  // namespace vardek
