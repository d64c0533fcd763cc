#include "construction/crc32.hpp"

namespace vardek {

namespace {

std::array<std::uint32_t, 256> init_crc32_tab() {
    std::array<std::uint32_t, 256> tab{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int j = 0; j < 8; ++j) c = (c & 1U) != 0 ? (c >> 1) ^ 0xEDB88320U : c >> 1;
        tab[i] = c;
    }
    return tab;
}

}  // namespace

const std::array<std::uint32_t, 256>& crc_tab32() {
    // Built once, on the first call of any CRC-32 operation (thread-safe static).
    static const std::array<std::uint32_t, 256> tab = init_crc32_tab();
    return tab;
}

std::uint32_t update_crc_32(std::uint32_t crc, unsigned char c) {
    return (crc >> 8) ^ crc_tab32()[(crc ^ c) & 0xFFU];
}

std::uint32_t crc_32(const unsigned char* input_str, std::size_t num_bytes) {
    const auto& tab = crc_tab32();
    std::uint32_t crc = 0xFFFFFFFFU;
    if (input_str != nullptr)
        for (std::size_t i = 0; i < num_bytes; ++i) crc = (crc >> 8) ^ tab[(crc ^ input_str[i]) & 0xFFU];
    return crc ^ 0xFFFFFFFFU;
}

}  // namespace vardek
