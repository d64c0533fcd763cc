// The decoder of a registry row: its message memories for one message type
// (int in the fixed-point decoders, double in the floating-point ones) and their
// initialisation; its sweeps run through the run's kernel plan (kernel_plan.hpp).
// A workspace belongs to one worker; everything else a decoding reads is fixed
// at set-up.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "decoders/belief_propagation_generic.hpp"
#include "decoders/registry.hpp"

namespace vardek {

// Memories written by one decoding; created once per worker.
template <class T>
struct decoder_workspace {
    std::vector<T> left;        // (n + 1) x N left messages
    std::vector<T> right;       // (n + 1) x N right messages, 2 x N for the reduced memories
    std::vector<T> temp;        // sorter column
    generic_f<T> schedule;      // main schedule with its staging memories
    generic_f<T> prefix;        // prefix schedule with its staging memories
    std::uint64_t opcount = 0;  // operations of the scheduled decoder (never read)
};

// What the sweeps read besides the memories; the same for every decoding of a run.
struct sweep_setup {
    int n = 0;
    int N = 0;
    int min_val = 0;  // saturation bounds handed to the sweeps, inclusive
    int max_val = 0;
    float sfact_left = 0.0F;
    float sfact_right = 0.0F;
    bool port_d = false;                      // the two-sweep decoders' right sweep reads R at port D (old results)
    std::span<const std::array<int, 2>> dst;  // wiring table of the wired decoders
};

// Allocates the memories of a row (checked, caller "main"), the sorter buffer and
// the staging memories of the schedules; the steps are built separately.
template <class T>
decoder_workspace<T> make_decoder_workspace(const decoding_type_row& row, int n, int N);

// Builds the main schedule (and the prefix, over n - 1 stages) of a scheduled
// row into ws; returns the names of the builders in the order they ran (none
// for a row without a schedule).
template <class T>
std::vector<std::string> build_schedules(const decoding_type_row& row, bool float_build, decoder_workspace<T>& ws,
                                         int n, int N);

// What the initialisation reads.
struct init_inputs {
    std::span<const int> index_b;
    std::span<const int> index_g;
    int nN = 0;
    int N = 0;
    int K = 0;
    int max_val_ext = 0;
    int R_init = 0;
};

// Right column 0 as the fixed-point min-sum initialisations (init_kind::ms_max_ext,
// ms_r_init) leave it: the frozen prior at the frozen positions, 0 at the
// information ones; empty for every other initialisation. The same for every
// decoding of a run.
std::vector<int> min_sum_prior_column(const decoding_type_row& row, const init_inputs& in);

// Initialises the memories for one decoding from the channel values llr (the
// quantised ones for the fixed-point types, the real ones otherwise).
template <class T>
void init_memories(const decoding_type_row& row, decoder_workspace<T>& ws, std::span<const T> llr,
                   const init_inputs& in);

// One sweep in its straightforward form (min_sum evaluated directly at every
// element, permutations and whole-memory copies around every scheduled step):
// the form the tests and benchmarks hold the run's kernels against. Returns
// false for a sweep kind without one for this message type (the floating-point
// messages have only the scheduled form).
template <class T>
bool straightforward_sweep(sweep_kind kind, decoder_workspace<T>& ws, const sweep_setup& s);

}  // namespace vardek
