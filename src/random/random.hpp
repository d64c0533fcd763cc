// The simulator's own reproducible generators: a 32-bit shift register for bits,
// the Park-Miller minimal standard for uniform numbers and the polar method for
// Gaussian numbers. The whole state of a stream is one 32-bit word of the caller.
#pragma once

#include <cstdint>

namespace vardek {

// The cached second value of the polar method; one per run (see rng_caches).
struct gaussian_cache {
    int isready = 0;   // 1 while x2 holds a value not yet returned
    double x2 = 0.0;   // the waiting second value
};

// One step of the shift register x^32 + x^22 + x^2 + x + 1; returns the bit leaving it (bit 31).
int lfsr(std::uint32_t* l);

// One Park-Miller step (Schrage's decomposition); returns the new state / (2^31 - 1), in (0, 1].
double unif(std::uint32_t* vc_un);

// One standard normal value (Marsaglia's polar method) drawn from unif on the same state word.
double gaussian(std::uint32_t* seed, gaussian_cache& cache);

}  // namespace vardek
