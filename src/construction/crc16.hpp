// CRC-16/ARC and CRC-16/MODBUS (reflected, polynomial 0x8005) over a byte
// array, sharing lookup tables built on first use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vardek {

// CRC-16/ARC: initial value 0, no final XOR; a null pointer counts as empty (result 0).
std::uint16_t crc_16(const unsigned char* input_str, std::size_t num_bytes);

// CRC-16/MODBUS: initial value 0xFFFF, no final XOR; a null pointer counts as empty (0xFFFF).
std::uint16_t crc_modbus(const unsigned char* input_str, std::size_t num_bytes);

// One table step on the register crc; no initial value.
std::uint16_t update_crc_16(std::uint16_t crc, unsigned char c);

// The reflected table of polynomial 0xA001, built on first use.
const std::array<std::uint16_t, 256>& crc_tab16();

}  // namespace vardek
