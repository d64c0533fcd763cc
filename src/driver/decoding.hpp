// Decoding one drawn frame at one Eb/N0 point: channel LLRs, quantisation,
// initialisation, the iterations of the decoding type with hard decisions,
// error counts and the stopping decision. A function of the frame, the code
// (fixed at set-up) and a per-worker workspace; it writes nothing shared and
// returns what the accounting needs, so it can run on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "channel/modulate.hpp"
#include "common/build_config.hpp"
#include "common/records.hpp"
#include "decoders/decoder.hpp"
#include "decoders/kernel_plan.hpp"
#include "decoders/registry.hpp"
#include "decoders/vector_decisions.hpp"
#include "decoders/wiring.hpp"
#include "driver/drawing.hpp"
#include "driver/importance.hpp"
#include "driver/stopping.hpp"

namespace vardek {

// Everything a decoding reads besides the frame: fixed at set-up, shared by every worker.
struct run_code {
    build_config config;  // the switches in force
    const params_t* params = nullptr;
    decoding_type_row type;
    int K = 0;
    int N = 0;
    int n = 0;   // stages of the factor graph, log2 N
    int nN = 0;  // first index of the last column of a message memory
    double rate = 0.0;
    bool float_build = false;  // floating-point message build
    bool qam = false;          // square QAM channel (else BPSK)
    bool bicm = false;         // bit interleaver between code and channel
    std::vector<int> index_g;  // information positions
    std::vector<int> index_b;  // frozen positions
    std::vector<std::uint64_t> info_mask;  // the information positions, bit-packed
    wiring_t dst;              // wiring table (allocated for the types that use it)
    std::vector<int> interleaver;
    bool interleaver_from_stream = false;  // its draws advanced the noise stream at set-up (not on a resume that replays them)
    modulate_data modulator;  // QAM: the prepared constellation; each worker works on a copy
    sweep_setup sweeps;
    const vector_kernels* vector = nullptr;  // the instruction set of the vector forms; nullptr: scalar forms only
    lane_plan lanes;                         // the width of their lanes (VARDEK_LANES, else the narrowest that fits)
    std::optional<importance_proposal> importance;  // the noise proposal of an importance-sampled run

    // The decoder's memories hold doubles: the floating-point decoders and the floating-point message build.
    bool floating_messages() const { return float_build || type.messages == message_kind::floating; }
};

// What the test-vector files need of one decoding (captured only when a switch asks).
struct vector_capture {
    std::vector<int> llr_in;      // quantised channel LLRs
    std::vector<int> prior;       // right column 0 after the initialisation
    std::vector<int> iterations;  // per iteration: left column 0, then the right output column (2N values)
    std::vector<int> setup;       // right columns 0 .. n - 1 at the set-up moment of the type
    std::vector<int> final_out;   // left column 0 and the right output column after the last iteration
    std::vector<int> decodedK;    // decoded information bits after the last iteration
};

// What one decoding of one frame at one point hands to the accounting.
struct decoding_outcome {
    int point = 0;
    std::vector<int> bit_errors;  // information-bit errors after each iteration run
    int last_iter = 0;            // the iteration counter at the end: the stop iteration, or max_iter
    stopping_record stopping;
    double log_weight = 0.0;      // importance sampling: log(p / q) of the frame's noise at this point (0: direct)
    vector_capture vectors;
};

// Buffers of one worker for message type T; created once per worker.
template <class T>
struct frame_workspace {
    // The row's kernels resolved for the run from run_code::vector: the same in
    // every worker, here because its functions take the memories of type T.
    kernel_plan<T> kernels;
    decoder_workspace<T> decoder;
    std::vector<double> llr_ch;      // channel LLRs, decoder sign convention, code order
    std::vector<double> llr_tx;      // the same in channel order (BICM)
    std::vector<int> llr_in;         // quantised channel LLRs
    std::vector<int> dec;            // hard decisions on column 0
    std::vector<int> channelX;       // hard decisions on the codeword side
    std::vector<int> left_negative;  // rule 5 input of the floating-point decoders
    std::vector<int> decodedK;       // decoded information bits
    std::vector<std::uint64_t> packed_dec;  // hard decisions on column 0, bit-packed
    // Where every consumer of the decisions reads them packed: the decisions go
    // straight from the messages' sign bits to packed_dec and packed_channelX,
    // dec and channelX left unwritten. nullptr: decided into dec and channelX, then packed.
    packed_decisions_fn packed_decisions = nullptr;
    std::vector<std::uint64_t> packed_channelX;  // hard decisions on the codeword side, bit-packed
    std::optional<stopping_state> stopping;
    modulate_data modulator;  // QAM workspace
    importance_scratch importance;  // importance sampling: where the frames' weights are computed
};

// A worker's workspace: the kernel plan, the decoder memories, then the signal buffers and the stopping state.
template <class T>
frame_workspace<T> make_frame_workspace(const run_code& code);

// Decodes frame f at point curr_point into out (whose buffers are reused).
template <class T>
void decode_frame(const run_code& code, const drawn_frame& f, int curr_point, frame_workspace<T>& ws,
                  decoding_outcome& out);

}  // namespace vardek
