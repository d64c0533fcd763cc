// Wiring of the polar factor graph for the wired decoders.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace vardek {

// (n + 1) * N entries; entry N + c*N + j holds the indices in column c + 1 of
// ports C and D of the processing element that position j of stage c belongs to.
using wiring_t = std::vector<std::array<int, 2>>;

// Memory indices of the four ports of the processing element that position j
// (even) of stage c belongs to: A, B in column c, C, D in column c + 1.
struct wired_ports {
    std::size_t a, b, c, d;
};
inline wired_ports wired_element(std::span<const std::array<int, 2>> dst, int N, int c, int j) {
    const auto& e = dst[static_cast<std::size_t>(N) + static_cast<std::size_t>(c) * static_cast<std::size_t>(N) +
                        static_cast<std::size_t>(j)];
    const auto p0 = static_cast<std::size_t>(e[0]);
    const auto p1 = static_cast<std::size_t>(e[1]);
    return {p0 - static_cast<std::size_t>(N), p1 - static_cast<std::size_t>(N), p0, p1};
}

// Fills the wiring table dst of (n + 1) * N entries.
void assign_vertex(int n, int N, std::span<std::array<int, 2>> dst);

}  // namespace vardek
