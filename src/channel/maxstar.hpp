// The Jacobian logarithm ln(e^delta1 + e^delta2) ("max-star") in five forms, from
// the exact one to max-log, and the table that selects one by number. Arguments
// and results are single precision; the differences are taken in single
// precision, every correction is evaluated in double and rounded to float once.
#pragma once

#include <array>
#include <cmath>

namespace vardek {

// Linear correction, cut off where the line reaches zero.
inline float max_star0(float delta1, float delta2) {
    const float d = delta2 - delta1;
    if (d > 2.50681740420944) return delta2;
    if (d < -2.50681740420944) return delta1;
    if (d > 0) return static_cast<float>(delta2 + (d - 2.50681740420944) * (-0.24904163195436));
    return static_cast<float>(delta1 + (d + 2.50681740420944) * 0.24904163195436);
}

// Max-log: no correction.
inline float max_star1(float delta1, float delta2) {
    return delta1 > delta2 ? delta1 : delta2;
}

// Constant correction of 0.5 within a difference of 1.5.
inline float max_star2(float delta1, float delta2) {
    const float d = delta2 - delta1;
    if (d > 1.5) return delta2;
    if (d < -1.5) return delta1;
    if (d > 0) return static_cast<float>(delta2 + 0.5);
    return static_cast<float>(delta1 + 0.5);
}

// One segment of the piecewise-linear correction: base + offset + (d - start) * slope.
inline float max_star3_segment(float base, double d, double start, double offset, double slope) {
    return static_cast<float>(base + offset + (d - start) * slope);
}

// Piecewise-linear correction in eight segments over 0 <= d <= 5.6, found by binary search.
inline float max_star3(float delta1, float delta2) {
    const double d = std::fabs(static_cast<double>(delta2 - delta1));
    const float base = delta1 > delta2 ? delta1 : delta2;
    if (d > 5.6) return base;
    if (d > 1.83) {
        if (d > 3.13) {
            if (d > 4.08) return max_star3_segment(base, d, 4.08, 0.01516612536801, -0.0086020275928);
            return max_star3_segment(base, d, 3.13, 0.04088914377547, -0.02739265095522);
        }
        if (d > 2.41) return max_star3_segment(base, d, 2.41, 0.08360822736113, -0.06002650498009);
        return max_star3_segment(base, d, 1.83, 0.14607646552283, -0.10822110027877);
    }
    if (d > 0.85) {
        if (d > 1.31) return max_star3_segment(base, d, 1.31, 0.23567520254575, -0.17326680196715);
        return max_star3_segment(base, d, 0.85, 0.35256506844219, -0.25432579542705);
    }
    if (d > 0.42) return max_star3_segment(base, d, 0.42, 0.50153699381775, -0.34691145436176);
    return max_star3_segment(base, d, 0.0, 0.68954718055995, -0.44788139700522);
}

// Exact: the larger argument plus ln(1 + e^-|d|), exponential and logarithm in double.
inline float max_star4(float delta1, float delta2) {
    if (delta1 > delta2) {
        const float d = delta2 - delta1;
        return static_cast<float>(delta1 + std::log(1.0 + std::exp(static_cast<double>(d))));
    }
    const float d = delta1 - delta2;
    return static_cast<float>(delta2 + std::log(1.0 + std::exp(static_cast<double>(d))));
}

using max_star_fn = float (*)(float, float);

// The five forms by number.
inline constexpr std::array<max_star_fn, 5> max_star = {max_star0, max_star1, max_star2, max_star3, max_star4};

}  // namespace vardek
