/*
 * Takes one pass over the information positions for the smallest popcount, then a second that
 * counts the matching rows and encodes unit vectors to list their supports.
 */
#include "construction/low_weight_rows.hpp"

#include <algorithm>
#include <bit>

#include "construction/encoder.hpp"

namespace vardek {

low_weight_codewords minimum_weight_codewords(int N, std::span<const int> information, std::size_t limit) {
    low_weight_codewords out;
    if (information.empty()) return out;
    std::vector<int> rows(information.begin(), information.end());
    // Supports come out by ascending row index, whatever the input order.
    std::sort(rows.begin(), rows.end());
    const auto weight_of = [](int i) { return std::popcount(static_cast<unsigned>(i)); };
    int least = weight_of(rows.front());
    for (const int i : rows) least = std::min(least, weight_of(i));
    // Rows 3, 5 and 7 have popcounts 2, 2 and 3, giving weight 1 << 2 = 4.
    out.weight = 1 << least;
    std::vector<int> u(static_cast<std::size_t>(N));
    std::vector<int> x(static_cast<std::size_t>(N));
    for (const int i : rows) {
        if (weight_of(i) != least) continue;
        ++out.count;
        // Rows past the limit still count but skip the encoding.
        if (out.supports.size() >= limit) continue;
        // u is reused, so the previous row's 1 must go.
        std::fill(u.begin(), u.end(), 0);
        u[static_cast<std::size_t>(i)] = 1;
        encode(u, x, N);
        std::vector<int> support;
        for (int k = 0; k < N; ++k)
            if (x[static_cast<std::size_t>(k)] != 0) support.push_back(k);
        out.supports.push_back(std::move(support));
    }
    return out;
}

}  // namespace vardek
