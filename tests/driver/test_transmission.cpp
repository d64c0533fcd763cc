// The signal path: information bits, frozen bits, BPSK noise and LLRs, and the
// quantiser of the channel LLRs.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "decoders/vector_stage.hpp"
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

// Doubles that probe the quantiser: the rounding boundaries of the scale (k + 0.5
// scaled back, and their neighbours), the saturation bounds, the 32-bit and
// 2^52 extremes, signed zeros, subnormals, infinities, NaNs, random LLRs and
// random bit patterns.
std::vector<double> quantiser_probes(double scale, int lo, int hi, std::mt19937_64& gen) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> v = {0.0, -0.0, std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::min(),
                             inf, -inf, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(),
                             4503599627370496.0, -4503599627370497.0, 9007199254740993.0, 2147483647.5, -2147483648.5,
                             1e300, -1e300};
    for (const long long k : {-40LL, -32LL, -31LL, -30LL, -1LL, 0LL, 1LL, 30LL, 31LL, 32LL, 40LL, static_cast<long long>(lo),
                              static_cast<long long>(hi)}) {
        const double boundary = (static_cast<double>(k) + 0.5) / scale;
        v.insert(v.end(), {boundary, std::nextafter(boundary, inf), std::nextafter(boundary, -inf),
                           static_cast<double>(k) / scale});
    }
    std::uniform_real_distribution<double> llr(-20.0, 20.0);
    for (int i = 0; i < 2000; ++i) v.push_back(llr(gen));
    for (int i = 0; i < 200; ++i) {
        const std::uint64_t bits = gen();
        double x = 0.0;
        std::memcpy(&x, &bits, sizeof x);
        v.push_back(x);
    }
    return v;
}

TEST(Quantiser, EveryInstructionSetGivesTheStraightforwardFormsIntegers) {
    std::mt19937_64 gen(2026);
    struct config {
        int frac_bits, lo, hi;
    };
    const config configs[] = {{2, -31, 31}, {0, -31, 31}, {5, -127, 127}, {30, INT_MIN, INT_MAX}, {3, 0, 0}, {1, 5, -5}};
    for (const std::int64_t target : vector_targets()) {
        const vector_kernels* k = find_vector_kernels(target);
        for (const config& c : configs) {
            SCOPED_TRACE(testing::Message() << vector_target_name(target) << " frac " << c.frac_bits << " [" << c.lo
                                            << ", " << c.hi << "]");
            const double scale = static_cast<double>(1 << c.frac_bits);
            const std::vector<double> llrs = quantiser_probes(scale, c.lo, c.hi, gen);
            std::vector<int> expected(llrs.size());
            quantise_llrs(llrs, expected, c.frac_bits, c.lo, c.hi);
            // Every length up to a few vectors, so that each value also lands in the scalar tail.
            for (std::size_t n = 0; n <= 17; ++n) {
                for (std::size_t from = 0; from + n <= llrs.size(); from += 7) {
                    std::vector<int> got(n + 1, 12345);
                    k->quantise(llrs.data() + from, n, scale, c.lo, c.hi, got.data());
                    for (std::size_t i = 0; i < n; ++i)
                        ASSERT_EQ(got[i], expected[from + i]) << "llr " << llrs[from + i] << " (n " << n << ")";
                    ASSERT_EQ(got[n], 12345) << "nothing written past n";
                }
            }
            std::vector<int> whole(llrs.size());
            k->quantise(llrs.data(), llrs.size(), scale, c.lo, c.hi, whole.data());
            EXPECT_EQ(whole, expected);
        }
    }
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
