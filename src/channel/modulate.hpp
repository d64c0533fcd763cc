// Square 16-, 64- and 256-QAM: the Gray-labelled constellations, the mapping of
// bits onto symbols, the random bit interleaver, the AWGN channel and the
// max-star soft demapper that turns received symbols into bit log-likelihood ratios.
#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <complex>
#include <span>
#include <vector>

#include "common/myservs.hpp"
#include "random/random_sel.hpp"

namespace vardek {

// The modulator, channel and demapper record: set up once by the driver, handed
// to CmlChannel for every frame and Eb/N0 point.
struct modulate_data {
    double SNR = 20.0;               // Eb/N0 of the current point, dB (energy per coded bit)
    int frame_size = 0;              // bits per frame
    int M = 0;                       // constellation size: 16, 64 or 256
    int update_characteristics = 1;  // non-zero: build the constellation and derived fields at the next call
    int symbols_per_frame = 0;       // ceil(frame_size / bits_per_symbol)
    int bits_per_symbol = 0;         // log2 M
    double rate = 0.0;               // log2 M as a real number: Es/N0 = rate * Eb/N0
    std::span<const int> input_data;  // the frame's bits (0 or 1), frame_size entries; not owned
    // Bit LLRs ln P(1) - ln P(0) of the last call, symbols_per_frame * bits_per_symbol
    // entries in the bit order of input_data (the padding bits last); replaced by every call.
    std::vector<double> output;
    std::vector<std::complex<double>> constellation;  // the M points, unit mean energy
    random_seed* seed = nullptr;     // the noise stream; not owned

    // Workspaces of CmlChannel, kept between calls so that a call allocates nothing.
    std::vector<std::complex<double>> received;  // symbols_per_frame received symbols
    std::vector<double> metrics;                 // metrics of one block of symbols, point index fastest
    std::vector<double> noise;                   // 2 * symbols_per_frame unit Gaussian draws of the last call
};

namespace detail {

// Builds a raw table from its per-axis level maps: the upper half of the label
// bits picks the in-phase level, the lower half the quadrature level.
template <std::size_t M, std::size_t L>
constexpr std::array<std::complex<double>, M> qam_table(const std::array<int, L>& in_phase,
                                                        const std::array<int, L>& quadrature) {
    std::array<std::complex<double>, M> t{};
    for (std::size_t i = 0; i < M; ++i) t[i] = {double(in_phase[i / L]), double(quadrature[i % L])};
    return t;
}

inline constexpr std::array<int, 4> qam16_levels = {1, 3, -1, -3};
inline constexpr std::array<int, 8> qam64_in_phase = {-7, -5, -1, -3, 7, 5, 1, 3};
inline constexpr std::array<int, 8> qam64_quadrature = {7, 5, 1, 3, -7, -5, -1, -3};
inline constexpr std::array<int, 16> qam256_in_phase = {-15, -13, -9, -11, -1, -3, -7, -5,
                                                         1,   3,   7,  5,   15, 13, 9,  11};
inline constexpr std::array<int, 16> qam256_quadrature = {15, 13, 9,  11,  1,   3,   7,  5,
                                                           -1, -3, -7, -5, -15, -13, -9, -11};

}  // namespace detail

// The raw constellations on the odd-integer grid (mean energies 10, 42 and 170).
inline constexpr std::array<std::complex<double>, 16> QAM_16 =
    detail::qam_table<16>(detail::qam16_levels, detail::qam16_levels);
inline constexpr std::array<std::complex<double>, 64> QAM_64 =
    detail::qam_table<64>(detail::qam64_in_phase, detail::qam64_quadrature);
inline constexpr std::array<std::complex<double>, 256> QAM_256 =
    detail::qam_table<256>(detail::qam256_in_phase, detail::qam256_quadrature);

// 1 / sqrt(mean of re^2 + im^2 over the first n_elem points), summed in index order.
double normalizz_energia_media(std::span<const std::complex<double>> vettore, int n_elem);

// Derives bits_per_symbol, symbols_per_frame and rate from M and frame_size, builds
// the normalised constellation and clears update_characteristics. An M other than
// 16, 64 or 256 ends the run with status 11 and no message.
void prepare_constellation(modulate_data& s);

// Maps input_data onto the constellation, bits_per_symbol bits a symbol, first bit
// most significant; bits beyond frame_size are 0 (the last symbol is zero-padded).
void modulate(std::span<std::complex<double>> symbols, const modulate_data& s);
std::vector<std::complex<double>> modulate(const modulate_data& s);

// Out of place: output[i] = input[alpha[i]].
template <class T>
void interleave_into(std::span<T> output, std::span<const T> input, std::span<const int> alpha, int InterleaverLength) {
    assert(input.size() >= std::size_t(InterleaverLength) && output.size() >= std::size_t(InterleaverLength));
    for (int i = 0; i < InterleaverLength; ++i) {
        assert(alpha[i] >= 0 && alpha[i] < InterleaverLength);
        output[i] = input[alpha[i]];
    }
}

// Out of place, the inverse: output[alpha[i]] = input[i].
template <class T>
void deinterleave_into(std::span<T> output, std::span<const T> input, std::span<const int> alpha, int InterleaverLength) {
    assert(input.size() >= std::size_t(InterleaverLength) && output.size() >= std::size_t(InterleaverLength));
    for (int i = 0; i < InterleaverLength; ++i) {
        assert(alpha[i] >= 0 && alpha[i] < InterleaverLength);
        output[alpha[i]] = input[i];
    }
}

// In place: new input[i] = old input[alpha[i]].
template <class T>
void Interleave(std::span<T> input, std::span<const int> alpha, int InterleaverLength) {
    assert(alpha.size() >= std::size_t(InterleaverLength));
    std::vector<T> old = myalloc<T>(InterleaverLength, "modulate", "Interleave");
    std::copy_n(input.begin(), InterleaverLength, old.begin());
    interleave_into<T>(input, old, alpha, InterleaverLength);
}

// In place, the inverse of Interleave: new input[alpha[i]] = old input[i].
template <class T>
void Deinterleave(std::span<T> input, std::span<const int> alpha, int InterleaverLength) {
    assert(alpha.size() >= std::size_t(InterleaverLength));
    std::vector<T> old = myalloc<T>(InterleaverLength, "modulate", "Deinterleave");
    std::copy_n(input.begin(), InterleaverLength, old.begin());
    deinterleave_into<T>(input, old, alpha, InterleaverLength);
}

// A random permutation of 0 ... InterleaverLength - 1 drawn from the uniform stream
// (InterleaverLength - 1 draws; none for a length of 1).
std::vector<int> generateRandomInterleave(int InterleaverLength, random_seed& seed);

// The draw behind generateRandomInterleave: fills output[L-1], ..., output[0] with
// entries of the list input[0 .. L-1], each one picked at a uniformly drawn rank among
// those left (the first and last rank half as often as the inner ones). input is
// left unchanged.
void recoursiveInterleave(int InterleaverLength, random_seed& seed, std::span<int> input, std::span<int> output);

// One channel use for the frame in input_data at Eb/N0 = SNR dB: prepares the
// constellation on the first call, maps, adds complex Gaussian noise (per symbol the
// quadrature draw first, then the in-phase one), demaps into output.
void CmlChannel(modulate_data& s);

// The noise of one channel use, two unit Gaussian draws per symbol (the
// quadrature one first): the only part of CmlChannel that consumes the stream.
void draw_channel_noise(std::span<double> noise, random_seed& seed);

// The rest of CmlChannel, on noise drawn beforehand: maps, adds sigma times the
// noise, demaps into output. The constellation must be prepared.
void channel_with_noise(modulate_data& s, std::span<const double> noise);

// metrics[i*M + j] = -EsNo * |r_i - c_j|^2, the log-likelihood of point j up to a
// constant. The span form demaps r.size() symbols; the other one symbols_per_frame.
void Demod2D(std::span<double> metrics, std::span<const std::complex<double>> r, const modulate_data& s, double EsNo);
std::vector<double> Demod2D(std::span<const std::complex<double>> r, const modulate_data& s, double EsNo);

// Bit LLRs from the symbol metrics by the exact max-star, ratios[n*m + k] for bit k
// (k = 0 the most significant label bit) of symbol n. Operands are rounded to float
// for each max-star and each result stored back as a double. The span form works on
// input.size() / M symbols; the other one on symbols_per_frame.
void Somap(std::span<double> ratios, std::span<const double> input, const modulate_data& s);
std::vector<double> Somap(std::span<const double> input, const modulate_data& s);

// The straightforward demapper, kept as the reference that Somap must equal bit for bit.
void somap_reference(std::span<double> ratios, std::span<const double> input, const modulate_data& s);

}  // namespace vardek
