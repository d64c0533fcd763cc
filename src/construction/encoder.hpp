// Polar encoder: codeword x = u G over GF(2), with G the n-fold Kronecker power
// of [[1, 0], [1, 1]] in natural index order (no bit reversal). G is its own
// inverse, so encoding a decoded input vector re-creates its codeword.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vardek {

// A dense N x N matrix of 0/1 ints, rows contiguous. Only for callers that ask
// for it (tests, small N): N = 65536 would take 16 GiB.
struct dense_matrix {
    int N = 0;
    std::vector<int> a;  // row i at offset i * N

    dense_matrix() = default;
    // Zero-filled; a failed allocation ends the run ("main", label).
    explicit dense_matrix(int size, const char* label = "G");

    std::span<int> operator[](int i) {
        return std::span<int>(a).subspan(static_cast<std::size_t>(i) * static_cast<std::size_t>(N),
                                         static_cast<std::size_t>(N));
    }
    std::span<const int> operator[](int i) const {
        return std::span<const int>(a).subspan(static_cast<std::size_t>(i) * static_cast<std::size_t>(N),
                                               static_cast<std::size_t>(N));
    }
};

// Makes G the 2^n x 2^n generator matrix (n >= 1), sizing it when needed.
void create_g(dense_matrix& G, int n);

// Gt[i][j] = G[j][i] for i, j < N, sizing Gt when needed.
void transpose_g(const dense_matrix& G, dense_matrix& Gt, int N);

// Reference encoder: coded = uncoded * G by the matrix product on Gt, O(N^2).
// uncoded and coded must be different arrays.
void encode_matrix(std::span<const int> uncoded, std::span<int> coded, const dense_matrix& Gt, int N);

// Fast encoder: the same product by the butterfly (N/2 * log2 N XORs), O(N).
// uncoded and coded hold N bits (0 or 1); passing the same array encodes in place.
void encode(std::span<const int> uncoded, std::span<int> coded, int N);

// The same transform on a bit-packed vector: bit i of the N bits at bit i % 64 of
// words[i / 64] ((N + 63) / 64 words, zero past N). Equal to encode bit for bit.
void encode_packed(std::span<std::uint64_t> words, int N);

}  // namespace vardek
