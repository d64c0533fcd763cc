// The bit-reversal permutation of channel indices.
#include <gtest/gtest.h>

#include <vector>

#include "common/bit_reversal.hpp"

namespace vardek {
namespace {

TEST(BitReversal, ReverseIntKeepsTheLowBitsReversed) {
    struct row {
        int value, dim, expected;
    };
    // For 13 over 3 bits only the low bits 101 count, and they reverse to 5; bit 3 is dropped. For
    // 1 over 10 bits the single one moves to bit 9, giving 512.
    for (const row r : {row{1, 3, 4}, row{6, 3, 3}, row{13, 3, 5}, row{0, 5, 0}, row{1, 1, 1}, row{1, 10, 512}}) {
        int v = r.value;
        reverse_int(&v, r.dim);
        EXPECT_EQ(v, r.expected) << r.value << " over " << r.dim << " bits";
    }
}

TEST(BitReversal, GetRemapIsTheBitReversalPermutation) {
    std::vector<int> remap8(8), remap2(2);
    get_remap(remap8, 8);
    get_remap(remap2, 2);
    EXPECT_EQ(remap8, (std::vector<int>{0, 4, 2, 6, 1, 5, 3, 7}));
    EXPECT_EQ(remap2, (std::vector<int>{0, 1}));

    // 1024 is 2^10, so the dim passed to reverse_int must be 10 for the two functions to agree
    // entry by entry.
    std::vector<int> remap(1024);
    get_remap(remap, 1024);
    for (int i = 0; i < 1024; ++i) {
        int r = i;
        reverse_int(&r, 10);
        ASSERT_EQ(remap[i], r) << i;
    }
}

}  // namespace
}  // namespace vardek
