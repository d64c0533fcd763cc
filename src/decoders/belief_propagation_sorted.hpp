// Single-sweep fixed-point decoders that bring the rows of each stage into
// adjacent positions by column permutations (decoding types 6, 7 and 9 to 13).
#pragma once

#include <cstddef>
#include <span>

namespace vardek {

// The PE loop of one stage c of the permuting decoders: PE t joins positions
// 2t, 2t + 1 of left columns c + 1 (read) and c (written); it reads its right
// pair at right[right_read + 2t ...] and writes it at right[right_write + 2t ...]
// (both inputs are read before either output is written, so the two may coincide).
void permuting_pe_stage(std::span<int> left, std::span<int> right, int c, int N, std::size_t right_read,
                        std::size_t right_write, int min_val_ex, int max_val_ex, float sfact);

// Stages 0 up to n - 1 in the decoder's own row order (stage 0 joins rows that
// differ in bit 0, stage c >= 1 rows that differ in bit n - c).
void left_right_message_ms_sorted(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                  int min_val_ex, int max_val_ex, float sfact);
// Constant-geometry graph, stages 0 up to n - 1.
void left_right_message_ms_sorted2(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                   int min_val_ex, int max_val_ex, float sfact);
// Constant-geometry graph, stages n - 1 down to 0.
void left_right_message_ms_sorted3(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                   int min_val_ex, int max_val_ex, float sfact);

// The floating-point message build has none of these decoders: each refuses
// with "Error float mode non compatible" (status 1).
void left_right_message_ms_sorted(std::span<double> left, std::span<double> right, std::span<double> temp, int n,
                                  int N, int min_val_ex, int max_val_ex, float sfact);
void left_right_message_ms_sorted2(std::span<double> left, std::span<double> right, std::span<double> temp, int n,
                                   int N, int min_val_ex, int max_val_ex, float sfact);
void left_right_message_ms_sorted3(std::span<double> left, std::span<double> right, std::span<double> temp, int n,
                                   int N, int min_val_ex, int max_val_ex, float sfact);

}  // namespace vardek
