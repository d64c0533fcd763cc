// Compiled once per instruction set by Highway's foreach_target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decoders/vector_decisions.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <algorithm>
#include <bit>
#include <cstring>

#include "hwy/highway.h"
#include "decoders/vector_decisions.hpp"

#ifndef VARDEK_PACKED_DECISIONS_FORM
#define VARDEK_PACKED_DECISIONS_FORM
namespace vardek {
// An instruction set's form, with the target it was compiled for (one type for every target).
struct packed_decisions_form {
    std::int64_t target;
    packed_decisions_fn form;
};
}  // namespace vardek
#endif

HWY_BEFORE_NAMESPACE();
namespace vardek {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One vector's mask as the low bits of a word: lane j at bit j.
template <class D, class M>
HWY_INLINE std::uint64_t mask_bits(D d, M m) {
    std::uint8_t bytes[8] = {};
    hn::StoreMaskBits(d, m, bytes);
    std::uint64_t bits = 0;
    std::memcpy(&bits, bytes, sizeof bits);
    const std::size_t lanes = hn::Lanes(d);
    return lanes >= 64 ? bits : bits & ((std::uint64_t{1} << lanes) - 1);
}

void PackedDecisions(const int32_t* left0, const int32_t* left_n, const int32_t* right_n, std::size_t N,
                     uint64_t* dec, uint64_t* channelX) {
    const std::size_t words = (N + 63) / 64;
    std::fill_n(dec, words, uint64_t{0});
    std::fill_n(channelX, words, uint64_t{0});
    const hn::ScalableTag<int32_t> d;
    const std::size_t lanes = hn::Lanes(d);
    const auto zero = hn::Zero(d);
    std::size_t i = 0;
    // Whole vectors fill whole parts of a word where the lane count divides 64
    // (and the bytes of a mask are read in the words' order).
    if (lanes <= 64 && 64 % lanes == 0 && std::endian::native == std::endian::little) {
        for (; i + lanes <= N; i += lanes) {
            const unsigned shift = static_cast<unsigned>(i % 64);
            dec[i / 64] |= mask_bits(d, hn::Lt(hn::LoadU(d, left0 + i), zero)) << shift;
            const auto a = hn::LoadU(d, left_n + i);
            const auto b = hn::LoadU(d, right_n + i);
            const auto res = hn::Add(a, b);
            // On overflow (both of one sign, the wrapped sum of the other) the exact sum has a's sign.
            const auto overflow = hn::Lt(hn::And(hn::Xor(a, res), hn::Xor(b, res)), zero);
            channelX[i / 64] |= mask_bits(d, hn::Lt(hn::IfThenElse(overflow, a, res), zero)) << shift;
        }
    }
    for (; i < N; ++i) {
        const uint64_t bit = uint64_t{1} << (i % 64);
        if (left0[i] < 0) dec[i / 64] |= bit;
        if (std::int64_t{left_n[i]} + right_n[i] < 0) channelX[i / 64] |= bit;
    }
}

packed_decisions_form PackedDecisionsForm() { return {HWY_TARGET, &PackedDecisions}; }

}  // namespace HWY_NAMESPACE
}  // namespace vardek
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <iterator>

namespace vardek {

HWY_EXPORT(PackedDecisionsForm);

void scalar_packed_decisions(const std::int32_t* left0, const std::int32_t* left_n, const std::int32_t* right_n,
                             std::size_t N, std::uint64_t* dec, std::uint64_t* channelX) {
    const std::size_t words = (N + 63) / 64;
    std::fill_n(dec, words, std::uint64_t{0});
    std::fill_n(channelX, words, std::uint64_t{0});
    for (std::size_t i = 0; i < N; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << (i % 64);
        if (left0[i] < 0) dec[i / 64] |= bit;
        // A plain sum, in 64 bits so that its sign is right for any 32-bit messages.
        if (std::int64_t{left_n[i]} + right_n[i] < 0) channelX[i / 64] |= bit;
    }
}

packed_decisions_fn find_packed_decisions(std::int64_t target) {
    const auto& table = HWY_DISPATCH_TABLE(PackedDecisionsForm);
    // With several targets, entry 0 chooses the best one at its first call: skip it.
    for (std::size_t i = std::size(table) > 1 ? 1 : 0; i < std::size(table); ++i) {
        if (table[i] == nullptr) continue;
        const auto found = table[i]();
        if (found.target == target) return found.form;
    }
    return nullptr;
}

}  // namespace vardek
#endif  // HWY_ONCE
