// Single-sweep fixed-point decoders that bring the rows of each stage into
// adjacent positions by column permutations (decoding types 6, 7 and 9 to 13).
#pragma once

#include <cstddef>
#include <span>

#include "decoders/belief_propagation_ms.hpp"

namespace vardek {

// The PE loop of one stage c of the permuting decoders: PE t joins positions
// 2t, 2t + 1 of left columns c + 1 (read) and c (written); it reads its right
// pair at right[right_read + 2t ...] and writes it at right[right_write + 2t ...]
// (both inputs are read before either output is written, so the two may coincide).
template <class Rule>
void permuting_pe_stage(std::span<int> left, std::span<int> right, int c, int N, std::size_t right_read,
                        std::size_t right_write, int min_val_ex, int max_val_ex, const Rule& f) {
    const auto uN = static_cast<std::size_t>(N);
    const std::size_t base = static_cast<std::size_t>(c) * uN;
    for (std::size_t p = 0; p < uN; p += 2) {
        const std::size_t k = base + p;
        const pe_messages out = clipped_pe(f, left[k + uN], left[k + uN + 1], right[right_read + p],
                                           right[right_read + p + 1], min_val_ex, max_val_ex);
        left[k] = out.l_a;
        left[k + 1] = out.l_b;
        right[right_write + p] = out.r_c;
        right[right_write + p + 1] = out.r_d;
    }
}

struct vector_kernels;
struct narrow_min_rule;

// The scalar forms (table-driven check function).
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

namespace reference {
// min_sum evaluated directly at every element: the straightforward forms.
void left_right_message_ms_sorted(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                  int min_val_ex, int max_val_ex, float sfact);
void left_right_message_ms_sorted2(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                   int min_val_ex, int max_val_ex, float sfact);
void left_right_message_ms_sorted3(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                   int min_val_ex, int max_val_ex, float sfact);
}  // namespace reference

namespace vector_form {
// On one instruction set's vector forms, the rows of each element addressed
// directly where the permutations would only bring them together (for scale
// factors that vector_forms_for accepts).
// With `narrow`, on 16-bit lanes through that rule (the memories' values in int16).
void left_right_message_ms_sorted(const vector_kernels& v, std::span<int> left, std::span<int> right,
                                  std::span<int> temp, int n, int N, int min_val_ex, int max_val_ex, float sfact,
                                  const narrow_min_rule* narrow = nullptr);
void left_right_message_ms_sorted2(const vector_kernels& v, std::span<int> left, std::span<int> right,
                                   std::span<int> temp, int n, int N, int min_val_ex, int max_val_ex, float sfact,
                                   const narrow_min_rule* narrow = nullptr);
void left_right_message_ms_sorted3(const vector_kernels& v, std::span<int> left, std::span<int> right,
                                   std::span<int> temp, int n, int N, int min_val_ex, int max_val_ex, float sfact,
                                   const narrow_min_rule* narrow = nullptr);
}  // namespace vector_form

}  // namespace vardek
