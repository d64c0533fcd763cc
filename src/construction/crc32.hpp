// CRC-32 (reflected, polynomial 0x04C11DB7, initial value and final XOR
// 0xFFFFFFFF) over a byte array, with lookup tables built on first use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vardek {

// CRC-32 of num_bytes bytes; a null pointer counts as an empty array (result 0).
std::uint32_t crc_32(const unsigned char* input_str, std::size_t num_bytes);

// The same CRC of values.size() bytes, byte k being the low byte of values[k]
// (the bytes a vector of 0/1 decisions stands for), without copying them.
std::uint32_t crc_32(std::span<const int> values);

// The CRC-32 of n bytes that are each 0 or 1, given bit-packed (byte k is bit
// k % 64 of words[k / 64]): equal to crc_32 of those bytes, in six table
// lookups per sixteen bytes instead of sixteen.
std::uint32_t crc_32_of_bits(std::span<const std::uint64_t> words, std::size_t n);

// One table step on the register crc; no initial value, no final XOR.
std::uint32_t update_crc_32(std::uint32_t crc, unsigned char c);

// The reflected table of polynomial 0xEDB88320, built on first use.
const std::array<std::uint32_t, 256>& crc_tab32();

}  // namespace vardek
