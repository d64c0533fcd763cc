#include "construction/crc16.hpp"

namespace vardek {

namespace {

std::array<std::uint16_t, 256> init_crc16_tab() {
    std::array<std::uint16_t, 256> tab{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = 0;
        unsigned c = i;
        for (int j = 0; j < 8; ++j) {
            crc = ((crc ^ c) & 1U) != 0 ? (crc >> 1) ^ 0xA001U : crc >> 1;
            c >>= 1;
        }
        tab[i] = static_cast<std::uint16_t>(crc);
    }
    return tab;
}

std::uint16_t crc16_over(std::uint16_t crc, const unsigned char* input_str, std::size_t num_bytes) {
    const auto& tab = crc_tab16();
    if (input_str != nullptr)
        for (std::size_t i = 0; i < num_bytes; ++i)
            crc = static_cast<std::uint16_t>((crc >> 8) ^ tab[(crc ^ input_str[i]) & 0xFFU]);
    return crc;
}

}  // namespace

const std::array<std::uint16_t, 256>& crc_tab16() {
    // Built once, on the first call of any CRC-16 operation (thread-safe static).
    static const std::array<std::uint16_t, 256> tab = init_crc16_tab();
    return tab;
}

std::uint16_t update_crc_16(std::uint16_t crc, unsigned char c) {
    return static_cast<std::uint16_t>((crc >> 8) ^ crc_tab16()[(crc ^ c) & 0xFFU]);
}

std::uint16_t crc_16(const unsigned char* input_str, std::size_t num_bytes) {
    return crc16_over(0x0000U, input_str, num_bytes);
}

std::uint16_t crc_modbus(const unsigned char* input_str, std::size_t num_bytes) {
    return crc16_over(0xFFFFU, input_str, num_bytes);
}

}  // namespace vardek
