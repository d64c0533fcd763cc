#include "decoders/kernel_plan.hpp"

#include <span>
#include <type_traits>

#include "common/myservs.hpp"
#include "decoders/belief_propagation_full.hpp"
#include "decoders/belief_propagation_full_v2.hpp"
#include "decoders/belief_propagation_generic.hpp"
#include "decoders/belief_propagation_ms.hpp"
#include "decoders/belief_propagation_ms_v2.hpp"
#include "decoders/belief_propagation_reduced.hpp"
#include "decoders/belief_propagation_sorted.hpp"

namespace vardek {
namespace {

using fixed_ws = decoder_workspace<int>;
using double_ws = decoder_workspace<double>;

// ---------------------------------------------------------------- the sweeps of the fixed-point types

void left_ms(fixed_ws& w, const sweep_setup& s, const vector_kernels*) {
    left_message_ms(w.left, w.right, s.dst, s.n, s.N, s.min_val, s.max_val, s.sfact_left);
}
void left_ms_vector(fixed_ws& w, const sweep_setup& s, const vector_kernels* v) {
    vector_form::left_message_ms(*v, w.left, w.right, s.n, s.N, s.min_val, s.max_val, s.sfact_left);
}
void right_ms(fixed_ws& w, const sweep_setup& s, const vector_kernels*) {
    right_message_ms(w.left, w.right, s.dst, s.n, s.N, s.min_val, s.max_val, s.sfact_right, s.port_d);
}
void right_ms_vector(fixed_ws& w, const sweep_setup& s, const vector_kernels* v) {
    vector_form::right_message_ms(*v, w.left, w.right, s.n, s.N, s.min_val, s.max_val, s.sfact_right, s.port_d);
}
void sx_v2(fixed_ws& w, const sweep_setup& s, const vector_kernels*) {
    left_right_message_ms_sx_v2(w.left, w.right, s.dst, s.n, s.N, s.min_val, s.max_val, s.sfact_left);
}
void sx_v2_vector(fixed_ws& w, const sweep_setup& s, const vector_kernels* v) {
    vector_form::left_right_message_ms_sx_v2(*v, w.left, w.right, s.n, s.N, s.min_val, s.max_val, s.sfact_left);
}

// The sweeps on permuted columns share one signature: a scalar form and a vector form of it.
using permuting = void (*)(std::span<int>, std::span<int>, std::span<int>, int, int, int, int, float);
using permuting_vector = void (*)(const vector_kernels&, std::span<int>, std::span<int>, std::span<int>, int, int, int,
                                  int, float);

template <permuting F>
void permuted(fixed_ws& w, const sweep_setup& s, const vector_kernels*) {
    F(w.left, w.right, w.temp, s.n, s.N, s.min_val, s.max_val, s.sfact_left);
}
template <permuting_vector F>
void permuted_vector(fixed_ws& w, const sweep_setup& s, const vector_kernels* v) {
    F(*v, w.left, w.right, w.temp, s.n, s.N, s.min_val, s.max_val, s.sfact_left);
}

template <class T, generic_f<T> decoder_workspace<T>::*Schedule>
void scheduled(decoder_workspace<T>& w, const sweep_setup& s, const vector_kernels*) {
    left_right_message_ms_generic(std::span<T>(w.left), std::span<T>(w.right), std::span<T>(w.temp), w.*Schedule, s.n,
                                  s.N, s.min_val, s.max_val, s.sfact_left, w.opcount);
}
template <generic_f<int> fixed_ws::*Schedule>
void scheduled_vector(fixed_ws& w, const sweep_setup& s, const vector_kernels* v) {
    vector_form::left_right_message_ms_generic(*v, w.left, w.right, w.*Schedule, s.n, s.N, s.min_val, s.max_val,
                                               s.sfact_left, w.opcount);
}
template <generic_f<double> double_ws::*Schedule>
void scheduled_vector_double(double_ws& w, const sweep_setup& s, const vector_kernels* v) {
    vector_form::left_right_message_ms_generic(*v, w.left, w.right, w.*Schedule, s.n, s.N, s.sfact_left, w.opcount);
}

// ---------------------------------------------------------------- the floating-point reference decoders

void left_full(double_ws& w, const sweep_setup& s, const vector_kernels*) {
    left_message_full(w.left, w.right, s.dst, s.n, s.N);
}
void right_full(double_ws& w, const sweep_setup& s, const vector_kernels*) {
    right_message_full(w.left, w.right, s.dst, s.n, s.N, s.port_d);
}
void full2_dx(double_ws& w, const sweep_setup& s, const vector_kernels*) {
    left_right_message_full2_dx(w.left, w.right, s.dst, s.n, s.N);
}
void full2_sx(double_ws& w, const sweep_setup& s, const vector_kernels*) {
    left_right_message_full2_sx(w.left, w.right, s.dst, s.n, s.N);
}

// ---------------------------------------------------------------- hard decisions

void fixed_decisions(const int* left0, const int* left_n, const int* right_n, std::size_t N, int* dec, int* channelX) {
    scalar_hard_decisions(left0, left_n, right_n, N, dec, channelX);
}

// The floating-point reference decoders: 0 only for a positive message (NaN decides 1).
void reference_decisions(const double* left0, const double* left_n, const double* right_n, std::size_t N, int* dec,
                         int* channelX) {
    for (std::size_t i = 0; i < N; ++i) {
        dec[i] = left0[i] > 0.0 ? 0 : 1;
        channelX[i] = left_n[i] + right_n[i] < 0.0 ? 1 : 0;
    }
}

// The floating-point message build: column 0 only, 0 for zero too (NaN decides 1).
void float_build_decisions(const double* left0, const double*, const double*, std::size_t N, int* dec, int*) {
    for (std::size_t i = 0; i < N; ++i) dec[i] = left0[i] >= 0.0 ? 0 : 1;
}

// ---------------------------------------------------------------- resolving

template <class T>
typename kernel_plan<T>::sweep_fn resolve(const sweep_forms<T>& forms, float sfact_left, float sfact_right,
                                          const vector_kernels* vector) {
    const float sfact = forms.right_factor ? sfact_right : sfact_left;
    const bool vector_form =
        vector != nullptr && forms.vector != nullptr && (!forms.single_precision || vector_forms_for(sfact));
    return vector_form ? forms.vector : forms.scalar;
}

}  // namespace

template <>
sweep_forms<int> forms_of<int>(sweep_kind kind) {
    switch (kind) {
        case sweep_kind::left_ms: return {left_ms, left_ms_vector};
        case sweep_kind::right_ms: return {right_ms, right_ms_vector, true};
        case sweep_kind::ms_sx_v2: return {sx_v2, sx_v2_vector};
        case sweep_kind::ms_reduced:
            return {permuted<left_right_message_ms_reduced>,
                    permuted_vector<vector_form::left_right_message_ms_reduced>};
        case sweep_kind::ms_sorted:
            return {permuted<left_right_message_ms_sorted>, permuted_vector<vector_form::left_right_message_ms_sorted>};
        case sweep_kind::ms_sorted2:
            return {permuted<left_right_message_ms_sorted2>,
                    permuted_vector<vector_form::left_right_message_ms_sorted2>};
        case sweep_kind::ms_reduced2:
            return {permuted<left_right_message_ms_reduced2>,
                    permuted_vector<vector_form::left_right_message_ms_reduced2>};
        case sweep_kind::ms_sorted3:
            return {permuted<left_right_message_ms_sorted3>,
                    permuted_vector<vector_form::left_right_message_ms_sorted3>};
        case sweep_kind::generic: return {scheduled<int, &fixed_ws::schedule>, scheduled_vector<&fixed_ws::schedule>};
        default: return {};  // none, and the floating-point reference sweeps
    }
}

template <>
sweep_forms<double> forms_of<double>(sweep_kind kind) {
    switch (kind) {
        case sweep_kind::left_full: return {left_full};
        case sweep_kind::right_full: return {right_full};
        case sweep_kind::full2_dx: return {full2_dx};
        case sweep_kind::full2_sx: return {full2_sx};
        // The double element has no product to overflow: every factor takes the vector form.
        case sweep_kind::generic:
            return {scheduled<double, &double_ws::schedule>, scheduled_vector_double<&double_ws::schedule>, false,
                    false};
        default: return {};  // none, and the fixed-point sweeps
    }
}

template <>
sweep_forms<int> prefix_forms<int>() {
    return {scheduled<int, &fixed_ws::prefix>, scheduled_vector<&fixed_ws::prefix>};
}

template <>
sweep_forms<double> prefix_forms<double>() {
    return {scheduled<double, &double_ws::prefix>, scheduled_vector_double<&double_ws::prefix>, false, false};
}

template <class T>
kernel_plan<T> make_kernel_plan(const decoding_type_row& row, const build_config& config, float sfact_left,
                                float sfact_right, const vector_kernels* vector) {
    kernel_plan<T> plan;
    plan.vector = vector;
    for (std::size_t i = 0; i < row.sweeps.size(); ++i) {
        const sweep_forms<T> forms = forms_of<T>(row.sweeps[i]);
        // A fixed-point sweep on double memories.
        if (row.sweeps[i] != sweep_kind::none && forms.scalar == nullptr)
            fail(status_usage, "Error float mode non compatible");
        plan.sweeps[i] = resolve(forms, sfact_left, sfact_right, vector);
    }
    plan.pattern = row.pattern;
    if (row.prefix != schedule_id::none) plan.prefix = resolve(prefix_forms<T>(), sfact_left, sfact_right, vector);
    if constexpr (std::is_same_v<T, int>) {
        plan.hard_decisions = vector != nullptr ? vector->hard_decisions : fixed_decisions;
    } else {
        plan.hard_decisions = config.float_messages ? float_build_decisions : reference_decisions;
    }
    if (vector != nullptr && !config.save_details_en) plan.pack_decisions = vector->pack_bits;
    return plan;
}

template <class T>
void run_prefix(const kernel_plan<T>& plan, decoder_workspace<T>& ws, const sweep_setup& s) {
    plan.prefix(ws, s, plan.vector);
}

template <class T>
void run_iteration(const kernel_plan<T>& plan, decoder_workspace<T>& ws, const sweep_setup& s, int& swiching_state) {
    const auto sweep = [&](std::size_t i) { plan.sweeps[i](ws, s, plan.vector); };
    switch (plan.pattern) {
        case sweep_pattern::one: sweep(0); return;
        case sweep_pattern::both:
            sweep(0);
            sweep(1);
            return;
        case sweep_pattern::alternating:
            sweep(swiching_state == 0 ? 0 : 1);
            swiching_state = swiching_state == 0 ? 1 : 0;
            return;
        case sweep_pattern::first_once:
            sweep(swiching_state == 0 ? 0 : 1);
            swiching_state = 1;
            return;
    }
}

template kernel_plan<int> make_kernel_plan<int>(const decoding_type_row&, const build_config&, float, float,
                                                const vector_kernels*);
template kernel_plan<double> make_kernel_plan<double>(const decoding_type_row&, const build_config&, float, float,
                                                      const vector_kernels*);
template void run_prefix<int>(const kernel_plan<int>&, decoder_workspace<int>&, const sweep_setup&);
template void run_prefix<double>(const kernel_plan<double>&, decoder_workspace<double>&, const sweep_setup&);
template void run_iteration<int>(const kernel_plan<int>&, decoder_workspace<int>&, const sweep_setup&, int&);
template void run_iteration<double>(const kernel_plan<double>&, decoder_workspace<double>&, const sweep_setup&, int&);

}  // namespace vardek
