// The polar method's values a block at a time: the same values, in the same
// order, as successive calls of gaussian on one state word, with the state
// word and the cache left as those calls leave them. The generator's states of
// a block are found by jumping ahead (s_{k+j} = a^j s_k mod (2^31 - 1)), so
// that the lanes of a vector draw side by side, and the rejected pairs are
// dropped without a branch; only the logarithm stays a library call per pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "random/random.hpp"

namespace vardek {

// out.size() values of gaussian(seed, cache), in order; *seed and cache end as
// those calls leave them. The form is the one the environment asks for: the
// straightforward one with VARDEK_SCALAR set (not "0"), the instruction set
// VARDEK_VECTOR_TARGET names where this machine offers it, else the best one.
void gaussians(std::uint32_t* seed, gaussian_cache& cache, std::span<double> out);

// The straightforward form: out.size() calls of gaussian.
void gaussians_straightforward(std::uint32_t* seed, gaussian_cache& cache, std::span<double> out);

// The block form of one instruction set, with the target it was compiled for.
using gaussians_fn = void (*)(std::uint32_t* seed, gaussian_cache& cache, double* out, std::size_t n);
struct gaussians_form {
    std::int64_t target;
    gaussians_fn form;
};

// The block forms of every instruction set compiled in that this machine offers, the best first.
std::vector<gaussians_form> gaussians_forms();

}  // namespace vardek
