// Small numeric helpers shared by every layer: the number of stages of a code
// length and the Eb/N0 of a point of the sweep.
#pragma once

namespace vardek {

// Smallest n with 2^n >= N (exactly log2 N for a power of two); 0 for N <= 1.
constexpr int exact_log2(long long N) {
    int n = 0;
    while (n < 62 && (1LL << n) < N) ++n;
    return n;
}

// Eb/N0 of point p of the sweep, dB: ebn0_min + p * ebn0_step.
inline double point_ebn0(double ebn0_min, double ebn0_step, int p) {
    return ebn0_min + static_cast<double>(p) * ebn0_step;
}

}  // namespace vardek
