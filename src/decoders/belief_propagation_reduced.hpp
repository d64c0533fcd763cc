// Single-sweep fixed-point decoders with a reduced right memory of two columns,
// the frozen priors (column 0) and one working column at N ... 2N - 1
// (decoding types 5 and 8).
#pragma once

#include <span>

namespace vardek {

// Resets left ((n + 1) * N) and the 2 * N elements of right, puts llr in column n
// of left and max_val_ex at the frozen positions of right column 0.
void init_matrix_ms_reduced(std::span<int> left, std::span<int> right, std::span<const int> llr,
                            std::span<const int> index_b, std::span<const int> index_g, int nN, int N, int K,
                            int max_val_ex);

struct vector_kernels;
struct narrow_min_rule;

// The scalar forms (table-driven check function).
// The row order of left_right_message_ms_sorted; the working column ends in
// natural order and equals that decoder's right column n.
void left_right_message_ms_reduced(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                   int min_val_ex, int max_val_ex, float sfact);
// Constant-geometry graph, stages 0 up to n - 1; equals left_right_message_ms_sorted2.
void left_right_message_ms_reduced2(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                    int min_val_ex, int max_val_ex, float sfact);

// Not available in the floating-point message build: each refuses with
// "Error float mode non compatible" (status 1).
void left_right_message_ms_reduced(std::span<double> left, std::span<double> right, std::span<double> temp, int n,
                                   int N, int min_val_ex, int max_val_ex, float sfact);
void left_right_message_ms_reduced2(std::span<double> left, std::span<double> right, std::span<double> temp, int n,
                                    int N, int min_val_ex, int max_val_ex, float sfact);

namespace reference {
// min_sum evaluated directly at every element: the straightforward forms.
void left_right_message_ms_reduced(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                   int min_val_ex, int max_val_ex, float sfact);
void left_right_message_ms_reduced2(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                    int min_val_ex, int max_val_ex, float sfact);
}  // namespace reference

namespace vector_form {
// On one instruction set's vector forms (for scale factors that vector_forms_for accepts);
// with `narrow`, on 16-bit lanes through that rule (the memories' values in int16).
void left_right_message_ms_reduced(const vector_kernels& v, std::span<int> left, std::span<int> right,
                                   std::span<int> temp, int n, int N, int min_val_ex, int max_val_ex, float sfact,
                                   const narrow_min_rule* narrow = nullptr);
void left_right_message_ms_reduced2(const vector_kernels& v, std::span<int> left, std::span<int> right,
                                    std::span<int> temp, int n, int N, int min_val_ex, int max_val_ex, float sfact,
                                    const narrow_min_rule* narrow = nullptr);
}  // namespace vector_form

}  // namespace vardek
