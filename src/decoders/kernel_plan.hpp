// The kernels of a run, resolved once at set-up: a decoding type's row becomes
// a plan of function pointers (each sweep of the row, its prefix schedule, the
// hard decisions, the packing of the decisions for the error count and the
// stopping checks, the count itself and the quantisation of the channel LLRs), each in
// its vector form or its scalar one. Every worker holds the plan and calls
// through it; nothing is decided again per call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/build_config.hpp"
#include "decoders/decoder.hpp"
#include "decoders/lane_width.hpp"
#include "decoders/registry.hpp"
#include "decoders/vector_stage.hpp"

namespace vardek {

// The lanes of a plan's vector forms: 8, 16 or 32 bits (32 also where the scalar
// forms run), and on narrow lanes the check function of each scale factor.
struct lane_plan {
    int bits = 32;
    narrow_min_rule left;   // sfact_left's
    narrow_min_rule right;  // sfact_right's
};

template <class T>
struct kernel_plan {
    // One sweep of the memories; v is the plan's vector kernels and lanes their
    // width (both unused by the scalar forms).
    using sweep_fn = void (*)(decoder_workspace<T>& ws, const sweep_setup& s, const vector_kernels* v,
                              const lane_plan& lanes);
    // Hard decisions: dec[i] from left column 0, channelX[i] from left_n[i] + right_n[i]
    // (the last columns; channelX is not written by the floating-point message build).
    using decisions_fn = void (*)(const T* left0, const T* left_n, const T* right_n, std::size_t N, int* dec,
                                  int* channelX);
    // Bit packing of the decisions (see vector_pack_bits).
    using pack_fn = void (*)(const std::int32_t* bits, std::size_t n, std::uint64_t* words);
    // The errors of packed decisions (see scalar_count_bit_errors).
    using count_fn = std::size_t (*)(const std::uint64_t* a, const std::uint64_t* b, const std::uint64_t* mask,
                                     std::size_t words);
    // Quantisation of the channel LLRs (see vector_kernels::quantise).
    using quantise_fn = void (*)(const double* llr, std::size_t n, double scale, std::int32_t min_val,
                                 std::int32_t max_val, std::int32_t* out);

    // The instruction set in use; nullptr: the scalar forms throughout.
    const vector_kernels* vector = nullptr;
    // The width of the vector forms' lanes.
    lane_plan lanes;
    // The row's sweeps in the row's order and how they alternate; nullptr where the row has none.
    std::array<sweep_fn, 2> sweeps{};
    sweep_pattern pattern = sweep_pattern::one;
    // The prefix schedule's sweep; nullptr: the row has none.
    sweep_fn prefix = nullptr;
    decisions_fn hard_decisions = nullptr;
    // nullptr: the errors are counted on the decoded bits one by one.
    pack_fn pack_decisions = nullptr;
    // Counts the errors of the packed decisions (with the popcount instruction where the target has it).
    count_fn count_bit_errors = &scalar_count_bit_errors;
    // nullptr: the channel LLRs are quantised by the straightforward form.
    quantise_fn quantise = nullptr;
};

// The two forms of a sweep kind.
template <class T>
struct sweep_forms {
    typename kernel_plan<T>::sweep_fn scalar = nullptr;  // nullptr: the kind has no form for T
    typename kernel_plan<T>::sweep_fn vector = nullptr;  // nullptr: no vector form
    // Scales by sfact_right (else by sfact_left).
    bool right_factor = false;
    // The vector form serves only the factors vector_forms_for accepts.
    bool single_precision = true;
    // The vector form on narrow lanes, 16- or 8-bit as the plan's rules say; nullptr: none (32-bit lanes).
    typename kernel_plan<T>::sweep_fn vector16 = nullptr;
};

// The forms of a sweep kind for message type T, and those of the prefix schedule.
template <class T>
sweep_forms<T> forms_of(sweep_kind kind);
template <class T>
sweep_forms<T> prefix_forms();

// The lanes a run's vector forms take: with requested_bits 0 16 bits where they
// fit the run (8-bit lanes only when asked: slower on the 32-bit memories), else
// the width asked, refused (with the line saying why) where it does not fit. 16 (8) bits fit a fixed-point row whose every sweep has a
// narrow form, whose scale factors the vector forms serve and whose values
// (message_bound) leave every sum an element forms inside int16 (int8): twice
// the bound, and the bound plus the largest check-function value; each factor's
// rounding an exact multiply-shift (find_narrow_min_rule) over minima up to the
// bound, in 16-bit arithmetic at either width.
struct lane_choice {
    lane_plan lanes;
    std::string refusal;  // not empty: the width asked does not fit this run; the line saying so
};
lane_choice choose_lanes(const decoding_type_row& row, bool float_build, const message_ranges& ranges,
                         float sfact_left, float sfact_right, int requested_bits);

// The plan of a row: the vector form of each kernel where `vector` is given and
// serves the scale factor the kernel uses, the scalar form otherwise; on 16-bit
// lanes where `lanes` says so and this instruction set has them. The
// errors are counted on packed words unless the build keeps the decoded bits
// (save_details_en); the floating-point message build decides on column 0 only.
template <class T>
kernel_plan<T> make_kernel_plan(const decoding_type_row& row, const build_config& config, float sfact_left,
                                float sfact_right, const vector_kernels* vector, const lane_plan& lanes = {});

// Runs the prefix schedule (first iteration only, before the sweep).
template <class T>
void run_prefix(const kernel_plan<T>& plan, decoder_workspace<T>& ws, const sweep_setup& s);

// One iteration's sweeps; swiching_state carries the alternation (0 at the
// start of every decoding).
template <class T>
void run_iteration(const kernel_plan<T>& plan, decoder_workspace<T>& ws, const sweep_setup& s, int& swiching_state);

}  // namespace vardek
