// Single-sweep fixed-point decoder on the wired factor graph (decoding type 4)
// and the file-less initialisation of the fixed-point memories.
#pragma once

#include <array>
#include <span>

namespace vardek {

// Resets both (n + 1) * N memories, puts llr in column n of left and max_val_ex
// at the frozen positions of right column 0. Writes no file.
void init_matrix_ms_v2(std::span<int> left, std::span<int> right, std::span<const int> llr,
                       std::span<const int> index_b, std::span<const int> index_g, int nN, int N, int K,
                       int max_val_ex);

struct vector_kernels;
struct narrow_min_rule;

// One iteration: stages 0 up to n - 1 through the wiring table, all four
// outputs of the clipped PE at every element. The scalar form, table-driven.
void left_right_message_ms_sx_v2(std::span<int> left, std::span<int> right, std::span<const std::array<int, 2>> dst,
                                 int n, int N, int min_val_ex, int max_val_ex, float sfact);

namespace reference {
// min_sum evaluated directly at every element: the straightforward form.
void left_right_message_ms_sx_v2(std::span<int> left, std::span<int> right, std::span<const std::array<int, 2>> dst,
                                 int n, int N, int min_val_ex, int max_val_ex, float sfact);
}  // namespace reference

namespace vector_form {
// On one instruction set's vector forms, the stages addressed by their strides
// (for scale factors that vector_forms_for accepts).
// With `narrow`, on 16-bit lanes through that rule (the memories' values in int16).
void left_right_message_ms_sx_v2(const vector_kernels& v, std::span<int> left, std::span<int> right, int n, int N,
                                 int min_val_ex, int max_val_ex, float sfact, const narrow_min_rule* narrow = nullptr);
}  // namespace vector_form

}  // namespace vardek
