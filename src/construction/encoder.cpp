#include "construction/encoder.hpp"

#include <algorithm>
#include <cassert>

#include "common/myservs.hpp"

namespace vardek {

dense_matrix::dense_matrix(int size, const char* label)
    : N(size), a(myalloc<int>(static_cast<long long>(size) * size, "main", label)) {}

void create_g(dense_matrix& G, int n) {
    assert(n >= 1);
    const int N = 1 << n;
    if (G.N != N) G = dense_matrix(N, "G");
    G[0][0] = 1;
    G[0][1] = 0;
    G[1][0] = 1;
    G[1][1] = 1;
    // Each doubling forms [[M, 0], [M, M]] from the h x h matrix M built so far.
    for (int l = 1; l < n; ++l) {
        const int h = 1 << l;
        for (int i = 0; i < h; ++i)
            for (int j = h; j < 2 * h; ++j) G[i][j] = 0;
        for (int i = h; i < 2 * h; ++i) {
            for (int j = 0; j < h; ++j) {
                G[i][j] = G[i - h][j];
                G[i][j + h] = G[i - h][j];
            }
        }
    }
}

void transpose_g(const dense_matrix& G, dense_matrix& Gt, int N) {
    if (Gt.N != N) Gt = dense_matrix(N, "Gt");
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) Gt[i][j] = G[j][i];
}

void encode_matrix(std::span<const int> uncoded, std::span<int> coded, const dense_matrix& Gt, int N) {
    for (int i = 0; i < N; ++i) {
        const std::span<const int> row = Gt[i];
        // The last row of G is all ones; inputs j < i never reach output i.
        int x = uncoded[static_cast<std::size_t>(N - 1)];
        for (int j = N - 2; j >= i; --j) x ^= row[static_cast<std::size_t>(j)] & uncoded[static_cast<std::size_t>(j)];
        coded[static_cast<std::size_t>(i)] = x;
    }
}

void encode_packed(std::span<std::uint64_t> words, int N) {
    // Positions with bit h clear, for the strides inside one word.
    constexpr std::uint64_t clear[6] = {0x5555555555555555ULL, 0x3333333333333333ULL, 0x0F0F0F0F0F0F0F0FULL,
                                        0x00FF00FF00FF00FFULL, 0x0000FFFF0000FFFFULL, 0x00000000FFFFFFFFULL};
    const auto size = static_cast<std::size_t>(N);
    const std::size_t count = (size + 63) / 64;
    assert(words.size() >= count);
    for (std::size_t s = 0; s < 6 && (std::size_t{1} << s) < size; ++s)
        for (std::size_t w = 0; w < count; ++w) words[w] ^= (words[w] >> (1U << s)) & clear[s];
    for (std::size_t h = 1; h < count; h *= 2)
        for (std::size_t base = 0; base < count; base += 2 * h)
            for (std::size_t k = 0; k < h; ++k) words[base + k] ^= words[base + h + k];
}

void encode(std::span<const int> uncoded, std::span<int> coded, int N) {
    const auto size = static_cast<std::size_t>(N);
    assert(uncoded.size() >= size && coded.size() >= size);
    if (coded.data() != uncoded.data()) std::copy_n(uncoded.begin(), size, coded.begin());
    int* x = coded.data();
    // x_j = XOR of u_i over every i whose bits include those of j: one stage per
    // index bit folds each position with bit h clear onto its partner with it set.
    if (N >= 2) {
        for (std::size_t s = 0; s < size; s += 2) x[s] ^= x[s + 1];
    }
    for (std::size_t h = 2; h < size; h *= 2) {
        for (std::size_t s = 0; s < size; s += 2 * h) {
            int* lo = x + s;
            const int* hi = x + s + h;
            for (std::size_t k = 0; k < h; ++k) lo[k] ^= hi[k];
        }
    }
}

}  // namespace vardek
