// Fixed-point arithmetic of the processing element: the scaled min-sum check
// function in its two rounding forms, saturation to the extrinsic range, the
// saturating 32-bit addition and the clipped processing element built on them. Two's-complement steps are done on unsigned words,
// so wrap-around is defined exactly as in the hardware datapath.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vardek {

// A rounded product converted to int; products beyond the 32-bit range
// (only reachable with scale factors above 1) saturate. A not-a-number product
// (a zero minimum times an infinite scale factor, or a NaN factor) carries no
// information and gives 0, the same on every machine.
inline int saturate_to_int(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

// Scaled min-sum, sign-magnitude datapath, product rounded half up (-1.5 gives -1).
// The magnitude of -2^31 is taken as 2^31 - 1, as in the scheduled decoder's
// form: its two's-complement magnitude does not fit, and would turn the minimum
// of -2^31 and 0 into -2^31 and the minimum of two -2^31 into a negative value.
inline int min_sum(int a, int b, float s) {
    const auto ua = static_cast<std::uint32_t>(a);
    const auto ub = static_cast<std::uint32_t>(b);
    const std::uint32_t sa = a < 0 ? 0xFFFFFFFFU : 0U;  // a >> 31, arithmetic
    const std::uint32_t sb = b < 0 ? 0xFFFFFFFFU : 0U;
    const std::uint32_t sm = sa ^ sb;
    const std::uint32_t ma = std::min((sa ^ ua) + (sa & 1U), 0x7FFFFFFFU);
    const std::uint32_t mb = std::min((sb ^ ub) + (sb & 1U), 0x7FFFFFFFU);
    const auto d = static_cast<std::int32_t>(ma - mb);
    std::uint32_t m = d < 0 ? ma : mb;
    m = (m ^ sm) + (sm & 1U);
    const float product = static_cast<float>(static_cast<std::int32_t>(m)) * s;
    return saturate_to_int(std::floor(static_cast<double>(product) + 0.5));
}

// Scaled min-sum of the scheduled decoder: product rounded half away from zero (-1.5 gives -2).
inline int min_sum_generic(int a, int b, float s) {
    const int sa = a < 0 ? -1 : 1;
    const int sb = b < 0 ? -1 : 1;
    const int sm = sa * sb;
    const int ma = a == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : sa * a;
    const int mb = b == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : sb * b;
    const int m = (ma <= mb ? ma : mb) * sm;
    const float product = static_cast<float>(m) * s;
    const float temp = static_cast<float>(std::round(static_cast<double>(product)));
    return saturate_to_int(static_cast<double>(temp));
}

// Saturation to [min_val_ex, max_val_ex]: the upper test first.
inline int clip(int a, int min_val_ex, int max_val_ex) {
    if (a > max_val_ex) return max_val_ex;
    if (a < min_val_ex) return min_val_ex;
    return a;
}

// 32-bit addition saturated on overflow.
inline int sum(int a, int b) {
    const auto res = static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
    if (a > 0 && b > 0 && res < 0) return std::numeric_limits<int>::max();
    if (a < 0 && b < 0 && res > 0) return std::numeric_limits<int>::min();
    return res;
}

// Plain 32-bit addition with wrap-around (the sweeps' unsaturated sums).
inline int wrap_add(int a, int b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// The four outputs of one processing element.
struct pe_messages {
    int l_a;  // left message to port A (column c)
    int l_b;  // left message to port B (column c)
    int r_c;  // right message to port C (column c + 1)
    int r_d;  // right message to port D (column c + 1)
};

// Clipped PE of the single-sweep decoders: every output, and the inner sum
// L_D + R_B, saturated to the extrinsic range [min_val_ex, max_val_ex]; f is the check function.
template <class Rule>
pe_messages clipped_pe(const Rule& f, int l_c, int l_d, int r_a, int r_b, int min_val_ex, int max_val_ex) {
    const int inner = clip(wrap_add(l_d, r_b), min_val_ex, max_val_ex);
    return {
        clip(f(l_c, inner), min_val_ex, max_val_ex),
        clip(wrap_add(f(l_c, r_a), l_d), min_val_ex, max_val_ex),
        clip(f(r_a, inner), min_val_ex, max_val_ex),
        clip(wrap_add(f(r_a, l_c), r_b), min_val_ex, max_val_ex),
    };
}

}  // namespace vardek
