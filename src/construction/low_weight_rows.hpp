// Minimum-weight codewords of a polar code from its generator rows alone: the
// information rows of G of the smallest weight (row i has weight 2^popcount(i)).
// A subset of the minimum-weight codewords, enough for a proposal that is
// unbiased for any subset; the full enumeration replaces it behind the same call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vardek {

struct low_weight_codewords {
    int weight = 0;          // the minimum distance d
    std::int64_t count = 0;  // the codewords of weight d found
    std::vector<std::vector<int>> supports;  // at most limit of them: sorted codeword (x-domain) positions
};

// information: the information positions of the input vector (u-domain).
low_weight_codewords minimum_weight_codewords(int N, std::span<const int> information, std::size_t limit);

}  // namespace vardek
