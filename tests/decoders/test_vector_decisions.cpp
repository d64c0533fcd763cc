// The hard decisions written straight into packed words equal the 0/1
// decisions of the straightforward form packed bit by bit, on every
// instruction set the machine offers: messages at the 32-bit extremes (sums
// that overflow 32 bits), zero and its neighbours, lengths that end inside a
// vector and inside a word, nothing written past the last word.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "decoders/vector_decisions.hpp"
#include "decoders/vector_stage.hpp"

namespace vardek {
namespace {

std::vector<int> messages(std::size_t count, std::mt19937& gen) {
    std::uniform_int_distribution<int> kind(0, 5);
    std::uniform_int_distribution<int> any(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    std::uniform_int_distribution<int> small(-2, 2);
    std::vector<int> v(count);
    for (int& x : v) {
        switch (kind(gen)) {
            case 0: x = std::numeric_limits<int>::min(); break;
            case 1: x = std::numeric_limits<int>::max(); break;
            case 2: x = any(gen); break;
            default: x = small(gen); break;
        }
    }
    return v;
}

std::vector<std::uint64_t> packed(const std::vector<int>& bits, std::size_t words) {
    std::vector<std::uint64_t> w(words, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i] != 0) w[i / 64] |= std::uint64_t{1} << (i % 64);
    return w;
}

TEST(PackedDecisions, EqualTheDecisionsPackedOneByOneOnEveryInstructionSet) {
    std::mt19937 gen(11);
    std::vector<packed_decisions_fn> forms = {&scalar_packed_decisions};
    for (const std::int64_t t : vector_targets()) {
        const packed_decisions_fn f = find_packed_decisions(t);
        ASSERT_NE(f, nullptr) << vector_target_name(t);
        forms.push_back(f);
    }
    for (const std::size_t n : {1, 2, 4, 7, 8, 31, 32, 63, 64, 65, 100, 128, 1000, 1024, 4099}) {
        const std::vector<int> left0 = messages(n, gen), left_n = messages(n, gen), right_n = messages(n, gen);
        std::vector<int> dec(n), channelX(n);
        scalar_hard_decisions(left0.data(), left_n.data(), right_n.data(), n, dec.data(), channelX.data());
        const std::size_t words = (n + 63) / 64;
        for (std::size_t k = 0; k < forms.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "form " << k << " N " << n);
            // One word more than needed, preset: the form zero-fills its words and writes nothing after them.
            std::vector<std::uint64_t> d(words + 1, ~std::uint64_t{0}), x(words + 1, ~std::uint64_t{0});
            forms[k](left0.data(), left_n.data(), right_n.data(), n, d.data(), x.data());
            EXPECT_EQ(d.back(), ~std::uint64_t{0});
            EXPECT_EQ(x.back(), ~std::uint64_t{0});
            d.pop_back();
            x.pop_back();
            ASSERT_EQ(d, packed(dec, words));
            ASSERT_EQ(x, packed(channelX, words));
        }
    }
}

}  // namespace
}  // namespace vardek
