// The decoding types and the schedules: one row per decoding type and one per
// schedule builder. This is the only place where a decoding-type number means
// something; the driver, the parameter checks, the test-vector files, the tests
// and the benchmarks read these rows.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "decoders/belief_propagation_generic.hpp"

namespace vardek {

// ---- Schedules ----

enum class schedule_id {
    none,
    circolare,                       // "Circolare LRL"
    bi_wave,                         // "BiWave"
    all_on,                          // "AllOn"
    stepped,                         // "Stepped"
    lineare,                         // "Linear LR"
    lineare_RL,                      // "Linear RL"
    circolare_RL,                    // "Circular RLR"
    tetra_wave_single_prop,          // "TetraWave single prop"
    circolare_RL_single_prop,        // "Circular RLR single prop"
    circolare_RL_single_prop_float,  // the same, the floating-point message build's form
    bi_wave_single_prop,             // "BiWave single prop"
    bi_wave_single_prop_float,       // the same, the floating-point message build's form
};

struct schedule_row {
    schedule_id id;
    const char* name;                               // identifier for tables and benchmarks
    const char* (*build)(generic_steps& g, int n, int N);  // replaces the steps, returns the schedule's name line
};

inline constexpr std::array<schedule_row, 12> schedule_registry = {{
    {schedule_id::circolare, "circolare", ord_circolare},
    {schedule_id::bi_wave, "bi_wave", ord_bi_wave},
    {schedule_id::all_on, "all_on", ord_all_on},
    {schedule_id::stepped, "stepped", ord_stepped},
    {schedule_id::lineare, "lineare", ord_lineare},
    {schedule_id::lineare_RL, "lineare_RL", ord_lineare_RL},
    {schedule_id::circolare_RL, "circolare_RL", ord_circolare_RL},
    {schedule_id::tetra_wave_single_prop, "tetra_wave_single_prop", ord_tetra_wave_single_prop},
    {schedule_id::circolare_RL_single_prop, "circolare_RL_single_prop",
     [](generic_steps& g, int n, int N) { return ord_circolare_RL_single_prop(g, n, N, false); }},
    {schedule_id::circolare_RL_single_prop_float, "circolare_RL_single_prop_float",
     [](generic_steps& g, int n, int N) { return ord_circolare_RL_single_prop(g, n, N, true); }},
    {schedule_id::bi_wave_single_prop, "bi_wave_single_prop",
     [](generic_steps& g, int n, int N) { return ord_bi_wave_single_prop(g, n, N, false); }},
    {schedule_id::bi_wave_single_prop_float, "bi_wave_single_prop_float",
     [](generic_steps& g, int n, int N) { return ord_bi_wave_single_prop(g, n, N, true); }},
}};

// The builder of a schedule; nullptr for schedule_id::none.
constexpr const schedule_row* find_schedule(schedule_id id) {
    for (const auto& row : schedule_registry)
        if (row.id == id) return &row;
    return nullptr;
}

// Up to two builders run in order into one schedule: the second replaces the
// steps of the first, but a run shows both names.
using schedule_list = std::array<schedule_id, 2>;

// Runs the builders of a list into g for n stages; returns their names in the order run.
std::vector<std::string> build_schedule(const schedule_list& list, generic_steps& g, int n, int N);

// ---- Decoding types ----

// Message type of the memories in the fixed-point build (the floating-point
// message build uses double for every type it offers).
enum class message_kind { fixed, floating };

// Shape of the right-message memory.
enum class memory_kind {
    full,     // (n + 1) x N, like the left memory
    reduced,  // 2 x N: the frozen priors and one working column
};

// How the memories are initialised before a decoding.
enum class init_kind {
    full,        // init_matrix_full, unquantised LLRs, the certainty value as frozen prior
    full2,       // init_matrix_full2, the same
    ms_max_ext,  // init_matrix_ms with max_val_ext (the floating-point message build: always this, on doubles)
    ms_r_init,   // init_matrix_ms with R_init
    reduced,     // init_matrix_ms_reduced with max_val_ext
};

// One sweep of the message memories.
enum class sweep_kind {
    none,
    left_full,    // left_message_full
    right_full,   // right_message_full
    full2_dx,     // left_right_message_full2_dx
    full2_sx,     // left_right_message_full2_sx
    left_ms,      // left_message_ms with sfact_left
    right_ms,     // right_message_ms with sfact_right
    ms_sx_v2,     // left_right_message_ms_sx_v2
    ms_reduced,   // left_right_message_ms_reduced
    ms_sorted,    // left_right_message_ms_sorted
    ms_sorted2,   // left_right_message_ms_sorted2
    ms_reduced2,  // left_right_message_ms_reduced2
    ms_sorted3,   // left_right_message_ms_sorted3
    generic,      // left_right_message_ms_generic with the main schedule
};

// Which of the two sweeps runs in an iteration.
enum class sweep_pattern {
    one,          // the first sweep every iteration
    both,         // the first then the second, every iteration
    alternating,  // first, second, first, ... (restarting with every decoding)
    first_once,   // the first in iteration 0, the second in every later one
};

// Runs the sweeps of one iteration in that pattern, sweep(i) for sweep i, and
// advances the pattern's state (0 at the start of every decoding).
template <class Sweep>
void run_pattern(sweep_pattern pattern, int& state, Sweep&& sweep) {
    switch (pattern) {
        case sweep_pattern::one: sweep(0); return;
        case sweep_pattern::both:
            sweep(0);
            sweep(1);
            return;
        case sweep_pattern::alternating:
            sweep(state == 0 ? 0 : 1);
            state = state == 0 ? 1 : 0;
            return;
        case sweep_pattern::first_once:
            sweep(state == 0 ? 0 : 1);
            state = 1;
            return;
    }
}

// When the optional set-up file takes the right memory.
enum class setup_dump { never, after_prefix, after_first_iteration };

struct decoding_type_row {
    int number = -1;
    message_kind messages = message_kind::fixed;
    memory_kind memory = memory_kind::full;
    init_kind init = init_kind::ms_r_init;
    std::array<sweep_kind, 2> sweeps = {sweep_kind::none, sweep_kind::none};
    sweep_pattern pattern = sweep_pattern::one;
    schedule_list schedule = {schedule_id::none, schedule_id::none};        // main schedule, fixed-point build
    schedule_list float_schedule = {schedule_id::none, schedule_id::none};  // main schedule, floating-point
                                                                            // message build; none: not offered there
    schedule_id prefix = schedule_id::none;  // run once, over n - 1 stages, before iteration 0's sweep
    bool wired = false;                      // wiring table allocated, filled and written to the wiring file
    const char* sorter = nullptr;            // caller label of the sorter buffer; nullptr: none
    bool frame_dumps = false;                // per-frame input files and per-iteration output dumps
    bool run_output = false;                 // the run's output test-vector file takes the final messages
    setup_dump setup = setup_dump::never;    // when the set-up file takes the right memory
    int min_stages = 1;                      // smallest n the type runs with
    bool unlimited_report = false;           // the report says the messages have no representation limits
};

namespace registry_detail {
using S = sweep_kind;
using P = sweep_pattern;
using Sc = schedule_id;
inline constexpr const char* sorted = "bp_sorted";
inline constexpr const char* reduced = "bp_reduced";

// The floating-point reference decoders on the wired graph.
constexpr decoding_type_row reference_row(int number, init_kind init, std::array<S, 2> sweeps, P pattern,
                                          bool unlimited_report) {
    return {.number = number,
            .messages = message_kind::floating,
            .init = init,
            .sweeps = sweeps,
            .pattern = pattern,
            .wired = true,
            .unlimited_report = unlimited_report};
}
// The fixed-point single-sweep decoders on permuted columns.
constexpr decoding_type_row permuted(int number, std::array<S, 2> sweeps, P pattern = P::one) {
    return {.number = number,
            .sweeps = sweeps,
            .pattern = pattern,
            .sorter = sorted,
            .frame_dumps = true,
            .run_output = true};
}
constexpr decoding_type_row scheduled(int number, schedule_list fixed, schedule_list floating) {
    return {.number = number,
            .sweeps = {S::generic, S::none},
            .schedule = fixed,
            .float_schedule = floating,
            .sorter = sorted,
            .frame_dumps = true,
            .run_output = true,
            .min_stages = 2};
}
constexpr decoding_type_row with_setup(decoding_type_row row, setup_dump when, Sc prefix = Sc::none) {
    row.setup = when;
    row.prefix = prefix;
    return row;
}
constexpr decoding_type_row reduced_memory(int number, S sweep) {
    return {.number = number,
            .memory = memory_kind::reduced,
            .init = init_kind::reduced,
            .sweeps = {sweep, S::none},
            .sorter = reduced,
            .frame_dumps = true,
            .run_output = true};
}
constexpr schedule_list one(Sc a) { return {a, Sc::none}; }
}  // namespace registry_detail

inline constexpr std::array<decoding_type_row, 23> decoding_type_registry = [] {
    using namespace registry_detail;
    return std::array<decoding_type_row, 23>{{
        reference_row(0, init_kind::full, {S::left_full, S::right_full}, P::both, true),
        {.number = 1,
         .init = init_kind::ms_max_ext,
         .sweeps = {S::left_ms, S::right_ms},
         .pattern = P::both,
         .wired = true,
         .run_output = true},
        reference_row(2, init_kind::full2, {S::full2_dx, S::none}, P::one, true),
        reference_row(3, init_kind::full2, {S::full2_sx, S::none}, P::one, false),
        {.number = 4, .sweeps = {S::ms_sx_v2, S::none}, .wired = true, .frame_dumps = true, .run_output = true},
        reduced_memory(5, S::ms_reduced),
        permuted(6, {S::ms_sorted, S::none}),
        permuted(7, {S::ms_sorted2, S::none}),
        reduced_memory(8, S::ms_reduced2),
        permuted(9, {S::ms_sorted3, S::none}),
        permuted(10, {S::ms_sorted2, S::ms_sorted3}, P::alternating),
        permuted(11, {S::ms_sorted3, S::ms_sorted2}, P::alternating),
        permuted(12, {S::ms_sorted3, S::ms_sorted2}, P::first_once),
        permuted(13, {S::ms_sorted2, S::ms_sorted3}, P::first_once),
        scheduled(14, one(Sc::circolare), one(Sc::circolare)),
        scheduled(15, one(Sc::bi_wave), one(Sc::bi_wave)),
        scheduled(16, one(Sc::all_on), one(Sc::all_on)),
        scheduled(17, one(Sc::stepped), one(Sc::stepped)),
        with_setup(scheduled(18, one(Sc::lineare), one(Sc::lineare)), setup_dump::after_first_iteration),
        with_setup(scheduled(19, one(Sc::lineare_RL), one(Sc::lineare_RL)), setup_dump::after_first_iteration),
        scheduled(20, one(Sc::circolare_RL_single_prop), one(Sc::circolare_RL)),
        with_setup(scheduled(21, one(Sc::circolare_RL_single_prop), one(Sc::stepped)), setup_dump::after_prefix,
                   Sc::lineare),
        // In the fixed-point build the second builder replaces the first: the main schedule is the linear one.
        with_setup(scheduled(22, {Sc::stepped, Sc::lineare}, one(Sc::circolare_RL_single_prop_float)),
                   setup_dump::after_prefix, Sc::lineare),
    }};
}();

// The row of a decoding-type number, or nullptr when no such type exists.
constexpr const decoding_type_row* find_decoding_type_row(int number) {
    for (const auto& row : decoding_type_registry)
        if (row.number == number) return &row;
    return nullptr;
}

// Whether a build offers a row: the fixed-point build every type, the
// floating-point message build the types that have a schedule of its own.
constexpr bool offered(const decoding_type_row& row, bool float_build) {
    return !float_build || row.float_schedule[0] != schedule_id::none;
}

// The row of a type the build offers, or nothing.
std::optional<decoding_type_row> find_decoding_type(int number, bool float_build);

// Whether the row decodes with the scheduled decoder.
constexpr bool is_scheduled(const decoding_type_row& row) { return row.sweeps[0] == sweep_kind::generic; }

// The first and last type numbers whose rows need at least min_stages stages.
struct type_range {
    int first;
    int last;
};
constexpr type_range types_needing_stages(int min_stages) {
    type_range r{-1, -1};
    for (const auto& row : decoding_type_registry) {
        if (row.min_stages < min_stages) continue;
        if (r.first < 0) r.first = row.number;
        r.last = row.number;
    }
    return r;
}

// The first and last type numbers a build offers.
constexpr type_range offered_types(bool float_build) {
    type_range r{-1, -1};
    for (const auto& row : decoding_type_registry) {
        if (!offered(row, float_build)) continue;
        if (r.first < 0) r.first = row.number;
        r.last = row.number;
    }
    return r;
}

// A row is complete when every field it needs is set consistently; the test of
// the registry walks every row with this.
bool row_is_complete(const decoding_type_row& row);

}  // namespace vardek
