// Compiled once per instruction set by Highway's foreach_target; the best one
// the machine offers is chosen at the first call.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "decoders/vector_stage.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <algorithm>
#include <bit>
#include <cmath>
#include <type_traits>

#include "hwy/highway.h"
// The scalar element forms, for the elements that do not fill a vector.
#include "decoders/arith.hpp"
#include "decoders/belief_propagation_generic.hpp"
#include "decoders/vector_stage.hpp"

HWY_BEFORE_NAMESPACE();
namespace vardek {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// min(|a|, |b|) with the sign of a * b; the magnitude of -2^31 is 2^31 - 1.
template <class D, class V>
HWY_INLINE V signed_min(D d, V a, V b) {
    const hn::RebindToUnsigned<D> du;
    const auto cap = hn::Set(du, 0x7FFFFFFFU);
    const auto ma = hn::Min(hn::BitCast(du, hn::Abs(a)), cap);
    const auto mb = hn::Min(hn::BitCast(du, hn::Abs(b)), cap);
    const V m = hn::BitCast(d, hn::Min(ma, mb));
    return hn::IfThenElse(hn::Lt(hn::Xor(a, b), hn::Zero(d)), hn::Neg(m), m);
}

// A rounded single-precision product back to int32, saturated as saturate_to_int does.
template <class D, class VF>
HWY_INLINE hn::Vec<D> saturate_product(D d, VF r) {
    const hn::Rebind<float, D> df;
    const auto top = hn::Set(df, 2147483648.0F);
    const auto converted = hn::ConvertTo(d, hn::Min(hn::Max(r, hn::Neg(top)), hn::Set(df, 2147483520.0F)));
    return hn::IfThenElse(hn::RebindMask(d, hn::Ge(r, top)), hn::Set(d, 0x7FFFFFFF), converted);
}

// min_sum: the product rounded half up. Below 2^23 in magnitude, p + 0.5 is exact
// in single precision, so its floor is the scalar form's double floor; above,
// the product is a whole number already.
template <class D, class V>
HWY_INLINE V check_half_up(D d, V a, V b, hn::Vec<hn::Rebind<float, D>> s) {
    const hn::Rebind<float, D> df;
    const auto p = hn::Mul(hn::ConvertTo(df, signed_min(d, a, b)), s);
    const auto rounded = hn::Floor(hn::Add(p, hn::Set(df, 0.5F)));
    const auto r = hn::IfThenElse(hn::Ge(hn::Abs(p), hn::Set(df, 8388608.0F)), p, rounded);
    return saturate_product(d, r);
}

// min_sum_generic: the product rounded half away from zero, through its exact
// fractional part.
template <class D, class V>
HWY_INLINE V check_half_away(D d, V a, V b, hn::Vec<hn::Rebind<float, D>> s) {
    const hn::Rebind<float, D> df;
    const auto p = hn::Mul(hn::ConvertTo(df, signed_min(d, a, b)), s);
    const auto t = hn::Trunc(p);
    const auto away = hn::CopySign(hn::Set(df, 1.0F), p);
    const auto r = hn::IfThenElse(hn::Ge(hn::Abs(hn::Sub(p, t)), hn::Set(df, 0.5F)), hn::Add(t, away), t);
    return saturate_product(d, r);
}

// sum(): 32-bit addition saturated on overflow; two negative numbers summing to
// exactly 0 (-2^31 twice) stay 0, as in the scalar form.
template <class D, class V>
HWY_INLINE V saturating_add(D d, V a, V b) {
    const V res = hn::Add(a, b);
    const V zero = hn::Zero(d);
    const auto up = hn::And(hn::And(hn::Gt(a, zero), hn::Gt(b, zero)), hn::Lt(res, zero));
    const auto down = hn::And(hn::And(hn::Lt(a, zero), hn::Lt(b, zero)), hn::Gt(res, zero));
    return hn::IfThenElse(up, hn::Set(d, 0x7FFFFFFF), hn::IfThenElse(down, hn::Set(d, static_cast<int32_t>(0x80000000U)), res));
}

template <bool Scheduled>
void stage_lanes(const stage_columns& c, const stage_arith& ar, std::size_t& done) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<float, decltype(d)> df;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t half = c.N / 2;
    const auto lo = hn::Set(d, ar.min_val);
    const auto hi = hn::Set(d, ar.max_val);
    const auto s = hn::Set(df, ar.sfact);
    const auto clip = [&](auto v) { return hn::Min(hn::Max(v, lo), hi); };
    const auto check = [&](auto a, auto b) {
        if constexpr (Scheduled) return check_half_away(d, a, b, s);
        else return check_half_up(d, a, b, s);
    };
    const auto add = [&](auto a, auto b) {
        if constexpr (Scheduled) return saturating_add(d, a, b);
        else return hn::Add(a, b);
    };
    std::size_t t = 0;
    for (; t + lanes <= half; t += lanes) {
        hn::Vec<decltype(d)> l_c, l_d, r_a, r_b;
        hn::LoadInterleaved2(d, c.l_in + 2 * t, l_c, l_d);
        if (c.pairs) {
            hn::LoadInterleaved2(d, c.r_in + 2 * t, r_a, r_b);
        } else {
            r_a = hn::LoadU(d, c.r_in + t);
            r_b = hn::LoadU(d, c.r_in + half + t);
        }
        const auto low = clip(add(l_d, r_b));
        const auto cross = check(l_c, r_a);  // the check function is symmetric
        if (c.left) {
            const auto l_a = clip(check(l_c, low));
            const auto l_b = clip(add(cross, l_d));
            if (c.pairs) {
                hn::StoreInterleaved2(l_a, l_b, d, c.l_out + 2 * t);
            } else {
                hn::StoreU(l_a, d, c.l_out + t);
                hn::StoreU(l_b, d, c.l_out + half + t);
            }
        }
        if (c.right) {
            const auto r_c = clip(check(r_a, low));
            const auto r_d = clip(add(cross, r_b));
            hn::StoreInterleaved2(r_c, r_d, d, c.r_out + 2 * t);
        }
    }
    done = t;
}

// The elements from `done` on, one by one (those that do not fill a vector).
void stage_tail(const stage_columns& c, const stage_arith& ar, std::size_t done) {
    const std::size_t half = c.N / 2;
    for (std::size_t t = done; t < half; ++t) {
        const int l_c = c.l_in[2 * t];
        const int l_d = c.l_in[2 * t + 1];
        const int r_a = c.pairs ? c.r_in[2 * t] : c.r_in[t];
        const int r_b = c.pairs ? c.r_in[2 * t + 1] : c.r_in[half + t];
        int l_a = 0;
        int l_b = 0;
        int r_c = 0;
        int r_d = 0;
        if (ar.kind == pe_arithmetic::scheduled) {
            const auto f = [&](int a, int b) { return min_sum_generic(a, b, ar.sfact); };
            const int low = clip(sum(l_d, r_b), ar.min_val, ar.max_val);
            l_a = clip(f(l_c, low), ar.min_val, ar.max_val);
            l_b = clip(sum(f(l_c, r_a), l_d), ar.min_val, ar.max_val);
            r_c = clip(f(r_a, low), ar.min_val, ar.max_val);
            r_d = clip(sum(f(r_a, l_c), r_b), ar.min_val, ar.max_val);
        } else {
            const pe_messages out = clipped_pe([&](int a, int b) { return min_sum(a, b, ar.sfact); }, l_c, l_d, r_a,
                                               r_b, ar.min_val, ar.max_val);
            l_a = out.l_a;
            l_b = out.l_b;
            r_c = out.r_c;
            r_d = out.r_d;
        }
        if (c.left) {
            c.l_out[c.pairs ? 2 * t : t] = l_a;
            c.l_out[c.pairs ? 2 * t + 1 : half + t] = l_b;
        }
        if (c.right) {
            c.r_out[2 * t] = r_c;
            c.r_out[2 * t + 1] = r_d;
        }
    }
}

void VectorStage(const stage_columns& c, const stage_arith& ar) {
    std::size_t done = 0;
    if (ar.kind == pe_arithmetic::scheduled)
        stage_lanes<true>(c, ar, done);
    else
        stage_lanes<false>(c, ar, done);
    stage_tail(c, ar, done);
}


// The scalar elements of the wired stages, as the sweeps compute them.
void scalar_wired_element(const wired_stage& w, std::size_t a, std::size_t b, int lo, int hi, float s) {
    const std::size_t at = static_cast<std::size_t>(w.c) * w.N;
    int32_t* Lc = w.left_out == nullptr ? nullptr : w.left_out + at;
    const int32_t* Lc1 = w.left_in + at + w.N;
    const int32_t* Rc = w.right_in + at;
    const int32_t* Rc1 = w.right_in + at + w.N;
    int32_t* Rc1_out = w.right_out == nullptr ? nullptr : w.right_out + at + w.N;
    const auto f = [s](int x, int y) { return min_sum(x, y, s); };
    const int l_c = Lc1[a];
    const int l_d = Lc1[b];
    const int r_a = Rc[a];
    const int r_b = Rc[b];
    switch (w.kind) {
        case wired_stage_kind::left_ms:
            Lc[a] = clip(f(l_c, wrap_add(l_d, r_b)), lo, hi);
            Lc[b] = clip(wrap_add(f(l_c, r_a), l_d), lo, hi);
            break;
        case wired_stage_kind::right_ms:
        case wired_stage_kind::right_ms_port_d: {
            const int lower = w.kind == wired_stage_kind::right_ms_port_d ? Rc1[b] : r_b;
            Rc1_out[a] = clip(f(r_a, wrap_add(l_d, lower)), lo, hi);
            Rc1_out[b] = clip(wrap_add(f(r_a, l_c), r_b), lo, hi);
            break;
        }
        case wired_stage_kind::clipped: {
            const pe_messages out = clipped_pe(f, l_c, l_d, r_a, r_b, lo, hi);
            Lc[a] = out.l_a;
            Lc[b] = out.l_b;
            Rc1_out[a] = out.r_c;
            Rc1_out[b] = out.r_d;
            break;
        }
    }
}

#if HWY_TARGET != HWY_SCALAR
// The lane of each position after the split (forward) and its inverse, for a
// vector of `lanes` 32-bit lanes and h < lanes.
struct row_split_tables {
    int32_t forward[64];
    int32_t backward[64];
};
constexpr row_split_tables make_row_split_tables(std::size_t lanes, std::size_t h) {
    row_split_tables t{};
    for (std::size_t j = 0; j < lanes; ++j) {
        const std::size_t k = j < lanes / 2 ? j : j - lanes / 2;
        const std::size_t lane = (k / h) * 2 * h + (j < lanes / 2 ? 0 : h) + k % h;
        t.forward[j] = static_cast<int32_t>(lane);
        t.backward[lane] = static_cast<int32_t>(j);
    }
    return t;
}
// Every h < lanes (at most 16 lanes: h up to 8), made at compile time.
template <std::size_t Lanes>
inline constexpr row_split_tables row_split_of[4] = {make_row_split_tables(Lanes, 1), make_row_split_tables(Lanes, 2),
                                                     make_row_split_tables(Lanes, 4), make_row_split_tables(Lanes, 8)};

// Rows r (bit h clear) and r + h of 2V consecutive rows, for h < V: each vector
// is permuted so that its bit-clear rows come first, then the halves joined.
template <class D>
struct row_split {
    static constexpr std::size_t lanes = hn::MaxLanes(D());
    static_assert(lanes <= 16);
    const int32_t* forward;   // lane of each position after the split
    const int32_t* backward;  // its inverse

    row_split(D, std::size_t h)
        : forward(row_split_of<lanes>[std::countr_zero(h)].forward),
          backward(row_split_of<lanes>[std::countr_zero(h)].backward) {}
    void load(D d, const int32_t* p, hn::Vec<D>& a, hn::Vec<D>& b) const {
        const auto idx = hn::SetTableIndices(d, forward);
        const auto x = hn::TableLookupLanes(hn::LoadU(d, p), idx);
        const auto y = hn::TableLookupLanes(hn::LoadU(d, p + hn::Lanes(d)), idx);
        a = hn::ConcatLowerLower(d, y, x);
        b = hn::ConcatUpperUpper(d, y, x);
    }
    void store(D d, hn::Vec<D> a, hn::Vec<D> b, int32_t* p) const {
        const auto idx = hn::SetTableIndices(d, backward);
        hn::StoreU(hn::TableLookupLanes(hn::ConcatLowerLower(d, b, a), idx), d, p);
        hn::StoreU(hn::TableLookupLanes(hn::ConcatUpperUpper(d, b, a), idx), d, p + hn::Lanes(d));
    }
};
#endif

void VectorWiredStage(const wired_stage& w, int32_t min_val, int32_t max_val, float sfact) {
    const hn::ScalableTag<int32_t> d;
    const hn::Rebind<float, decltype(d)> df;
    using V = hn::Vec<decltype(d)>;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t N = w.N;
    const std::size_t h = N >> (w.c + 1);
    const std::size_t at = static_cast<std::size_t>(w.c) * N;
    int32_t* Lc = w.left_out == nullptr ? nullptr : w.left_out + at;
    const int32_t* Lc1 = w.left_in + at + N;
    const int32_t* Rc = w.right_in + at;
    const int32_t* Rc1 = w.right_in + at + N;
    int32_t* Rc1_out = w.right_out == nullptr ? nullptr : w.right_out + at + N;
    const auto lo = hn::Set(d, min_val);
    const auto hi = hn::Set(d, max_val);
    const auto s = hn::Set(df, sfact);
    const auto clip_v = [&](V v) { return hn::Min(hn::Max(v, lo), hi); };
    const auto f = [&](V a, V b) { return check_half_up(d, a, b, s); };
    // The outputs of one vector of elements; d_old is R at port D (the old right sweep).
    const auto element = [&](V l_c, V l_d, V r_a, V r_b, V d_old, V& l_a, V& l_b, V& r_c, V& r_d) {
        switch (w.kind) {
            case wired_stage_kind::left_ms:
                l_a = clip_v(f(l_c, hn::Add(l_d, r_b)));
                l_b = clip_v(hn::Add(f(l_c, r_a), l_d));
                break;
            case wired_stage_kind::right_ms:
                r_c = clip_v(f(r_a, hn::Add(l_d, r_b)));
                r_d = clip_v(hn::Add(f(r_a, l_c), r_b));
                break;
            case wired_stage_kind::right_ms_port_d:
                r_c = clip_v(f(r_a, hn::Add(l_d, d_old)));
                r_d = clip_v(hn::Add(f(r_a, l_c), r_b));
                break;
            case wired_stage_kind::clipped: {
                const V inner = clip_v(hn::Add(l_d, r_b));
                const V cross = f(l_c, r_a);
                l_a = clip_v(f(l_c, inner));
                l_b = clip_v(hn::Add(cross, l_d));
                r_c = clip_v(f(r_a, inner));
                r_d = clip_v(hn::Add(cross, r_b));
                break;
            }
        }
    };
    const bool writes_left = w.kind == wired_stage_kind::left_ms || w.kind == wired_stage_kind::clipped;
    const bool writes_right = w.kind != wired_stage_kind::left_ms;
    const bool port_d = w.kind == wired_stage_kind::right_ms_port_d;
    if (h >= lanes) {
        for (std::size_t base = 0; base < N; base += 2 * h) {
            for (std::size_t t = 0; t < h; t += lanes) {
                const std::size_t a = base + t;
                const std::size_t b = a + h;
                V l_a = hn::Zero(d), l_b = l_a, r_c = l_a, r_d = l_a;
                element(hn::LoadU(d, Lc1 + a), hn::LoadU(d, Lc1 + b), hn::LoadU(d, Rc + a), hn::LoadU(d, Rc + b),
                        port_d ? hn::LoadU(d, Rc1 + b) : l_a, l_a, l_b, r_c, r_d);
                if (writes_left) {
                    hn::StoreU(l_a, d, Lc + a);
                    hn::StoreU(l_b, d, Lc + b);
                }
                if (writes_right) {
                    hn::StoreU(r_c, d, Rc1_out + a);
                    hn::StoreU(r_d, d, Rc1_out + b);
                }
            }
        }
        return;
    }
#if HWY_TARGET != HWY_SCALAR
    if (N >= 2 * lanes) {
        const row_split<decltype(d)> split(d, h);
        for (std::size_t base = 0; base < N; base += 2 * lanes) {
            V l_c, l_d, r_a, r_b, unused, d_old = hn::Zero(d);
            split.load(d, Lc1 + base, l_c, l_d);
            split.load(d, Rc + base, r_a, r_b);
            if (port_d) split.load(d, Rc1 + base, unused, d_old);
            V l_a = hn::Zero(d), l_b = l_a, r_c = l_a, r_d = l_a;
            element(l_c, l_d, r_a, r_b, d_old, l_a, l_b, r_c, r_d);
            if (writes_left) split.store(d, l_a, l_b, Lc + base);
            if (writes_right) split.store(d, r_c, r_d, Rc1_out + base);
        }
        return;
    }
#endif
    for (std::size_t base = 0; base < N; base += 2 * h)
        for (std::size_t t = 0; t < h; ++t) scalar_wired_element(w, base + t, base + t + h, min_val, max_val, sfact);
}

#if HWY_TARGET != HWY_SCALAR
// ---------------------------------------------------------------- narrow lanes
// The lambdas of a kernel's loop inlined into it (where the compiler would keep
// them apart, their captures are reloaded after every store).
#if defined(__GNUC__)
#define VARDEK_INLINE_LAMBDA __attribute__((always_inline))
#else
#define VARDEK_INLINE_LAMBDA
#endif
// The memories stay 32-bit: each vector of 16-bit messages is read from two
// vectors of 32-bit ones, each vector of 8-bit messages from four (exact, every
// value fitting the narrow lanes), and written back widened. The rounded scaled
// minimum is the multiply-shift of the rule, in 16-bit arithmetic.
// The rule (m * mul + 2^(shift-1)) >> shift as the rounded fixed-point product
// (m * q + 2^14) >> 15 with q = mul * 2^(15 - shift): the same floor, the
// numerator and denominator both multiplied by 2^(15 - shift). The multiplier
// q, or 0 where the rule has another rounding constant or q leaves int16.
HWY_INLINE int q15_multiplier(const narrow_min_rule& r) {
    if (r.shift < 1 || r.shift > 15 || r.add != (1 << (r.shift - 1))) return 0;
    const long q = static_cast<long>(r.mul) * (1L << (15 - r.shift));
    return q >= -32768 && q <= 32767 ? static_cast<int>(q) : 0;
}

// Whether a narrow kernel takes its fast form: the check function as one
// fixed-point multiply and its clip left out.
HWY_INLINE bool fast_narrow_form(const narrow_min_rule& r) { return r.inside && q15_multiplier(r) != 0; }

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
// The row in lane p of the two joined vectors: lanes16::join packs each 128-bit
// block k of its two 32-bit vectors (rows 4k..4k+3 of each, the second 16 rows
// on) side by side.
constexpr std::size_t joined_row(std::size_t p) {
    const std::size_t v = p / 32, k = (p % 32) / 8, i = p % 8;
    return 32 * v + (i < 4 ? 4 * k + i : 16 + 4 * k + (i - 4));
}
// The lanes of two joined vectors of 64 consecutive values (32 pairs) that hold
// the first (even) and the second (odd) value of each pair, in the joined order
// of the pairs: one two-table permutation each.
struct pair_tables {
    alignas(64) int16_t even[32], odd[32];
};
constexpr pair_tables make_pair_tables() {
    pair_tables t{};
    std::size_t lane_of[64] = {};
    for (std::size_t p = 0; p < 64; ++p) lane_of[joined_row(p)] = p;
    for (std::size_t q = 0; q < 32; ++q) {
        t.even[q] = static_cast<int16_t>(lane_of[2 * joined_row(q)]);
        t.odd[q] = static_cast<int16_t>(lane_of[2 * joined_row(q) + 1]);
    }
    return t;
}
inline constexpr pair_tables pairs_of = make_pair_tables();
#endif

struct lanes16 {
    hn::ScalableTag<int32_t> d32;
    hn::Rebind<int16_t, hn::ScalableTag<int32_t>> dh;  // half a vector of 16-bit lanes
    hn::ScalableTag<int16_t> d;
    using V = hn::Vec<hn::ScalableTag<int16_t>>;
    using V32 = hn::Vec<hn::ScalableTag<int32_t>>;
    // The 32-bit vectors one vector of these lanes is read from.
    static constexpr std::size_t pieces = 2;
    // The 32-bit lanes of one vector: half the 16-bit lanes.
    HWY_INLINE std::size_t wide() const { return hn::Lanes(d32); }

#if HWY_ARCH_X86
    // Two 32-bit vectors packed block by block (one instruction): each 128-bit
    // block holds its half of `low`, then its half of `high`. The elements
    // stand in another lane order than in memory, the same for every operand,
    // and the widening below restores it.
    HWY_INLINE V join(V32 low, V32 high) const { return hn::ReorderDemote2To(d, low, high); }
    HWY_INLINE V32 low_of(V v) const { return hn::BitCast(d32, hn::InterleaveLower(d, v, hn::ShiftRight<15>(v))); }
    HWY_INLINE V32 high_of(V v) const { return hn::BitCast(d32, hn::InterleaveUpper(d, v, hn::ShiftRight<15>(v))); }
#else
    HWY_INLINE V join(V32 low, V32 high) const { return hn::Combine(d, hn::DemoteTo(dh, high), hn::DemoteTo(dh, low)); }
    HWY_INLINE V32 low_of(V v) const { return hn::PromoteTo(d32, hn::LowerHalf(dh, v)); }
    HWY_INLINE V32 high_of(V v) const { return hn::PromoteTo(d32, hn::UpperHalf(dh, v)); }
#endif

    HWY_INLINE V load(const int32_t* p) const { return join(hn::LoadU(d32, p), hn::LoadU(d32, p + wide())); }
    HWY_INLINE void store(V v, int32_t* p) const {
        hn::StoreU(low_of(v), d32, p);
        hn::StoreU(high_of(v), d32, p + wide());
    }
    // Positions 2t and 2t + 1 of the lanes' elements.
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
    // Joined first, then the pairs taken apart in the 16-bit lanes.
    HWY_INLINE void load_pairs(const int32_t* p, V& a, V& b) const {
        const V v0 = load(p);
        const V v1 = load(p + 2 * wide());
        a = V{_mm512_permutex2var_epi16(v0.raw, _mm512_load_si512(pairs_of.even), v1.raw)};
        b = V{_mm512_permutex2var_epi16(v0.raw, _mm512_load_si512(pairs_of.odd), v1.raw)};
    }
#else
    HWY_INLINE void load_pairs(const int32_t* p, V& a, V& b) const {
        V32 a0, b0, a1, b1;
        hn::LoadInterleaved2(d32, p, a0, b0);
        hn::LoadInterleaved2(d32, p + 2 * wide(), a1, b1);
        a = join(a0, a1);
        b = join(b0, b1);
    }
#endif
    // Interleaved on the 16-bit lanes first: each 128-bit block of `a` (and `b`)
    // holds consecutive elements of its first half, then of its second (join),
    // so the lower halves interleaved are the pairs of the first half in memory
    // order, the upper ones those of the second; each then widened in order.
    HWY_INLINE void store_pairs(V a, V b, int32_t* p) const {
        const V first = hn::InterleaveLower(d, a, b);
        const V second = hn::InterleaveUpper(d, a, b);
        hn::StoreU(hn::PromoteTo(d32, hn::LowerHalf(dh, first)), d32, p);
        hn::StoreU(hn::PromoteTo(d32, hn::UpperHalf(dh, first)), d32, p + wide());
        hn::StoreU(hn::PromoteTo(d32, hn::LowerHalf(dh, second)), d32, p + 2 * wide());
        hn::StoreU(hn::PromoteTo(d32, hn::UpperHalf(dh, second)), d32, p + 3 * wide());
    }
    // Two vectors x, y from their pieces: piece(j, x_j, y_j) reads piece j of
    // each (j < pieces), in the order load() joins consecutive ones.
    template <class F>
    HWY_INLINE void load_pieces(const F& piece, V& x, V& y) const {
        V32 x0, y0, x1, y1;
        piece(0, x0, y0);
        piece(1, x1, y1);
        x = join(x0, x1);
        y = join(y0, y1);
    }
    template <class F>
    HWY_INLINE void store_pieces(V x, V y, const F& piece) const {
        piece(0, low_of(x), low_of(y));
        piece(1, high_of(x), high_of(y));
    }

    // The rule's multiply-shift on 16-bit lanes; with Q15 the one instruction
    // of the rounded fixed-point product (x * q15 + 2^14) >> 15 (q15_multiplier).
    struct rule_vectors {
        V mul, add, q15;
        int shift;
    };
    HWY_INLINE rule_vectors rule_of(const narrow_min_rule& r) const {
        return {hn::Set(d, r.mul), hn::Set(d, r.add), hn::Set(d, static_cast<int16_t>(q15_multiplier(r))), r.shift};
    }
    template <bool Q15>
    HWY_INLINE V apply(const rule_vectors& r, V x) const {
        if constexpr (Q15) return hn::MulFixedPoint15(x, r.q15);
        else return hn::ShiftRightSame(hn::Add(hn::Mul(x, r.mul), r.add), r.shift);
    }
};

// 8-bit lanes, each vector joined from two vectors of 16-bit lanes. x86 has no
// 8-bit multiply: the multiply-shift runs on the two 16-bit halves.
struct lanes8 {
    lanes16 w;
    hn::ScalableTag<int32_t> d32;
    hn::ScalableTag<int16_t> d16;
    hn::Rebind<int8_t, hn::ScalableTag<int16_t>> dh;  // half a vector of 8-bit lanes
    hn::ScalableTag<int8_t> d;
    using V = hn::Vec<hn::ScalableTag<int8_t>>;
    using V16 = lanes16::V;
    using V32 = lanes16::V32;
    static constexpr std::size_t pieces = 4;
    HWY_INLINE std::size_t wide() const { return hn::Lanes(d32); }

#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3 || \
    (HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3)
    // Packed block by block as lanes16::join does (one instruction), widened back by interleaving with the sign.
#if HWY_TARGET == HWY_AVX2
    HWY_INLINE V join(V16 low, V16 high) const { return V{_mm256_packs_epi16(low.raw, high.raw)}; }
#elif HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
    HWY_INLINE V join(V16 low, V16 high) const { return V{_mm_packs_epi16(low.raw, high.raw)}; }
#else
    HWY_INLINE V join(V16 low, V16 high) const { return V{_mm512_packs_epi16(low.raw, high.raw)}; }
#endif
    HWY_INLINE V sign(V v) const { return hn::VecFromMask(d, hn::Lt(v, hn::Zero(d))); }
    HWY_INLINE V16 low_of(V v) const { return hn::BitCast(d16, hn::InterleaveLower(d, v, sign(v))); }
    HWY_INLINE V16 high_of(V v) const { return hn::BitCast(d16, hn::InterleaveUpper(d, v, sign(v))); }
#else
    HWY_INLINE V join(V16 low, V16 high) const { return hn::Combine(d, hn::DemoteTo(dh, high), hn::DemoteTo(dh, low)); }
    HWY_INLINE V16 low_of(V v) const { return hn::PromoteTo(d16, hn::LowerHalf(dh, v)); }
    HWY_INLINE V16 high_of(V v) const { return hn::PromoteTo(d16, hn::UpperHalf(dh, v)); }
#endif

    HWY_INLINE V load(const int32_t* p) const { return join(w.load(p), w.load(p + 2 * wide())); }
    HWY_INLINE void store(V v, int32_t* p) const {
        w.store(low_of(v), p);
        w.store(high_of(v), p + 2 * wide());
    }
    HWY_INLINE void load_pairs(const int32_t* p, V& a, V& b) const {
        V16 a0, b0, a1, b1;
        w.load_pairs(p, a0, b0);
        w.load_pairs(p + 4 * wide(), a1, b1);
        a = join(a0, a1);
        b = join(b0, b1);
    }
    HWY_INLINE void store_pairs(V a, V b, int32_t* p) const {
        w.store_pairs(low_of(a), low_of(b), p);
        w.store_pairs(high_of(a), high_of(b), p + 4 * wide());
    }
    template <class F>
    HWY_INLINE void load_pieces(const F& piece, V& x, V& y) const {
        V16 x0, y0, x1, y1;
        w.load_pieces(piece, x0, y0);
        w.load_pieces([&](std::size_t j, V32& a, V32& b) { piece(j + 2, a, b); }, x1, y1);
        x = join(x0, x1);
        y = join(y0, y1);
    }
    template <class F>
    HWY_INLINE void store_pieces(V x, V y, const F& piece) const {
        w.store_pieces(low_of(x), low_of(y), piece);
        w.store_pieces(high_of(x), high_of(y), [&](std::size_t j, V32 a, V32 b) { piece(j + 2, a, b); });
    }

    using rule_vectors = lanes16::rule_vectors;
    HWY_INLINE rule_vectors rule_of(const narrow_min_rule& r) const { return w.rule_of(r); }
    template <bool Q15>
    HWY_INLINE V apply(const rule_vectors& r, V x) const {
        return join(w.template apply<Q15>(r, low_of(x)), w.template apply<Q15>(r, high_of(x)));
    }
};

// The check function on narrow lanes. Half up: the rule applied to the signed
// minimum (the shift is a floor). Half away from zero: applied to the
// magnitude, the sign put back after.
template <class L, bool HalfAway, bool Q15>
struct narrow_check {
    using V = typename L::V;
    const L& l;
    typename L::rule_vectors rule;
    V zero;

    V one;

    narrow_check(const L& lanes, const narrow_min_rule& r)
        : l(lanes), rule(lanes.rule_of(r)), zero(hn::Zero(lanes.d)), one(hn::Set(lanes.d, 1)) {}

    HWY_INLINE V operator()(V a, V b) const {
        const V m = hn::Min(hn::Abs(a), hn::Abs(b));
#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
        // The sign instruction: x negated where s < 0 (s is never 0 here, its low bit set).
        const V s = hn::Or(hn::Xor(a, b), one);
        const auto with_sign = [&](V x) {
            using T = hn::TFromV<V>;
#if HWY_TARGET == HWY_AVX2
            if constexpr (sizeof(T) == 2) return V{_mm256_sign_epi16(x.raw, s.raw)};
            else return V{_mm256_sign_epi8(x.raw, s.raw)};
#else
            if constexpr (sizeof(T) == 2) return V{_mm_sign_epi16(x.raw, s.raw)};
            else return V{_mm_sign_epi8(x.raw, s.raw)};
#endif
        };
        if constexpr (HalfAway) return with_sign(l.template apply<Q15>(rule, m));
        else return l.template apply<Q15>(rule, with_sign(m));
#else
        const auto negative = hn::Lt(hn::Xor(a, b), zero);
        if constexpr (HalfAway) {
            const V r = l.template apply<Q15>(rule, m);
            return hn::IfThenElse(negative, hn::Neg(r), r);
        } else {
            return l.template apply<Q15>(rule, hn::IfThenElse(negative, hn::Neg(m), m));
        }
#endif
    }
};

// One stage on narrow lanes, its layout and outputs fixed at compile time (no
// test inside the loop). Every sum fits the lanes, so the scheduled element's
// saturating sums are plain sums here; the clip of each output is the only
// saturation left. Returns the elements done (the rest do not fill a vector).
template <class L, bool Scheduled, bool Inside, bool Q15, bool Pairs, bool Left, bool Right>
std::size_t stage_narrow_loop(const stage_columns& c, const stage_arith& ar, const narrow_min_rule& rule) {
    const L l;
    using V = typename L::V;
    using T = hn::TFromD<decltype(l.d)>;
    const std::size_t lanes = hn::Lanes(l.d);
    const std::size_t half = c.N / 2;
    const V lo = hn::Set(l.d, static_cast<T>(ar.min_val));
    const V hi = hn::Set(l.d, static_cast<T>(ar.max_val));
    const auto clip = [&](V v) { return hn::Min(hn::Max(v, lo), hi); };
    // A check-function output: clipped unless every value it takes lies inside the bounds.
    const auto clip_check = [&](V v) {
        if constexpr (Inside) return v;
        else return clip(v);
    };
    const narrow_check<L, Scheduled, Q15> check(l, rule);
    // Local copies: the vector stores may alias the columns' record, which would be read again after each.
    const int32_t* const l_in = c.l_in;
    const int32_t* const r_in = c.r_in;
    int32_t* const l_out = c.l_out;
    int32_t* const r_out = c.r_out;
    std::size_t t = 0;
    for (; t + lanes <= half; t += lanes) {
        V l_c, l_d, r_a, r_b;
        l.load_pairs(l_in + 2 * t, l_c, l_d);
        if constexpr (Pairs) {
            l.load_pairs(r_in + 2 * t, r_a, r_b);
        } else {
            r_a = l.load(r_in + t);
            r_b = l.load(r_in + half + t);
        }
        const V low = clip(hn::Add(l_d, r_b));
        const V cross = check(l_c, r_a);  // the check function is symmetric: both directions use it
        if constexpr (Left) {
            const V l_a = clip_check(check(l_c, low));
            const V l_b = clip(hn::Add(cross, l_d));
            if constexpr (Pairs) {
                l.store_pairs(l_a, l_b, l_out + 2 * t);
            } else {
                l.store(l_a, l_out + t);
                l.store(l_b, l_out + half + t);
            }
        }
        if constexpr (Right) {
            const V r_c = clip_check(check(r_a, low));
            const V r_d = clip(hn::Add(cross, r_b));
            l.store_pairs(r_c, r_d, r_out + 2 * t);
        }
    }
    return t;
}

template <class L, bool Scheduled, bool Inside, bool Q15, bool Pairs>
std::size_t stage_narrow_outputs(const stage_columns& c, const stage_arith& ar, const narrow_min_rule& rule) {
    if (c.left && c.right) return stage_narrow_loop<L, Scheduled, Inside, Q15, Pairs, true, true>(c, ar, rule);
    if (c.left) return stage_narrow_loop<L, Scheduled, Inside, Q15, Pairs, true, false>(c, ar, rule);
    if (c.right) return stage_narrow_loop<L, Scheduled, Inside, Q15, Pairs, false, true>(c, ar, rule);
    return c.N / 2;  // nothing to write
}

template <class L, bool Scheduled, bool Inside, bool Q15>
std::size_t stage_narrow_layout(const stage_columns& c, const stage_arith& ar, const narrow_min_rule& rule) {
    return c.pairs ? stage_narrow_outputs<L, Scheduled, Inside, Q15, true>(c, ar, rule)
                   : stage_narrow_outputs<L, Scheduled, Inside, Q15, false>(c, ar, rule);
}

template <class L, bool Scheduled>
std::size_t stage_narrow(const stage_columns& c, const stage_arith& ar, const narrow_min_rule& rule) {
    // Two forms (fewer to compile): the fixed-point multiply without the dead
    // clip where both serve (the usual quantisations), else the general one.
    return fast_narrow_form(rule) ? stage_narrow_layout<L, Scheduled, true, true>(c, ar, rule)
                                  : stage_narrow_layout<L, Scheduled, false, false>(c, ar, rule);
}

template <class L>
void VectorStageNarrow(const stage_columns& c, const stage_arith& ar, const narrow_min_rule& rule) {
    // A stage too short for one vector of 8-bit lanes takes the 16-bit ones.
    if constexpr (std::is_same_v<L, lanes8>) {
        if (c.N / 2 < hn::Lanes(L{}.d)) {
            VectorStageNarrow<lanes16>(c, ar, rule);
            return;
        }
    }
    const std::size_t done = ar.kind == pe_arithmetic::scheduled ? stage_narrow<L, true>(c, ar, rule)
                                                                 : stage_narrow<L, false>(c, ar, rule);
    stage_tail(c, ar, done);
}

void VectorStage16(const stage_columns& c, const stage_arith& ar, const narrow_min_rule& rule) {
    VectorStageNarrow<lanes16>(c, ar, rule);
}
void VectorStage8(const stage_columns& c, const stage_arith& ar, const narrow_min_rule& rule) {
    VectorStageNarrow<lanes8>(c, ar, rule);
}

// The wired stage on narrow lanes: a vector of rows with bit h clear and the
// vector of their partners r + h, read directly where h is at least the narrow
// lane count; else, where h is at least the 32-bit lane count, each joined from
// runs of that many consecutive rows (pieces); below it, from splits of twice
// that many consecutive rows. The stage's kind is decided
// once, outside the loop. Stages too short for one narrow vector take the next
// wider form.
template <class L>
void wired_narrow(const wired_stage& w, int32_t min_val, int32_t max_val, float sfact, const narrow_min_rule& rule);

template <class L>
void wired_narrower(const wired_stage& w, int32_t min_val, int32_t max_val, float sfact, const narrow_min_rule& rule) {
    if constexpr (std::is_same_v<L, lanes8>) wired_narrow<lanes16>(w, min_val, max_val, sfact, rule);
    else VectorWiredStage(w, min_val, max_val, sfact);
}

#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
// 64 consecutive rows as the two vectors of 16-bit lanes lanes16::load joins
// them into, split into the rows with bit h clear and their partners by one
// two-table permutation each (h < 16), and joined back the same way before the
// store: two permutations of 16-bit lanes in place of eight of 32-bit ones.
struct split16_tables {
    alignas(64) int16_t x[32], y[32], v0[32], v1[32];
};
constexpr split16_tables make_split16_tables(std::size_t h) {
    split16_tables t{};
    std::size_t lane_of[64] = {};
    for (std::size_t p = 0; p < 64; ++p) lane_of[joined_row(p)] = p;
    for (std::size_t q = 0; q < 32; ++q) {
        const std::size_t r = q + (q & ~(h - 1));  // the q-th row with bit h clear
        t.x[q] = static_cast<int16_t>(lane_of[r]);
        t.y[q] = static_cast<int16_t>(lane_of[r + h]);
    }
    for (std::size_t p = 0; p < 64; ++p) {
        const std::size_t r = joined_row(p);
        const std::size_t clear = r & ~h;
        const std::size_t q = (clear & (h - 1)) | ((clear >> 1) & ~(h - 1));  // its index among them
        (p < 32 ? t.v0[p] : t.v1[p - 32]) = static_cast<int16_t>((r & h) != 0 ? 32 + q : q);
    }
    return t;
}
inline constexpr split16_tables split16_of[4] = {make_split16_tables(1), make_split16_tables(2),
                                                 make_split16_tables(4), make_split16_tables(8)};

struct split16 {
    using V = lanes16::V;
    __m512i to_x, to_y, to_v0, to_v1;

    explicit split16(std::size_t h) {
        const split16_tables& t = split16_of[std::countr_zero(h)];
        to_x = _mm512_load_si512(t.x);
        to_y = _mm512_load_si512(t.y);
        to_v0 = _mm512_load_si512(t.v0);
        to_v1 = _mm512_load_si512(t.v1);
    }
    HWY_INLINE void split(V v0, V v1, V& x, V& y) const {
        x = V{_mm512_permutex2var_epi16(v0.raw, to_x, v1.raw)};
        y = V{_mm512_permutex2var_epi16(v0.raw, to_y, v1.raw)};
    }
    HWY_INLINE void join(V x, V y, V& v0, V& v1) const {
        v0 = V{_mm512_permutex2var_epi16(x.raw, to_v0, y.raw)};
        v1 = V{_mm512_permutex2var_epi16(x.raw, to_v1, y.raw)};
    }
};
#endif

#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4 || HWY_TARGET == HWY_SSSE3
// The same on AVX2 and SSE (h < the 32-bit lane count: 1, 2 and on AVX2 4):
// each 128-bit block of a joined vector holds two runs of four consecutive
// rows (lanes16::join), so for h = 1 and 2 a byte shuffle inside the blocks
// puts each run's rows with bit h clear in the low half and their partners in
// the high half, and the halves of the two vectors are interleaved; for h = 4
// on AVX2 the partners are the other 128-bit block. The elements of x and y
// stand in another order than in memory, the same for every operand, and the
// join restores it: four instructions in place of eight.
struct split16 {
    using V = lanes16::V;
#if HWY_TARGET == HWY_AVX2
    using R = __m256i;
    static R shuffle(R v, R c) { return _mm256_shuffle_epi8(v, c); }
    static R low64(R a, R b) { return _mm256_unpacklo_epi64(a, b); }
    static R high64(R a, R b) { return _mm256_unpackhi_epi64(a, b); }
    static R control(const int8_t* c) { return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c))); }
#else
    using R = __m128i;
    static R shuffle(R v, R c) { return _mm_shuffle_epi8(v, c); }
    static R low64(R a, R b) { return _mm_unpacklo_epi64(a, b); }
    static R high64(R a, R b) { return _mm_unpackhi_epi64(a, b); }
    static R control(const int8_t* c) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(c)); }
#endif
    // The byte shuffles of one block: forward (bit-h-clear rows first) and back, for h = 1 and 2.
    static constexpr int8_t forward_of[2][16] = {{0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15},
                                                 {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15}};
    static constexpr int8_t backward_of[2][16] = {{0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15},
                                                  {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15}};
    bool blocks;  // h = 4: the partners are the other block
    R forward, backward;

    explicit split16(std::size_t h)
        : blocks(h == 4),
          forward(control(forward_of[h == 1 ? 0 : 1])),
          backward(control(backward_of[h == 1 ? 0 : 1])) {}
    HWY_INLINE void split(V v0, V v1, V& x, V& y) const {
#if HWY_TARGET == HWY_AVX2
        if (blocks) {
            x = V{_mm256_permute2x128_si256(v0.raw, v1.raw, 0x20)};
            y = V{_mm256_permute2x128_si256(v0.raw, v1.raw, 0x31)};
            return;
        }
#endif
        const R a = shuffle(v0.raw, forward);
        const R b = shuffle(v1.raw, forward);
        x = V{low64(a, b)};
        y = V{high64(a, b)};
    }
    HWY_INLINE void join(V x, V y, V& v0, V& v1) const {
#if HWY_TARGET == HWY_AVX2
        if (blocks) {
            v0 = V{_mm256_permute2x128_si256(x.raw, y.raw, 0x20)};
            v1 = V{_mm256_permute2x128_si256(x.raw, y.raw, 0x31)};
            return;
        }
#endif
        v0 = V{shuffle(low64(x.raw, y.raw), backward)};
        v1 = V{shuffle(high64(x.raw, y.raw), backward)};
    }
};
#endif

template <class L, bool Inside, bool Q15>
void wired_narrow_kernel(const wired_stage& w, int32_t min_val, int32_t max_val, float sfact,
                         const narrow_min_rule& rule) {
    const L l;
    using V = typename L::V;
    using V32 = typename L::V32;
    using T = hn::TFromD<decltype(l.d)>;
    constexpr std::size_t P = L::pieces;
    const std::size_t wide = l.wide();
    const std::size_t N = w.N;
    const std::size_t h = N >> (w.c + 1);
    if (N < 2 * P * wide) {
        wired_narrower<L>(w, min_val, max_val, sfact, rule);
        return;
    }
    const std::size_t at = static_cast<std::size_t>(w.c) * N;
    int32_t* Lc = w.left_out == nullptr ? nullptr : w.left_out + at;
    const int32_t* Lc1 = w.left_in + at + N;
    const int32_t* Rc = w.right_in + at;
    const int32_t* Rc1 = w.right_in + at + N;
    int32_t* Rc1_out = w.right_out == nullptr ? nullptr : w.right_out + at + N;
    const V lo = hn::Set(l.d, static_cast<T>(min_val));
    const V hi = hn::Set(l.d, static_cast<T>(max_val));
    const auto clip = [&](V v) { return hn::Min(hn::Max(v, lo), hi); };
    // A check-function output: clipped unless every value it takes lies inside the bounds.
    const auto clip_check = [&](V v) {
        if constexpr (Inside) return v;
        else return clip(v);
    };
    const narrow_check<L, false, Q15> f(l, rule);
    const hn::ScalableTag<int32_t> d32;
    // Every vector of the stage through element(load, store): load(col, x, y)
    // gives a column's rows with bit h clear (x) and their partners (y), store
    // writes them back.
    const auto each_vector = [&](const auto& element) VARDEK_INLINE_LAMBDA {
        if (h >= P * wide) {
            // A whole vector of consecutive rows with bit h clear.
            for (std::size_t base = 0; base < N; base += 2 * h) {
                for (std::size_t t = 0; t < h; t += P * wide) {
                    const std::size_t r = base + t;
                    element(
                        [&](const int32_t* col, V& x, V& y) VARDEK_INLINE_LAMBDA {
                            x = l.load(col + r);
                            y = l.load(col + r + h);
                        },
                        [&](V x, V y, int32_t* col) VARDEK_INLINE_LAMBDA {
                            l.store(x, col + r);
                            l.store(y, col + r + h);
                        });
                }
            }
        } else if (h >= wide) {
            for (std::size_t q0 = 0; q0 < N / 2; q0 += P * wide) {
                // The first row of each piece: the q-th row with bit h clear is q + (q & ~(h - 1)).
                std::size_t rows[P];
                for (std::size_t j = 0; j < P; ++j) {
                    const std::size_t q = q0 + j * wide;
                    rows[j] = q + (q & ~(h - 1));
                }
                element(
                    [&](const int32_t* col, V& x, V& y) VARDEK_INLINE_LAMBDA {
                        l.load_pieces(
                            [&](std::size_t j, V32& a, V32& b) {
                                a = hn::LoadU(d32, col + rows[j]);
                                b = hn::LoadU(d32, col + rows[j] + h);
                            },
                            x, y);
                    },
                    [&](V x, V y, int32_t* col) VARDEK_INLINE_LAMBDA {
                        l.store_pieces(x, y, [&](std::size_t j, V32 a, V32 b) {
                            hn::StoreU(a, d32, col + rows[j]);
                            hn::StoreU(b, d32, col + rows[j] + h);
                        });
                    });
            }
        } else {
#if (HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3) || HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_SSE4 || \
    HWY_TARGET == HWY_SSSE3
            if constexpr (std::is_same_v<L, lanes16>) {
                const split16 split(h);
                for (std::size_t base = 0; base < N; base += 2 * P * wide) {
                    element(
                        [&](const int32_t* col, V& x, V& y) VARDEK_INLINE_LAMBDA {
                            split.split(l.load(col + base), l.load(col + base + P * wide), x, y);
                        },
                        [&](V x, V y, int32_t* col) VARDEK_INLINE_LAMBDA {
                            V v0, v1;
                            split.join(x, y, v0, v1);
                            l.store(v0, col + base);
                            l.store(v1, col + base + P * wide);
                        });
                }
                return;
            }
#endif
            const row_split<decltype(d32)> split(d32, h);
            for (std::size_t base = 0; base < N; base += 2 * P * wide) {
                element(
                    [&](const int32_t* col, V& x, V& y) VARDEK_INLINE_LAMBDA {
                        l.load_pieces([&](std::size_t j, V32& a, V32& b) { split.load(d32, col + base + 2 * j * wide, a, b); },
                                      x, y);
                    },
                    [&](V x, V y, int32_t* col) VARDEK_INLINE_LAMBDA {
                        l.store_pieces(x, y, [&](std::size_t j, V32 a, V32 b) {
                            split.store(d32, a, b, col + base + 2 * j * wide);
                        });
                    });
            }
        }
    };
    switch (w.kind) {
        case wired_stage_kind::left_ms:
            each_vector([&](const auto& load, const auto& store) VARDEK_INLINE_LAMBDA {
                V l_c, l_d, r_a, r_b;
                load(Lc1, l_c, l_d);
                load(Rc, r_a, r_b);
                store(clip_check(f(l_c, hn::Add(l_d, r_b))), clip(hn::Add(f(l_c, r_a), l_d)), Lc);
            });
            return;
        case wired_stage_kind::right_ms:
            each_vector([&](const auto& load, const auto& store) VARDEK_INLINE_LAMBDA {
                V l_c, l_d, r_a, r_b;
                load(Lc1, l_c, l_d);
                load(Rc, r_a, r_b);
                store(clip_check(f(r_a, hn::Add(l_d, r_b))), clip(hn::Add(f(r_a, l_c), r_b)), Rc1_out);
            });
            return;
        case wired_stage_kind::right_ms_port_d:
            each_vector([&](const auto& load, const auto& store) VARDEK_INLINE_LAMBDA {
                V l_c, l_d, r_a, r_b, unused, d_old;
                load(Lc1, l_c, l_d);
                load(Rc, r_a, r_b);
                load(Rc1, unused, d_old);  // read before R_D replaces it
                store(clip_check(f(r_a, hn::Add(l_d, d_old))), clip(hn::Add(f(r_a, l_c), r_b)), Rc1_out);
            });
            return;
        case wired_stage_kind::clipped:
            each_vector([&](const auto& load, const auto& store) VARDEK_INLINE_LAMBDA {
                V l_c, l_d, r_a, r_b;
                load(Lc1, l_c, l_d);
                load(Rc, r_a, r_b);
                const V inner = clip(hn::Add(l_d, r_b));
                const V cross = f(l_c, r_a);
                store(clip_check(f(l_c, inner)), clip(hn::Add(cross, l_d)), Lc);
                store(clip_check(f(r_a, inner)), clip(hn::Add(cross, r_b)), Rc1_out);
            });
            return;
    }
}

template <class L>
void wired_narrow(const wired_stage& w, int32_t min_val, int32_t max_val, float sfact, const narrow_min_rule& rule) {
    if (fast_narrow_form(rule)) wired_narrow_kernel<L, true, true>(w, min_val, max_val, sfact, rule);
    else wired_narrow_kernel<L, false, false>(w, min_val, max_val, sfact, rule);
}

void VectorWiredStage16(const wired_stage& w, int32_t min_val, int32_t max_val, float sfact,
                        const narrow_min_rule& rule) {
    wired_narrow<lanes16>(w, min_val, max_val, sfact, rule);
}
void VectorWiredStage8(const wired_stage& w, int32_t min_val, int32_t max_val, float sfact,
                       const narrow_min_rule& rule) {
    wired_narrow<lanes8>(w, min_val, max_val, sfact, rule);
}
#endif

// Position 2i receives row i, position 2i + 1 row N/2 + i.
void VectorSorter(int32_t* column, int32_t* temp, std::size_t N) {
    const hn::ScalableTag<int32_t> d;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t half = N / 2;
    std::size_t i = 0;
    for (; i + lanes <= half; i += lanes)
        hn::StoreInterleaved2(hn::LoadU(d, column + i), hn::LoadU(d, column + half + i), d, temp + 2 * i);
    for (; i < half; ++i) {
        temp[2 * i] = column[i];
        temp[2 * i + 1] = column[half + i];
    }
    std::copy_n(temp, N, column);
}

// Row i receives position 2i, row N/2 + i position 2i + 1.
void VectorBacksortedCopy(const int32_t* column, int32_t* temp, std::size_t N) {
    const hn::ScalableTag<int32_t> d;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t half = N / 2;
    std::size_t i = 0;
    for (; i + lanes <= half; i += lanes) {
        hn::Vec<decltype(d)> even, odd;
        hn::LoadInterleaved2(d, column + 2 * i, even, odd);
        hn::StoreU(even, d, temp + i);
        hn::StoreU(odd, d, temp + half + i);
    }
    for (; i < half; ++i) {
        temp[i] = column[2 * i];
        temp[half + i] = column[2 * i + 1];
    }
}

void VectorBacksorter(int32_t* column, int32_t* temp, std::size_t N) {
    VectorBacksortedCopy(column, temp, N);
    std::copy_n(temp, N, column);
}

void VectorPackBits(const int32_t* bits, std::size_t n, uint64_t* words) {
    const std::size_t count = (n + 63) / 64;
    std::fill_n(words, count, uint64_t{0});
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<int32_t> d;
    const std::size_t lanes = hn::Lanes(d);
    if constexpr (std::endian::native == std::endian::little) {
        if (lanes >= 8 && lanes % 8 == 0) {
            auto* bytes = reinterpret_cast<uint8_t*>(words);
            for (; i + lanes <= n; i += lanes)
                hn::StoreMaskBits(d, hn::Ne(hn::LoadU(d, bits + i), hn::Zero(d)), bytes + i / 8);
        }
    }
#endif
    for (; i < n; ++i)
        if (bits[i] != 0) words[i / 64] |= uint64_t{1} << (i % 64);
}

void VectorUnpackBits(const uint64_t* words, std::size_t n, int32_t* bits) {
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<int32_t> d;
    const std::size_t lanes = hn::Lanes(d);
    if constexpr (std::endian::native == std::endian::little) {
        if (lanes >= 8 && lanes % 8 == 0) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(words);
            const auto one = hn::Set(d, 1);
            for (; i + lanes <= n; i += lanes)
                hn::StoreU(hn::IfThenElseZero(hn::LoadMaskBits(d, bytes + i / 8), one), d, bits + i);
        }
    }
#endif
    for (; i < n; ++i) bits[i] = static_cast<int32_t>((words[i / 64] >> (i % 64)) & 1U);
}

void VectorHardDecisions(const int32_t* left0, const int32_t* left_n, const int32_t* right_n, std::size_t N,
                         int32_t* dec, int32_t* channelX) {
    const hn::ScalableTag<int32_t> d;
    const std::size_t lanes = hn::Lanes(d);
    const auto zero = hn::Zero(d);
    const auto one = hn::Set(d, 1);
    std::size_t i = 0;
    for (; i + lanes <= N; i += lanes) {
        hn::StoreU(hn::IfThenElseZero(hn::Lt(hn::LoadU(d, left0 + i), zero), one), d, dec + i);
        const auto a = hn::LoadU(d, left_n + i);
        const auto b = hn::LoadU(d, right_n + i);
        const auto res = hn::Add(a, b);
        // On overflow (both of one sign, the wrapped sum of the other) the exact sum has a's sign.
        const auto overflow = hn::Lt(hn::And(hn::Xor(a, res), hn::Xor(b, res)), zero);
        const auto negative = hn::IfThenElse(overflow, a, res);
        hn::StoreU(hn::IfThenElseZero(hn::Lt(negative, zero), one), d, channelX + i);
    }
    for (; i < N; ++i) {
        dec[i] = left0[i] >= 0 ? 0 : 1;
        channelX[i] = std::int64_t{left_n[i]} + right_n[i] >= 0 ? 0 : 1;
    }
}

// The information-bit errors of packed decisions: the ones of (a ^ b) & mask.
// On the targets that have it (SSE4 and above) std::popcount is the popcount
// instruction here; elsewhere the portable routine. Either counts exactly.
std::size_t VectorCountBitErrors(const uint64_t* a, const uint64_t* b, const uint64_t* mask, std::size_t words) {
    std::size_t errors = 0;
    for (std::size_t w = 0; w < words; ++w) errors += static_cast<std::size_t>(std::popcount((a[w] ^ b[w]) & mask[w]));
    return errors;
}

// The channel LLRs quantised: floor(scale * llr + 0.5), a not-a-number as 0,
// then saturated to [min_val, max_val] (the upper bound tested first), the same
// double operations in the same order as the straightforward form, so every
// value gives its integer. The saturated value is a whole number inside int32,
// so the conversion is exact.
void VectorQuantise(const double* llr, std::size_t n, double scale, int32_t min_val, int32_t max_val, int32_t* out) {
    std::size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
    const hn::ScalableTag<double> d;
    const hn::Rebind<int32_t, decltype(d)> di;
    const std::size_t lanes = hn::Lanes(d);
    const auto s = hn::Set(d, scale);
    const auto half = hn::Set(d, 0.5);
    const auto hi = hn::Set(d, static_cast<double>(max_val));
    const auto lo = hn::Set(d, static_cast<double>(min_val));
    for (; i + lanes <= n; i += lanes) {
        auto r = hn::Floor(hn::Add(hn::Mul(s, hn::LoadU(d, llr + i)), half));
        r = hn::IfThenZeroElse(hn::IsNaN(r), r);
        r = hn::IfThenElse(hn::Gt(r, hi), hi, hn::IfThenElse(hn::Lt(r, lo), lo, r));
        hn::StoreU(hn::DemoteTo(di, r), di, out + i);
    }
#endif
    for (; i < n; ++i) {
        double rounded = std::floor(scale * llr[i] + 0.5);
        if (std::isnan(rounded)) rounded = 0.0;
        out[i] = rounded > max_val ? max_val : rounded < min_val ? min_val : static_cast<int32_t>(rounded);
    }
}

// The floating-point message build's element: s * (sign(a) * sign(b)) * min(|a|, |b|),
// the minimum taken as `fa <= fb ? fa : fb` (so a NaN picks the second).
template <class D, class V>
HWY_INLINE V check_double(D d, V a, V b, V s) {
    const V one = hn::Set(d, 1.0);
    const V zero = hn::Zero(d);
    const V sa = hn::IfThenElse(hn::Lt(a, zero), hn::Neg(one), one);
    const V sb = hn::IfThenElse(hn::Lt(b, zero), hn::Neg(one), one);
    const V fa = hn::Abs(a);
    const V fb = hn::Abs(b);
    return hn::Mul(hn::Mul(s, hn::Mul(sa, sb)), hn::IfThenElse(hn::Le(fa, fb), fa, fb));
}

void VectorStageDouble(const stage_columns_double& c, double sfact) {
    const hn::ScalableTag<double> d;
    const std::size_t lanes = hn::Lanes(d);
    const std::size_t half = c.N / 2;
    const auto s = hn::Set(d, sfact);
    std::size_t t = 0;
    for (; t + lanes <= half; t += lanes) {
        hn::Vec<decltype(d)> l_c, l_d;
        hn::LoadInterleaved2(d, c.l_in + 2 * t, l_c, l_d);
        const auto r_a = hn::LoadU(d, c.r_in + t);
        const auto r_b = hn::LoadU(d, c.r_in + half + t);
        const auto low = hn::Add(l_d, r_b);
        if (c.left) {
            hn::StoreU(check_double(d, l_c, low, s), d, c.l_out + t);
            hn::StoreU(hn::Add(check_double(d, l_c, r_a, s), l_d), d, c.l_out + half + t);
        }
        if (c.right) {
            const auto r_c = check_double(d, r_a, low, s);
            const auto r_d = hn::Add(check_double(d, r_a, l_c, s), r_b);
            hn::StoreInterleaved2(r_c, r_d, d, c.r_out + 2 * t);
        }
    }
    const auto f = [sfact](double a, double b) {
        const double sa = a < 0.0 ? -1.0 : 1.0;
        const double sb = b < 0.0 ? -1.0 : 1.0;
        const double fa = std::fabs(a);
        const double fb = std::fabs(b);
        return sfact * (sa * sb) * (fa <= fb ? fa : fb);
    };
    for (; t < half; ++t) {
        const double l_c = c.l_in[2 * t];
        const double l_d = c.l_in[2 * t + 1];
        const double r_a = c.r_in[t];
        const double r_b = c.r_in[half + t];
        const double low = l_d + r_b;
        if (c.left) {
            c.l_out[t] = f(l_c, low);
            c.l_out[half + t] = f(l_c, r_a) + l_d;
        }
        if (c.right) {
            c.r_out[2 * t] = f(r_a, low);
            c.r_out[2 * t + 1] = f(r_a, l_c) + r_b;
        }
    }
}

// The forms of this instruction set, for a run's plan.
const vector_kernels* Kernels() {
    static constexpr vector_kernels kernels{.target = HWY_TARGET,
                                            .stage = &VectorStage,
                                            .stage_double = &VectorStageDouble,
                                            .wired = &VectorWiredStage,
                                            .sorter = &VectorSorter,
                                            .backsorter = &VectorBacksorter,
                                            .backsorted_copy = &VectorBacksortedCopy,
                                            .pack_bits = &VectorPackBits,
                                            .unpack_bits = &VectorUnpackBits,
                                            .hard_decisions = &VectorHardDecisions,
                                            .count_bit_errors = &VectorCountBitErrors,
                                            .quantise = &VectorQuantise,
#if HWY_TARGET != HWY_SCALAR
                                            .stage16 = &VectorStage16,
                                            .wired16 = &VectorWiredStage16,
                                            .stage8 = &VectorStage8,
                                            .wired8 = &VectorWiredStage8,
#endif
    };
    return &kernels;
}

}  // namespace HWY_NAMESPACE
}  // namespace vardek
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <cmath>
#include <iterator>

#include "common/myservs.hpp"
#include "common/vector_environment.hpp"

namespace vardek {

HWY_EXPORT(Kernels);
HWY_EXPORT(VectorPackBits);
HWY_EXPORT(VectorUnpackBits);

const vector_kernels* find_vector_kernels(std::int64_t target) {
    const auto& table = HWY_DISPATCH_TABLE(Kernels);
    // With several targets, entry 0 chooses the best one at its first call: skip it.
    for (std::size_t i = std::size(table) > 1 ? 1 : 0; i < std::size(table); ++i)
        if (table[i] != nullptr && table[i]()->target == target) return table[i]();
    return nullptr;
}

std::vector<std::int64_t> vector_targets() { return hwy::SupportedAndGeneratedTargets(); }

std::string vector_target_name(std::int64_t target) { return hwy::TargetName(target); }

bool vector_forms_for(float sfact) { return std::isfinite(sfact) && std::fabs(sfact) <= 1073741824.0F; }

vector_choice vector_choice_from_environment() {
    const std::vector<std::int64_t> offered = vector_targets();
    std::int64_t target = offered.empty() ? 0 : offered.front();
    const char* name = vector_target_asked();
    vector_choice choice;
    if (name != nullptr) {
        target = 0;
        for (const std::int64_t t : offered)
            if (vector_target_name(t) == name) target = t;
        if (target == 0) {
            std::string names;
            for (const std::int64_t t : offered) names += (names.empty() ? "" : ", ") + vector_target_name(t);
            choice.refusal = strprintf(
                "Error: VARDEK_VECTOR_TARGET=\"%s\" is not a vector target of this machine; "
                "it offers: %s\n",
                name, names.c_str());
            return choice;
        }
    }
    if (!scalar_forms_asked()) choice.kernels = find_vector_kernels(target);
    return choice;
}

const vector_kernels* vector_forms_in_use() {
    const vector_choice choice = vector_choice_from_environment();
    if (!choice.refusal.empty()) fail(status_usage, choice.refusal);
    return choice.kernels;
}

void vector_pack_bits(const std::int32_t* bits, std::size_t n, std::uint64_t* words) {
    HWY_DYNAMIC_DISPATCH(VectorPackBits)(bits, n, words);
}
void vector_unpack_bits(const std::uint64_t* words, std::size_t n, std::int32_t* bits) {
    HWY_DYNAMIC_DISPATCH(VectorUnpackBits)(words, n, bits);
}

std::size_t scalar_count_bit_errors(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* mask,
                                   std::size_t words) {
    std::size_t errors = 0;
    for (std::size_t w = 0; w < words; ++w) errors += static_cast<std::size_t>(std::popcount((a[w] ^ b[w]) & mask[w]));
    return errors;
}

void scalar_hard_decisions(const std::int32_t* left0, const std::int32_t* left_n, const std::int32_t* right_n,
                           std::size_t N, std::int32_t* dec, std::int32_t* channelX) {
    for (std::size_t i = 0; i < N; ++i) {
        dec[i] = left0[i] >= 0 ? 0 : 1;
        // A plain sum, in 64 bits so that its sign is right for any 32-bit messages.
        channelX[i] = std::int64_t{left_n[i]} + right_n[i] >= 0 ? 0 : 1;
    }
}

}  // namespace vardek
#endif  // HWY_ONCE
