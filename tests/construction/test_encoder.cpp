/*
 * Checks the generator matrix and three ways of encoding with it: the butterfly on ints, the
 * product with the transposed matrix and the butterfly on packed bits. create_g builds the matrix
 * and transpose_g the form that encode_matrix takes, so they run in that order. The matrix is
 * first checked by its index rule, then the int butterfly is compared with the matrix product, and
 * finally the packed form with the int butterfly.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <random>
#include <vector>

#include "construction/encoder.hpp"

namespace vardek {
namespace {

// The length is taken from u, so u must hold a power of two entries. The result goes to a separate
// vector and u stays unchanged.
std::vector<int> butterfly(const std::vector<int>& u) {
    std::vector<int> x(u.size());
    encode(u, x, static_cast<int>(u.size()));
    return x;
}

std::vector<int> random_bits(std::mt19937& gen, int N) {
    std::vector<int> v(static_cast<std::size_t>(N));
    for (auto& b : v) b = static_cast<int>(gen() & 1U);
    return v;
}

TEST(EncoderGenerator, KroneckerPowerInNaturalOrder) {
    for (int n = 1; n <= 6; ++n) {
        dense_matrix G;
        create_g(G, n);
        const int N = 1 << n;
        ASSERT_EQ(G.N, N);
        // An entry is 1 exactly when every set bit of j is also set in i. Row 5 (101) therefore
        // has ones in columns 0, 1, 4 and 5.
        for (int i = 0; i < N; ++i)
            for (int j = 0; j < N; ++j) ASSERT_EQ(G[i][j], (i & j) == j ? 1 : 0) << n << " " << i << " " << j;
        // G is its own inverse modulo 2.
        for (int i = 0; i < N; ++i) {
            for (int j = 0; j < N; ++j) {
                int s = 0;
                // AND is the product and XOR the sum modulo 2, so s is entry (i, j) of G times G.
                for (int k = 0; k < N; ++k) s ^= G[i][k] & G[k][j];
                ASSERT_EQ(s, i == j ? 1 : 0);
            }
        }
    }
}

TEST(EncoderGenerator, RowsOfTheEightByEightMatrix) {
    dense_matrix G;
    create_g(G, 3);
    const auto row = [&G](int i) { return std::vector<int>(G[i].begin(), G[i].end()); };
    EXPECT_EQ(row(3), (std::vector<int>{1, 1, 1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(row(5), (std::vector<int>{1, 1, 0, 0, 1, 1, 0, 0}));
    EXPECT_EQ(row(6), (std::vector<int>{1, 0, 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(row(7), (std::vector<int>(8, 1)));
}

TEST(EncoderGenerator, Transpose) {
    dense_matrix G;
    create_g(G, 4);
    dense_matrix Gt;
    transpose_g(G, Gt, 16);
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j) EXPECT_EQ(Gt[i][j], G[j][i]);
}

struct encode_case {
    std::vector<int> u, x;
};

TEST(EncoderEncode, SmallExamples) {
    const std::vector<encode_case> cases = {{{0, 0}, {0, 0}}, {{1, 0}, {1, 0}}, {{0, 1}, {1, 1}}, {{1, 1}, {0, 1}}};
    for (const auto& c : cases) EXPECT_EQ(butterfly(c.u), c.x);
    // N = 4 by its formula, every input.
    for (int v = 0; v < 16; ++v) {
        // Bit k of v is input k, so v = 0 to 15 covers all sixteen words; v = 8 sets only u3 and
        // gives four ones.
        const int u0 = v & 1, u1 = (v >> 1) & 1, u2 = (v >> 2) & 1, u3 = (v >> 3) & 1;
        EXPECT_EQ(butterfly({u0, u1, u2, u3}), (std::vector<int>{u0 ^ u1 ^ u2 ^ u3, u1 ^ u3, u2 ^ u3, u3}));
    }
}

TEST(EncoderEncode, SpecialWords) {
    for (const int N : {2, 8, 1024}) {
        std::vector<int> u(static_cast<std::size_t>(N), 0);
        EXPECT_EQ(butterfly(u), u);
        // The last row of G is all ones and the first row has a single one in column 0, so the two
        // unit words give all ones and themselves.
        u.back() = 1;
        EXPECT_EQ(butterfly(u), std::vector<int>(static_cast<std::size_t>(N), 1));
        u.back() = 0;
        u.front() = 1;
        EXPECT_EQ(butterfly(u), u);
    }
}

TEST(EncoderEncode, ButterflyEqualsMatrixProduct) {
    std::mt19937 gen(11);
    for (int n = 1; n <= 10; ++n) {
        const int N = 1 << n;
        dense_matrix G;
        create_g(G, n);
        dense_matrix Gt;
        transpose_g(G, Gt, N);
        for (int trial = 0; trial < 8; ++trial) {
            const std::vector<int> u = random_bits(gen, N);
            // Filled with 7, which no encoded bit can be, so an entry left unwritten would show in
            // the comparison.
            std::vector<int> x(static_cast<std::size_t>(N), 7);
            encode_matrix(u, x, Gt, N);
            ASSERT_EQ(butterfly(u), x) << "n = " << n;
        }
    }
}

TEST(EncoderEncode, EncodingTwiceGivesTheInput) {
    std::mt19937 gen(5);
    for (int n = 1; n <= 16; ++n) {
        const std::vector<int> u = random_bits(gen, 1 << n);
        EXPECT_EQ(butterfly(butterfly(u)), u) << "n = " << n;
        std::vector<int> in_place = u;
        // Input and output are the same vector here, so encode may not depend on input entries it
        // has already overwritten.
        encode(in_place, in_place, 1 << n);
        EXPECT_EQ(in_place, butterfly(u));
    }
}

TEST(EncoderEncode, BitPackedEqualsTheButterfly) {
    std::uint32_t x = 99U;
    // Starts at N = 1, where encoding changes nothing. Up to N = 64 all bits share one word; from
    // 128 on the butterfly has to cross words.
    for (int n = 0; n <= 16; ++n) {
        const int N = 1 << n;
        std::vector<int> u(static_cast<std::size_t>(N));
        for (int& b : u) {
            x = x * 1664525U + 1013904223U;
            // The top bit is used because the lowest bit of this generator, with odd factor and
            // increment modulo 2^32, just alternates.
            b = static_cast<int>(x >> 31);
        }
        std::vector<int> coded(u.size());
        encode(u, coded, N);
        std::vector<std::uint64_t> words((u.size() + 63) / 64, 0);
        for (std::size_t i = 0; i < u.size(); ++i) words[i / 64] |= static_cast<std::uint64_t>(u[i]) << (i % 64);
        encode_packed(words, N);
        for (std::size_t i = 0; i < u.size(); ++i)
            ASSERT_EQ(static_cast<int>((words[i / 64] >> (i % 64)) & 1U), coded[i]) << "N=" << N << " i=" << i;
        // Has work only for N below 64, where the single word is partly filled; for larger N the
        // bits fill the words exactly.
        for (std::size_t i = u.size(); i < words.size() * 64; ++i)
            ASSERT_EQ((words[i / 64] >> (i % 64)) & 1U, 0U) << "bits past N stay 0";
    }
}

}  // namespace
}  // namespace vardek
