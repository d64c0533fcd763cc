/*
 * Turns a registry row into a table of plain function pointers, so that running an iteration makes
 * no choice of instruction set or lane width. Small adapters give every sweep one signature
 * (workspace, setup, vector kernels, lane plan), whatever arguments the underlying function takes.
 * forms_of and prefix_forms list the scalar, vector and narrow-lane adapters of a sweep, and
 * resolve picks one of them. choose_lanes comes first and proves from the message ranges that
 * narrow lanes hold every sum; make_kernel_plan then takes its lane plan, and run_prefix and
 * run_iteration call through the finished plan. Decodings write to the workspace, while the plan
 * and the setup are only read.
 */
#include "decoders/kernel_plan.hpp"

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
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

void left_ms(fixed_ws& w, const sweep_setup& s, const vector_kernels*, const lane_plan&) {
    // The scalar form follows the wiring table s.dst, which the vector forms below are not given.
    // It ignores the kernels and the lane plan, so it also runs where the kernel pointer is null.
    left_message_ms(w.left, w.right, s.dst, s.n, s.N, s.min_val, s.max_val, s.sfact_left);
}
void left_ms_vector(fixed_ws& w, const sweep_setup& s, const vector_kernels* v, const lane_plan&) {
    // Dereferencing v relies on resolve, which hands out a vector adapter only when the kernel
    // pointer is not null.
    vector_form::left_message_ms(*v, w.left, w.right, s.n, s.N, s.min_val, s.max_val, s.sfact_left);
}
void left_ms_vector16(fixed_ws& w, const sweep_setup& s, const vector_kernels* v, const lane_plan& l) {
    // The trailing rule pointer is what selects narrow lanes; l.left was fitted to sfact_left, the
    // factor passed beside it, and the two must stay paired.
    vector_form::left_message_ms(*v, w.left, w.right, s.n, s.N, s.min_val, s.max_val, s.sfact_left, &l.left);
}
void right_ms(fixed_ws& w, const sweep_setup& s, const vector_kernels*, const lane_plan&) {
    // The right sweep is the one fixed-point sweep scaled by sfact_right. Its entry in forms_of
    // therefore sets right_factor, so that resolve and choose_lanes check that factor too.
    right_message_ms(w.left, w.right, s.dst, s.n, s.N, s.min_val, s.max_val, s.sfact_right, s.port_d);
}
void right_ms_vector(fixed_ws& w, const sweep_setup& s, const vector_kernels* v, const lane_plan&) {
    vector_form::right_message_ms(*v, w.left, w.right, s.n, s.N, s.min_val, s.max_val, s.sfact_right, s.port_d);
}
void right_ms_vector16(fixed_ws& w, const sweep_setup& s, const vector_kernels* v, const lane_plan& l) {
    // Takes l.right, which narrow_misfit fills only for rows whose sweeps report right_factor;
    // without that flag the multiplier here would not have been fitted.
    vector_form::right_message_ms(*v, w.left, w.right, s.n, s.N, s.min_val, s.max_val, s.sfact_right, s.port_d,
                                  &l.right);
}
void sx_v2(fixed_ws& w, const sweep_setup& s, const vector_kernels*, const lane_plan&) {
    // One call updates both directions, and a single factor, sfact_left, scales them.
    left_right_message_ms_sx_v2(w.left, w.right, s.dst, s.n, s.N, s.min_val, s.max_val, s.sfact_left);
}
void sx_v2_vector(fixed_ws& w, const sweep_setup& s, const vector_kernels* v, const lane_plan&) {
    vector_form::left_right_message_ms_sx_v2(*v, w.left, w.right, s.n, s.N, s.min_val, s.max_val, s.sfact_left);
}
void sx_v2_vector16(fixed_ws& w, const sweep_setup& s, const vector_kernels* v, const lane_plan& l) {
    vector_form::left_right_message_ms_sx_v2(*v, w.left, w.right, s.n, s.N, s.min_val, s.max_val, s.sfact_left,
                                             &l.left);
}

// The sweeps on permuted columns share one signature: a scalar form and a vector
// form of it, on 16-bit lanes where the rule is given.
using permuting = void (*)(std::span<int>, std::span<int>, std::span<int>, int, int, int, int, float);
using permuting_narrow = void (*)(const vector_kernels&, std::span<int>, std::span<int>, std::span<int>, int, int, int,
                                  int, float, const narrow_min_rule*);

// The sweep is a template argument, so each instantiation is an ordinary function whose address
// fits the plan and whose call to F is fixed at compile time.
template <permuting F>
void permuted(fixed_ws& w, const sweep_setup& s, const vector_kernels*, const lane_plan&) {
    F(w.left, w.right, w.temp, s.n, s.N, s.min_val, s.max_val, s.sfact_left);
}
template <permuting_narrow F>
void permuted_vector32(fixed_ws& w, const sweep_setup& s, const vector_kernels* v, const lane_plan&) {
    // A null rule asks for the 32-bit lanes; permuted_vector16 differs only in passing the fitted
    // rule.
    F(*v, w.left, w.right, w.temp, s.n, s.N, s.min_val, s.max_val, s.sfact_left, nullptr);
}
template <permuting_narrow F>
void permuted_vector16(fixed_ws& w, const sweep_setup& s, const vector_kernels* v, const lane_plan& l) {
    F(*v, w.left, w.right, w.temp, s.n, s.N, s.min_val, s.max_val, s.sfact_left, &l.left);
}

// The member pointer chooses between the workspace's main schedule and its prefix at compile time,
// so both run through the same code with their own staging memories.
template <class T, generic_f<T> decoder_workspace<T>::*Schedule>
void scheduled(decoder_workspace<T>& w, const sweep_setup& s, const vector_kernels*, const lane_plan&) {
    left_right_message_ms_generic(std::span<T>(w.left), std::span<T>(w.right), std::span<T>(w.temp), w.*Schedule, s.n,
                                  s.N, s.min_val, s.max_val, s.sfact_left, w.opcount);
}
template <generic_f<int> fixed_ws::*Schedule>
void scheduled_vector(fixed_ws& w, const sweep_setup& s, const vector_kernels* v, const lane_plan&) {
    vector_form::left_right_message_ms_generic(*v, w.left, w.right, w.*Schedule, s.n, s.N, s.min_val, s.max_val,
                                               s.sfact_left, w.opcount);
}
template <generic_f<int> fixed_ws::*Schedule>
void scheduled_vector16(fixed_ws& w, const sweep_setup& s, const vector_kernels* v, const lane_plan& l) {
    vector_form::left_right_message_ms_generic(*v, w.left, w.right, w.*Schedule, s.n, s.N, s.min_val, s.max_val,
                                               s.sfact_left, w.opcount, &l.left);
}
template <generic_f<double> double_ws::*Schedule>
void scheduled_vector_double(double_ws& w, const sweep_setup& s, const vector_kernels* v, const lane_plan&) {
    // Unlike the scalar adapter, the double vector form receives no saturation bounds and no
    // sorter column.
    vector_form::left_right_message_ms_generic(*v, w.left, w.right, w.*Schedule, s.n, s.N, s.sfact_left, w.opcount);
}

// ---------------------------------------------------------------- the floating-point reference decoders

void left_full(double_ws& w, const sweep_setup& s, const vector_kernels*, const lane_plan&) {
    left_message_full(w.left, w.right, s.dst, s.n, s.N);
}
void right_full(double_ws& w, const sweep_setup& s, const vector_kernels*, const lane_plan&) {
    right_message_full(w.left, w.right, s.dst, s.n, s.N, s.port_d);
}
void full2_dx(double_ws& w, const sweep_setup& s, const vector_kernels*, const lane_plan&) {
    left_right_message_full2_dx(w.left, w.right, s.dst, s.n, s.N);
}
void full2_sx(double_ws& w, const sweep_setup& s, const vector_kernels*, const lane_plan&) {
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
        // The two outputs treat zero differently: a left message of 0.0 gives dec 1, whereas a sum
        // of 0.0 gives channelX 0. A NaN sum also gives channelX 0, since every comparison with
        // NaN is false.
        dec[i] = left0[i] > 0.0 ? 0 : 1;
        channelX[i] = left_n[i] + right_n[i] < 0.0 ? 1 : 0;
    }
}

// The floating-point message build: column 0 only, 0 for zero too (NaN decides 1).
void float_build_decisions(const double* left0, const double*, const double*, std::size_t N, int* dec, int*) {
    // channelX is left unwritten here, so its contents after the call are whatever the caller had
    // there.
    for (std::size_t i = 0; i < N; ++i) dec[i] = left0[i] >= 0.0 ? 0 : 1;
}

// ---------------------------------------------------------------- resolving

template <class T>
typename kernel_plan<T>::sweep_fn resolve(const sweep_forms<T>& forms, float sfact_left, float sfact_right,
                                          const vector_kernels* vector, int bits) {
    // The factor tested must be the one the sweep will really use: a right factor without vector
    // forms sends the right sweep to its scalar form while the left sweep can stay vectorised.
    const float sfact = forms.right_factor ? sfact_right : sfact_left;
    // vector_forms_for is consulted only for forms marked single_precision; the double forms clear
    // that flag and are accepted with any factor.
    const bool vector_form =
        vector != nullptr && forms.vector != nullptr && (!forms.single_precision || vector_forms_for(sfact));
    if (!vector_form) return forms.scalar;
    // Every width other than 32 takes vector16, for 8-bit lanes as well, because the rule passed
    // at run time carries the lane count. The pointer is not tested here: has_16bit_forms has
    // already refused rows that lack such a form.
    return bits == 32 ? forms.vector : forms.vector16;
}

}  // namespace

// Each entry must keep its three adapters on the same underlying sweep, since resolve may swap one
// for another. A kind that is absent yields null pointers, which make_kernel_plan reports as an
// error unless the kind is none.
template <>
sweep_forms<int> forms_of<int>(sweep_kind kind) {
    switch (kind) {
        case sweep_kind::left_ms: return {.scalar = left_ms, .vector = left_ms_vector, .vector16 = left_ms_vector16};
        case sweep_kind::right_ms:
            return {.scalar = right_ms, .vector = right_ms_vector, .right_factor = true, .vector16 = right_ms_vector16};
        case sweep_kind::ms_sx_v2: return {.scalar = sx_v2, .vector = sx_v2_vector, .vector16 = sx_v2_vector16};
        case sweep_kind::ms_reduced:
            return {.scalar = permuted<left_right_message_ms_reduced>,
                    .vector = permuted_vector32<vector_form::left_right_message_ms_reduced>,
                    .vector16 = permuted_vector16<vector_form::left_right_message_ms_reduced>};
        case sweep_kind::ms_sorted:
            return {.scalar = permuted<left_right_message_ms_sorted>,
                    .vector = permuted_vector32<vector_form::left_right_message_ms_sorted>,
                    .vector16 = permuted_vector16<vector_form::left_right_message_ms_sorted>};
        case sweep_kind::ms_sorted2:
            return {.scalar = permuted<left_right_message_ms_sorted2>,
                    .vector = permuted_vector32<vector_form::left_right_message_ms_sorted2>,
                    .vector16 = permuted_vector16<vector_form::left_right_message_ms_sorted2>};
        case sweep_kind::ms_reduced2:
            return {.scalar = permuted<left_right_message_ms_reduced2>,
                    .vector = permuted_vector32<vector_form::left_right_message_ms_reduced2>,
                    .vector16 = permuted_vector16<vector_form::left_right_message_ms_reduced2>};
        case sweep_kind::ms_sorted3:
            return {.scalar = permuted<left_right_message_ms_sorted3>,
                    .vector = permuted_vector32<vector_form::left_right_message_ms_sorted3>,
                    .vector16 = permuted_vector16<vector_form::left_right_message_ms_sorted3>};
        case sweep_kind::generic:
            return {.scalar = scheduled<int, &fixed_ws::schedule>,
                    .vector = scheduled_vector<&fixed_ws::schedule>,
                    .vector16 = scheduled_vector16<&fixed_ws::schedule>};
        default: return {};  // none, and the floating-point reference sweeps
    }
}

// No entry offers a 16-bit form, and the reference sweeps offer no vector form either, so resolve
// gives them their scalar one even when vector kernels are present.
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

// The same adapters as the generic sweep, bound to the workspace's prefix schedule instead of the
// main one.
template <>
sweep_forms<int> prefix_forms<int>() {
    return {.scalar = scheduled<int, &fixed_ws::prefix>,
            .vector = scheduled_vector<&fixed_ws::prefix>,
            .vector16 = scheduled_vector16<&fixed_ws::prefix>};
}

template <>
sweep_forms<double> prefix_forms<double>() {
    return {scheduled<double, &double_ws::prefix>, scheduled_vector_double<&double_ws::prefix>, false, false};
}

namespace {

// Whether every kernel of the row has a 16-bit form.
bool has_16bit_forms(const decoding_type_row& row) {
    // Empty slots are skipped because forms_of returns null pointers for none, which would
    // otherwise count as a missing form.
    for (const sweep_kind k : row.sweeps)
        if (k != sweep_kind::none && forms_of<int>(k).vector16 == nullptr) return false;
    return row.prefix == schedule_id::none || prefix_forms<int>().vector16 != nullptr;
}

// Whether a row's sweeps scale by sfact_right.
bool uses_right_factor(const decoding_type_row& row) {
    for (const sweep_kind k : row.sweeps)
        if (k != sweep_kind::none && forms_of<int>(k).right_factor) return true;
    return false;
}

// The narrow width a run takes unasked where it fits.
constexpr int default_narrow_bits = 16;

// Why lanes of `bits` (16 or 8) do not fit; empty where they do (the rules then in `lanes`).
std::string narrow_misfit(const decoding_type_row& row, bool float_build, const message_ranges& r, float sfact_left,
                          float sfact_right, int bits, lane_plan& lanes) {
    // Largest value of the signed lane type. The tests below run from the cheapest to the fitting
    // of the rules, and the first that fails supplies the reason.
    const long long top = bits == 8 ? 127 : 32767;
    if (float_build) return strprintf("the floating-point message build has no %d-bit form", bits);
    // The sweeps' narrow forms serve both widths.
    if (!has_16bit_forms(row)) return strprintf("decoding type %d has no %d-bit form", row.number, bits);
    // Two messages of magnitude bound may be added before clipping, hence the doubling. At 8 bits
    // a bound of 63 passes (126) and 64 is refused (128 > 127); at 16 bits the last bound to pass
    // is 16383. This also makes the later casts of bound to int lossless.
    const long long bound = message_bound(r);
    if (r.min_val_ext > r.max_val_ext || 2 * bound > top)
        return strprintf("the message ranges leave int%d (every sum of two messages must fit)", bits);
    // The rule must round ties as the sweep it replaces does, or results would change with the
    // lane width. Half away from zero takes -2.5 to -3, half up takes it to -2.
    const min_rounding rounding = is_scheduled(row) ? min_rounding::half_away : min_rounding::half_up;
    // Returns an empty string and fills rule on success; on refusal it returns the reason and
    // leaves rule as it was.
    const auto rule_for = [&](float sfact, narrow_min_rule& rule) -> std::string {
        const std::optional<narrow_min_rule> found =
            vector_forms_for(sfact) ? find_narrow_min_rule(sfact, rounding, static_cast<int>(bound)) : std::nullopt;
        if (!found) return strprintf("no 16-bit multiply-shift gives the check function of scale factor %.9g", sfact);
        // The sum of a check-function value and a message.
        const int largest = std::abs(apply_narrow_min_rule(*found, rounding, -static_cast<int>(bound)));
        if (std::max(largest, std::abs(apply_narrow_min_rule(*found, rounding, static_cast<int>(bound)))) + bound > top)
            return strprintf("the check function of scale factor %.9g leaves int%d", sfact, bits);
        // The assignment replaces the whole rule, including the width choose_lanes had stored in
        // it, so lanes has to be set again afterwards.
        rule = *found;
        rule.lanes = bits;
        // The sweeps clip to the extrinsic range.
        rule.inside = check_inside(rule, rounding, static_cast<int>(bound), r.min_val_ext, r.max_val_ext);
        return "";
    };
    if (std::string why = rule_for(sfact_left, lanes.left); !why.empty()) return why;
    // A row that never scales by sfact_right is not refused on its account; lanes.right then holds
    // the width but no fitted multiplier.
    if (uses_right_factor(row))
        if (std::string why = rule_for(sfact_right, lanes.right); !why.empty()) return why;
    return "";
}

}  // namespace

// A request of 0 means no preference: a misfit then quietly leaves the default lanes. A request of
// 8 or 16 that does not fit also returns the default lanes, but with refusal set, so the caller
// has to look at refusal before using the result.
lane_choice choose_lanes(const decoding_type_row& row, bool float_build, const message_ranges& ranges,
                         float sfact_left, float sfact_right, int requested_bits) {
    lane_choice choice;
    if (requested_bits == 32) return choice;
    // The width asked for, else 16 bits where they fit. 8-bit lanes are taken
    // only when asked: on the 32-bit memories their packing and widening cost
    // more than the narrower arithmetic gains (measured in docs/measurements.md).
    for (const int bits : {8, 16}) {
        // With a request of 0, the pass for 8 is skipped and 16 is tried; with a request of 8,
        // only 8 is tried, and a misfit does not fall through to 16.
        if (requested_bits != bits && !(requested_bits == 0 && bits == default_narrow_bits)) continue;
        // A fresh plan for each width, copied to choice only on success, keeps a rule fitted
        // before a later refusal out of the result.
        lane_plan narrow;
        narrow.bits = bits;
        narrow.left.lanes = narrow.right.lanes = bits;
        const std::string why = narrow_misfit(row, float_build, ranges, sfact_left, sfact_right, bits, narrow);
        if (why.empty()) {
            choice.lanes = narrow;
            return choice;
        }
        if (requested_bits == bits)
            choice.refusal = strprintf("Error: VARDEK_LANES=%d does not fit this run: %s\n", bits, why.c_str());
    }
    return choice;
}

template <class T>
kernel_plan<T> make_kernel_plan(const decoding_type_row& row, const build_config& config, float sfact_left,
                                float sfact_right, const vector_kernels* vector, const lane_plan& lanes) {
    kernel_plan<T> plan;
    plan.vector = vector;
    // Narrow lanes for the fixed-point kernels where the instruction set has them.
    if constexpr (std::is_same_v<T, int>) {
        // Narrow lanes need both the stage and the wired kernel of that width. Where either is
        // absent the plan keeps its default lanes without an error, even if the caller passed a
        // narrow plan.
        const bool offered = vector != nullptr && (lanes.bits == 16   ? vector->stage16 && vector->wired16
                                                   : lanes.bits == 8 ? vector->stage8 && vector->wired8
                                                                     : false);
        if (offered) plan.lanes = lanes;
    }
    for (std::size_t i = 0; i < row.sweeps.size(); ++i) {
        // A slot of kind none resolves to a null pointer and is accepted. Any other kind without a
        // scalar form for T stops the set-up here, before a null pointer could be called in an
        // iteration.
        const sweep_forms<T> forms = forms_of<T>(row.sweeps[i]);
        // A fixed-point sweep on double memories.
        if (row.sweeps[i] != sweep_kind::none && forms.scalar == nullptr)
            fail(status_usage, "Error float mode non compatible");
        // Uses plan.lanes.bits, not lanes.bits, so that the chosen form agrees with the lane plan
        // handed to it at run time, also when the narrow width was not offered.
        plan.sweeps[i] = resolve(forms, sfact_left, sfact_right, vector, plan.lanes.bits);
    }
    plan.pattern = row.pattern;
    // Rows without a prefix schedule do not get plan.prefix assigned.
    if (row.prefix != schedule_id::none)
        plan.prefix = resolve(prefix_forms<T>(), sfact_left, sfact_right, vector, plan.lanes.bits);
    if constexpr (std::is_same_v<T, int>) {
        // The decision kernel depends only on the instruction set, not on the scale factors, so a
        // run whose sweeps fell back to scalar forms can still use the vector decisions.
        plan.hard_decisions = vector != nullptr ? vector->hard_decisions : fixed_decisions;
    } else {
        plan.hard_decisions = config.float_messages ? float_build_decisions : reference_decisions;
    }
    // Packing is installed only when vector kernels exist and detail saving is off; otherwise
    // pack_decisions keeps its default.
    if (vector != nullptr && !config.save_details_en) plan.pack_decisions = vector->pack_bits;
    if (vector != nullptr) {
        plan.count_bit_errors = vector->count_bit_errors;
        plan.quantise = vector->quantise;
    }
    return plan;
}

template <class T>
void run_prefix(const kernel_plan<T>& plan, decoder_workspace<T>& ws, const sweep_setup& s) {
    // Calls the pointer without a test, so it may be used only with a plan built from a row that
    // has a prefix schedule.
    plan.prefix(ws, s, plan.vector, plan.lanes);
}

template <class T>
void run_iteration(const kernel_plan<T>& plan, decoder_workspace<T>& ws, const sweep_setup& s, int& swiching_state) {
    // The pattern refers to sweeps by slot index and may name only slots the row fills, as the
    // call is unchecked. The switching state belongs to the caller; nothing is remembered here
    // between iterations.
    const auto sweep = [&](std::size_t i) { plan.sweeps[i](ws, s, plan.vector, plan.lanes); };
    run_pattern(plan.pattern, swiching_state, sweep);
}

// The templates are defined in this source file, so other sources can link only the types
// instantiated here; another message type would need its own lines as well as its own forms_of and
// prefix_forms.
template kernel_plan<int> make_kernel_plan<int>(const decoding_type_row&, const build_config&, float, float,
                                                const vector_kernels*, const lane_plan&);
template kernel_plan<double> make_kernel_plan<double>(const decoding_type_row&, const build_config&, float, float,
                                                      const vector_kernels*, const lane_plan&);
template void run_prefix<int>(const kernel_plan<int>&, decoder_workspace<int>&, const sweep_setup&);
template void run_prefix<double>(const kernel_plan<double>&, decoder_workspace<double>&, const sweep_setup&);
template void run_iteration<int>(const kernel_plan<int>&, decoder_workspace<int>&, const sweep_setup&, int&);
template void run_iteration<double>(const kernel_plan<double>&, decoder_workspace<double>&, const sweep_setup&, int&);

}  // namespace vardek
