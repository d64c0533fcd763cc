// The test vectors that let a hardware decoder be checked value for value
// (wiring, channel LLRs and priors, messages after each iteration, set-up
// memory), the detailed per-frame results, and a debugging print of a memory.
#pragma once

#include <array>
#include <cstdio>
#include <span>

#include "common/myservs.hpp"

namespace vardek {

// T is int or double.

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
// index of column c with the same row of column c + 1. Closes the file; a write
// that does not reach it (named name) ends the run with status 2.
void save_hw_check_matrix(file_ptr fp, std::span<const std::array<int, 2>> matrix_destinations, int N, int n,
                          const std::string& name);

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
