#include "construction/crc32.hpp"

namespace vardek {

namespace {

// tab[0] is the byte-step table; tab[k][i] is the register contribution of byte
// i followed by k zero bytes, so that eight bytes take one step (the early
// stopping check runs the CRC of N decisions after every iteration).
struct crc32_tables {
    std::array<std::array<std::uint32_t, 256>, 16> tab{};
    // The data part of one sixteen-byte step whose bytes are 0 or 1, by the bits
    // of its first and of its last eight bytes (bit k: that byte k is 1): the
    // step is linear, so each is the XOR of tab[15 - k][1] (first eight) or
    // tab[7 - k][1] (last eight) over the bytes that are 1.
    std::array<std::uint32_t, 256> ones_first{};
    std::array<std::uint32_t, 256> ones_last{};
    // The same for a step of 64 bytes that are 0 or 1 (one word of packed
    // decisions): shift[k][i] is the register contribution of its byte k (i)
    // followed by 63 - k zero bytes, k < 4; ones64[g][b] the data part of the
    // bits b of the word's g-th eighth.
    std::array<std::array<std::uint32_t, 256>, 4> shift{};
    std::array<std::array<std::uint32_t, 256>, 8> ones64{};
};

crc32_tables init_crc32_tab() {
    crc32_tables t;
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int j = 0; j < 8; ++j) c = (c & 1U) != 0 ? (c >> 1) ^ 0xEDB88320U : c >> 1;
        t.tab[0][i] = c;
    }
    for (std::size_t k = 1; k < 16; ++k)
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint32_t prev = t.tab[k - 1][i];
            t.tab[k][i] = (prev >> 8) ^ t.tab[0][prev & 0xFFU];
        }
    for (std::size_t b = 0; b < 256; ++b)
        for (std::size_t k = 0; k < 8; ++k)
            if (((b >> k) & 1U) != 0) {
                t.ones_first[b] ^= t.tab[15 - k][1];
                t.ones_last[b] ^= t.tab[7 - k][1];
            }
    // tab[k] for k up to 63, of which the steps keep four rows and one column.
    std::array<std::uint32_t, 256> row = t.tab[15];
    std::array<std::uint32_t, 64> one{};  // one[k]: byte 1 followed by k zero bytes
    for (std::size_t k = 0; k < 16; ++k) one[k] = t.tab[k][1];
    for (std::size_t k = 16; k < 64; ++k) {
        std::array<std::uint32_t, 256> next{};
        for (std::size_t i = 0; i < 256; ++i) next[i] = (row[i] >> 8) ^ t.tab[0][row[i] & 0xFFU];
        row = next;
        one[k] = row[1];
        if (k >= 60) t.shift[63 - k] = row;
    }
    for (std::size_t g = 0; g < 8; ++g)
        for (std::size_t b = 0; b < 256; ++b)
            for (std::size_t k = 0; k < 8; ++k)
                if (((b >> k) & 1U) != 0) t.ones64[g][b] ^= one[63 - (8 * g + k)];
    return t;
}

const crc32_tables& tables() {
    // Built once, on the first call of any CRC-32 operation (thread-safe static).
    static const crc32_tables t = init_crc32_tab();
    return t;
}

}  // namespace

const std::array<std::uint32_t, 256>& crc_tab32() { return tables().tab[0]; }

std::uint32_t update_crc_32(std::uint32_t crc, unsigned char c) {
    return (crc >> 8) ^ crc_tab32()[(crc ^ c) & 0xFFU];
}

std::uint32_t crc_32(const unsigned char* input_str, std::size_t num_bytes) {
    const auto& t = tables().tab;
    std::uint32_t crc = 0xFFFFFFFFU;
    if (input_str == nullptr) num_bytes = 0;
    const unsigned char* p = input_str;
    for (; num_bytes >= 8; num_bytes -= 8, p += 8) {
        crc = t[7][(crc ^ p[0]) & 0xFFU] ^ t[6][((crc >> 8) ^ p[1]) & 0xFFU] ^
              t[5][((crc >> 16) ^ p[2]) & 0xFFU] ^ t[4][((crc >> 24) ^ p[3]) & 0xFFU] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (; num_bytes > 0; --num_bytes, ++p) crc = (crc >> 8) ^ t[0][(crc ^ *p) & 0xFFU];
    return crc ^ 0xFFFFFFFFU;
}

std::uint32_t crc_32_of_bits(std::span<const std::uint64_t> words, std::size_t n) {
    const auto& tb = tables();
    const auto& t = tb.tab;
    std::uint32_t crc = 0xFFFFFFFFU;
    // Whole words first, 64 bits a step; then what is left 16 bits a step.
    const std::size_t words64 = n / 64;
    for (std::size_t j = 0; j < words64; ++j) {
        const std::uint64_t w = words[j];
        const auto byte = [w](int g) { return static_cast<std::size_t>((w >> (8 * g)) & 0xFFU); };
        crc = tb.shift[0][crc & 0xFFU] ^ tb.shift[1][(crc >> 8) & 0xFFU] ^ tb.shift[2][(crc >> 16) & 0xFFU] ^
              tb.shift[3][crc >> 24] ^ tb.ones64[0][byte(0)] ^ tb.ones64[1][byte(1)] ^ tb.ones64[2][byte(2)] ^
              tb.ones64[3][byte(3)] ^ tb.ones64[4][byte(4)] ^ tb.ones64[5][byte(5)] ^ tb.ones64[6][byte(6)] ^
              tb.ones64[7][byte(7)];
    }
    const std::size_t steps = n / 16;
    for (std::size_t j = words64 * 4; j < steps; ++j) {
        const std::uint64_t word = words[j / 4] >> (16 * (j % 4));
        crc = t[15][crc & 0xFFU] ^ t[14][(crc >> 8) & 0xFFU] ^ t[13][(crc >> 16) & 0xFFU] ^ t[12][crc >> 24] ^
              tb.ones_first[word & 0xFFU] ^ tb.ones_last[(word >> 8) & 0xFFU];
    }
    for (std::size_t k = steps * 16; k < n; ++k) {
        const auto bit = static_cast<std::uint32_t>((words[k / 64] >> (k % 64)) & 1U);
        crc = (crc >> 8) ^ t[0][(crc ^ bit) & 0xFFU];
    }
    return crc ^ 0xFFFFFFFFU;
}

std::uint32_t crc_32(std::span<const int> values) {
    const auto& t = tables().tab;
    std::uint32_t crc = 0xFFFFFFFFU;
    const auto byte = [&values](std::size_t k) { return static_cast<unsigned char>(values[k]); };
    std::size_t k = 0;
    for (; k + 8 <= values.size(); k += 8) {
        crc = t[7][(crc ^ byte(k)) & 0xFFU] ^ t[6][((crc >> 8) ^ byte(k + 1)) & 0xFFU] ^
              t[5][((crc >> 16) ^ byte(k + 2)) & 0xFFU] ^ t[4][((crc >> 24) ^ byte(k + 3)) & 0xFFU] ^
              t[3][byte(k + 4)] ^ t[2][byte(k + 5)] ^ t[1][byte(k + 6)] ^ t[0][byte(k + 7)];
    }
    for (; k < values.size(); ++k) crc = (crc >> 8) ^ t[0][(crc ^ byte(k)) & 0xFFU];
    return crc ^ 0xFFFFFFFFU;
}

}  // namespace vardek
