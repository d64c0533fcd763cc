// The signal path: per frame the information bits, the input vector with its
// frozen zeros, the codeword and the BPSK noise; per Eb/N0 point the channel
// LLRs and their quantisation to the decoder's fixed-point format.
#pragma once

#include <span>

namespace vardek {

struct random_seed;

// Draws K bits with Lfsr and places the information word on the information
// positions of uncodedN. use_drawn_bits false: the word sent is all ones (the K
// draws are still made). redraw_all_zero: the whole draw is repeated until a bit is 1.
void draw_information_bits(std::span<int> uncodedK, std::span<int> uncodedN, std::span<const int> index_g,
                           random_seed& bits, bool use_drawn_bits, bool redraw_all_zero);

// Zeros on the frozen positions of the input vector.
void set_frozen_bits(std::span<int> uncodedN, std::span<const int> index_b);

// N unit-variance Gaussian samples, in index order.
void draw_noise(std::span<double> noise, random_seed& gauss);

// Noise standard deviation of a point: sqrt((0.5 / rate) / 10^(Eb/N0 / 10)).
double noise_level(double ebn0_db, double rate);

// BPSK channel LLRs 2y / sigma^2 of the codeword bits with the frame's noise scaled by level.
void bpsk_llrs(std::span<const int> coded, std::span<const double> noise, double level, std::span<double> llr_ch);

// floor(2^frac_bits * llr + 0.5) saturated to [min_val_int, max_val_int] (also beyond the 32-bit range);
// a not-a-number LLR counts as 0.
int quantise_llr(double llr, double scale, int min_val_int, int max_val_int);
void quantise_llrs(std::span<const double> llr_ch, std::span<int> llr_in, int frac_bits, int min_val_int,
                   int max_val_int);

}  // namespace vardek
