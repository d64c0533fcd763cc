/*
 * Sweeps the stages of the factor graph once over full left and right memories of n + 1 columns,
 * permuting columns so that the two rows of each PE become neighbours. Stage c reads left column c
 * + 1 and right column c, and writes left column c and right column c + 1, so the stage order
 * decides which direction sees fresh values within a sweep. One family keeps the columns in a
 * rotating row order, the other uses the same constant-geometry stage in ascending or descending
 * order. The scalar forms share templates that take the check function as a parameter, and the
 * vector forms avoid permutations where rows can be addressed directly.
 */
#include "decoders/belief_propagation_sorted.hpp"

#include "common/myservs.hpp"
#include "decoders/permutations.hpp"
#include "decoders/vector_stage.hpp"

namespace vardek {

namespace {

using std::size_t;

// Both factors are widened before the multiplication, so the offset is not limited by the range of
// int.
size_t column_start(int c, int N) { return static_cast<size_t>(c) * static_cast<size_t>(N); }

// The right outputs are sorted into the row order that stage c + 1 expects, so pairs stay adjacent
// without touching right column c. With N = 8 (n = 3) stage 0 joins rows 0 and 1, stage 1 rows 0
// and 4, stage 2 rows 0 and 2. Right columns 1 to n - 1 therefore stay in a permuted order after
// the sweep, and column n is back in natural order after the n-th sorter.
template <class Rule>
void sorted_sweep(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N, int min_val_ex,
                  int max_val_ex, const Rule& f) {
    for (int c = 0; c < n; ++c) {
        // Left column c + 1 lies in the order of stage c + 1, so it is turned back by one step for
        // this stage.
        backsorter(left, c + 1, N, temp);
        permuting_pe_stage(left, right, c, N, column_start(c, N), column_start(c + 1, N), min_val_ex, max_val_ex, f);
        sorter(right, c + 1, N, temp);
        // Matters for left column n, the channel values, which no stage rewrites; the other
        // columns are overwritten by the following stage.
        sorter(left, c + 1, N, temp);
    }
}

// One constant-geometry stage: bring rows t and t + N/2 of right column c
// together, run the PEs, then restore right column c and put left column c back
// in natural order.
template <class Rule>
void constant_geometry_stage(std::span<int> left, std::span<int> right, std::span<int> temp, int c, int N,
                             int min_val_ex, int max_val_ex, const Rule& f) {
    // With N = 8 the right rows 1 and 5 move to positions 2 and 3, where PE 1 reads them together
    // with left rows 2 and 3.
    sorter(right, c, N, temp);
    permuting_pe_stage(left, right, c, N, column_start(c, N), column_start(c + 1, N), min_val_ex, max_val_ex, f);
    // Right column 0 holds the priors and is never rewritten by a stage, and in the descending
    // sweep the other right columns are read before they are replaced, so the order must be
    // restored here.
    backsorter(right, c, N, temp);
    // Stage c - 1 reads left column c by natural rows 2t and 2t + 1, while this stage has just
    // left the results of rows t and t + N/2 at those positions.
    backsorter(left, c, N, temp);
}

// The constant-geometry stage c with the elements addressed directly: the
// permutations around it leave right column c as it was and put left column c
// in natural order, which is what the direct addressing reads and writes.
void vector_constant_geometry_stage(const vector_kernels& v, std::span<int> left, std::span<int> right, int c, int N,
                                    int min_val_ex, int max_val_ex, float sfact, const narrow_min_rule* narrow) {
    const size_t at = column_start(c, N);
    const size_t next = column_start(c + 1, N);
    // The inputs and outputs are four different columns, so no scratch copy is needed although an
    // element reads right rows t and t + N/2 and writes rows 2t and 2t + 1.
    const stage_columns cols{left.data() + next, right.data() + at, left.data() + at, right.data() + next,
                             static_cast<size_t>(N), false, true, true};
    const stage_arith arith{pe_arithmetic::clipped, min_val_ex, max_val_ex, sfact};
    if (narrow != nullptr) narrow_stage(v, cols, arith, *narrow);
    else v.stage(cols, arith);
}

// The sorted decoder's stage: left column c + 1 in its stage order, the element
// pairs adjacent in every column. The backsorter and sorter around it leave left
// column c + 1 as it was, so the elements read a backsorted copy instead.
void vector_sorted_stage(const vector_kernels& v, std::span<int> left, std::span<int> right, std::span<int> temp, int c,
                         int N, int min_val_ex, int max_val_ex, float sfact, const narrow_min_rule* narrow) {
    const size_t at = column_start(c, N);
    const size_t next = column_start(c + 1, N);
    const auto uN = static_cast<size_t>(N);
    // Replaces the two in-place permutations of the scalar form by one copy, and left column c + 1
    // itself is not modified.
    v.backsorted_copy(left.data() + next, temp.data(), uN);
    const stage_columns cols{temp.data(), right.data() + at, left.data() + at, right.data() + next, uN, true, true, true};
    const stage_arith arith{pe_arithmetic::clipped, min_val_ex, max_val_ex, sfact};
    if (narrow != nullptr) narrow_stage(v, cols, arith, *narrow);
    else v.stage(cols, arith);
    // Reuses temp as scratch, which is possible only now that the stage has consumed the left copy
    // in it.
    v.sorter(right.data() + next, temp.data(), uN);
}

// Right messages travel through all n stages in one sweep, since stage c + 1 reads the right
// column that stage c has just written. Left messages advance by one stage, because left column c
// + 1 is read before stage c + 1 renews it.
template <class Rule>
void ascending_sweep(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N, int min_val_ex,
                     int max_val_ex, const Rule& f) {
    for (int c = 0; c < n; ++c) constant_geometry_stage(left, right, temp, c, N, min_val_ex, max_val_ex, f);
}

// The mirror case: left messages from column n reach column 0 within one sweep, and right messages
// advance by one stage per sweep.
template <class Rule>
void descending_sweep(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N, int min_val_ex,
                      int max_val_ex, const Rule& f) {
    for (int c = n - 1; c >= 0; --c) constant_geometry_stage(left, right, temp, c, N, min_val_ex, max_val_ex, f);
}

}  // namespace

// Building the lookup here, outside the stage loop, means its cost arises once per sweep and not
// once per stage.
void left_right_message_ms_sorted(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                  int min_val_ex, int max_val_ex, float sfact) {
    sorted_sweep(left, right, temp, n, N, min_val_ex, max_val_ex, min_sum_lookup(sfact, min_val_ex, max_val_ex));
}

void left_right_message_ms_sorted2(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                   int min_val_ex, int max_val_ex, float sfact) {
    ascending_sweep(left, right, temp, n, N, min_val_ex, max_val_ex, min_sum_lookup(sfact, min_val_ex, max_val_ex));
}

void left_right_message_ms_sorted3(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                   int min_val_ex, int max_val_ex, float sfact) {
    descending_sweep(left, right, temp, n, N, min_val_ex, max_val_ex, min_sum_lookup(sfact, min_val_ex, max_val_ex));
}

void vector_form::left_right_message_ms_sorted(const vector_kernels& v, std::span<int> left, std::span<int> right,
                                               std::span<int> temp, int n, int N, int min_val_ex, int max_val_ex,
                                               float sfact, const narrow_min_rule* narrow) {
    for (int c = 0; c < n; ++c) vector_sorted_stage(v, left, right, temp, c, N, min_val_ex, max_val_ex, sfact, narrow);
}

// temp goes unused, as direct addressing makes the sorter steps unnecessary; the parameter keeps
// the signature equal to that of left_right_message_ms_sorted.
void vector_form::left_right_message_ms_sorted2(const vector_kernels& v, std::span<int> left, std::span<int> right,
                                                std::span<int> /*temp*/, int n, int N, int min_val_ex, int max_val_ex,
                                                float sfact, const narrow_min_rule* narrow) {
    for (int c = 0; c < n; ++c)
        vector_constant_geometry_stage(v, left, right, c, N, min_val_ex, max_val_ex, sfact, narrow);
}

// Must run downwards like descending_sweep: ascending order would feed each stage the old left
// column instead of the fresh one.
void vector_form::left_right_message_ms_sorted3(const vector_kernels& v, std::span<int> left, std::span<int> right,
                                                std::span<int> /*temp*/, int n, int N, int min_val_ex, int max_val_ex,
                                                float sfact, const narrow_min_rule* narrow) {
    for (int c = n - 1; c >= 0; --c)
        vector_constant_geometry_stage(v, left, right, c, N, min_val_ex, max_val_ex, sfact, narrow);
}

// The reference forms evaluate min_sum_rule at each element but go through the same permutations
// and clipping as the table-driven forms.
void reference::left_right_message_ms_sorted(std::span<int> left, std::span<int> right, std::span<int> temp, int n,
                                             int N, int min_val_ex, int max_val_ex, float sfact) {
    sorted_sweep(left, right, temp, n, N, min_val_ex, max_val_ex, min_sum_rule{sfact});
}

void reference::left_right_message_ms_sorted2(std::span<int> left, std::span<int> right, std::span<int> temp, int n,
                                              int N, int min_val_ex, int max_val_ex, float sfact) {
    ascending_sweep(left, right, temp, n, N, min_val_ex, max_val_ex, min_sum_rule{sfact});
}

void reference::left_right_message_ms_sorted3(std::span<int> left, std::span<int> right, std::span<int> temp, int n,
                                              int N, int min_val_ex, int max_val_ex, float sfact) {
    descending_sweep(left, right, temp, n, N, min_val_ex, max_val_ex, min_sum_rule{sfact});
}

// Status 1, the message without a line end.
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
