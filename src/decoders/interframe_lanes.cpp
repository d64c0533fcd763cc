// Compiled once per instruction set by Highway's foreach_target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decoders/interframe_lanes.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <algorithm>

#include "hwy/highway.h"
#include "decoders/interframe_lanes.hpp"

#ifndef VARDEK_INTERFRAME_FORM
#define VARDEK_INTERFRAME_FORM
namespace vardek {
// An instruction set's sweep with its target and frame count (one type for every target).
struct interframe_form {
    std::int64_t target;
    std::size_t frames;  // 0: no 16-bit form
    interframe_sweep_fn sweep;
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

interframe_form InterframeForm() { return {HWY_TARGET, hn::Lanes(hn::ScalableTag<int16_t>()), &InterframeSweep}; }
#else
interframe_form InterframeForm() { return {HWY_TARGET, 0, nullptr}; }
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
    return {target, 0, nullptr};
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

void interframe_extract(const interframe_memories& m, std::size_t f, std::span<int> left, std::span<int> right) {
    const std::size_t count = static_cast<std::size_t>(m.n + 1) * static_cast<std::size_t>(m.N);
    for (std::size_t i = 0; i < count; ++i) {
        left[i] = m.left[i * m.frames + f];
        right[i] = m.right[i * m.frames + f];
    }
}

}  // namespace vardek
#endif  // HWY_ONCE
