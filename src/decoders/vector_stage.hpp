// Vector forms of one stage of processing elements, compiled for every
// instruction set (AVX-512, AVX2, SSE4, ... or a portable form) and resolved
// once per run for the best one the machine offers or the one asked for. Each
// equals the straightforward per-element form bit for bit: the check functions
// are evaluated in single precision exactly as the scalar forms round them,
// with the same saturation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vardek {

// The arithmetic of a stage's processing elements.
enum class pe_arithmetic {
    clipped,     // min-sum rounded half up, plain 32-bit sums, outputs and inner sum clipped
    scheduled,   // min-sum rounded half away from zero, saturating 32-bit sums, outputs clipped
};

// Where a stage reads and writes its columns. PE t takes L_C, L_D from positions
// 2t, 2t + 1 of l_in. With `pairs` it takes R_A, R_B from positions 2t, 2t + 1
// of r_in and writes L_A, L_B to positions 2t, 2t + 1 of l_out; otherwise (the
// constant-geometry graph addressed directly) from rows t and t + N/2 of r_in
// and to rows t and t + N/2 of l_out. R_C, R_D go to positions 2t, 2t + 1 of r_out.
struct stage_columns {
    const std::int32_t* l_in = nullptr;
    const std::int32_t* r_in = nullptr;
    std::int32_t* l_out = nullptr;
    std::int32_t* r_out = nullptr;
    std::size_t N = 0;
    bool pairs = false;
    bool left = true;   // compute L_A, L_B
    bool right = true;  // compute R_C, R_D
};

struct stage_arith {
    pe_arithmetic kind = pe_arithmetic::clipped;
    std::int32_t min_val = 0;  // saturation bounds, inclusive (min_val <= max_val)
    std::int32_t max_val = 0;
    float sfact = 0.0F;
};

// The same stage for the floating-point message build's scheduled decoder:
// check function sfact * sign(a) * sign(b) * min(|a|, |b|) in double, plain sums.
struct stage_columns_double {
    const double* l_in = nullptr;
    const double* r_in = nullptr;
    double* l_out = nullptr;
    double* r_out = nullptr;
    std::size_t N = 0;
    bool left = true;
    bool right = true;
};

// One stage of the wired graph, its elements addressed from the stage's stride
// instead of the wiring table: stage c joins rows r and r + h of columns c
// (ports A, B) and c + 1 (ports C, D), h = N / 2^(c+1), for every r whose bit h is 0.
enum class wired_stage_kind {
    left_ms,        // left sweep of the two-sweep decoder: L_A, L_B, inner sum not clipped
    right_ms,       // right sweep: R_C from R_B, R_D
    right_ms_port_d, // right sweep reading R at port D (the old results)
    clipped,        // the single-sweep decoder: every output of the clipped element
};
// The (n + 1) x N memories: read through the input pointers, written through the
// output ones (the same memories; nullptr where the stage writes nothing).
struct wired_stage {
    const std::int32_t* left_in = nullptr;
    const std::int32_t* right_in = nullptr;
    std::int32_t* left_out = nullptr;
    std::int32_t* right_out = nullptr;
    std::size_t N = 0;
    int c = 0;
    wired_stage_kind kind = wired_stage_kind::clipped;
};

// The rounded scaled minimum on narrow lanes: (x * mul + add) >> shift in
// 16-bit arithmetic, the shift arithmetic (a floor). The half-up check function
// applies it to the signed minimum; the half-away-from-zero one to the
// minimum's magnitude, the sign put back after. Found and verified for a scale
// factor and a range of minima at set-up (see lane_width.hpp). On 8-bit lanes
// the minimum is widened to 16 bits for the multiply-shift and the result
// narrowed back (exact: it fits int8 wherever 8-bit lanes are taken).
struct narrow_min_rule {
    std::int16_t mul = 0;
    std::int16_t add = 0;
    int shift = 0;
    int lanes = 16;  // the width of the lanes it runs on: 16 or 8
    // Every value the check function takes on the minima served lies inside the
    // clip bounds the sweeps pass: the clip of a check-function output is dead
    // and left out (set at set-up, see check_inside in lane_width.hpp).
    bool inside = false;
};

// The vector forms compiled for one instruction set. A run resolves them once
// at set-up (find_vector_kernels) and calls through these pointers; nothing
// dispatches per call.
struct vector_kernels {
    std::int64_t target = 0;  // the instruction set (one of vector_targets())
    // One stage of N/2 processing elements. With `pairs`, r_out may be r_in (each
    // element reads its pair before writing it); otherwise no output column may
    // overlap an input column.
    void (*stage)(const stage_columns& cols, const stage_arith& arith) = nullptr;
    void (*stage_double)(const stage_columns_double& cols, double sfact) = nullptr;
    // One stage of the wired graph with the clipped element's saturation bounds and scale factor.
    void (*wired)(const wired_stage& stage, std::int32_t min_val, std::int32_t max_val, float sfact) = nullptr;
    // sorter and backsorter of one column of N messages (temp: N scratch values).
    void (*sorter)(std::int32_t* column, std::int32_t* temp, std::size_t N) = nullptr;
    void (*backsorter)(std::int32_t* column, std::int32_t* temp, std::size_t N) = nullptr;
    // The backsorted column written to `out` (N values), the column left as it is.
    void (*backsorted_copy)(const std::int32_t* column, std::int32_t* out, std::size_t N) = nullptr;
    // vector_pack_bits and vector_unpack_bits (below) on this instruction set.
    void (*pack_bits)(const std::int32_t* bits, std::size_t n, std::uint64_t* words) = nullptr;
    void (*unpack_bits)(const std::uint64_t* words, std::size_t n, std::int32_t* bits) = nullptr;
    // scalar_hard_decisions (below) on this instruction set.
    void (*hard_decisions)(const std::int32_t* left0, const std::int32_t* left_n, const std::int32_t* right_n,
                           std::size_t N, std::int32_t* dec, std::int32_t* channelX) = nullptr;
    // scalar_count_bit_errors (below) on this instruction set: the popcount
    // instruction where it has one.
    std::size_t (*count_bit_errors)(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* mask,
                                    std::size_t words) = nullptr;
    // The channel LLRs quantised: out[i] = floor(scale * llr[i] + 0.5), a
    // not-a-number as 0, saturated to [min_val, max_val] (the value above
    // max_val taken first), as the driver's straightforward form gives it.
    void (*quantise)(const double* llr, std::size_t n, double scale, std::int32_t min_val, std::int32_t max_val,
                     std::int32_t* out) = nullptr;
    // stage and wired on 16-bit lanes, the check function through `rule` (for the
    // half-up or half-away rounding of arith.kind; the wired stages round half up).
    // Only for messages whose every value, and every sum a stage forms, fits in
    // int16 (lane_width.hpp decides). The memories stay 32-bit. nullptr: this
    // instruction set has no 16-bit forms.
    void (*stage16)(const stage_columns& cols, const stage_arith& arith, const narrow_min_rule& rule) = nullptr;
    void (*wired16)(const wired_stage& stage, std::int32_t min_val, std::int32_t max_val, float sfact,
                    const narrow_min_rule& rule) = nullptr;
    // The same on 8-bit lanes, for messages whose every value and every sum a
    // stage forms fits in int8. nullptr: this instruction set has none.
    void (*stage8)(const stage_columns& cols, const stage_arith& arith, const narrow_min_rule& rule) = nullptr;
    void (*wired8)(const wired_stage& stage, std::int32_t min_val, std::int32_t max_val, float sfact,
                   const narrow_min_rule& rule) = nullptr;
};

// A stage on the narrow lanes the rule is for (rule.lanes: 16 or 8).
inline void narrow_stage(const vector_kernels& v, const stage_columns& cols, const stage_arith& arith,
                         const narrow_min_rule& rule) {
    (rule.lanes == 8 ? v.stage8 : v.stage16)(cols, arith, rule);
}
inline void narrow_wired(const vector_kernels& v, const wired_stage& stage, std::int32_t min_val,
                         std::int32_t max_val, float sfact, const narrow_min_rule& rule) {
    (rule.lanes == 8 ? v.wired8 : v.wired16)(stage, min_val, max_val, sfact, rule);
}

// Every instruction set compiled in that this machine offers, the best first.
std::vector<std::int64_t> vector_targets();
// The forms of one of them; nullptr for a target not compiled in.
const vector_kernels* find_vector_kernels(std::int64_t target);
// The name of an instruction set ("AVX3", "AVX2", "SSE4", "SSSE3", "EMU128", ...).
std::string vector_target_name(std::int64_t target);

// Whether the vector forms serve a scale factor: finite and at most 2^30 in
// magnitude, so that no product overflows single precision (others take the
// scalar forms, which handle every value).
bool vector_forms_for(float sfact);

// The vector forms the environment asks a run for: the best instruction set
// this machine offers, or the one VARDEK_VECTOR_TARGET names; none at all when
// VARDEK_SCALAR is set to a non-empty value other than "0" (for checks).
struct vector_choice {
    const vector_kernels* kernels = nullptr;  // nullptr: the scalar forms throughout
    std::string refusal;  // not empty: VARDEK_VECTOR_TARGET names no target of this machine; the line saying so
};
vector_choice vector_choice_from_environment();

// The kernels of that choice for a run's set-up; a refused VARDEK_VECTOR_TARGET
// ends the run with its line (status 1) before anything else is done.
const vector_kernels* vector_forms_in_use();

// Bit vectors (one 0/1 value per int32) to and from 64-bit words, bit i of the
// vector at bit i % 64 of word i / 64 (the words are zero-filled past n):
// words holds (n + 63) / 64 entries. Any non-zero value counts as 1. For callers
// outside a run's plan (drawing, stopping rules): the best instruction set
// offered; every form gives the same words.
void vector_pack_bits(const std::int32_t* bits, std::size_t n, std::uint64_t* words);
void vector_unpack_bits(const std::uint64_t* words, std::size_t n, std::int32_t* bits);

// The set bits of (a[w] ^ b[w]) & mask[w] over `words` words (the errors of
// packed decisions on the masked positions), the straightforward form.
std::size_t scalar_count_bit_errors(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* mask,
                                   std::size_t words);

// Hard decisions of the fixed-point decoders, the straightforward form: dec[i] = 1
// where left0[i] < 0, and channelX[i] = 1 where the sum left_n[i] + right_n[i],
// taken exactly (not wrapped), is negative.
void scalar_hard_decisions(const std::int32_t* left0, const std::int32_t* left_n, const std::int32_t* right_n,
                           std::size_t N, std::int32_t* dec, std::int32_t* channelX);

}  // namespace vardek
