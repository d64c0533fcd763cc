// Generators built on the standard library's rand()/srand(); their state lives
// inside the standard library.
#pragma once

#include <span>

namespace vardek {

// The pair cached by the Box-Muller generator; one per run (see rng_caches).
struct rv_normal_cache {
    int s = 0;      // 1 after an odd-numbered call, 0 after an even-numbered one
    double r = 0.0; // radius of the current pair
    double t = 0.0; // angle of the current pair
};

// The 15 most significant bits of rand() (0 ... 32767): shifted right by the
// bit width of RAND_MAX minus 15, not at all where RAND_MAX is 32767.
int rand15();

double RVuniform();                      // (rand15() + 0.5) / 32768, in (0, 1)
double RVexp();                          // -ln(RVuniform()), mean 1
double RVnormal(rv_normal_cache& cache); // standard normal, Box-Muller, two values per pair
// Fills p[0 .. n-1] with a random probability vector (uniform spacings); nothing for n <= 0.
void RVprob(std::span<double> p, int n);

}  // namespace vardek
