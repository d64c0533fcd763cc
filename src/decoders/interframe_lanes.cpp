// Compiled once per instruction set by Highway's foreach_target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decoders/interframe_lanes.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <algorithm>
#include <bit>

#include "hwy/highway.h"
#include "decoders/interframe_lanes.hpp"
#include "decoders/vector_decisions.hpp"

#ifndef VARDEK_INTERFRAME_FORM
#define VARDEK_INTERFRAME_FORM
namespace vardek {
// An instruction set's sweep with its target and frame count (one type for every target).
struct interframe_form {
    std::int64_t target;
    std::size_t frames;  // 0: no 16-bit form
    interframe_sweep_fn sweep;
    void (*signs)(const interframe_memories& m, std::uint8_t* dec_signs, std::uint8_t* x_signs, std::size_t stride);
};
}  // namespace vardek
#endif

HWY_BEFORE_NAMESPACE();
namespace vardek {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET != HWY_SCALAR
// Stage c joins, for element t, left column c + 1 at rows 2t, 2t + 1 (L_C, L_D)
// and right column c at rows t, t + N/2 (R_A, R_B); it writes left column c at
// rows t, t + N/2 (L_A, L_B) and right column c + 1 at rows 2t, 2t + 1 (R_C, R_D):
// the clipped element, its inner sum clipped, the check function rounded half up.
void InterframeSweep(interframe_memories& m, int16_t min_val, int16_t max_val, const narrow_min_rule& rule) {
    const hn::ScalableTag<int16_t> d;
    using V = hn::Vec<decltype(d)>;
    const std::size_t L = m.frames;
    const auto N = static_cast<std::size_t>(m.N);
    const std::size_t half = N / 2;
    const V lo = hn::Set(d, min_val);
    const V hi = hn::Set(d, max_val);
    const V mul = hn::Set(d, rule.mul);
    const V add = hn::Set(d, rule.add);
    const V zero = hn::Zero(d);
    const int shift = rule.shift;
    const auto clip = [&](V v) { return hn::Min(hn::Max(v, lo), hi); };
    const auto f = [&](V a, V b) {
        const V mn = hn::Min(hn::Abs(a), hn::Abs(b));
        const V s = hn::IfThenElse(hn::Lt(hn::Xor(a, b), zero), hn::Neg(mn), mn);
        return hn::ShiftRightSame(hn::Add(hn::Mul(s, mul), add), shift);
    };
    for (int c = 0; c < m.n; ++c) {
        const int16_t* l_in = m.left.data() + (static_cast<std::size_t>(c) + 1) * N * L;
        int16_t* l_out = m.left.data() + static_cast<std::size_t>(c) * N * L;
        const int16_t* r_in = m.right.data() + static_cast<std::size_t>(c) * N * L;
        int16_t* r_out = m.right.data() + (static_cast<std::size_t>(c) + 1) * N * L;
        for (std::size_t t = 0; t < half; ++t) {
            const V l_c = hn::LoadU(d, l_in + 2 * t * L);
            const V l_d = hn::LoadU(d, l_in + (2 * t + 1) * L);
            const V r_a = hn::LoadU(d, r_in + t * L);
            const V r_b = hn::LoadU(d, r_in + (t + half) * L);
            const V inner = clip(hn::Add(l_d, r_b));
            const V cross = f(l_c, r_a);  // the check function is symmetric: f(r_a, l_c) too
            hn::StoreU(clip(f(l_c, inner)), d, l_out + t * L);
            hn::StoreU(clip(hn::Add(cross, l_d)), d, l_out + (t + half) * L);
            hn::StoreU(clip(f(r_a, inner)), d, r_out + 2 * t * L);
            hn::StoreU(clip(hn::Add(cross, r_b)), d, r_out + (2 * t + 1) * L);
        }
    }
}

// The sign bits of each position across the frames in L / 8 planes of bytes:
// byte i of plane g (at g * stride + i) holds frames 8g to 8g + 7 of position
// i, frame 8g + j at bit j. For the left messages of column 0 (dec) and the sums
// of the last columns (channelX; every value fits int16 with room, so the
// 16-bit sum is exact).
void InterframeSigns(const interframe_memories& m, uint8_t* dec_signs, uint8_t* x_signs, std::size_t stride) {
    const hn::ScalableTag<int16_t> d;
    const std::size_t L = m.frames;
    const auto N = static_cast<std::size_t>(m.N);
    const std::size_t planes = L / 8;
    const int16_t* left0 = m.left.data();
    const int16_t* left_n = m.left.data() + static_cast<std::size_t>(m.n) * N * L;
    const int16_t* right_n = m.right.data() + static_cast<std::size_t>(m.n) * N * L;
    const auto zero = hn::Zero(d);
    uint8_t a[8] = {};
    uint8_t b[8] = {};
    for (std::size_t i = 0; i < N; ++i) {
        hn::StoreMaskBits(d, hn::Lt(hn::LoadU(d, left0 + i * L), zero), a);
        const auto sum = hn::Add(hn::LoadU(d, left_n + i * L), hn::LoadU(d, right_n + i * L));
        hn::StoreMaskBits(d, hn::Lt(sum, zero), b);
        for (std::size_t g = 0; g < planes; ++g) {
            dec_signs[g * stride + i] = a[g];
            x_signs[g * stride + i] = b[g];
        }
    }
}

interframe_form InterframeForm() {
    return {HWY_TARGET, hn::Lanes(hn::ScalableTag<int16_t>()), &InterframeSweep, &InterframeSigns};
}
#else
interframe_form InterframeForm() { return {HWY_TARGET, 0, nullptr, nullptr}; }
#endif

}  // namespace HWY_NAMESPACE
}  // namespace vardek
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <iterator>

namespace vardek {

HWY_EXPORT(InterframeForm);

namespace {

interframe_form form_of(std::int64_t target) {
    const auto& table = HWY_DISPATCH_TABLE(InterframeForm);
    // With several targets, entry 0 chooses the best one at its first call: skip it.
    for (std::size_t i = std::size(table) > 1 ? 1 : 0; i < std::size(table); ++i) {
        if (table[i] == nullptr) continue;
        const interframe_form f = table[i]();
        if (f.target == target) return f;
    }
    return {target, 0, nullptr, nullptr};
}

// The 8 x 8 bit matrix of x transposed: bit j of byte k becomes bit k of byte j.
std::uint64_t transpose8(std::uint64_t x) {
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAULL;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCULL;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ULL;
    return x ^ t ^ (t << 28);
}

// The planes of sign bytes (stride bytes each, zero past N) to each frame's
// packed words: eight positions of eight frames a transposition.
void signs_to_words(const std::vector<std::uint8_t>& signs, std::size_t N, std::size_t stride,
                    std::span<std::vector<std::uint64_t>> words) {
    for (auto& w : words) std::fill(w.begin(), w.end(), std::uint64_t{0});
    const std::size_t planes = signs.size() / stride;
    for (std::size_t p = 0; p < N; p += 8) {
        for (std::size_t g = 0; g < planes; ++g) {
            std::uint64_t x = 0;  // byte k: position p + k
            for (std::size_t k = 0; k < 8; ++k) x |= std::uint64_t{signs[g * stride + p + k]} << (8 * k);
            x = transpose8(x);  // byte j: frame 8g + j, bit k position p + k
            for (std::size_t j = 0; j < 8 && 8 * g + j < words.size(); ++j) {
                const auto byte = static_cast<std::uint8_t>(x >> (8 * j));
                if constexpr (std::endian::native == std::endian::little)
                    reinterpret_cast<std::uint8_t*>(words[8 * g + j].data())[p / 8] = byte;
                else
                    words[8 * g + j][p / 64] |= std::uint64_t{byte} << (p % 64);
            }
        }
    }
}

}  // namespace

interframe_memories::interframe_memories(int n_, std::size_t frames_) : n(n_), N(1 << n_), frames(frames_) {
    const std::size_t size = static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(N) * frames;
    left.assign(size, 0);
    right.assign(size, 0);
}

std::size_t interframe_frames(std::int64_t target) { return form_of(target).frames; }

interframe_sweep_fn find_interframe_sweep(std::int64_t target) { return form_of(target).sweep; }

void interframe_init(interframe_memories& m, std::span<const std::vector<int>> llr, std::span<const int> prior) {
    std::fill(m.left.begin(), m.left.end(), std::int16_t{0});
    std::fill(m.right.begin(), m.right.end(), std::int16_t{0});
    const auto N = static_cast<std::size_t>(m.N);
    const std::size_t L = m.frames;
    std::int16_t* last = m.left.data() + static_cast<std::size_t>(m.n) * N * L;
    for (std::size_t f = 0; f < L && f < llr.size(); ++f)
        for (std::size_t i = 0; i < N; ++i) last[i * L + f] = static_cast<std::int16_t>(llr[f][i]);
    for (std::size_t i = 0; i < N; ++i) std::fill_n(m.right.data() + i * L, L, static_cast<std::int16_t>(prior[i]));
}

void interframe_decisions(const interframe_memories& m, std::span<std::vector<std::uint64_t>> dec,
                          std::span<std::vector<std::uint64_t>> channelX, const vector_kernels* v) {
    const auto N = static_cast<std::size_t>(m.N);
    const interframe_form form = v != nullptr ? form_of(v->target) : interframe_form{0, 0, nullptr, nullptr};
    if (form.signs == nullptr || form.frames != m.frames || m.frames % 8 != 0) {
        const std::size_t size = static_cast<std::size_t>(m.n + 1) * N;
        std::vector<int> left(size), right(size);
        for (std::size_t f = 0; f < m.frames && f < dec.size(); ++f) {
            interframe_extract(m, f, left, right);
            scalar_packed_decisions(left.data(), left.data() + size - N, right.data() + size - N, N, dec[f].data(),
                                    channelX[f].data());
        }
        return;
    }
    const std::size_t stride = (N + 7) / 8 * 8;  // zero past N
    std::vector<std::uint8_t> dec_signs(m.frames / 8 * stride, 0), x_signs(dec_signs.size(), 0);
    form.signs(m, dec_signs.data(), x_signs.data(), stride);
    signs_to_words(dec_signs, N, stride, dec);
    signs_to_words(x_signs, N, stride, channelX);
}

void interframe_extract(const interframe_memories& m, std::size_t f, std::span<int> left, std::span<int> right) {
    const std::size_t count = static_cast<std::size_t>(m.n + 1) * static_cast<std::size_t>(m.N);
    for (std::size_t i = 0; i < count; ++i) {
        left[i] = m.left[i * m.frames + f];
        right[i] = m.right[i * m.frames + f];
    }
}

}  // namespace vardek
#endif  // HWY_ONCE
