// Error bookkeeping and every text file the simulator writes besides the
// parameter report: the result tables, the checkpoint "resumed.txt", and the
// test vectors that let a hardware decoder be checked value for value.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "driver/myservs.hpp"
#include "driver/params.hpp"

namespace vardek {

// ---- Error counting and result tables ----

// Counts the positions where the K decoded bits differ from the K sent ones, adds
// the count to bit_err[itc][curr_point] and, when it is not zero, one frame error
// to frame_err[itc][curr_point]. Returns the count.
int BER_meter(int K, std::span<const int> dec, std::span<const int> frame,
              std::vector<std::vector<std::int64_t>>& bit_err,
              std::vector<std::vector<std::int64_t>>& frame_err, int itc, int curr_point);

// Rewrites the result file from its first byte with the five tables (rows for
// points 0 .. max_point_comp, rate columns for iterations min_iter .. max_iter),
// flushes it and cuts it at the written length, so it holds exactly this store;
// then prints "Results stored." on standard output. A row whose frame count is 0
// shows "nan" in its rate and mean-iteration cells. float_build selects the
// narrower header cell of the floating-point message build.
void store_results(std::FILE* fp, int min_iter, int max_iter, int max_point_comp, double ebn0_min,
                   double ebn0_step, const counters_t& counters, int K, std::span<const int> itReach,
                   bool float_build);

// Appends the operation-count block of the result file's tail: an empty line, the
// block title and max_point lines with op_per_iter.
void write_operation_block(std::FILE* fp, int max_point, int op_per_iter);

// ---- Checkpoint ----

// Name of the checkpoint in the working directory, and of the file it is first
// written to, so that an interruption never leaves a truncated checkpoint.
inline constexpr const char* checkpoint_name = "resumed.txt";
inline constexpr const char* checkpoint_temp_name = "resumed.txt.tmp";

// Writes "resumed.txt": a complete parameter file with the values in force, the
// current generator state words, curr_frame as the starting frame number, and the
// resume block with max_point_comp, min_point and every counter of every point.
// The floating-point message build writes its own layout (no R_init and no
// stopping pair), which is what it reads back.
void save_simulation(const params_t& sim_par, std::uint32_t lfsr_seed, std::uint32_t unif_seed, int curr_frame,
                     int max_point_comp, int min_point, const counters_t& counters, bool float_build);

// ---- Hardware check vectors and detailed results (T = int or double) ----

// N lines "right[i] llr_in[i]" (the frozen prior of row i and its channel LLR), then an empty line.
template <class T>
void save_hw_check_llr(std::FILE* fp, std::span<const T> llr_in, std::span<const T> right, int N);

// N lines "left[i] right[nN + i]" (column 0 of left, column n of right), then an empty line.
template <class T>
void save_hw_check_out(std::FILE* fp, std::span<const T> left, std::span<const T> right, int nN, int N);

// As save_hw_check_out for the reduced right memory: its working column starts at N.
template <class T>
void save_hw_check_out_reduced(std::FILE* fp, std::span<const T> left, std::span<const T> right, int nN, int N);

// Columns 0 .. n - 1 of a memory of columns of N values, in nested brackets.
template <class T>
void save_hw_left_or_right(std::FILE* fp, std::span<const T> m, int n, int N);

// The wiring file: for every stage and every even position, two lines pairing an
// index of column c with the same row of column c + 1. Closes the file.
void save_hw_check_matrix(file_ptr fp, std::span<const std::array<int, 2>> matrix_destinations, int N, int n);

// One cell of the detailed result file for this frame and point (a header first
// on the first point of frame 1, a new line with the sent word on the first active
// point). Throws status 9 when the sent word differs from the one recorded in tmp
// at the first active point of the frame.
void save_details(std::FILE* fp, int curr_iter, int K, std::span<const int> decodedK, std::span<const int> uncodedK,
                  int curr_point, int max_point, double ebn0_min, double ebn0_step, int curr_frame,
                  std::span<int> tmp, int min_point);

// Debugging aid: prints columns 0 .. n - 1 of a memory row by row on standard output.
void print_matrix(std::span<const int> m, int n, int N);

}  // namespace vardek
