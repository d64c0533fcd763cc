// Column permutations of the constant-geometry decoders, for any message type.
// sorter interleaves the two halves of one column; backsorter undoes it.
#pragma once

#include <cstddef>
#include <span>

namespace vardek {

// Position 2i of the column receives row i, position 2i + 1 row N/2 + i.
template <class T>
void sorter(std::span<T> memory, int column, int N, std::span<T> temp) {
    const std::size_t base = static_cast<std::size_t>(column) * static_cast<std::size_t>(N);
    const std::size_t half = static_cast<std::size_t>(N) / 2;
    for (std::size_t i = 0; i < half; ++i) {
        temp[2 * i] = memory[base + i];
        temp[2 * i + 1] = memory[base + half + i];
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(N); ++i) memory[base + i] = temp[i];
}

// Row i of the column receives position 2i, row N/2 + i position 2i + 1.
template <class T>
void backsorter(std::span<T> memory, int column, int N, std::span<T> temp) {
    const std::size_t base = static_cast<std::size_t>(column) * static_cast<std::size_t>(N);
    const std::size_t half = static_cast<std::size_t>(N) / 2;
    for (std::size_t i = 0; i < half; ++i) {
        temp[i] = memory[base + 2 * i];
        temp[i + half] = memory[base + 2 * i + 1];
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(N); ++i) memory[base + i] = temp[i];
}

}  // namespace vardek
