/*
 * Turns one drawn frame into per-iteration error counts at one Eb/N0 point. decode_frame first
 * gets channel LLRs from channel_for_point, then initialises the message memories, then loops over
 * iterations: kernels, decisions, error count, stopping check. The worker's frame_workspace
 * carries the buffers between these steps, so make_frame_workspace must have built it for the same
 * run_code. Decisions take one of two routes: 0/1 values in dec and channelX, which may be packed
 * afterwards, or bit-packed words taken straight from the messages, which leave dec and channelX
 * unwritten. Both the fixed-point and the double instantiation run through the same loop, split by
 * if constexpr.
 */
#include "driver/decoding.hpp"

#include <type_traits>

#include "common/myservs.hpp"
#include "common/numeric.hpp"
#include "driver/transmission.hpp"
#include "results/results.hpp"

namespace vardek {
namespace {

// The argument must not be negative: -1 would become the largest std::size_t and index far outside
// a buffer.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Which captures the switches in force ask of this type.
struct capture_plan {
    bool init = false;        // channel LLRs and priors after the initialisation
    bool iterations = false;  // the output columns after every iteration
    bool setup = false;       // the right memory at the type's set-up moment
    bool final_out = false;   // the output columns after the last iteration
    bool details = false;     // the decoded information bits
};

// The autotest file and the frame-by-frame dump share the initial capture, but the autotest switch
// suppresses the per-iteration columns. With both switches on and frame_dumps set, init is true
// and iterations is false; final_out then depends on run_output.
capture_plan plan_captures(const run_code& code) {
    const build_config& c = code.config;
    const decoding_type_row& t = code.type;
    capture_plan p;
    p.init = t.frame_dumps && (c.frame_by_frame || c.hw_autotest_file);
    p.iterations = t.frame_dumps && c.frame_by_frame && !c.hw_autotest_file;
    p.setup = c.save_hw_initial && t.setup != setup_dump::never;
    p.final_out = c.hw_autotest_file && t.run_output;
    p.details = c.save_details_en;
    return p;
}

// Appends left column 0 and the right output column (the working column of the reduced memories).
void append_output_columns(std::vector<int>& to, const run_code& code, std::span<const int> left,
                           std::span<const int> right) {
    // A reduced right memory has two columns of N values, so its working column starts at N; a
    // full one has n + 1 columns and its last starts at nN. For N = 8 and n = 3 the offsets are 8
    // and 24.
    const std::size_t out = code.type.memory == memory_kind::reduced ? at(code.N) : at(code.nN);
    to.insert(to.end(), left.begin(), left.begin() + code.N);
    to.insert(to.end(), right.begin() + static_cast<std::ptrdiff_t>(out),
              right.begin() + static_cast<std::ptrdiff_t>(out) + code.N);
}

// The right memory must hold at least nN values, since the copy is not bounds-checked. assign
// replaces what an earlier frame left in v.setup.
void capture_setup(vector_capture& v, const run_code& code, std::span<const int> right) {
    v.setup.assign(right.begin(), right.begin() + code.nN);
}

// Channel LLRs of this point in the decoder's sign convention (positive favours 0), back in code order;
// returns the log likelihood ratio of the channel's noise (0 unless importance-sampled).
template <class T>
double channel_for_point(const run_code& code, const drawn_frame& f, int curr_point, frame_workspace<T>& ws) {
    const params_t& p = *code.params;
    const double ebn0 = point_ebn0(p.ebn0_min, p.ebn0_step, curr_point);
    // With BICM the channel's LLRs (in channel order) go to llr_tx first.
    const std::span<double> received = code.bicm ? std::span<double>(ws.llr_tx) : std::span<double>(ws.llr_ch);
    // Stays 0 for QAM and for direct BPSK; only the importance-sampled branch changes it.
    double log_weight = 0.0;
    if (code.qam) {
        ws.modulator.SNR = ebn0;
        ws.modulator.input_data = code.bicm ? std::span<const int>(f.coded_tx) : std::span<const int>(f.coded);
        // QAM noise is stored per active point, so curr_point must be one the frame was drawn for
        // (first_point or later).
        channel_with_noise(ws.modulator, f.point_noise(curr_point));
        // The modulator's output has the opposite sign to the decoder's convention, hence the
        // minus.
        for (int i = 0; i < code.N; ++i) received[at(i)] = -ws.modulator.output[at(i)];
    } else {
        const std::span<const int> sent = code.bicm ? f.coded_tx : f.coded;
        // The BPSK points share the same unit-variance samples in f.noise; what differs from point
        // to point is this level, derived from Eb/N0 and the code rate.
        const double level = noise_level(ebn0, code.rate);
        if (code.importance)
            log_weight = shifted_bpsk_llrs(*code.importance, choose_component(*code.importance, f.curr_frame, curr_point),
                                           sent, f.noise, level, received, ws.importance);
        else
            bpsk_llrs(sent, f.noise, level, received);
    }
    // This must come before quantisation: llr_in is filled from llr_ch, and the decoder, index_g
    // and index_b all work in code order.
    if (code.bicm) deinterleave_into<double>(ws.llr_ch, ws.llr_tx, code.interleaver, code.N);
    // Double memories are initialised from llr_ch itself, so this step is compiled for the int
    // decoder alone. The scale is a power of two: 2 fractional bits give a factor of 4.0. The
    // shift is done in int, so frac_bits may be at most 30.
    if constexpr (std::is_same_v<T, int>) {
        if (ws.kernels.quantise != nullptr)
            ws.kernels.quantise(ws.llr_ch.data(), ws.llr_ch.size(), static_cast<double>(1 << p.frac_bits),
                                p.min_val_int, p.max_val_int, ws.llr_in.data());
        else
            quantise_llrs(ws.llr_ch, ws.llr_in, p.frac_bits, p.min_val_int, p.max_val_int);
    }
    return log_weight;
}

// Hard decisions on column 0 (dec) and on the codeword side (channelX).
template <class T>
void hard_decision(const run_code& code, frame_workspace<T>& ws) {
    const auto N = at(code.N);
    const auto nN = at(code.nN);
    const T* left = ws.decoder.left.data();
    // The reduced memories keep column n of the right messages in their working column.
    const T* right_last = ws.decoder.right.data() + (code.type.memory == memory_kind::reduced ? N : nN);
    // dec comes from left column 0; the codeword side needs both message directions of the last
    // column, so the kernel gets that column's left and right parts as well.
    ws.kernels.hard_decisions(left, left + nN, right_last, N, ws.dec.data(), ws.channelX.data());
    // left_negative has storage only for floating-point decoders under stopping rule 5, so the
    // emptiness test also selects the rule. A message of exactly 0.0 counts as not negative.
    if constexpr (std::is_same_v<T, double>)
        if (!ws.left_negative.empty())
            for (std::size_t i = 0; i < N; ++i) ws.left_negative[i] = left[i] < 0.0 ? 1 : 0;
}

// The decisions packed straight from the messages (frame_workspace::packed_decisions),
// and their information-bit errors.
int packed_information_errors(const run_code& code, const drawn_frame& f, frame_workspace<int>& ws) {
    const auto N = at(code.N);
    const int* left = ws.decoder.left.data();
    const int* right_last = ws.decoder.right.data() + (code.type.memory == memory_kind::reduced ? N : at(code.nN));
    // Writes no 0/1 values: after this call dec and channelX still hold whatever they held before.
    ws.packed_decisions(left, left + at(code.nN), right_last, N, ws.packed_dec.data(), ws.packed_channelX.data());
    // The comparison covers all N positions, and info_mask drops the frozen ones, so a wrong
    // decision on a frozen bit adds nothing to the count.
    return static_cast<int>(ws.kernels.count_bit_errors(ws.packed_dec.data(), f.packed_uncodedN.data(),
                                                         code.info_mask.data(), ws.packed_dec.size()));
}

// Whether every consumer of a run's decisions takes them packed: the error
// count on packed words, every stopping rule and the CRC-32 check; not the
// 16-bit CRC check nor the tracing configuration, which read the 0/1 values.
bool decisions_packed_only(const run_code& code, const kernel_plan<int>& plan) {
    // The test on code.vector also protects make_frame_workspace, which reads code.vector->target
    // once this returns true. A new consumer that reads dec or channelX as 0/1 values needs a
    // condition here.
    return code.vector != nullptr && plan.pack_decisions != nullptr && !code.float_build &&
           code.type.messages == message_kind::fixed && !code.config.tracing && code.config.crc_case != 16;
}

// The information-bit errors of this iteration's decisions. Where the plan packs
// the decisions they are counted on bit-packed words (the packing the stopping
// checks then use too): the sent input vector holds the information word on the
// information positions.
template <class T>
int information_errors(const run_code& code, const drawn_frame& f, frame_workspace<T>& ws) {
    // hard_decision must have run for this iteration, since both branches start from ws.dec.
    // Without a packing kernel the K information bits are gathered through index_g and compared
    // one by one with uncodedK.
    if (ws.kernels.pack_decisions == nullptr) {
        for (int k = 0; k < code.K; ++k) ws.decodedK[at(k)] = ws.dec[at(code.index_g[at(k)])];
        return count_bit_errors(code.K, ws.decodedK, f.uncodedK);
    }
    ws.kernels.pack_decisions(ws.dec.data(), ws.dec.size(), ws.packed_dec.data());
    return static_cast<int>(ws.kernels.count_bit_errors(ws.packed_dec.data(), f.packed_uncodedN.data(),
                                                         code.info_mask.data(), ws.packed_dec.size()));
}

}  // namespace

// The kernel plan is made first because decisions_packed_only inspects it further down. Some
// buffers stay empty on purpose, and the decoding code uses that emptiness as a switch.
template <class T>
frame_workspace<T> make_frame_workspace(const run_code& code) {
    const params_t& p = *code.params;
    frame_workspace<T> ws;
    ws.kernels = make_kernel_plan<T>(code.type, code.config, p.sfact_left, p.sfact_right, code.vector, code.lanes);
    ws.decoder = make_decoder_workspace<T>(code.type, code.n, code.N);
    if (code.bicm) ws.llr_tx = myalloc<double>(code.N, "main", "llr_ch");
    // The floating-point message build gets no stopping state, so decode_frame runs its full
    // max_iter iterations there.
    if (!code.float_build) {
        ws.channelX = myalloc<int>(code.N, "main", "channelX");
        ws.stopping.emplace(code.N, p.max_iter, p.stopping, code.config.crc_case, code.config.tracing, p.genie_crc);
        if (code.type.messages == message_kind::floating && p.stopping == 5)
            ws.left_negative = myalloc<int>(code.N, "main", "dec");
    }
    ws.llr_in = myalloc<int>(code.N, "main", "llr_in");
    ws.llr_ch = myalloc<double>(code.N, "main", "llr_ch");
    ws.dec = myalloc<int>(code.N, "main", "dec");
    ws.decodedK = myalloc<int>(code.K, "main", "decodedK");
    // Rounds up to whole 64-bit words: N = 1024 needs 16, and N = 2 still needs 1. The int is
    // widened before the addition.
    ws.packed_dec = myalloc<std::uint64_t>((static_cast<long long>(code.N) + 63) / 64, "main", "dec");
    if constexpr (std::is_same_v<T, int>) {
        if (decisions_packed_only(code, ws.kernels)) {
            // If the lookup yields nullptr, decode_frame falls back to the route through dec and
            // channelX.
            ws.packed_decisions = find_packed_decisions(code.vector->target);
            ws.packed_channelX = myalloc<std::uint64_t>((static_cast<long long>(code.N) + 63) / 64, "main", "channelX");
        }
    }
    // channel_for_point sets the SNR and input and reads the output in this object, so workers
    // must not share one.
    ws.modulator = code.modulator;
    return ws;
}

// Runs up to max_iter iterations on f and overwrites out. The workspace must come from
// make_frame_workspace for the same code, and one workspace serves one call at a time because the
// message memories and LLR buffers are rewritten here.
template <class T>
void decode_frame(const run_code& code, const drawn_frame& f, int curr_point, frame_workspace<T>& ws,
                  decoding_outcome& out) {
    const params_t& p = *code.params;
    const decoding_type_row& type = code.type;
    const capture_plan captures = plan_captures(code);
    vector_capture& v = out.vectors;
    out.point = curr_point;
    // These vectors grow by appending, so a reused out would otherwise keep values of the previous
    // frame. The other captures are filled with assign, which replaces them.
    out.bit_errors.clear();
    v.iterations.clear();
    v.final_out.clear();

    out.log_weight = channel_for_point(code, f, curr_point, ws);
    decoder_workspace<T>& dw = ws.decoder;
    const init_inputs init{code.index_b, code.index_g, code.nN, code.N, code.K, p.max_val_ext, p.R_init};
    if constexpr (std::is_same_v<T, int>) {
        init_memories<int>(type, dw, ws.llr_in, init);
        if (captures.init) {
            v.llr_in.assign(ws.llr_in.begin(), ws.llr_in.end());
            v.prior.assign(dw.right.begin(), dw.right.begin() + code.N);
        }
    } else {
        init_memories<double>(type, dw, ws.llr_ch, init);
    }
    // The stopping state outlives the frame in the workspace, so it has to be reset before the
    // first iteration.
    if (ws.stopping) ws.stopping->start_decoding();
    int swiching_state = 0;
    // Declared outside the loop because its final value is reported as last_iter.
    int curr_iter = 0;
    for (; curr_iter < p.max_iter; ++curr_iter) {
        // The prefix schedule runs once per frame, ahead of the first full iteration, and a type
        // with after_prefix set-up is captured between the two.
        if (type.prefix != schedule_id::none && curr_iter == 0) {
            run_prefix(ws.kernels, dw, code.sweeps);
            if constexpr (std::is_same_v<T, int>)
                if (captures.setup && type.setup == setup_dump::after_prefix) capture_setup(v, code, dw.right);
        }
        run_iteration(ws.kernels, dw, code.sweeps, swiching_state);
        if constexpr (std::is_same_v<T, int>) {
            if (captures.iterations) append_output_columns(v.iterations, code, dw.left, dw.right);
            if (captures.setup && curr_iter == 0 && type.setup == setup_dump::after_first_iteration)
                capture_setup(v, code, dw.right);
        }
        stopping_inputs in;
        bool packed_only = false;
        int errors = 0;
        if constexpr (std::is_same_v<T, int>) {
            packed_only = ws.packed_decisions != nullptr;
            if (packed_only) errors = packed_information_errors(code, f, ws);
        }
        if (!packed_only) {
            hard_decision(code, ws);
            errors = information_errors(code, f, ws);
        }
        out.bit_errors.push_back(errors);
        // Without a stopping state the error count is all that is wanted from an iteration.
        if (!ws.stopping) continue;
        in.curr_iter = curr_iter;
        in.errors = errors;
        in.coded = f.coded;
        in.uncodedN = f.uncodedN;
        in.index_b = code.index_b;
        // Only packed spans are passed on this route, since dec and channelX were not written.
        if (packed_only) {
            in.packed_decoded = ws.packed_dec;
            in.unfrozen = code.info_mask;
            in.packed_channelX = ws.packed_channelX;
            in.packed_coded = f.packed_coded;
            if (ws.stopping->after_iteration(in)) break;
            continue;
        }
        in.decoded = ws.dec;
        in.channelX = ws.channelX;
        // Fixed-point types pass the column 0 decisions as the sign flags. For floating-point
        // types the span is empty unless rule 5 is in force.
        in.left_negative = type.messages == message_kind::floating ? std::span<const int>(ws.left_negative)
                                                                   : std::span<const int>(ws.dec);
        // information_errors has already packed this iteration's dec under the same condition, so
        // packed_dec is current here.
        if (ws.kernels.pack_decisions != nullptr) {
            in.packed_decoded = ws.packed_dec;
            in.unfrozen = code.info_mask;
        }
        if (ws.stopping->after_iteration(in)) break;
    }
    // A stop leaves the loop before the increment: stopping in the third iteration gives last_iter
    // 2 with 3 entries in bit_errors. With max_iter 40 and no stop, last_iter is 40 with 40
    // entries.
    out.last_iter = curr_iter;
    out.stopping = ws.stopping ? ws.stopping->record() : stopping_record{};
    if constexpr (std::is_same_v<T, int>)
        if (captures.final_out) append_output_columns(v.final_out, code, dw.left, dw.right);
    if (captures.details) v.decodedK.assign(ws.decodedK.begin(), ws.decodedK.end());
}

// The template bodies live in this source file, so a further message type needs its own
// instantiation here or its callers will not link.
template frame_workspace<int> make_frame_workspace<int>(const run_code&);
template frame_workspace<double> make_frame_workspace<double>(const run_code&);
template void decode_frame<int>(const run_code&, const drawn_frame&, int, frame_workspace<int>&, decoding_outcome&);
template void decode_frame<double>(const run_code&, const drawn_frame&, int, frame_workspace<double>&,
                                   decoding_outcome&);

}  // namespace vardek
