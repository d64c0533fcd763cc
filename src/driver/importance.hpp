// Importance sampling of the BPSK channel noise: the proposal (a defensive
// mixture of the nominal noise and the nominal noise shifted towards the flip of
// one minimum-weight codeword), the choice of its component for a frame at a
// point, the shifted channel and the frame's likelihood ratio in the log domain.
// The decoders never see any of it: they decode the shifted channel as any other.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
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
    // Failure points: per component the shift of each support position (symbol
    // amplitudes towards the flip, `shift` applied) and the sum of their squares;
    // empty: every position of a codeword's support shifted by `shift`.
    std::vector<std::vector<double>> shifts;
    std::vector<double> squared_norms;
    std::uint32_t points_crc = 0;  // CRC-32 of the failure points file read
};

// A file of failure points: one point a line, "position:shift" pairs separated by
// spaces (positions in code order, 0 to N - 1, each once; shifts above 0, at most
// 100 symbol amplitudes); lines starting with '#' and blank lines are skipped.
struct failure_points {
    std::vector<std::vector<int>> positions;
    std::vector<std::vector<double>> shifts;
    std::uint32_t crc = 0;  // CRC-32 of the file's bytes
};

// Reads the file: status 2 when it cannot be opened, 6 for a malformed point (named by line).
failure_points read_failure_points(const std::string& file, int N);

// Writes points in the format read_failure_points reads (shifts in 17 significant digits).
void write_failure_points(std::FILE* fp, const std::vector<std::vector<int>>& positions,
                          const std::vector<std::vector<double>>& shifts);

// The proposal of a run: the first item.components failure points of
// item.points_file when it names one (its CRC checked against item.points_crc
// when that is known, status 6), else the first item.components minimum-weight codewords of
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
// With failure points the exponent of component j is
// sum_{i in supp j} (t_ji / sigma) z_i - (sum_i t_ji^2) / (2 sigma^2).
double log_likelihood_ratio(const importance_proposal& q, std::span<const double> z, double level,
                            std::vector<double>& terms);

}  // namespace vardek
