/*
 * Pins down, mostly bit for bit, what the random generators return and how they advance their
 * state. Generators that keep their state in a caller's 32-bit word are started from chosen words
 * and compared with known values or with the formula written out beside them. Those built on the
 * standard library are checked by calling srand twice with one seed: the first pass gives the
 * expected values, the second feeds the tested calls. Draw order therefore matters, since one more
 * rand() in either pass shifts what follows. The fixture at the end covers the functions that pick
 * a family by a selector word.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "random/random.hpp"
#include "random/random_sel.hpp"
#include "random/rv.hpp"

namespace vardek {
namespace {

// The word leaves bit by bit from the top, so seed 1 gives 31 zeros and then its single one;
// output 33 is the first bit made by feedback.
TEST(RandomLfsr, SeedOneGivesItsBitsThenFeedback) {
    std::uint32_t l = 1;
    std::vector<int> out;
    for (int i = 0; i < 40; ++i) out.push_back(lfsr(&l));
    for (int i = 0; i < 31; ++i) EXPECT_EQ(out[i], 0) << "output " << i + 1;
    const std::vector<int> tail = {1, 1, 0, 1, 1, 0, 1, 1, 0};  // outputs 32 .. 40
    EXPECT_EQ(std::vector<int>(out.begin() + 31, out.end()), tail);
}

// The first 32 outputs hold no feedback yet: 0xA5... starts 1,0,1,0,0,1,0,1.
TEST(RandomLfsr, FirstOutputsAreTheSeedMostSignificantFirst) {
    const std::uint32_t seed = 0xA5C3F00FU;
    std::uint32_t l = seed;
    for (int i = 31; i >= 0; --i) EXPECT_EQ(lfsr(&l), static_cast<int>((seed >> i) & 1U)) << "bit " << i;
}

// Feedback from a word of zeros is zero again, so this state cannot be left.
TEST(RandomLfsr, ZeroStateStaysZero) {
    std::uint32_t l = 0;
    for (int i = 0; i < 100; ++i) EXPECT_EQ(lfsr(&l), 0);
    EXPECT_EQ(l, 0U);
}

// The second state is 16807 squared, still below 2^31 - 1 and so not reduced; the value after
// 10000 steps is the customary check of this generator.
TEST(RandomUnif, ParkMillerSequence) {
    std::uint32_t s = 1;
    EXPECT_EQ(unif(&s), 16807.0 / 2147483647.0);
    EXPECT_EQ(s, 16807U);
    unif(&s);
    EXPECT_EQ(s, 282475249U);
    s = 1;
    for (int i = 0; i < 10000; ++i) unif(&s);
    EXPECT_EQ(s, 1043618065U);
}

// The three starts are 0, m and 2m for m = 2^31 - 1. Their products are 0 modulo m, which is
// replaced by m, so the result is m / m = 1.0 and the state stays at m.
TEST(RandomUnif, DegenerateStatesReturnOneForEver) {
    for (std::uint32_t start : {0U, 2147483647U, 4294967294U}) {
        std::uint32_t s = start;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(unif(&s), 1.0) << start;
            EXPECT_EQ(s, 2147483647U) << start;
        }
    }
}

TEST(RandomUnif, LargeStatesAreFoldedAndMatchTheProductModulo) {
    // For any 32-bit state the result is 16807 * state mod (2^31 - 1), 0 replaced by m.
    for (std::uint32_t start : {2U, 2147483646U, 2147483648U, 3000000000U, 4294967295U}) {
        std::uint32_t s = start;
        const double u = unif(&s);
        // The product needs 64 bits. 4294967295 is 2m + 1 and 2147483648 is m + 1, so both fold to
        // 1 and give 16807.
        std::uint64_t expect = (16807ULL * start) % 2147483647ULL;
        if (expect == 0) expect = 2147483647ULL;
        EXPECT_EQ(s, expect) << start;
        EXPECT_EQ(u, static_cast<double>(expect) / 2147483647.0);
    }
}

TEST(RandomGaussian, PairIsCachedAndStateAdvancesOnlyOnDraws) {
    gaussian_cache cache;
    std::uint32_t seed = 12345;

    // Reference: the polar method written out on a copy of the state.
    std::uint32_t ref = seed;
    double f1 = 0.0;
    double f2 = 0.0;
    // Starts above 1 so that the loop draws at least one pair; pairs outside the unit circle are
    // rejected and cost two draws apiece.
    double f3 = 2.0;
    int steps = 0;
    while (f3 > 1.0) {
        f1 = 2.0 * unif(&ref) - 1.0;
        f2 = 2.0 * unif(&ref) - 1.0;
        f3 = f1 * f1 + f2 * f2;
        steps += 2;
    }
    const double a = std::sqrt(-2.0 * std::log(f3) / f3);

    // Exact equality holds only if the tested code draws f1 before f2 and hands out f1's value
    // first, keeping f2's for the next call.
    EXPECT_EQ(gaussian(&seed, cache), f1 * a);
    EXPECT_EQ(seed, ref);
    EXPECT_EQ(cache.isready, 1);
    const std::uint32_t after_first = seed;
    EXPECT_EQ(gaussian(&seed, cache), f2 * a);
    EXPECT_EQ(seed, after_first) << "the cached value must not touch the state";
    EXPECT_EQ(cache.isready, 0);
    EXPECT_EQ(steps % 2, 0);

    gaussian(&seed, cache);
    EXPECT_NE(seed, after_first) << "the third call draws a new pair";
    EXPECT_EQ(cache.isready, 1);
}

TEST(RandomGaussian, MomentsOfAStream) {
    gaussian_cache cache;
    std::uint32_t seed = 987654321;
    const int count = 200000;
    double sum = 0.0;
    double sum2 = 0.0;
    for (int i = 0; i < count; ++i) {
        const double x = gaussian(&seed, cache);
        sum += x;
        sum2 += x * x;
    }
    // The mean of 200000 values has a standard error near 0.0022 and the mean square one near
    // 0.0032, so the tolerances are about 4.5 and 6 of them. The fixed seed makes the outcome
    // repeatable.
    EXPECT_NEAR(sum / count, 0.0, 0.01);
    EXPECT_NEAR(sum2 / count, 1.0, 0.02);
}

TEST(RandomRv, RandFifteenBitsAreTheTopOfRand) {
    std::srand(77);
    std::vector<int> raw;
    for (int i = 0; i < 1000; ++i) raw.push_back(std::rand());
    std::srand(77);
    // With RAND_MAX = 2^31 - 1 the width is 31 and the shift 16, so a raw 65536 becomes 1.
    const int shift = RAND_MAX == 32767 ? 0 : std::bit_width(static_cast<unsigned>(RAND_MAX)) - 15;
    for (int v : raw) {
        const int r = rand15();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, 32767);
        ASSERT_EQ(r, v >> shift);
    }
}

TEST(RandomRv, UniformStaysStrictlyInside) {
    std::srand(3);
    for (int i = 0; i < 100000; ++i) {
        const double u = RVuniform();
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
        // The values are (k + 0.5) / 32768 for k from 0 to 32767; the half step keeps both 0 and 1
        // out of reach.
        ASSERT_EQ(u * 32768.0 - 0.5, std::floor(u * 32768.0)) << "a 15-bit grid value";
    }
}

TEST(RandomRv, NormalReturnsCosThenSinOfOneAngle) {
    rv_normal_cache cache;
    std::srand(11);
    // The exponential has to be drawn before the angle, and both pairs before the second srand, to
    // consume rand() in the order RVnormal does.
    const double r = std::sqrt(2.0 * RVexp());
    const double t = 6.283185307179586 * RVuniform();
    const double r2 = std::sqrt(2.0 * RVexp());
    const double t2 = 6.283185307179586 * RVuniform();
    std::srand(11);
    EXPECT_EQ(RVnormal(cache), r * std::cos(t));
    EXPECT_EQ(cache.s, 1);
    EXPECT_EQ(RVnormal(cache), r * std::sin(t));
    EXPECT_EQ(cache.s, 0);
    EXPECT_EQ(RVnormal(cache), r2 * std::cos(t2));
    EXPECT_EQ(RVnormal(cache), r2 * std::sin(t2));
}

TEST(RandomRv, ProbVectors) {
    std::srand(5);
    for (int n : {2, 3, 10, 100}) {
        // Filled with -1 so that an entry left unwritten fails the sign check.
        std::vector<double> p(static_cast<std::size_t>(n), -1.0);
        RVprob(p, n);
        for (double v : p) EXPECT_GE(v, 0.0);
        EXPECT_NEAR(std::accumulate(p.begin(), p.end(), 0.0), 1.0, 1e-12) << n;
    }
    // A single probability must be 1, and the entry beyond n stays as it was; n of zero or less
    // writes nothing.
    std::vector<double> one{-1.0, -1.0};
    RVprob(one, 1);
    EXPECT_EQ(one[0], 1.0);
    EXPECT_EQ(one[1], -1.0);
    std::vector<double> none{-1.0};
    RVprob(none, 0);
    RVprob(none, -3);
    EXPECT_EQ(none[0], -1.0);
}

// rs points at the fixture's own words, so a test that assigns seed or sel changes what the next
// call sees.
class RandomSel : public ::testing::Test {
protected:
    std::uint32_t seed = 1;
    std::uint32_t sel = 1;
    rng_caches caches;
    random_seed rs{&seed, &sel, &caches};
};

TEST_F(RandomSel, OwnFamilyAdvancesTheCallersWord) {
    EXPECT_EQ(Uniform(rs), 16807.0 / 2147483647.0);
    EXPECT_EQ(seed, 16807U);
    seed = 1;
    for (int i = 0; i < 31; ++i) EXPECT_EQ(Lfsr(rs), 0);
    EXPECT_EQ(Lfsr(rs), 1);
    seed = 12345;
    std::uint32_t copy = 12345;
    gaussian_cache ref;
    EXPECT_EQ(Gaussian(rs), gaussian(&copy, ref));
    EXPECT_EQ(Gaussian(rs), gaussian(&copy, ref));
    EXPECT_EQ(seed, copy);
}

TEST_F(RandomSel, SelectorIsReadOnEveryCall) {
    seed = 1;
    sel = 1;
    Uniform(rs);
    EXPECT_EQ(seed, 16807U);
    sel = 0;
    std::srand(42);
    const double expect = RVuniform();
    std::srand(42);
    EXPECT_EQ(Uniform(rs), expect);
    EXPECT_EQ(seed, 16807U) << "the standard-library family leaves the word alone";
    // Selector 7 acts like 1. The word goes on from 16807, which shows that the call with selector
    // 0 did not step it.
    sel = 7;
    Uniform(rs);
    EXPECT_EQ(seed, 282475249U);
}

TEST_F(RandomSel, GaussianSelectorZeroUsesBoxMuller) {
    sel = 0;
    rv_normal_cache ref;
    std::srand(9);
    const double a = RVnormal(ref);
    const double b = RVnormal(ref);
    std::srand(9);
    EXPECT_EQ(Gaussian(rs), a);
    EXPECT_EQ(Gaussian(rs), b);
    EXPECT_EQ(seed, 1U);
}

TEST_F(RandomSel, LfsrSelectorZeroIsOneExactlyFromOneHalf) {
    sel = 0;
    std::srand(2024);
    std::vector<double> u;
    for (int i = 0; i < 2000; ++i) u.push_back(RVuniform());
    std::srand(2024);
    int ones = 0;
    for (double v : u) {
        const int b = Lfsr(rs);
        // Grid values miss 0.5 itself: the nearest are 16383.5 / 32768, giving 0, and 16384.5 /
        // 32768, giving 1.
        ASSERT_EQ(b, v >= 0.5 ? 1 : 0);
        ones += b;
    }
    EXPECT_GT(ones, 0);
    EXPECT_LT(ones, 2000);
}

TEST_F(RandomSel, SetseedSeedsOnlyWithSelectorZero) {
    seed = 31337;
    sel = 0;
    setseed(rs);
    const int first = std::rand();
    std::srand(31337);
    EXPECT_EQ(first, std::rand());

    // With a non-zero selector the standard library's sequence goes on untouched.
    std::srand(5);
    // One value is thrown away so that the comparison falls in mid-sequence, where a reseed by
    // setseed would show.
    std::rand();
    const int expect = std::rand();
    std::srand(5);
    std::rand();
    sel = 1;
    setseed(rs);
    EXPECT_EQ(std::rand(), expect);
    EXPECT_EQ(seed, 31337U);
}

}  // namespace
}  // namespace vardek
