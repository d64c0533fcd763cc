/*
 * Checks the table-driven 32-bit and 16-bit CRCs against known values, against chains of
 * single-byte updates and against bit-by-bit versions written here. crc_16 and crc_modbus share
 * one update step and differ only in the start value, 0 or 0xFFFF. crc_32 starts from all ones and
 * inverts the result, which the single-step functions leave to their caller. Decisions are also
 * checked as one byte each, as ints and packed into 64-bit words; all three must give the same
 * crc_32.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "construction/crc16.hpp"
#include "construction/crc32.hpp"

namespace vardek {
namespace {

const unsigned char check_text[] = "123456789";
// The array also holds a terminating zero, which must stay out of the CRC, so the length is 9 and
// not sizeof.
constexpr std::size_t check_len = 9;

TEST(CrcEngines, CheckValuesOfTheStandardText) {
    EXPECT_EQ(crc_32(check_text, check_len), 0xCBF43926U);
    EXPECT_EQ(crc_16(check_text, check_len), 0xBB3DU);
    EXPECT_EQ(crc_modbus(check_text, check_len), 0x4B37U);
}

TEST(CrcEngines, EmptyAndNullInput) {
    const unsigned char byte = 0x55;
    // With no bytes the start value meets the final inversion, 0xFFFFFFFF ^ 0xFFFFFFFF = 0.
    // crc_modbus has no final step, so its start value 0xFFFF comes back.
    EXPECT_EQ(crc_32(&byte, 0), 0U);
    EXPECT_EQ(crc_16(&byte, 0), 0U);
    EXPECT_EQ(crc_modbus(&byte, 0), 0xFFFFU);
    EXPECT_EQ(crc_32(nullptr, 0), 0U);
    EXPECT_EQ(crc_16(nullptr, 0), 0U);
    EXPECT_EQ(crc_modbus(nullptr, 0), 0xFFFFU);
    EXPECT_EQ(crc_32(nullptr, 17), 0U) << "a null pointer is an empty array whatever the count";
    EXPECT_EQ(crc_modbus(nullptr, 17), 0xFFFFU);
}

TEST(CrcEngines, OneDecisionPerByte) {
    // Each decision takes a whole byte of value 0 or 1, so this is eight bytes of input, not one
    // packed byte.
    const unsigned char decisions[] = {1, 0, 1, 1, 0, 0, 1, 0};
    EXPECT_EQ(crc_32(decisions, 8), 0x46AF14A3U);
    EXPECT_EQ(crc_16(decisions, 8), 0x4DFCU);
}

TEST(CrcEngines, TableEntries) {
    EXPECT_EQ(crc_tab32()[0], 0U);
    EXPECT_EQ(crc_tab32()[1], 0x77073096U);
    EXPECT_EQ(crc_tab32()[255], 0x2D02EF8DU);
    EXPECT_EQ(crc_tab16()[0], 0U);
    EXPECT_EQ(crc_tab16()[1], 0xC0C1U);
    EXPECT_EQ(crc_tab16()[255], 0x4040U);
}

TEST(CrcEngines, UpdateChainsEqualTheWholeArray) {
    std::vector<unsigned char> bytes(300);
    // 37 is odd, so any 256 consecutive i give 256 different bytes; the 300 here reach every table
    // entry's input value.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>((i * 37U + 11U) & 0xFFU);
    for (std::size_t len : {std::size_t{1}, std::size_t{9}, bytes.size()}) {
        std::uint32_t c32 = 0xFFFFFFFFU;
        std::uint16_t c16 = 0;
        std::uint16_t cmb = 0xFFFF;
        for (std::size_t i = 0; i < len; ++i) {
            c32 = update_crc_32(c32, bytes[i]);
            c16 = update_crc_16(c16, bytes[i]);
            cmb = update_crc_16(cmb, bytes[i]);
        }
        // The start value was set by the loop's caller above, so the final XOR has to be applied
        // here as well before comparing.
        EXPECT_EQ(c32 ^ 0xFFFFFFFFU, crc_32(bytes.data(), len)) << len;
        EXPECT_EQ(c16, crc_16(bytes.data(), len)) << len;
        EXPECT_EQ(cmb, crc_modbus(bytes.data(), len)) << len;
    }
    // The update applies neither initial value nor final XOR.
    EXPECT_EQ(update_crc_32(0, 0), 0U);
    EXPECT_EQ(update_crc_16(0, 0), 0U);
    // From a zero register the table index is the byte itself and the shifted remainder is 0, so
    // the bare table entry comes back.
    EXPECT_EQ(update_crc_32(0, 1), crc_tab32()[1]);
}

// Bitwise forms of the two checks, independent of the tables.
std::uint32_t crc32_bitwise(const std::vector<unsigned char>& b) {
    std::uint32_t crc = 0xFFFFFFFFU;
    for (unsigned char byte : b) {
        // The byte enters at the low end and the register shifts right, so bits are taken lowest
        // first; the polynomial constant is in the matching reflected form.
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc & 1U) != 0 ? (crc >> 1) ^ 0xEDB88320U : crc >> 1;
    }
    return ~crc;
}

// The start value is a parameter so that one function covers both checks: 0 for crc_16 and 0xFFFF
// for crc_modbus.
std::uint16_t crc16_bitwise(const std::vector<unsigned char>& b, std::uint16_t crc) {
    for (unsigned char byte : b) {
        crc = static_cast<std::uint16_t>(crc ^ byte);
        for (int k = 0; k < 8; ++k)
            crc = static_cast<std::uint16_t>((crc & 1U) != 0 ? (crc >> 1) ^ 0xA001U : crc >> 1);
    }
    return crc;
}

TEST(CrcEngines, TablesAgreeWithTheBitwiseRule) {
    std::vector<unsigned char> bytes;
    std::uint32_t x = 2463534242U;
    for (int i = 0; i < 1024; ++i) {
        // The xorshift state must start nonzero, since zero would map to itself; unsigned
        // arithmetic makes the left shifts wrap cleanly.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes.push_back(static_cast<unsigned char>(x & 1U));  // decisions, as the stopping rule passes them
    }
    EXPECT_EQ(crc_32(bytes.data(), bytes.size()), crc32_bitwise(bytes));
    EXPECT_EQ(crc_16(bytes.data(), bytes.size()), crc16_bitwise(bytes, 0));
    EXPECT_EQ(crc_modbus(bytes.data(), bytes.size()), crc16_bitwise(bytes, 0xFFFF));
    // Every length and start offset around the eight-byte steps, on full bytes.
    for (auto& b : bytes) b = static_cast<unsigned char>(b * 151U + 7U);
    // Eight start offsets cover every alignment within a word, and lengths to 40 cover up to five
    // full steps with every remainder.
    for (std::size_t start = 0; start < 8; ++start)
        for (std::size_t len = 0; len <= 40; ++len) {
            const std::vector<unsigned char> part(bytes.begin() + start, bytes.begin() + start + len);
            ASSERT_EQ(crc_32(bytes.data() + start, len), crc32_bitwise(part)) << start << " " << len;
            ASSERT_EQ(crc_16(bytes.data() + start, len), crc16_bitwise(part, 0)) << start << " " << len;
            ASSERT_EQ(crc_modbus(bytes.data() + start, len), crc16_bitwise(part, 0xFFFF)) << start << " " << len;
        }
}

// The decisions' CRC from their ints and from their bit-packed form equals the
// CRC of the bytes they stand for, for every length around the eight-byte steps.
TEST(Crc32, DecisionsAsIntsAndAsPackedBits) {
    std::uint32_t x = 12345U;
    // Goes through 0 to 80 one by one, then in steps of 97 up to 1050, so lengths that do not fill
    // a word are met at larger sizes too.
    for (std::size_t len = 0; len <= 1100; len += (len < 80 ? 1 : 97)) {
        std::vector<int> bits(len);
        std::vector<unsigned char> bytes(len);
        // Rounds up to whole words: 64 decisions take one, 65 take two, and none take no word at
        // all.
        std::vector<std::uint64_t> words((len + 63) / 64, 0);
        for (std::size_t k = 0; k < len; ++k) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            bits[k] = static_cast<int>(x & 1U);
            bytes[k] = static_cast<unsigned char>(bits[k]);
            // Decision k is bit k % 64 of word k / 64, lowest bit first, so decision 70 is bit 6
            // of word 1.
            words[k / 64] |= static_cast<std::uint64_t>(bits[k]) << (k % 64);
        }
        const std::uint32_t expected = crc32_bitwise(bytes);
        ASSERT_EQ(crc_32(std::span<const int>(bits)), expected) << len;
        ASSERT_EQ(crc_32_of_bits(words, len), expected) << len;
    }
}

}  // namespace
}  // namespace vardek
