#include "decoders/belief_propagation_sorted.hpp"

#include "decoders/belief_propagation_ms.hpp"
#include "decoders/permutations.hpp"
#include "driver/myservs.hpp"

namespace vardek {

namespace {

using std::size_t;

size_t column_start(int c, int N) { return static_cast<size_t>(c) * static_cast<size_t>(N); }

// One constant-geometry stage: bring rows t and t + N/2 of right column c
// together, run the PEs, then restore right column c and put left column c back
// in natural order.
void constant_geometry_stage(std::span<int> left, std::span<int> right, std::span<int> temp, int c, int N,
                             int min_val_ex, int max_val_ex, float sfact) {
    sorter(right, c, N, temp);
    permuting_pe_stage(left, right, c, N, column_start(c, N), column_start(c + 1, N), min_val_ex, max_val_ex, sfact);
    backsorter(right, c, N, temp);
    backsorter(left, c, N, temp);
}

}  // namespace

void permuting_pe_stage(std::span<int> left, std::span<int> right, int c, int N, size_t right_read,
                        size_t right_write, int min_val_ex, int max_val_ex, float sfact) {
    const size_t uN = static_cast<size_t>(N);
    const size_t base = column_start(c, N);
    for (size_t p = 0; p < uN; p += 2) {
        const size_t k = base + p;
        const pe_messages out = clipped_pe(left[k + uN], left[k + uN + 1], right[right_read + p],
                                           right[right_read + p + 1], min_val_ex, max_val_ex, sfact);
        left[k] = out.l_a;
        left[k + 1] = out.l_b;
        right[right_write + p] = out.r_c;
        right[right_write + p + 1] = out.r_d;
    }
}

void left_right_message_ms_sorted(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                  int min_val_ex, int max_val_ex, float sfact) {
    for (int c = 0; c < n; ++c) {
        backsorter(left, c + 1, N, temp);
        permuting_pe_stage(left, right, c, N, column_start(c, N), column_start(c + 1, N), min_val_ex, max_val_ex,
                           sfact);
        sorter(right, c + 1, N, temp);
        sorter(left, c + 1, N, temp);
    }
}

void left_right_message_ms_sorted2(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                   int min_val_ex, int max_val_ex, float sfact) {
    for (int c = 0; c < n; ++c) constant_geometry_stage(left, right, temp, c, N, min_val_ex, max_val_ex, sfact);
}

void left_right_message_ms_sorted3(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                   int min_val_ex, int max_val_ex, float sfact) {
    for (int c = n - 1; c >= 0; --c) constant_geometry_stage(left, right, temp, c, N, min_val_ex, max_val_ex, sfact);
}

void left_right_message_ms_sorted(std::span<double>, std::span<double>, std::span<double>, int, int, int, int, float) {
    fail(1, "Error float mode non compatible");
}
void left_right_message_ms_sorted2(std::span<double>, std::span<double>, std::span<double>, int, int, int, int,
                                   float) {
    fail(1, "Error float mode non compatible");
}
void left_right_message_ms_sorted3(std::span<double>, std::span<double>, std::span<double>, int, int, int, int,
                                   float) {
    fail(1, "Error float mode non compatible");
}

}  // namespace vardek
