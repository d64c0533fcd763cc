// The bit-reversal permutation of channel indices: the reliability tables list
// the bit channels in the bit-reversed order of their indices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/numeric.hpp"

namespace vardek {

// Replaces *temp by its lowest dim bits in reverse order (higher bits are dropped).
inline void reverse_int(int* temp, int dim) {
    auto value = static_cast<std::uint32_t>(*temp);
    std::uint32_t result = 0;
    for (int b = 0; b < dim; ++b) {
        result = (result << 1) | (value & 1U);
        value >>= 1;
    }
    *temp = static_cast<int>(result);
}

// remap[i] = the log2(N)-bit reversal of i, for i < N.
inline void get_remap(std::span<int> remap, int N) {
    const int dim = exact_log2(N);
    remap[0] = 0;
    int temp = 0;  // a bit-reversed counter
    for (int i = 1; i < N; ++i) {
        reverse_int(&temp, dim);
        temp += 1;
        reverse_int(&temp, dim);
        remap[static_cast<std::size_t>(i)] = temp;
    }
}

}  // namespace vardek
