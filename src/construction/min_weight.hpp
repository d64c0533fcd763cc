// The lowest-weight nonzero codewords of a polar code x = u G (G the Kronecker
// power of [[1, 0], [1, 1]] in natural order): their weight, how many there are,
// and a bounded, deterministic list of their supports. Importance sampling
// shifts the channel noise towards these error events.
//
// Row i of G is the indicator of {j : j ⊆ i} (bitwise), of weight 2^popcount(i).
// The minimum weight of the code is the smallest row weight, 2^(n - r) with r the
// largest row degree n - popcount(i); every codeword of that weight is the
// indicator of an affine subspace of dimension n - r of {0, 1}^n (positions as
// bit vectors), and those are enumerated by their echelon forms. See
// docs/minimum-weight.md for the method and what is exact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vardek {

// The lowest-weight nonzero codewords of the polar code of length N = 2^n whose
// information positions (u-domain indices, any order) are `information`.
struct low_weight_codewords {
    int weight = 0;          // their Hamming weight (the minimum distance); 0 for a code without information
    std::int64_t count = 0;  // how many codewords of that weight the code has, exactly (may exceed what is listed)
    std::vector<std::vector<int>> supports;  // the listed ones: each the sorted codeword positions (x-domain, 0 .. N-1) of value 1
    // False where count is only a lower bound: the true number exceeds INT64_MAX (count
    // then holds INT64_MAX), or the information set is not closed under the order of
    // bit channels and its irregular part was beyond the enumeration budget.
    bool count_exact = true;
    double log2_count = 0.0;  // log2 of the number the count stands for (also past INT64_MAX); 0 when count is 0
};

// At most `limit` supports are listed: all of them when count <= limit, otherwise a
// deterministic, evenly spread selection (the same for the same arguments on every machine).
// Throws std::invalid_argument when N is not a power of two in 1 .. 2^20 or a position is
// out of range or repeated.
low_weight_codewords minimum_weight_codewords(int N, std::span<const int> information, std::size_t limit);

// Whether the information set is closed under the partial order of bit channels
// (a decreasing monomial code), in either orientation of the index bits: then
// the count is the closed-form sum and every family is listed without search.
bool is_decreasing_information_set(int N, std::span<const int> information);

}  // namespace vardek
