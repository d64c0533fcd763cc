// Wiring of the polar factor graph for the wired decoders, and the bit-reversal
// permutation used by code construction.
#pragma once

#include <array>
#include <span>
#include <vector>

namespace vardek {

// (n + 1) * N entries; entry N + c*N + j holds the indices in column c + 1 of
// ports C and D of the processing element that position j of stage c belongs to.
using wiring_t = std::vector<std::array<int, 2>>;

// Fills the wiring table dst of (n + 1) * N entries.
void assign_vertex(int n, int N, std::span<std::array<int, 2>> dst);

// remap[i] = the log2(N)-bit reversal of i, for i < N.
void get_remap(std::span<int> remap, int N);

// Replaces *temp by its lowest dim bits in reverse order (higher bits are dropped).
void reverse_int(int* temp, int dim);

}  // namespace vardek
