// Vector forms of one stage of processing elements, picked at start-up for the
// best instruction set the machine offers (AVX-512, AVX2, SSE4, ... or a
// portable form). Each equals the straightforward per-element form bit for bit:
// the check functions are evaluated in single precision exactly as the scalar
// forms round them, with the same saturation.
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

// One stage of N/2 processing elements. With `pairs`, r_out may be r_in (each
// element reads its pair before writing it); otherwise no output column may
// overlap an input column.
void vector_stage(const stage_columns& cols, const stage_arith& arith);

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
void vector_stage_double(const stage_columns_double& cols, double sfact);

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
void vector_wired_stage(const wired_stage& stage, std::int32_t min_val, std::int32_t max_val, float sfact);

// sorter and backsorter of one column of N messages (temp: N scratch values).
void vector_sorter(std::int32_t* column, std::int32_t* temp, std::size_t N);
void vector_backsorter(std::int32_t* column, std::int32_t* temp, std::size_t N);
// The backsorted column written to `out` (N values), the column left as it is.
void vector_backsorted_copy(const std::int32_t* column, std::int32_t* out, std::size_t N);

// Bit vectors (one 0/1 value per int32) to and from 64-bit words, bit i of the
// vector at bit i % 64 of word i / 64 (the words are zero-filled past n):
// words holds (n + 63) / 64 entries. Any non-zero value counts as 1.
void vector_pack_bits(const std::int32_t* bits, std::size_t n, std::uint64_t* words);
void vector_unpack_bits(const std::uint64_t* words, std::size_t n, std::int32_t* bits);

// Hard decisions of the fixed-point decoders: dec[i] = 1 where left0[i] < 0,
// and channelX[i] = 1 where the sum left_n[i] + right_n[i], taken exactly (not
// wrapped), is negative.
void vector_hard_decisions(const std::int32_t* left0, const std::int32_t* left_n, const std::int32_t* right_n,
                           std::size_t N, std::int32_t* dec, std::int32_t* channelX);

// Whether the vector forms serve a scale factor: finite and at most 2^30 in
// magnitude, so that no product overflows single precision (others take the
// scalar forms, which handle every value).
bool vector_forms_for(float sfact);

// Whether the vector forms are in use at all: not when the environment sets
// VARDEK_SCALAR to a non-empty value other than "0" (for checks).
bool vector_forms_enabled();

// Reads the environment once, before any vector form runs: VARDEK_SCALAR (above)
// and VARDEK_VECTOR_TARGET, which pins the instruction set to the one of that
// name ("AVX3", "AVX2", "SSE4", "SSSE3", "SCALAR" or "EMU128", as offered)
// instead of the best one. Called by the run's set-up; safe to call again.
void init_vector_forms();

// The instruction set the vector forms run on ("AVX3", "AVX2", "SSE4", ...),
// and the name of any one.
std::string vector_target_name();
std::string vector_target_name(std::int64_t target);

// For the tests: every instruction set compiled in that the machine offers,
// and a way to pin the dispatch to one of them (0: back to the best).
std::vector<std::int64_t> vector_targets();
void pin_vector_target(std::int64_t target);

}  // namespace vardek
