// The kernels of a run, resolved once at set-up: a decoding type's row becomes
// a plan of function pointers (each sweep of the row, its prefix schedule, the
// hard decisions and the packing of the decisions for the error count), each in
// its vector form or its scalar one. Every worker holds the plan and calls
// through it; nothing is decided again per call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/build_config.hpp"
#include "decoders/decoder.hpp"
#include "decoders/registry.hpp"
#include "decoders/vector_stage.hpp"

namespace vardek {

template <class T>
struct kernel_plan {
    // One sweep of the memories; v is the plan's vector kernels (unused by the scalar forms).
    using sweep_fn = void (*)(decoder_workspace<T>& ws, const sweep_setup& s, const vector_kernels* v);
    // Hard decisions: dec[i] from left column 0, channelX[i] from left_n[i] + right_n[i]
    // (the last columns; channelX is not written by the floating-point message build).
    using decisions_fn = void (*)(const T* left0, const T* left_n, const T* right_n, std::size_t N, int* dec,
                                  int* channelX);
    // Bit packing of the decisions (see vector_pack_bits).
    using pack_fn = void (*)(const std::int32_t* bits, std::size_t n, std::uint64_t* words);

    // The instruction set in use; nullptr: the scalar forms throughout.
    const vector_kernels* vector = nullptr;
    // The row's sweeps in the row's order and how they alternate; nullptr where the row has none.
    std::array<sweep_fn, 2> sweeps{};
    sweep_pattern pattern = sweep_pattern::one;
    // The prefix schedule's sweep; nullptr: the row has none.
    sweep_fn prefix = nullptr;
    decisions_fn hard_decisions = nullptr;
    // nullptr: the errors are counted on the decoded bits one by one.
    pack_fn pack_decisions = nullptr;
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
};

// The forms of a sweep kind for message type T, and those of the prefix schedule.
template <class T>
sweep_forms<T> forms_of(sweep_kind kind);
template <class T>
sweep_forms<T> prefix_forms();

// The plan of a row: the vector form of each kernel where `vector` is given and
// serves the scale factor the kernel uses, the scalar form otherwise. The
// errors are counted on packed words unless the build keeps the decoded bits
// (save_details_en); the floating-point message build decides on column 0 only.
template <class T>
kernel_plan<T> make_kernel_plan(const decoding_type_row& row, const build_config& config, float sfact_left,
                                float sfact_right, const vector_kernels* vector);

// Runs the prefix schedule (first iteration only, before the sweep).
template <class T>
void run_prefix(const kernel_plan<T>& plan, decoder_workspace<T>& ws, const sweep_setup& s);

// One iteration's sweeps; swiching_state carries the alternation (0 at the
// start of every decoding).
template <class T>
void run_iteration(const kernel_plan<T>& plan, decoder_workspace<T>& ws, const sweep_setup& s, int& swiching_state);

}  // namespace vardek
