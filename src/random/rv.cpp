#include "random/rv.hpp"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>

namespace vardek {

namespace {
static_assert(RAND_MAX >= 32767, "rand() must give at least 15 bits");
static_assert(std::has_single_bit(static_cast<unsigned long long>(RAND_MAX) + 1ULL),
              "rand() must give a whole number of bits");
// rand() may give more than 15 bits (31 with glibc); keep its 15 most
// significant ones, so that (rand15() + 0.5) / 32768 stays inside (0, 1).
constexpr int rand_shift = std::bit_width(static_cast<unsigned long long>(RAND_MAX)) - 15;
}  // namespace

int rand15() { return std::rand() >> rand_shift; }

double RVuniform() { return (rand15() + 0.5) / 32768.0; }

double RVexp() { return -std::log(RVuniform()); }

double RVnormal(rv_normal_cache& cache) {
    // Box-Muller: the odd call draws the pair (radius first, then angle) and
    // returns its cosine part, the even call the sine part of the same pair.
    cache.s = 1 - cache.s;
    if (cache.s == 1) {
        cache.r = std::sqrt(2.0 * RVexp());
        cache.t = 6.283185307179586 * RVuniform();
        return cache.r * std::cos(cache.t);
    }
    return cache.r * std::sin(cache.t);
}

void RVprob(std::span<double> p, int n) {
    if (n <= 0) return;
    assert(static_cast<std::size_t>(n) <= p.size());
    // Uniform spacings: t is a uniform value raised to the power 1/k.
    double s = 1.0;
    for (int k = n - 1; k >= 1; --k) {
        const double t = std::exp(-RVexp() / k);
        p[static_cast<std::size_t>(k)] = (1.0 - t) * s;
        s = s * t;
    }
    p[0] = s;
}

}  // namespace vardek
