/*
 * Runs min-sum sweeps on a right memory of two columns, where column 0 keeps the frozen priors and
 * column 1 is overwritten at each stage. init_matrix_ms_reduced has to run before the first sweep,
 * because stage c reads left column c + 1, which for c < n - 1 still holds the values of the sweep
 * before. The scalar entry points pick a check function and pass it to a shared sweep template,
 * while the vector ones go to loops that replace some of the permutations by a copy or by direct
 * addressing. The channel values in left column n come out of a sweep unchanged, and temp is
 * scratch of at least N elements.
 */
#include "decoders/belief_propagation_reduced.hpp"

#include <algorithm>
#include <cstddef>

#include "decoders/belief_propagation_sorted.hpp"
#include "common/myservs.hpp"
#include "decoders/permutations.hpp"
#include "decoders/vector_stage.hpp"

namespace vardek {

namespace {

using std::size_t;

// Stage 0 reads the frozen priors and fills the working column; later stages
// read the working column and overwrite it in place.
template <class Rule>
void reduced_pe_stage(std::span<int> left, std::span<int> right, int c, int N, int min_val_ex, int max_val_ex,
                      const Rule& f) {
    // With N = 8, stage 0 reads right[0..7] and writes right[8..15], and later stages do both on
    // right[8..15]. Working in place is possible because a PE takes both inputs before it stores
    // its outputs at the same two positions.
    const size_t working = static_cast<size_t>(N);
    permuting_pe_stage(left, right, c, N, c == 0 ? 0 : working, working, min_val_ex, max_val_ex, f);
}

// Rotates the columns between stages so that PE t finds its rows at 2t and 2t + 1; the sorter
// moves positions t and t + N/2 there. With N = 8 the working column holds rows 0 4 1 5 2 6 3 7
// after stage 0, 0 2 4 6 1 3 5 7 after stage 1 and natural order again after stage 2, so it takes
// all n stages to end in natural order.
template <class Rule>
void reduced_sweep(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N, int min_val_ex,
                   int max_val_ex, const Rule& f) {
    for (int c = 0; c < n; ++c) {
        // Left column c + 1 is kept in the row order of stage c + 1, one sorter step ahead of this
        // stage; the backsorter takes that step back for the read.
        backsorter(left, c + 1, N, temp);
        reduced_pe_stage(left, right, c, N, min_val_ex, max_val_ex, f);
        sorter(right, 1, N, temp);
        // For c < n - 1 the next stage overwrites this column anyway. For c = n - 1 it holds the
        // channel values, which would drift by one permutation per sweep without this step.
        sorter(left, c + 1, N, temp);
    }
}

// Keeps the left columns in natural order between stages. With N = 8, PE 1 takes right rows 1 and
// 5 and left rows 2 and 3; its right results stay in rows 2 and 3, and the backsorter moves its
// left results to rows 1 and 5.
template <class Rule>
void reduced2_sweep(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N, int min_val_ex,
                    int max_val_ex, const Rule& f) {
    for (int c = 0; c < n; ++c) {
        sorter(right, c == 0 ? 0 : 1, N, temp);
        reduced_pe_stage(left, right, c, N, min_val_ex, max_val_ex, f);
        // The priors are read again in the next sweep and so must return to natural order. The
        // working column needs no such step, since the stage has just replaced its sorted
        // contents.
        if (c == 0) backsorter(right, 0, N, temp);
        backsorter(left, c, N, temp);
    }
}

// reduced_sweep with the stage's elements in vector form: the working column is
// read and written pair by pair, in place.
void vector_reduced_sweep(const vector_kernels& v, std::span<int> left, std::span<int> right, std::span<int> temp,
                          int n, int N, int min_val_ex, int max_val_ex, float sfact, const narrow_min_rule* narrow) {
    const size_t uN = static_cast<size_t>(N);
    const stage_arith arith{pe_arithmetic::clipped, min_val_ex, max_val_ex, sfact};
    for (int c = 0; c < n; ++c) {
        const size_t at = static_cast<size_t>(c) * uN;
        // Left column c + 1 comes back unchanged from the backsorter and sorter
        // around the stage: the elements read a backsorted copy.
        v.backsorted_copy(left.data() + at + uN, temp.data(), uN);
        const stage_columns cols{temp.data(),      right.data() + (c == 0 ? 0 : uN), left.data() + at,
                                 right.data() + uN, uN, true, true, true};
        if (narrow != nullptr) narrow_stage(v, cols, arith, *narrow);
        else v.stage(cols, arith);
        // temp carries the left copy until the stage has read it, and only then serves as the
        // sorter's scratch.
        v.sorter(right.data() + uN, temp.data(), uN);
    }
}

// reduced2_sweep with the elements addressed directly on the constant-geometry
// graph: stage 0 reads the frozen priors, later stages a copy of the working
// column, whose pairs the sorter would bring together.
void vector_reduced2_sweep(const vector_kernels& v, std::span<int> left, std::span<int> right, std::span<int> temp,
                           int n, int N, int min_val_ex, int max_val_ex, float sfact, const narrow_min_rule* narrow) {
    const size_t uN = static_cast<size_t>(N);
    const stage_arith arith{pe_arithmetic::clipped, min_val_ex, max_val_ex, sfact};
    for (int c = 0; c < n; ++c) {
        const size_t at = static_cast<size_t>(c) * uN;
        const int* r_in = right.data();
        // Elements read rows t and t + N/2 but write rows 2t and 2t + 1 of the same column. In
        // place, with N = 8, element 0 would overwrite row 1 before element 1 reads it. Stage 0
        // reads column 0 and writes column 1, so it needs no copy.
        if (c > 0) {
            std::copy_n(right.begin() + static_cast<std::ptrdiff_t>(uN), uN, temp.begin());
            r_in = temp.data();
        }
        const stage_columns cols{left.data() + at + uN, r_in, left.data() + at, right.data() + uN, uN, false, true, true};
        if (narrow != nullptr) narrow_stage(v, cols, arith, *narrow);
        else v.stage(cols, arith);
    }
}

}  // namespace

void init_matrix_ms_reduced(std::span<int> left, std::span<int> right, std::span<const int> llr,
                            std::span<const int> index_b, std::span<const int> index_g, int nN, int N, int K,
                            int max_val_ex) {
    const size_t uN = static_cast<size_t>(N);
    // nN is the offset of left column n, so the loop covers all n + 1 columns. The zeros in
    // columns 1 to n - 1 are real inputs: the first sweep reads them before a stage has written
    // there.
    for (size_t i = 0; i < static_cast<size_t>(nN) + uN; ++i) left[i] = 0;
    for (size_t i = 0; i < 2 * uN; ++i) right[i] = 0;
    for (size_t i = 0; i < uN; ++i) left[static_cast<size_t>(nN) + i] = llr[i];
    // index_b must supply at least N - K positions and index_g at least K. If a position stood in
    // both lists, the 0 written last would win.
    for (size_t i = 0; i < static_cast<size_t>(N - K); ++i) right[static_cast<size_t>(index_b[i])] = max_val_ex;
    for (size_t i = 0; i < static_cast<size_t>(K); ++i) right[static_cast<size_t>(index_g[i])] = 0;
}

// The lookup is built once per call for this scale factor and value range, then shared by all n
// stages.
void left_right_message_ms_reduced(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                   int min_val_ex, int max_val_ex, float sfact) {
    reduced_sweep(left, right, temp, n, N, min_val_ex, max_val_ex, min_sum_lookup(sfact, min_val_ex, max_val_ex));
}

void left_right_message_ms_reduced2(std::span<int> left, std::span<int> right, std::span<int> temp, int n, int N,
                                    int min_val_ex, int max_val_ex, float sfact) {
    reduced2_sweep(left, right, temp, n, N, min_val_ex, max_val_ex, min_sum_lookup(sfact, min_val_ex, max_val_ex));
}

void vector_form::left_right_message_ms_reduced(const vector_kernels& v, std::span<int> left, std::span<int> right,
                                                std::span<int> temp, int n, int N, int min_val_ex, int max_val_ex,
                                                float sfact, const narrow_min_rule* narrow) {
    vector_reduced_sweep(v, left, right, temp, n, N, min_val_ex, max_val_ex, sfact, narrow);
}

void vector_form::left_right_message_ms_reduced2(const vector_kernels& v, std::span<int> left, std::span<int> right,
                                                 std::span<int> temp, int n, int N, int min_val_ex, int max_val_ex,
                                                 float sfact, const narrow_min_rule* narrow) {
    vector_reduced2_sweep(v, left, right, temp, n, N, min_val_ex, max_val_ex, sfact, narrow);
}

// Runs the same template as the table-driven form, so the two can differ only through the check
// function.
void reference::left_right_message_ms_reduced(std::span<int> left, std::span<int> right, std::span<int> temp, int n,
                                              int N, int min_val_ex, int max_val_ex, float sfact) {
    reduced_sweep(left, right, temp, n, N, min_val_ex, max_val_ex, min_sum_rule{sfact});
}

void reference::left_right_message_ms_reduced2(std::span<int> left, std::span<int> right, std::span<int> temp, int n,
                                               int N, int min_val_ex, int max_val_ex, float sfact) {
    reduced2_sweep(left, right, temp, n, N, min_val_ex, max_val_ex, min_sum_rule{sfact});
}

// Status 1, the message without a line end.
void left_right_message_ms_reduced(std::span<double>, std::span<double>, std::span<double>, int, int, int, int,
                                   float) {
    fail(1, "Error float mode non compatible");
}
void left_right_message_ms_reduced2(std::span<double>, std::span<double>, std::span<double>, int, int, int, int,
                                    float) {
    fail(1, "Error float mode non compatible");
}

}  // namespace vardek
