// Importance sampling of the BPSK channel noise: the proposal (a defensive
// mixture of the nominal noise and the nominal noise shifted towards the flip of
// one minimum-weight codeword), the choice of its component for a frame at a
// point, the shifted channel and the frame's likelihood ratio in the log domain.
// The decoders never see any of it: they decode the shifted channel as any other.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/records.hpp"

namespace vardek {

struct importance_proposal {
    double nominal_share = 0.0;  // alpha: the probability of the nominal noise
    double shift = 0.0;          // a: in symbol amplitudes (1: to the decision boundary)
    std::uint32_t seed = 0;      // of the component choices
    int weight = 0;              // d: the minimum distance, the size of every support
    std::int64_t count = 0;      // the minimum-weight codewords the enumeration found
    std::vector<std::vector<int>> supports;  // the components: their positions in channel order
};

// The proposal of a run: the first item.components minimum-weight codewords of
// the code with information positions index_g, their supports carried through
// the BICM interleaver (empty: none), which sends channel position i the code bit interleaver[i].
importance_proposal make_proposal(const importance_item& item, int N, std::span<const int> index_g,
                                  std::span<const int> interleaver);

// The component of frame f at a point: -1 for the nominal noise, else the
// index of a support. A function of the seed, the frame and the point alone.
int choose_component(const importance_proposal& q, int frame, int point);

// What the weight of a frame is computed in: reused from frame to frame.
struct importance_scratch {
    std::vector<double> z;      // the noise towards the flip, in units of sigma
    std::vector<double> terms;  // the log terms of the mixture's components
};

// BPSK channel LLRs 2y / sigma^2 (sigma = level) of the sent bits (channel
// order) with the unit noise scaled by level and, for a component j >= 0, moved
// by -x_i * shift on its support (x_i = 1 - 2 * sent_i). Returns log(p / q) of
// the noise the channel added (the noise towards the flip is left in scratch.z).
double shifted_bpsk_llrs(const importance_proposal& q, int component, std::span<const int> sent,
                         std::span<const double> noise, double level, std::span<double> llr_ch,
                         importance_scratch& scratch);

// log(p / q) = -log(alpha + (1 - alpha) / M * sum_j exp(s * sum_{i in supp j} z_i - d s^2 / 2)),
// s = shift / sigma, by log-sum-exp in component order. Costs M * d additions.
double log_likelihood_ratio(const importance_proposal& q, std::span<const double> z, double level,
                            std::vector<double>& terms);

}  // namespace vardek
