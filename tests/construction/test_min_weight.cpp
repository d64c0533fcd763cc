/*
 * Checks minimum_weight_codewords: the weight it reports, the number of words of that weight, and
 * the supports it lists. Short codes are compared with a full enumeration through the encoder.
 * Longer ones are compared with Reed-Muller counting formulas or with a filtered listing of a
 * larger code that contains them. Listed words of long codes are also put back through the encoder
 * by expect_codeword. The remaining tests cover the search budget, the choice of listed words
 * under a limit, and degenerate or refused arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "construction/channels.hpp"
#include "construction_test_support.hpp"
#include "construction/encoder.hpp"
#include "construction/min_weight.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

namespace fs = std::filesystem;
using test::cwd_guard;

const fs::path shipped = fs::path(VARDEK_SOURCE_DIR) / "examples";

// The guard on the examples directory must live until information_set has returned, so it is a
// named local and not a temporary.
std::vector<int> table_information(int N, int K) {
    cwd_guard in_dir(shipped);
    return test::information_set(N, K, 0.5, 1);
}

// Packs a support into one word, so {0, 3} becomes 9. Positions must lie in 0 .. 63, since a
// larger shift is undefined; a repeated position would vanish in the OR, which is why callers
// check the size of the support separately.
std::uint64_t mask_of(const std::vector<int>& support) {
    std::uint64_t m = 0;
    for (const int j : support) m |= std::uint64_t{1} << j;
    return m;
}

// Every codeword of a code of length N <= 64 by the encoder, in Gray-code order.
struct brute_force {
    int weight = 0;
    std::int64_t count = 0;
    // Each word is kept as a bit mask, bit j standing for position j, so that sets compare
    // directly.
    std::set<std::uint64_t> supports;
};

// Encoding the unit vector of each information position yields one generator row, and linearity
// makes every codeword an XOR of rows. The work doubles with each row, so callers keep the
// information set small; N must not exceed 64 because a word is held in a single integer.
brute_force enumerate_codewords(int N, const std::vector<int>& information) {
    std::vector<std::uint64_t> rows;
    for (const int i : information) {
        std::vector<std::uint64_t> word{std::uint64_t{1} << i};
        encode_packed(word, N);
        rows.push_back(word[0]);
    }
    brute_force b;
    // Larger than any possible weight, so the first word visited always replaces it.
    b.weight = N + 1;
    std::uint64_t x = 0;
    const std::uint64_t words = std::uint64_t{1} << rows.size();
    // Starting at 1 leaves out the zero word, which would otherwise win with weight 0.
    for (std::uint64_t t = 1; t < words; ++t) {
        // Each step flips one row, chosen by the trailing zeros of t. For t = 1, 2, 3, 4 the rows
        // 0, 1, 0, 2 are flipped, giving r0, r0^r1, r1, r1^r2, so each non-empty combination
        // appears exactly once at the cost of one XOR.
        x ^= rows[static_cast<std::size_t>(std::countr_zero(t))];
        const int w = std::popcount(x);
        // A lighter word makes everything collected so far irrelevant, so the set is emptied
        // before the word is inserted below.
        if (w < b.weight) {
            b.weight = w;
            b.supports.clear();
        }
        if (w == b.weight) b.supports.insert(x);
    }
    // Without rows the loop never runs and the weight would stay at N + 1; weight 0 with count 0
    // is the convention the edge-case test expects too.
    if (rows.empty()) b.weight = 0;
    b.count = static_cast<std::int64_t>(b.supports.size());
    return b;
}

// x G is zero at every frozen position, and the support is sorted and of the weight.
void expect_codeword(int N, const std::vector<int>& information, const std::vector<int>& support, int weight) {
    // A failed ASSERT leaves only this helper; the calling test carries on with its next support.
    ASSERT_EQ(static_cast<int>(support.size()), weight);
    ASSERT_TRUE(std::is_sorted(support.begin(), support.end()));
    // In a sorted list duplicates are neighbours. A duplicate would set the same bit twice below,
    // and the word checked would be lighter than the claimed weight.
    ASSERT_TRUE(std::adjacent_find(support.begin(), support.end()) == support.end());
    std::vector<int> x(static_cast<std::size_t>(N), 0);
    for (const int j : support) {
        ASSERT_TRUE(j >= 0 && j < N);
        x[static_cast<std::size_t>(j)] = 1;
    }
    std::vector<int> u(static_cast<std::size_t>(N));
    // The polar transform is its own inverse over GF(2), so encoding the codeword x recovers the
    // input u that produced it.
    encode(x, u, N);
    std::vector<int> is_info(static_cast<std::size_t>(N), 0);
    for (const int i : information) is_info[static_cast<std::size_t>(i)] = 1;
    for (int i = 0; i < N; ++i)
        if (!is_info[static_cast<std::size_t>(i)]) {
            ASSERT_EQ(u[static_cast<std::size_t>(i)], 0) << "frozen " << i;
        }
}

// Compares both searches on one code. The listing limit has to be at least the number of
// minimum-weight words, otherwise the listing is cut short and the size check fails although the
// count is right.
void expect_matches_brute_force(int N, const std::vector<int>& information, const std::string& label) {
    SCOPED_TRACE(label + " N=" + std::to_string(N) + " K=" + std::to_string(information.size()));
    const brute_force b = enumerate_codewords(N, information);
    const low_weight_codewords m = minimum_weight_codewords(N, information, 1000000);
    EXPECT_TRUE(m.count_exact);
    ASSERT_EQ(m.weight, b.weight);
    ASSERT_EQ(m.count, b.count);
    // Together with the set comparison below this rules out repeated words: a duplicate would
    // leave the set smaller than the enumerated one.
    ASSERT_EQ(static_cast<std::int64_t>(m.supports.size()), m.count);
    std::set<std::uint64_t> listed;
    for (const std::vector<int>& s : m.supports) {
        ASSERT_EQ(static_cast<int>(s.size()), m.weight);
        ASSERT_TRUE(std::is_sorted(s.begin(), s.end()));
        listed.insert(mask_of(s));
    }
    EXPECT_EQ(listed, b.supports);
    // An empty code has count 0, whose logarithm is not finite.
    if (m.count > 0) {
        EXPECT_DOUBLE_EQ(m.log2_count, std::log2(static_cast<double>(m.count)));
    }
}

// Reed-Muller code RM(r, m) as a polar code: the rows of degree at most r.
std::vector<int> reed_muller(int r, int m) {
    std::vector<int> information;
    // The degree of row i is the number of zero bits in its m-bit index. For r = 1 and m = 3 this
    // keeps 3, 5, 6 and 7, the four rows of the [8, 4] code.
    for (int i = 0; i < (1 << m); ++i)
        if (m - std::popcount(static_cast<unsigned>(i)) <= r) information.push_back(i);
    return information;
}

TEST(MinimumWeight, EqualsTheEncodersCodewordsOfConstructedCodes) {
    struct construction {
        const char* name;
        double eps;
        int BEC_AWGN;
        channel_selection selection;
    };
    const construction constructions[] = {{"table", 0.5, 1, channel_selection::most_reliable},
                                          {"Bhattacharyya 0.5", 0.5, 0, channel_selection::most_reliable},
                                          {"Bhattacharyya 0.3", 0.3, 0, channel_selection::most_reliable},
                                          {"last channels", 0.5, 0, channel_selection::last_channels}};
    for (const construction& c : constructions) {
        for (const int N : {8, 16, 32, 64}) {
            // K stops at 22, which limits the enumeration to 2^22 words per code. Lengths 8 and 16
            // try every K, while 32 and 64 try 1, 4, 7 .. 22.
            for (int K = 1; K <= std::min(N, 22); K += (N <= 16 ? 1 : 3)) {
                std::vector<int> information;
                {
                    // The inner block ends the guard before the comparison starts.
                    cwd_guard in_dir(shipped);
                    information = test::information_set(N, K, c.eps, c.BEC_AWGN, c.selection);
                }
                expect_matches_brute_force(N, information, c.name);
            }
        }
    }
}

// Sets that are not closed under the order of the bit channels: single rows,
// rows without the all-ones row, and random choices.
TEST(MinimumWeight, EqualsTheEncodersCodewordsOfIrregularSets) {
    const std::vector<std::vector<int>> sets = {{0}, {14}, {1, 2}, {3, 5, 6}, {9, 10, 12}, {7, 11, 13, 14}, {0, 15}};
    for (const std::vector<int>& information : sets) {
        EXPECT_FALSE(is_decreasing_information_set(16, information));
        expect_matches_brute_force(16, information, "listed");
    }
    // The seed is fixed, but std::shuffle may use the generator differently in each standard
    // library, so the sets drawn can vary between platforms.
    std::mt19937 gen(20270102);
    // Reed-Muller codes without some of their rows of the top degree or below.
    int irregular_rm = 0;
    for (int trial = 0; trial < 12; ++trial) {
        std::vector<int> information = trial < 6 ? reed_muller(2, 5) : reed_muller(2, 6);
        std::shuffle(information.begin(), information.end(), gen);
        // Drops one to four rows from the end of the shuffled list, leaving 12 to 15 of the 16
        // rows of RM(2, 5) or 18 to 21 of the 22 rows of RM(2, 6).
        information.resize(information.size() - 1 - static_cast<std::size_t>(trial % 4));
        irregular_rm += is_decreasing_information_set(trial < 6 ? 32 : 64, information) ? 0 : 1;
        expect_matches_brute_force(trial < 6 ? 32 : 64, information, "RM without rows " + std::to_string(trial));
    }
    // Removing rows can still leave a decreasing set, so this demands that at least 8 of the 12
    // trials were really irregular; without it the loop could pass while exercising only the
    // regular case.
    EXPECT_GE(irregular_rm, 8);
    int irregular = 0;
    for (int trial = 0; trial < 300; ++trial) {
        // Of the 300 trials, 200 use length 16, 60 use length 32 and 40 use length 64.
        const int N = trial < 200 ? 16 : (trial < 260 ? 32 : 64);
        std::vector<int> all(static_cast<std::size_t>(N));
        std::iota(all.begin(), all.end(), 0);
        std::shuffle(all.begin(), all.end(), gen);
        // K lies in 1 .. 16 for length 16 and in 1 .. 20 for the longer codes, so the set is never
        // empty and the enumeration stays feasible.
        const int K = 1 + static_cast<int>(gen() % static_cast<unsigned>(std::min(N, 20)));
        const std::vector<int> information(all.begin(), all.begin() + K);
        irregular += is_decreasing_information_set(N, information) ? 0 : 1;
        expect_matches_brute_force(N, information, "random " + std::to_string(trial));
    }
    EXPECT_GT(irregular, 250);
}

TEST(MinimumWeight, ReedMullerCountsFollowTheClosedForm) {
    // A = 2^r prod_{i=0}^{m-r-1} (2^(m-i) - 1) / (2^(m-r-i) - 1), evaluated as written.
    const auto closed_form = [](int r, int m) {
        // For r = 1 and m = 3 the product runs over i = 0 and 1: 2 * 7/3 * 3/1 = 14, the count
        // expected for the extended Hamming code.
        double a = std::ldexp(1.0, r);
        for (int i = 0; i <= m - r - 1; ++i) a *= (std::ldexp(1.0, m - i) - 1.0) / (std::ldexp(1.0, m - r - i) - 1.0);
        return a;
    };
    // Known values: the extended Hamming code [8, 4, 4] and RM(2, 5) [32, 16, 8].
    EXPECT_EQ(minimum_weight_codewords(8, reed_muller(1, 3), 0).count, 14);
    // A limit of 0 asks for no supports, yet the count must still be complete: 4 * 31/7 * 15/3 *
    // 7/1 = 620.
    EXPECT_EQ(minimum_weight_codewords(32, reed_muller(2, 5), 0).count, 620);
    struct rm {
        int r, m;
    };
    for (const rm c : {rm{1, 4}, rm{2, 6}, rm{3, 6}, rm{4, 8}, rm{5, 10}, rm{2, 12}, rm{3, 16}, rm{14, 16}}) {
        SCOPED_TRACE("RM(" + std::to_string(c.r) + ", " + std::to_string(c.m) + ")");
        const std::vector<int> information = reed_muller(c.r, c.m);
        EXPECT_TRUE(is_decreasing_information_set(1 << c.m, information));
        const low_weight_codewords w = minimum_weight_codewords(1 << c.m, information, 10);
        EXPECT_EQ(w.weight, 1 << (c.m - c.r));
        EXPECT_TRUE(w.count_exact);
        // The quotients in the product are not whole numbers (7/3 for instance), so rounding
        // removes the floating-point residue before the exact comparison.
        EXPECT_EQ(static_cast<double>(w.count), std::round(closed_form(c.r, c.m)));
        EXPECT_EQ(w.supports.size(), 10U);
        for (const std::vector<int>& s : w.supports) expect_codeword(1 << c.m, information, s, w.weight);
    }
    // Past INT64_MAX: RM(8, 16) has about 2^72.2 words of weight 256.
    const low_weight_codewords big = minimum_weight_codewords(65536, reed_muller(8, 16), 3);
    // A count that does not fit saturates at the largest 64-bit value and is marked inexact, while
    // log2_count still carries the true size. The listing must go on working in that case.
    EXPECT_FALSE(big.count_exact);
    EXPECT_EQ(big.count, std::numeric_limits<std::int64_t>::max());
    EXPECT_NEAR(big.log2_count, std::log2(closed_form(8, 16)), 1e-9);
    ASSERT_EQ(big.supports.size(), 3U);
    for (const std::vector<int>& s : big.supports) expect_codeword(65536, reed_muller(8, 16), s, 256);
}

// Gaussian binomial [a choose b] for q = 2, by its Pascal rule.
std::int64_t gaussian_binomial(int a, int b) {
    if (b < 0 || b > a) return 0;
    // These two cases end the recursion. As an example, [4 choose 2] = [3 choose 1] + 4 * [3
    // choose 2] = 7 + 4 * 7 = 35.
    if (b == 0 || b == a) return 1;
    return gaussian_binomial(a - 1, b - 1) + (std::int64_t{1} << b) * gaussian_binomial(a - 1, b);
}

// RM(r, m) without one row of degree s <= r keeps its words of weight 2^k
// (k = m - r) whose subspace does not meet the row's coordinate subspace of
// dimension s in exactly one point: A - 2^s 2^(k s) [m - s choose k].
TEST(MinimumWeight, ReedMullerWithoutOneRowByCountingSubspaces) {
    struct dropped {
        int r, m, row;
    };
    // The rows cover different degrees s: 1023 has s = 0, 1020 has s = 2, 63 has s = 4 and 992 has
    // s = 5, the highest degree RM(5, 10) contains.
    for (const dropped c : {dropped{5, 10, 1023}, dropped{5, 10, 63}, dropped{5, 10, 1020}, dropped{5, 10, 992},
                            dropped{3, 8, 252}, dropped{3, 8, 31}, dropped{6, 12, 4095}, dropped{6, 12, 4092}}) {
        const int s = c.m - std::popcount(static_cast<unsigned>(c.row));
        const int k = c.m - c.r;
        SCOPED_TRACE("RM(" + std::to_string(c.r) + ", " + std::to_string(c.m) + ") without row " + std::to_string(c.row));
        ASSERT_LE(s, c.r);
        std::vector<int> information;
        for (const int i : reed_muller(c.r, c.m))
            if (i != c.row) information.push_back(i);
        // Uses [m choose r] in place of [m choose k]; the two are equal because k = m - r.
        const std::int64_t all = (std::int64_t{1} << c.r) * gaussian_binomial(c.m, c.r);
        // For row 992 of RM(5, 10), s = 5 and k = 5, so 2^30 * [5 choose 5] = 2^30 words are lost.
        // For row 1023, s = 0 and the loss is [10 choose 5], one word in 32.
        const std::int64_t lost = (std::int64_t{1} << (s + k * s)) * gaussian_binomial(c.m - s, k);
        const low_weight_codewords w = minimum_weight_codewords(1 << c.m, information, 200);
        EXPECT_TRUE(w.count_exact);
        EXPECT_EQ(w.weight, 1 << k);
        EXPECT_EQ(w.count, all - lost);
        ASSERT_EQ(w.supports.size(), 200U);
        for (const std::vector<int>& support : w.supports) expect_codeword(1 << c.m, information, support, w.weight);
    }
}

// Past the search budget the count is a lower bound, said so, and what is listed are codewords.
TEST(MinimumWeight, BeyondTheSearchBudgetTheCountIsALowerBound) {
    std::vector<int> information;
    std::vector<int> top;
    // Separates the 252 rows of the top degree 5 from the others, which all stay in the code.
    for (const int i : reed_muller(5, 10)) (std::popcount(static_cast<unsigned>(i)) == 5 ? top : information).push_back(i);
    std::mt19937 gen(5);
    std::shuffle(top.begin(), top.end(), gen);
    // Skips the first five shuffled rows, so the code is RM(5, 10) without five random rows of top
    // degree.
    information.insert(information.end(), top.begin() + 5, top.end());
    const low_weight_codewords w = minimum_weight_codewords(1024, information, 300);
    EXPECT_FALSE(w.count_exact);
    EXPECT_EQ(w.weight, 32);
    const std::int64_t all = 32 * gaussian_binomial(10, 5);
    EXPECT_GT(w.count, 0);
    // The code is contained in RM(5, 10), whose words of weight 32 number all; a lower bound must
    // stay below that.
    EXPECT_LT(w.count, all);
    EXPECT_EQ(w.supports.size(), 300U);
    for (const std::vector<int>& support : w.supports) expect_codeword(1024, information, support, w.weight);
}

TEST(MinimumWeight, ListedWordsOfTheDefaultCodeAreCodewords) {
    const std::vector<int> information = table_information(1024, 512);
    EXPECT_TRUE(is_decreasing_information_set(1024, information));
    const low_weight_codewords w = minimum_weight_codewords(1024, information, 100000);
    EXPECT_TRUE(w.count_exact);
    EXPECT_EQ(w.weight, 16);
    // The listing is complete when the count is within the limit and otherwise filled exactly to
    // the limit.
    EXPECT_EQ(w.supports.size(), static_cast<std::size_t>(std::min<std::int64_t>(w.count, 100000)));
    std::set<std::vector<int>> distinct;
    for (const std::vector<int>& s : w.supports) {
        expect_codeword(1024, information, s, w.weight);
        distinct.insert(s);
    }
    EXPECT_EQ(distinct.size(), w.supports.size());
    std::printf("(1024, 512) shipped table: weight %d, %lld codewords of that weight\n", w.weight,
                static_cast<long long>(w.count));
}

// Freezing rows of a code keeps the words whose u-domain bits there are zero,
// u_i = parity of the support on {j : j ⊇ i}: counted on the full listing of the
// default code, while the frozen rows make the set irregular.
TEST(MinimumWeight, IrregularLongCodesByTheirParentCode) {
    const std::vector<int> parent = table_information(1024, 512);
    const low_weight_codewords all = minimum_weight_codewords(1024, parent, 100000000);
    // The filter below needs the whole listing; on a truncated one, kept would be too small.
    ASSERT_EQ(static_cast<std::int64_t>(all.supports.size()), all.count);
    for (const std::vector<int>& removed : {std::vector<int>{1023}, std::vector<int>{1022, 1021}, std::vector<int>{1015, 1007, 991}}) {
        std::vector<int> information;
        for (const int i : parent)
            if (std::find(removed.begin(), removed.end(), i) == removed.end()) information.push_back(i);
        // Fails if a removed row was not in the parent code, in which case nothing would have been
        // frozen for it.
        ASSERT_EQ(information.size() + removed.size(), parent.size());
        EXPECT_FALSE(is_decreasing_information_set(1024, information));
        std::int64_t kept = 0;
        for (const std::vector<int>& s : all.supports) {
            bool even = true;
            for (const int i : removed) {
                int ones = 0;
                // Counts the support positions whose binary index covers all bits of i. For i =
                // 1023 that is position 1023 alone, for i = 1022 it is 1022 and 1023.
                for (const int j : s) ones += (j & i) == i ? 1 : 0;
                // An odd number of ones means u_i = 1, which the newly frozen row forbids, so a
                // word survives only if the parity is even for every removed row.
                even = even && ones % 2 == 0;
            }
            kept += even ? 1 : 0;
        }
        const low_weight_codewords w = minimum_weight_codewords(1024, information, 1000);
        EXPECT_TRUE(w.count_exact);
        EXPECT_EQ(w.weight, 16);
        EXPECT_EQ(w.count, kept) << removed.front();
        for (const std::vector<int>& s : w.supports) expect_codeword(1024, information, s, w.weight);
    }
}

TEST(MinimumWeight, SelectionIsEvenlySpacedInTheFullListing) {
    const std::vector<int> information = table_information(1024, 512);
    const low_weight_codewords all = minimum_weight_codewords(1024, information, 100000000);
    ASSERT_EQ(static_cast<std::int64_t>(all.supports.size()), all.count);
    // Keeps each limit below smaller than the full count, so that every call really has to select.
    ASSERT_GT(all.count, 1000);
    for (const std::size_t limit : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, static_cast<std::size_t>(all.count - 1)}) {
        const low_weight_codewords some = minimum_weight_codewords(1024, information, limit);
        EXPECT_EQ(some.count, all.count);
        ASSERT_EQ(some.supports.size(), limit);
        const auto T = static_cast<unsigned long long>(all.count);
        for (std::size_t s = 0; s < limit; ++s) {
            // Multiplying before the integer division spreads the places evenly: 4 words out of 10
            // would come from places 0, 2, 5 and 7. As limit is below T, no place repeats.
            const unsigned long long place = static_cast<unsigned long long>(s) * T / limit;
            ASSERT_EQ(some.supports[s], all.supports[static_cast<std::size_t>(place)]) << limit << " " << s;
        }
        // A repeated call must return the same words in the same order.
        EXPECT_EQ(minimum_weight_codewords(1024, information, limit).supports, some.supports);
    }
    // The order in which the positions are given does not matter.
    std::vector<int> shuffled = information;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    EXPECT_EQ(minimum_weight_codewords(1024, shuffled, 1000).supports,
              minimum_weight_codewords(1024, information, 1000).supports);
    // The listing covers every leading row: the supports are not a run of neighbours.
    const low_weight_codewords few = minimum_weight_codewords(1024, information, 50);
    std::set<int> first_positions;
    // Supports are sorted, so front() is the lowest position of the word.
    for (const std::vector<int>& s : few.supports) first_positions.insert(s.front());
    EXPECT_GT(first_positions.size(), 10U);
}

TEST(MinimumWeight, EdgeCasesAndRefusals) {
    const low_weight_codewords none = minimum_weight_codewords(16, std::vector<int>{}, 10);
    EXPECT_EQ(none.weight, 0);
    EXPECT_EQ(none.count, 0);
    EXPECT_TRUE(none.supports.empty());
    // Length 1 is the smallest power of two; its single non-zero word has weight 1.
    const low_weight_codewords one = minimum_weight_codewords(1, std::vector<int>{0}, 10);
    EXPECT_EQ(one.weight, 1);
    EXPECT_EQ(one.count, 1);
    EXPECT_EQ(one.supports, (std::vector<std::vector<int>>{{0}}));
    // The all-ones row alone, and the full space (every unit vector a codeword).
    EXPECT_EQ(minimum_weight_codewords(8, std::vector<int>{7}, 10).supports,
              (std::vector<std::vector<int>>{{0, 1, 2, 3, 4, 5, 6, 7}}));
    std::vector<int> every(32);
    std::iota(every.begin(), every.end(), 0);
    // With every position free the code is the whole space, so the 32 unit vectors are the
    // lightest words; limit 0 again suppresses only the listing.
    const low_weight_codewords full = minimum_weight_codewords(32, every, 0);
    EXPECT_EQ(full.weight, 1);
    EXPECT_EQ(full.count, 32);
    EXPECT_TRUE(full.supports.empty());
    // The refused inputs are, in turn, a length that is not a power of two, a position equal to N,
    // a repeated position and a length of 2^21. The last is a power of two with a valid position,
    // so its size alone causes the refusal.
    EXPECT_THROW(minimum_weight_codewords(12, std::vector<int>{1}, 1), std::invalid_argument);
    EXPECT_THROW(minimum_weight_codewords(16, std::vector<int>{16}, 1), std::invalid_argument);
    EXPECT_THROW(minimum_weight_codewords(16, std::vector<int>{3, 3}, 1), std::invalid_argument);
    EXPECT_THROW(minimum_weight_codewords(1 << 21, std::vector<int>{0}, 1), std::invalid_argument);
}

}  // namespace
}  // namespace vardek
