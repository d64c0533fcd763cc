// The signal path: information bits, frozen bits, BPSK noise and LLRs, and the
// quantiser of the channel LLRs.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "driver/transmission.hpp"
#include "random/random_sel.hpp"

namespace vardek {
namespace {

struct quantiser_case {
    double llr;
    int frac_bits;
    int min_val_int;
    int max_val_int;
    int expected;
};

TEST(Quantiser, RoundsHalvesUpAndSaturates) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const quantiser_case cases[] = {
        {1.13, 2, -31, 31, 5},       // floor(4.52 + 0.5)
        {7.9, 2, -31, 31, 31},       // 32 saturates
        {-7.9, 2, -31, 31, -31},     // -31.6 rounds to -32, saturates
        {-0.125, 2, -31, 31, 0},     // floor(0.0)
        {-0.5 / 4, 2, -31, 31, 0},   // scaled -0.5: halves go up
        {0.5 / 4, 2, -31, 31, 1},    // scaled 0.5
        {2.5, 0, -31, 31, 3},
        {-2.5, 0, -31, 31, -2},
        {3.0, 0, -31, 31, 3},
        {1.13, 0, 0, 0, 0},          // min = max = 0: everything is 0
        {-100.0, 5, 0, 0, 0},
        {0.75, 30, -31, 31, 31},     // 2^30 scale
        // Beyond the 32-bit range the rounded value saturates by its sign.
        {1e12, 2, INT_MIN, INT_MAX, INT_MAX},
        {-1e12, 2, INT_MIN, INT_MAX, INT_MIN},
        {2147483647.5, 0, INT_MIN, INT_MAX, INT_MAX},
        {-2147483648.5, 0, INT_MIN, INT_MAX, INT_MIN},  // rounds to -2^31 exactly
        {inf, 2, -31, 31, 31},
        {-inf, 2, -31, 31, -31},
    };
    for (const quantiser_case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.llr << " frac " << c.frac_bits << " [" << c.min_val_int << ", "
                                        << c.max_val_int << "]");
        const double scale = static_cast<double>(1 << c.frac_bits);
        EXPECT_EQ(quantise_llr(c.llr, scale, c.min_val_int, c.max_val_int), c.expected);
        std::vector<int> out(1, 12345);
        quantise_llrs(std::vector<double>{c.llr}, out, c.frac_bits, c.min_val_int, c.max_val_int);
        EXPECT_EQ(out[0], c.expected);
    }
}

TEST(Quantiser, NotANumberQuantisesAsZeroInsideTheRange) {
    // The demapper returns NaN once Es/N0 overflows; the decoder must still get a
    // value of the intrinsic range (converting NaN to int is undefined and gives
    // INT_MIN on x86).
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(quantise_llr(nan, 4.0, -31, 31), 0);
    EXPECT_EQ(quantise_llr(nan, 4.0, 3, 31), 3);
    EXPECT_EQ(quantise_llr(nan, 4.0, -31, -2), -2);
}

TEST(Transmission, NoiseLevelAndBpskLlrs) {
    // Rate 1/2 at 0 dB: sigma^2 = 1; at 3 dB: sigma^2 = 1 / 10^0.3.
    EXPECT_EQ(noise_level(0.0, 0.5), 1.0);
    EXPECT_EQ(noise_level(3.0, 0.25), std::sqrt((0.5 / 0.25) / std::pow(10.0, 0.3)));

    const std::vector<int> coded = {0, 1, 0, 1};
    const std::vector<double> noise = {0.0, 0.0, -1.5, 0.25};
    const double level = 0.7;
    std::vector<double> llr(4);
    bpsk_llrs(coded, noise, level, llr);
    for (std::size_t i = 0; i < 4; ++i) {
        const double received = noise[i] * level + (coded[i] == 0 ? 1.0 : -1.0);
        EXPECT_EQ(llr[i], (received + received) / (level * level)) << i;
    }
    EXPECT_GT(llr[0], 0.0);  // bit 0 is sent as +1: positive LLR
    EXPECT_LT(llr[1], 0.0);
}

TEST(Transmission, InformationWordIsAllOnesWhileTheGeneratorAdvancesKSteps) {
    const std::vector<int> index_g = {7, 3, 5};
    const std::vector<int> index_b = {0, 1, 2, 4, 6};
    std::uint32_t state = 12345;
    std::uint32_t sel = 1;
    rng_caches caches;
    random_seed bits{&state, &sel, &caches};
    std::uint32_t ref_state = 12345;
    random_seed ref{&ref_state, &sel, &caches};

    std::vector<int> uncodedK(3, 0);
    std::vector<int> uncodedN(8, 1);
    draw_information_bits(uncodedK, uncodedN, index_g, bits, false, false);
    set_frozen_bits(uncodedN, index_b);
    EXPECT_EQ(uncodedK, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(uncodedN, (std::vector<int>{0, 0, 0, 1, 0, 1, 0, 1}));
    for (int k = 0; k < 3; ++k) Lfsr(ref);
    EXPECT_EQ(state, ref_state);

    // With drawn bits the word is the generator's, placed on index_g.
    std::vector<int> expected(3);
    for (int& b : expected) b = Lfsr(ref);
    draw_information_bits(uncodedK, uncodedN, index_g, bits, true, false);
    EXPECT_EQ(uncodedK, expected);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(uncodedN[static_cast<std::size_t>(index_g[k])], expected[k]);
}

TEST(Transmission, NoiseIsDrawnInIndexOrder) {
    std::uint32_t state = 99;
    std::uint32_t sel = 1;
    rng_caches caches;
    random_seed gauss{&state, &sel, &caches};
    std::vector<double> noise(5);
    draw_noise(noise, gauss);
    std::uint32_t ref_state = 99;
    rng_caches ref_caches;
    random_seed ref{&ref_state, &sel, &ref_caches};
    for (const double v : noise) EXPECT_EQ(v, Gaussian(ref));
}

}  // namespace
}  // namespace vardek
