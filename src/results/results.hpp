// Error bookkeeping, the result tables and the checkpoint "resumed.txt".
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/myservs.hpp"
#include "common/records.hpp"

namespace vardek {

// ---- Error counting and result tables ----

// Counts the positions where the K decoded bits differ from the K sent ones, adds
// the count to bit_err[itc][curr_point] and, when it is not zero, one frame error
// to frame_err[itc][curr_point]. Returns the count.
int BER_meter(int K, std::span<const int> dec, std::span<const int> frame,
              std::vector<std::vector<std::int64_t>>& bit_err,
              std::vector<std::vector<std::int64_t>>& frame_err, int itc, int curr_point);

// The two halves of BER_meter: the count of differing positions among the first K...
int count_bit_errors(int K, std::span<const int> dec, std::span<const int> frame);
// ... and its addition to the counters of iteration itc and point curr_point
// (with its square, where the sums of squares are kept).
void add_bit_errors(counters_t& counters, int errors, int itc, int curr_point);

// A frame's bit-error count (0 ... K) squared, exactly.
square_sum squared(int errors);

// Rewrites the result file from its first byte with the five tables (rows for
// points 0 .. max_point_comp, rate columns for iterations min_iter .. max_iter),
// flushes it and cuts it at the written length, so it holds exactly this store;
// then prints "Results stored." on standard output. A row whose frame count is 0
// shows "nan" in its rate and mean-iteration cells. float_build selects the
// narrower header cell of the floating-point message build.
void store_results(std::FILE* fp, int min_iter, int max_iter, int max_point_comp, double ebn0_min,
                   double ebn0_step, const counters_t& counters, int K, std::span<const int> itReach,
                   bool float_build, const std::string& name = "the result file");

// The five tables alone, written at the current position of fp.
void write_results(std::FILE* fp, int min_iter, int max_iter, int max_point_comp, double ebn0_min,
                   double ebn0_step, const counters_t& counters, int K, std::span<const int> itReach,
                   bool float_build);

// What a store of the result tables shows.
struct table_args {
    int min_iter = 0;
    int max_iter = 0;
    int max_point_comp = 0;
    double ebn0_min = 0.0;
    double ebn0_step = 0.0;
    const counters_t& counters;
    int K = 0;
    std::span<const int> itReach;
    bool float_build = false;
};

// The run's result file. A regular file is replaced whole at every store (a new
// version written beside it, synced and renamed over it), so that a crash leaves
// the last complete store; a resumed run's file keeps its tables until the
// first store (a fresh run's is emptied at set-up). A link or special file is written in place as the tables have
// always been. The set-up fails like an open in "w" when the file cannot be made.
class result_file {
public:
    result_file(std::string name, bool resumed);

    // Stores the tables, and with tail (the final store) what follows them, then
    // prints "Results stored."; a store that does not reach the file ends the
    // run with "Error in store_results: cannot write <name>", status 2.
    void store(const table_args& tables, const std::function<void(std::FILE*)>& tail = {});

    const std::string& name() const { return name_; }

private:
    std::string name_;
    bool replaced_ = true;
    file_ptr in_place_;
};

// Appends the operation-count block of the result file's tail: an empty line, the
// block title and max_point lines with op_per_iter.
void write_operation_block(std::FILE* fp, int max_point, int op_per_iter);

// ---- Checkpoint ----

// Name of the checkpoint in the working directory, and of the file it is first
// written to, so that an interruption never leaves a truncated checkpoint.
inline constexpr const char* checkpoint_name = "resumed.txt";
inline constexpr const char* checkpoint_temp_name = "resumed.txt.tmp";
// The comment line of the stream-layout pair, written back when blocks are in force.
inline constexpr const char* frame_block_comment =
    "Random streams (0: one stream for the run; B > 0: blocks of B frames, each seeded from the run's seeds and "
    "its number)";

// The comment line of the per-frame sums of squares, one line per point after it:
// the sum for each iteration, each followed by a comma, then the delivered word's.
inline constexpr const char* square_sums_comment =
    "Bit-error squares: per point, the sum over frames of each iteration's bit errors squared, then the "
    "delivered word's";
// The comment line of the stop iterations, one line per point after it: the
// decodings stopped after each iteration, each followed by a comma, then those
// that ran every iteration.
inline constexpr const char* stop_iterations_comment =
    "Stop iterations: per point, the decodings stopped after each iteration 1 .. max_iter, then those that ran "
    "max_iter iterations without a stop";
// The comment line of the interleaver's seed, written back for BICM in one stream.
inline constexpr const char* interleaver_seed_comment =
    "Interleaver seed (BICM in one stream: the noise stream's state the interleaver was drawn from)";
// The comment line of the seeds a one-stream run started from, written back in its checkpoints.
inline constexpr const char* run_seeds_comment =
    "Run seeds (one stream: the LFSR and uniform seeds the run started from)";

// The comment line of the importance-sampling item (its value line: nominal share, shift, components, seed).
inline constexpr const char* importance_comment =
    "Importance sampling, optional (nominal share 0 .. 1, shift in symbol amplitudes, minimum-weight codewords "
    "mixed, seed of the component choices)";
// The comment lines of the failure points the importance sampling shifts
// towards (a file of them, optional) and of the CRC-32 of that file's bytes,
// which a resume checks.
inline constexpr const char* importance_points_comment = "Importance failure points (file of sparse shifts)";
inline constexpr const char* importance_points_crc_comment =
    "Importance failure points CRC-32 (of the file's bytes; a resume refuses another file)";
// The comment line of the weighted sums, one line per point after it: sum, sum
// of squares and largest term of the weights, then per iteration those of the
// frame-error and of the bit-error terms, then the delivered word's two.
inline constexpr const char* weighted_sums_comment =
    "Weighted sums: per point, the weights, then per iteration the weighted frame errors and bit errors, then "
    "the delivered word's (each sum, sum of squares, largest term)";

// Writes "resumed.txt": a complete parameter file with the values in force, the
// current generator state words, curr_frame as the starting frame number, and the
// resume block with max_point_comp, min_point and every counter of every point,
// then the optional items (the per-frame sums of squares last, where known).
// The floating-point message build writes its own layout (no R_init and no
// stopping pair), which is what it reads back.
// file_name: checkpoint_name, or a paired run's "<oname>resumed.txt".
void save_simulation(const params_t& sim_par, std::uint32_t lfsr_seed, std::uint32_t unif_seed, int curr_frame,
                     int max_point_comp, int min_point, const counters_t& counters, bool float_build,
                     const std::string& file_name = checkpoint_name);

}  // namespace vardek
