#include "construction/crc16.hpp"

namespace vardek {

namespace {

// tab[0] is the byte-step table; tab[k][i] is the register contribution of byte
// i followed by k zero bytes, so that eight bytes take one step.
struct crc16_tables {
    std::array<std::array<std::uint16_t, 256>, 8> tab{};
};

crc16_tables init_crc16_tab() {
    crc16_tables t;
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = 0;
        unsigned c = i;
        for (int j = 0; j < 8; ++j) {
            crc = ((crc ^ c) & 1U) != 0 ? (crc >> 1) ^ 0xA001U : crc >> 1;
            c >>= 1;
        }
        t.tab[0][i] = static_cast<std::uint16_t>(crc);
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i) {
            const unsigned prev = t.tab[k - 1][i];
            t.tab[k][i] = static_cast<std::uint16_t>((prev >> 8) ^ t.tab[0][prev & 0xFFU]);
        }
    return t;
}

const crc16_tables& tables() {
    // Built once, on the first call of any CRC-16 operation (thread-safe static).
    static const crc16_tables t = init_crc16_tab();
    return t;
}

std::uint16_t crc16_over(std::uint16_t start, const unsigned char* p, std::size_t num_bytes) {
    const auto& t = tables().tab;
    unsigned crc = start;
    if (p == nullptr) num_bytes = 0;
    for (; num_bytes >= 8; num_bytes -= 8, p += 8) {
        crc = t[7][(crc ^ p[0]) & 0xFFU] ^ t[6][((crc >> 8) ^ p[1]) & 0xFFU] ^ t[5][p[2]] ^ t[4][p[3]] ^
              t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; num_bytes > 0; --num_bytes, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFFU];
    return static_cast<std::uint16_t>(crc);
}

}  // namespace

const std::array<std::uint16_t, 256>& crc_tab16() { return tables().tab[0]; }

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
