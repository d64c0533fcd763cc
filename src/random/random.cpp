#include "random/random.hpp"

#include <cmath>

namespace vardek {

int lfsr(std::uint32_t* l) {
    const std::uint32_t state = *l;
    const int out = static_cast<int>((state >> 31) & 1U);
    // Taps of x^32 + x^22 + x^2 + x + 1: bits 0, 1, 21 and 31.
    const std::uint32_t feedback = (state ^ (state >> 1) ^ (state >> 21) ^ (state >> 31)) & 1U;
    *l = (state << 1) | feedback;
    return out;
}

double unif(std::uint32_t* vc_un) {
    // Park-Miller minimal standard, 16807 * state mod (2^31 - 1), by Schrage's
    // decomposition so that no product leaves 32 bits.
    constexpr std::int32_t m = 2147483647;
    constexpr std::int32_t a = 16807;
    constexpr std::uint32_t q = 127773;  // m div a
    constexpr std::int32_t r = 2836;     // m mod a
    const std::uint32_t tmp = *vc_un;
    const auto s = static_cast<std::int32_t>(tmp / q);
    const auto low = static_cast<std::int32_t>(tmp % q);
    // Lies in -95329304 .. 2147464004 for any 32-bit state.
    std::int32_t test = a * low - r * s;
    if (test <= 0) test += m;
    *vc_un = static_cast<std::uint32_t>(test);
    return static_cast<double>(test) / static_cast<double>(m);
}

double gaussian(std::uint32_t* seed, gaussian_cache& cache) {
    if (cache.isready != 0) {
        cache.isready = 0;
        return cache.x2;
    }
    // Marsaglia's polar method: only f3 > 1 is rejected, so f3 = 1 gives (0, 0).
    double f1 = 0.0;
    double f2 = 0.0;
    double f3 = 100.0;
    while (f3 > 1.0) {
        f1 = 2.0 * unif(seed) - 1.0;
        f2 = 2.0 * unif(seed) - 1.0;
        f3 = f1 * f1 + f2 * f2;
    }
    const double a = std::sqrt(-2.0 * std::log(f3) / f3);
    cache.x2 = f2 * a;
    cache.isready = 1;
    return f1 * a;
}

}  // namespace vardek
