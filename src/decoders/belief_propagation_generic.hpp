// Scheduled decoder on the constant-geometry graph: a schedule is a list of
// steps, each processing one stage in the left direction, the right direction or
// both, and either publishing its results at once (commit) or keeping them staged
// so that several stages are evaluated from the same state, as in one clock cycle.
// The ten builders fill a schedule with the sweep patterns compared by designers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "decoders/arith.hpp"

namespace vardek {

// The steps of one iteration.
struct generic_steps {
    int tot = 0;                    // number of steps
    std::vector<int> vettore_col;   // stage of each step, 0 ... n - 1 (joins column c and c + 1)
    std::vector<int> vettore_upd;   // non-zero: commit the staging memories after the step
    std::vector<int> calc_left;     // 1: the step computes the left outputs L_A, L_B
    std::vector<int> calc_right;    // 1: the step computes the right outputs R_C, R_D
};

// A schedule with its staging memories ((n + 1) * N messages each, allocated by the driver).
template <class T>
struct generic_f : generic_steps {
    std::vector<T> left_temp;
    std::vector<T> right_temp;
};

// Builders: each replaces the steps for n stages (N is not used) and returns the
// schedule's name, the line a run shows for it. Builders whose step count would
// be negative for n = 1 (the bi-wave ones) give an empty schedule there.
const char* ord_circolare(generic_steps& g, int n, int N);               // "Circolare LRL"
const char* ord_bi_wave(generic_steps& g, int n, int N);                 // "BiWave"
const char* ord_all_on(generic_steps& g, int n, int N);                  // "AllOn"
const char* ord_stepped(generic_steps& g, int n, int N);                 // "Stepped"
const char* ord_lineare(generic_steps& g, int n, int N);                 // "Linear LR"
const char* ord_lineare_RL(generic_steps& g, int n, int N);              // "Linear RL"
const char* ord_circolare_RL(generic_steps& g, int n, int N);            // "Circular RLR"
const char* ord_tetra_wave_single_prop(generic_steps& g, int n, int N);  // "TetraWave single prop"
// float_build selects the floating-point message build's form of the schedule.
const char* ord_circolare_RL_single_prop(generic_steps& g, int n, int N,
                                         bool float_build = false);  // "Circular RLR single prop"
const char* ord_bi_wave_single_prop(generic_steps& g, int n, int N, bool float_build = false);  // "BiWave single prop"

// Hardware cost of one iteration: steps computing left outputs plus steps computing right outputs.
int op_count(const generic_steps& g);

// Copies the (n + 1) * N messages of left into left_temp.
template <class T>
void copy_mem(std::span<T> left_temp, std::span<const T> left, int n, int N) {
    const auto count = static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(N);
    std::copy_n(left.begin(), count, left_temp.begin());
}

// Sets the (n + 1) * N messages of left_temp to zero.
template <class T>
void delete_mem(std::span<T> left_temp, int n, int N) {
    const auto count = static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(N);
    std::fill_n(left_temp.begin(), count, T{});
}

// min_sum_generic in a branch-free form the compiler can vectorise, with no
// library rounding call: the single-precision product widened to double, plus one
// half towards its sign, is exact wherever it matters (|product| < 2^52; tiny
// products round to 0 either way), so truncation rounds halves away from zero,
// and clamping before the conversion saturates exactly as on the rounded value.
// Equal to min_sum_generic for every input.
inline int min_sum_generic_fast(int a, int b, float s) {
    constexpr int int_max = std::numeric_limits<int>::max();
    constexpr int int_min = std::numeric_limits<int>::min();
    const int ma = a == int_min ? int_max : (a < 0 ? -a : a);
    const int mb = b == int_min ? int_max : (b < 0 ? -b : b);
    const int smaller = ma <= mb ? ma : mb;
    const int m = (a < 0) != (b < 0) ? -smaller : smaller;
    const float product = static_cast<float>(m) * s;
    const double v = static_cast<double>(product) + (product < 0.0F ? -0.5 : 0.5);
    // NaN (an infinite factor times a zero minimum, or a NaN factor) gives 0, as in min_sum_generic.
    const double c = v < -2147483648.0 ? -2147483648.0 : (v > 2147483647.0 ? 2147483647.0 : (v == v ? v : 0.0));
    return static_cast<int>(c);
}

// sum and clip as selects, for the same reason; equal to them for every input.
inline int sum_fast(int a, int b) {
    const int res = wrap_add(a, b);
    const bool up = (a > 0) & (b > 0) & (res < 0);
    const bool down = (a < 0) & (b < 0) & (res > 0);
    return up ? std::numeric_limits<int>::max() : (down ? std::numeric_limits<int>::min() : res);
}
inline int clip_fast(int a, int min_val_ex, int max_val_ex) {
    return a > max_val_ex ? max_val_ex : (a < min_val_ex ? min_val_ex : a);
}

// One iteration of schedule g. Every step reads the message memories as of the
// last commit; a stage outside 0 ... n - 1 throws vardek_error with status 10 and
// no message before anything of that step is computed. opcount grows by one per
// processing element and direction computed.
// Fixed point: min-sum with halves rounded away from zero, scaled by sfact,
// saturation to [min_val_ex, max_val_ex], saturating 32-bit sums.
void left_right_message_ms_generic(std::span<int> left, std::span<int> right, std::span<int> temp,
                                   generic_f<int>& g, int n, int N, int min_val_ex, int max_val_ex, float sfact,
                                   std::uint64_t& opcount);
// Floating-point message build: check function sfact*sign(a)*sign(b)*min(|a|, |b|)
// in double, plain additions, no saturation (the limits are ignored).
void left_right_message_ms_generic(std::span<double> left, std::span<double> right, std::span<double> temp,
                                   generic_f<double>& g, int n, int N, int min_val_ex, int max_val_ex, float sfact,
                                   std::uint64_t& opcount);

struct vector_kernels;
struct narrow_min_rule;

namespace vector_form {
// The same iterations with each step's stage on one instruction set's vector
// forms; the fixed-point one for scale factors that vector_forms_for accepts,
// with `narrow` on 16-bit lanes through that rule (the memories' values in int16).
void left_right_message_ms_generic(const vector_kernels& v, std::span<int> left, std::span<int> right,
                                   generic_f<int>& g, int n, int N, int min_val_ex, int max_val_ex, float sfact,
                                   std::uint64_t& opcount, const narrow_min_rule* narrow = nullptr);
void left_right_message_ms_generic(const vector_kernels& v, std::span<double> left, std::span<double> right,
                                   generic_f<double>& g, int n, int N, float sfact, std::uint64_t& opcount);
}  // namespace vector_form

// The straightforward form (permutations around every step, whole-memory copies
// at every commit); the decoder above equals it bit for bit in the message and
// staging memories and the counter. Kept as the reference of the tests.
void left_right_message_ms_generic_reference(std::span<int> left, std::span<int> right, std::span<int> temp,
                                             generic_f<int>& g, int n, int N, int min_val_ex, int max_val_ex,
                                             float sfact, std::uint64_t& opcount);
void left_right_message_ms_generic_reference(std::span<double> left, std::span<double> right,
                                             std::span<double> temp, generic_f<double>& g, int n, int N,
                                             int min_val_ex, int max_val_ex, float sfact, std::uint64_t& opcount);

}  // namespace vardek
