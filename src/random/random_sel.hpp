// Selectable random streams: a selector of 0 picks the standard-library family,
// any other value the own generators. The state and selector words belong to the
// caller (the driver's seed copies, so a checkpoint saves the running state).
#pragma once

#include <cstdint>
#include <span>

#include "random/random.hpp"
#include "random/rv.hpp"

namespace vardek {

// Values cached between draws by the Gaussian generators. One object per run,
// shared by all streams of that run.
struct rng_caches {
    gaussian_cache gauss;
    rv_normal_cache normal;
};

struct random_seed {
    std::uint32_t* seed = nullptr;  // state word (own generators) or srand() seed (selector 0)
    std::uint32_t* sel = nullptr;   // selector, read on every call
    rng_caches* caches = nullptr;   // the run's Gaussian caches
};

double Uniform(random_seed& s);
double Gaussian(random_seed& s);
// out.size() successive Gaussian(s) values (the own family a block at a time).
void Gaussians(random_seed& s, std::span<double> out);
int Lfsr(random_seed& s);
void setseed(random_seed& s);

}  // namespace vardek
