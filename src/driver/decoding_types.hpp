// The decoding-type table: for each type number, the message memory it needs,
// how it is initialised, whether the graph is wired, its sorter buffer and its
// schedules. This is the one place where a type number becomes a decoder.
#pragma once

#include <optional>

namespace vardek {

struct generic_steps;

enum class memory_kind {
    fixed_full,     // int left and right, (n + 1) x N each
    fixed_reduced,  // int left (n + 1) x N, right 2 x N
    double_full,    // double left and right, (n + 1) x N each
};

enum class init_kind {
    full,         // init_matrix_full, unquantised LLRs, largest finite double as frozen prior
    full2,        // init_matrix_full2, the same
    ms_max_ext,   // init_matrix_ms with max_val_ext
    ms_r_init,    // init_matrix_ms with R_init
    reduced,      // init_matrix_ms_reduced with max_val_ext
    ms_double,    // floating-point message build: init_matrix_ms on doubles with max_val_ext
};

struct decoding_type_t {
    int number = 0;
    memory_kind memory = memory_kind::fixed_full;
    init_kind init = init_kind::ms_r_init;
    bool wired = false;                  // assign_vertex and the wiring file (types 0 to 4)
    const char* sorter_caller = nullptr; // caller label of the sorter buffer; nullptr: none
    bool scheduled = false;              // generic decoder with f_generico (types 14 to 22)
    bool has_prefix = false;             // f_gen_app run once in the first iteration (types 21, 22)
    bool uses_destinations = true;       // the destination table is allocated (all but type 5)
};

// The entry of a decoding type, or nothing when the build does not offer it.
std::optional<decoding_type_t> find_decoding_type(int number, bool float_build);

// Runs the schedule builders of a scheduled type: the main schedule into f_generico
// (n stages) and, for types 21 and 22, the prefix into f_gen_app (n - 1 stages).
void build_schedules(const decoding_type_t& type, bool float_build, generic_steps& f_generico,
                     generic_steps& f_gen_app, int n, int N);

}  // namespace vardek
