// Several frames in the lanes of one vector: a prototype of the constant-
// geometry single-sweep decoder (type 7's sweep) that decodes as many frames at
// once as a vector has 16-bit lanes, one frame per lane. The memories hold, for
// each message position, one value per frame side by side, so every element
// loads and stores whole vectors and no permutation, narrowing or widening is
// needed. It serves only where every value and every sum fits int16 and the
// check function is a 16-bit multiply-shift (lane_width.hpp). Measured against
// the one-frame forms in bench_kernels; no run uses it (docs/lanes.md says why).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decoders/vector_stage.hpp"

namespace vardek {

// The memories of `frames` decodings side by side: value (i, f) of a
// (n + 1) x N memory at [i * frames + f].
struct interframe_memories {
    int n = 0;
    int N = 0;
    std::size_t frames = 0;
    std::vector<std::int16_t> left;
    std::vector<std::int16_t> right;

    interframe_memories(int n_, std::size_t frames_);
};

// One iteration of the constant-geometry sweep (stages 0 up to n - 1) on every frame.
using interframe_sweep_fn = void (*)(interframe_memories& m, std::int16_t min_val, std::int16_t max_val,
                                     const narrow_min_rule& rule);

// The frames one vector of 16-bit lanes holds on an instruction set (one of
// vector_targets()); 0 where it has no 16-bit lanes or is not compiled in.
std::size_t interframe_frames(std::int64_t target);
// That instruction set's sweep, for memories of interframe_frames(target) frames; nullptr as above.
interframe_sweep_fn find_interframe_sweep(std::int64_t target);

// The initialisation of init_matrix_ms for every frame: left column n the
// frame's quantised channel values (llr[f], N values each), right column 0 the
// prior (the same for every frame), everything else 0.
void interframe_init(interframe_memories& m, std::span<const std::vector<int>> llr, std::span<const int> prior);

// Every frame's hard decisions of one iteration, packed as
// scalar_packed_decisions packs them for one frame (dec[f] and channelX[f],
// (N + 63) / 64 words each): the sign bits of one position across the frames,
// bit-matrix transposed eight frames by eight positions at a time. The
// straightforward form extracts each frame first; the vector form takes the
// sign masks of whole vectors.
void interframe_decisions(const interframe_memories& m, std::span<std::vector<std::uint64_t>> dec,
                          std::span<std::vector<std::uint64_t>> channelX, const vector_kernels* v);

// Frame f's memories as the one-frame decoder holds them ((n + 1) x N values each).
void interframe_extract(const interframe_memories& m, std::size_t f, std::span<int> left, std::span<int> right);

}  // namespace vardek
