/*
 * Builds decoder input from two random streams. The information bits and frozen zeros fill
 * uncodedN through index_g and index_b; the codeword made from it comes back as coded. The
 * deviation from noise_level must be the level given to bpsk_llrs, whose output quantise_llrs
 * turns into integers.
 */
#include "driver/transmission.hpp"

#include <cmath>

#include "random/random_sel.hpp"

namespace vardek {

void draw_information_bits(std::span<int> uncodedK, std::span<int> uncodedN, std::span<const int> index_g,
                           random_seed& bits, bool use_drawn_bits, bool redraw_all_zero) {
    bool any_one = false;
    do {
        any_one = false;
        for (std::size_t k = 0; k < uncodedK.size(); ++k) {
            const int bit = Lfsr(bits);
            // The all-ones word sets any_one in the first pass, so redraw_all_zero then costs no
            // extra draws.
            uncodedK[k] = use_drawn_bits ? bit : 1;
            uncodedN[static_cast<std::size_t>(index_g[k])] = uncodedK[k];
            any_one = any_one || uncodedK[k] == 1;
        }
    } while (redraw_all_zero && !any_one);
}

void set_frozen_bits(std::span<int> uncodedN, std::span<const int> index_b) {
    for (const int b : index_b) uncodedN[static_cast<std::size_t>(b)] = 0;
}

void draw_noise(std::span<double> noise, random_seed& gauss) {
    Gaussians(gauss, noise);
}

double noise_level(double ebn0_db, double rate) {
    return std::sqrt((0.5 / rate) / std::pow(10.0, ebn0_db / 10.0));
}

void bpsk_llrs(std::span<const int> coded, std::span<const double> noise, double level, std::span<double> llr_ch) {
    for (std::size_t i = 0; i < coded.size(); ++i) {
        const double modulated = 1 - 2 * coded[i];
        const double received = noise[i] * level + modulated;
        // Positive values favour bit 0: coded 0, noise 0.5 and level 0.5 give received 1.25 and an
        // LLR of 10.
        llr_ch[i] = (received + received) / (level * level);
    }
}

int quantise_llr(double llr, double scale, int min_val_int, int max_val_int) {
    // Halves round upward: 2.5 becomes 3, but -2.5 becomes -2.
    double rounded = std::floor(scale * llr + 0.5);
    // A not-a-number LLR (the demapper's output once Es/N0 overflows) carries no
    // information: it quantises as 0, saturated like any value, never as an
    // arbitrary integer outside the intrinsic range.
    if (std::isnan(rounded)) rounded = 0.0;
    // The limits are compared as doubles before the cast, because converting an out-of-range
    // double to int is undefined; infinities saturate here too.
    if (rounded > max_val_int) return max_val_int;
    if (rounded < min_val_int) return min_val_int;
    return static_cast<int>(rounded);
}

void quantise_llrs(std::span<const double> llr_ch, std::span<int> llr_in, int frac_bits, int min_val_int,
                   int max_val_int) {
    const double scale = static_cast<double>(1 << frac_bits);
    for (std::size_t i = 0; i < llr_ch.size(); ++i) llr_in[i] = quantise_llr(llr_ch[i], scale, min_val_int, max_val_int);
}

}  // namespace vardek
