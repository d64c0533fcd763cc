/*
 * Pins the entries that assign_vertex writes into a table of (n + 1) * N index pairs, first
 * against two small tables written out in full, then against a closed formula for n = 6. The rest
 * checks sorter and backsorter, which permute one column of N values with a scratch buffer as long
 * as the column: their exact order on eight values, and that they undo one another.
 */
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <random>
#include <vector>

#include "decoders/permutations.hpp"
#include "decoders/wiring.hpp"

namespace vardek {
namespace {

using pair_t = std::array<int, 2>;

wiring_t wiring(int n, int N) {
    wiring_t dst(static_cast<std::size_t>((n + 1) * N));
    assign_vertex(n, N, dst);
    return dst;
}

TEST(WiringTable, SmallGraphsHaveTheListedEntries) {
    EXPECT_EQ(wiring(1, 2), (wiring_t{{0, 1}, {0, 1}, {2, 3}, {2, 3}}));
    EXPECT_EQ(wiring(2, 4), (wiring_t{{0, 2}, {0, 2}, {1, 3}, {1, 3}, {4, 6}, {4, 6}, {5, 7}, {5, 7}, {8, 9}, {8, 9},
                                      {10, 11}, {10, 11}}));
}

TEST(WiringTable, EntriesFollowTheBlockFormula) {
    const int n = 6;
    const int N = 64;
    const wiring_t dst = wiring(n, N);
    for (int j = 0; j < N; ++j) EXPECT_EQ(dst[j], (pair_t{j / 2, N / 2 + j / 2})) << "j " << j;
    for (int c = 0; c < n; ++c) {
        const int d = N >> (c + 1);
        for (int j = 0; j < N; ++j) {
            // For c = 1, d is 16 and a block is 32 long: j = 37 gives r0 = 32 + 5 / 2 = 34, so the
            // pair is 128 + 34 and 128 + 50.
            const int r0 = (j / (2 * d)) * 2 * d + (j % (2 * d)) / 2;
            EXPECT_EQ(dst[N + c * N + j], (pair_t{(c + 1) * N + r0, (c + 1) * N + r0 + d})) << "c " << c << " j " << j;
        }
    }
}

TEST(ColumnPermutations, SorterAndBacksorterOnZeroToSeven) {
    std::vector<int> column(8), temp(8);
    std::iota(column.begin(), column.end(), 0);
    sorter<int>(column, 0, 8, temp);
    EXPECT_EQ(column, (std::vector<int>{0, 4, 1, 5, 2, 6, 3, 7}));
    std::iota(column.begin(), column.end(), 0);
    backsorter<int>(column, 0, 8, temp);
    EXPECT_EQ(column, (std::vector<int>{0, 2, 4, 6, 1, 3, 5, 7}));
}

// Either permutation followed by the other restores the column and touches no other column.
template <class T>
void check_round_trips(int N) {
    const int columns = 4;
    // Seeding with N repeats the same values on each run. They are whole numbers from -1000 to
    // 1000, exact in double too, so equality needs no tolerance.
    std::mt19937 gen(static_cast<unsigned>(N));
    std::vector<T> memory(static_cast<std::size_t>(columns * N));
    for (auto& v : memory) v = static_cast<T>(static_cast<int>(gen() % 2001) - 1000);
    const std::vector<T> original = memory;
    std::vector<T> temp(static_cast<std::size_t>(N));
    for (int c = 0; c < columns; ++c) {
        sorter<T>(memory, c, N, temp);
        backsorter<T>(memory, c, N, temp);
        ASSERT_EQ(memory, original) << "sorter then backsorter, N " << N << " column " << c;
        backsorter<T>(memory, c, N, temp);
        sorter<T>(memory, c, N, temp);
        ASSERT_EQ(memory, original) << "backsorter then sorter, N " << N << " column " << c;
    }
    // The memory equals the original here, so a difference in column 1 or 3 comes from this call.
    sorter<T>(memory, 2, N, temp);
    for (int i = 0; i < N; ++i) {
        EXPECT_EQ(memory[1 * N + i], original[1 * N + i]);
        EXPECT_EQ(memory[3 * N + i], original[3 * N + i]);
    }
}

TEST(ColumnPermutations, RoundTripsForIntAndDouble) {
    for (const int N : {2, 4, 8, 64, 1024}) {
        check_round_trips<int>(N);
        check_round_trips<double>(N);
    }
}

}  // namespace
}  // namespace vardek
