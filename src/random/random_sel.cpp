#include "random/random_sel.hpp"

#include <cassert>
#include <cstdlib>

#include "random/gaussian_block.hpp"

namespace vardek {

// The selector is read through its pointer on every call, so changing the
// caller's selector variable switches the family from the next draw on.

double Uniform(random_seed& s) {
    if (*s.sel != 0) return unif(s.seed);
    return RVuniform();
}

double Gaussian(random_seed& s) {
    assert(s.caches != nullptr);
    if (*s.sel != 0) return gaussian(s.seed, s.caches->gauss);
    return RVnormal(s.caches->normal);
}

void Gaussians(random_seed& s, std::span<double> out) {
    assert(s.caches != nullptr);
    if (*s.sel != 0) {
        gaussians(s.seed, s.caches->gauss, out);
        return;
    }
    for (double& v : out) v = RVnormal(s.caches->normal);
}

int Lfsr(random_seed& s) {
    if (*s.sel != 0) return lfsr(s.seed);
    return RVuniform() < 0.5 ? 0 : 1;
}

void setseed(random_seed& s) {
    if (*s.sel == 0) std::srand(*s.seed);
}

}  // namespace vardek
