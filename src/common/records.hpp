// The simulation parameters as read from the parameter file, and the resumable
// error counters that the reader allocates and the run, the tables and the
// checkpoint share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/square_sum.hpp"

namespace vardek {

// The stopping reasons a decoded word can be wrong for: the frozen-bit rule
// (2), the G-matrix rule (3), the FBER rule (5) and the CRC check.
inline constexpr int wrong_stop_kinds = 4;

// The words the decoder delivers (at its stop, or after the last iteration) at one point.
struct delivered_t {
    std::int64_t bit_err = 0;                         // information-bit errors of the delivered words
    std::int64_t frame_err = 0;                       // delivered words in error
    std::int64_t wrong_stops[wrong_stop_kinds] = {};  // stops on a wrong word, by rule (see above)
};

// The run's stopping statistics (fixed-point build, not when tracing).
struct stopping_stats {
    // 64-bit, like the error counters, so that runs of days cannot overflow them.
    std::int64_t G_stat = 0;          // stops by the G-matrix rule
    std::int64_t FBER_stat = 0;       // stops by the FBER rule
    std::int64_t crc_stat = 0;        // stops by the CRC check
    std::int64_t tot_stop_frame = 0;  // their sum, as of the last iteration after which a decoding went on
    float G_stat_per = 0.0F;  // percentages of tot_stop_frame; 0 while no stop is counted
    float FBER_stat_per = 0.0F;
    float crc_stat_per = 0.0F;
    int crc_case = 0;  // 0 until the CRC check first runs, then its width
};

// Resumable error counters; 64-bit so that long runs cannot overflow them.
// Sums of one weighted quantity over the frames of a point, in frame order
// (importance sampling): the terms, their squares and the largest term.
struct weighted_sum {
    double sum = 0.0;
    double sum_sq = 0.0;
    double max = 0.0;
    void add(double term) {
        sum += term;
        sum_sq += term * term;
        if (term > max) max = term;
    }
};

// The weighted sums of one point: the likelihood ratios themselves, and per
// iteration and for the delivered word the frame-error terms w * 1{wrong} and
// the bit-error terms w * (bit errors).
struct weighted_point {
    weighted_sum weight;
    std::vector<weighted_sum> frame_err;  // [max_iter]
    std::vector<weighted_sum> bit_err;    // [max_iter]
    weighted_sum delivered_frame_err;
    weighted_sum delivered_bit_err;
};

struct counters_t {
    std::vector<std::int64_t> tot_frames;              // [max_point] frames simulated per point
    std::vector<std::vector<std::int64_t>> bit_err;    // [max_iter][max_point] information-bit errors
    std::vector<std::vector<std::int64_t>> frame_err;  // [max_iter][max_point] frames in error
    std::vector<std::int64_t> avg_iter;                // [max_point] iterations run, summed over frames
    std::vector<delivered_t> delivered;                // [max_point] the delivered words
    // The sums over frames of each frame's bit-error count squared, for the
    // frame-level BER bounds. Both empty where unknown: a run resumed from a
    // checkpoint that did not carry them.
    std::vector<std::vector<square_sum>> bit_err_sq;   // [max_iter][max_point] per iteration
    std::vector<square_sum> delivered_bit_err_sq;      // [max_point] of the delivered words
    // Where each decoding ended. Both empty where unknown: a run resumed from a
    // checkpoint that did not carry them.
    std::vector<std::vector<std::int64_t>> stopped_at_iteration;  // [max_iter][max_point] stopped after iteration t + 1
    std::vector<std::int64_t> ran_to_max_iter;         // [max_point] ran max_iter iterations without a stop
    // Carried by a checkpoint for its resume (fresh runs start from zero):
    std::vector<int> iteration_reached;                // [max_point] frame that retired each point, 0 if none
    std::optional<stopping_stats> stopping;            // the stopping statistics so far, where they are kept
    // Importance sampling: [max_point] the weighted sums; empty in a direct run.
    std::vector<weighted_point> weighted;

    bool square_sums_known() const { return !delivered_bit_err_sq.empty(); }
    bool stop_iterations_known() const { return !ran_to_max_iter.empty(); }
};

// The proposal of an importance-sampled run (an optional item): with
// probability nominal_share a frame's noise is the nominal one; otherwise one of
// the first `components` minimum-weight codewords, chosen uniformly, and the
// noise on its support shifted towards its flip by `shift` symbol amplitudes.
struct importance_item {
    double nominal_share = 0.0;  // 0 .. 1
    double shift = 0.0;          // 1: to the decision boundary with the flipped codeword
    int components = 0;          // the most minimum-weight codewords taken
    std::uint32_t seed = 0;      // of the component choices
    // Failure points instead of codewords (a further optional item): the file of
    // sparse shifts the components are taken from, `shift` scaling each, and the
    // CRC-32 of its bytes (known once read, or given by a checkpoint to check).
    std::string points_file;
    std::optional<std::uint32_t> points_crc;
};

struct params_t {
    int K = 0;              // information bits per frame
    int N = 0;              // code length, a power of two
    int max_frame = 0;      // number of the last frame to simulate
    int max_err = 0;        // frame errors (last iteration) that retire a point
    double ebn0_min = 0.0;  // Eb/N0 of point 0, dB
    double ebn0_step = 0.0; // Eb/N0 step, dB
    int max_point = 0;      // number of Eb/N0 points
    int min_point = 0;      // lowest point not yet retired (resume block)
    int max_point_comp = 0; // highest point decoded so far (resume block)
    int min_iter = 0;       // first iteration shown in the rate tables
    int max_iter = 0;       // iteration limit; first dimension of the counters
    int max_val_int = 0;    // intrinsic (channel LLR) saturation, upper
    int min_val_int = 0;    // intrinsic saturation, lower
    int frac_bits = 0;      // fractional bits of the fixed-point LLRs
    int min_val_ext = 0;    // extrinsic (decoder message) saturation, lower
    int max_val_ext = 0;    // extrinsic saturation, upper
    int R_init = 0;         // frozen right-message value for the types that use it (not in the float build)
    float sfact_left = 0.0F;
    float sfact_right = 0.0F;
    std::string oname;      // prefix of every output file name
    int time_check = 0;     // checkpoint period, seconds
    std::uint32_t lfsr_seed = 0;
    std::uint32_t lfsr_sel = 0;
    std::uint32_t unif_seed = 0;
    std::uint32_t unif_sel = 0;
    int f_num = 0;          // starting frame number; above 1 marks a resumed run
    double bhatta_eps = 0.0;
    int decoding_type_number = 0;
    int QAM_modulation_number = 0;
    int BICM_enable = 0;
    int stopping = 0;       // early-stopping rule (not in the float build)
    bool genie_crc = true;  // the CRC check against the sent word may stop a decoding (an optional item)
    int frame_block = 0;    // random streams: 0 one stream for the run; B > 0 blocks of B frames (an optional item)
    // BICM in one stream: the noise stream's state word the interleaver was
    // drawn from, kept in the checkpoint so that a resume draws the same one
    // (an optional item).
    std::optional<std::uint32_t> interleaver_seed;
    // One stream: the two seeds the run started from (LFSR, uniform), which a
    // checkpoint keeps beside the generators' running states (an optional
    // item), so that a run and its resumes are told apart from runs on other
    // seeds. Unknown when resumed from a checkpoint without the item.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> run_seeds;
    // Importance sampling of the channel noise (an optional item); absent: a direct run.
    std::optional<importance_item> importance;
};

}  // namespace vardek
