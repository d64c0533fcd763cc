// CRC-32 (reflected, polynomial 0x04C11DB7, initial value and final XOR
// 0xFFFFFFFF) over a byte array, with lookup tables built on first use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vardek {

// CRC-32 of num_bytes bytes; a null pointer counts as an empty array (result 0).
std::uint32_t crc_32(const unsigned char* input_str, std::size_t num_bytes);

// One table step on the register crc; no initial value, no final XOR.
std::uint32_t update_crc_32(std::uint32_t crc, unsigned char c);

// The reflected table of polynomial 0xEDB88320, built on first use.
const std::array<std::uint32_t, 256>& crc_tab32();

}  // namespace vardek
