/*
 * Produces the frames to decode: random information bits, the encoded word, its interleaved copy
 * and the channel noise. A frame_source draws either from two running streams, where each frame
 * depends on the draws before it, or from blocks whose seeds follow from the run's seeds and the
 * block number. Both ways go through fill_frame for the bits and codeword and then draw the noise.
 * A drawn_frame must be sized by shape before it is drawn into, and setseeds and draw_interleaver
 * belong to the set-up before the first frame.
 */
#include "driver/drawing.hpp"

#include <algorithm>

#include "channel/modulate.hpp"
#include "common/myservs.hpp"
#include "common/records.hpp"
#include "construction/encoder.hpp"
#include "decoders/vector_stage.hpp"
#include "driver/transmission.hpp"
#include "random/block_seeds.hpp"

namespace vardek {

// channel_noise starts at first_point, not at point 0: with first_point 2 and 2048 draws per
// point, point 3 begins at offset 2048. A curr_point below first_point has no noise here and must
// not be asked for.
std::span<const double> drawn_frame::point_noise(int curr_point) const {
    const auto per_point = static_cast<std::size_t>(draws_per_point);
    return std::span<const double>(channel_noise)
        .subspan(static_cast<std::size_t>(curr_point - first_point) * per_point, per_point);
}

// The base words keep the run's seeds unchanged for the block layout, while the seed words move on
// with the draws. The two random_seed members point into this object and share caches_, which is
// why the class cannot be copied.
frame_source::frame_source(const params_t& p)
    : frame_block_(p.frame_block),
      base_lfsr_(p.lfsr_seed),
      base_unif_(p.unif_seed),
      lfsr_seed_(p.lfsr_seed),
      unif_seed_(p.unif_seed),
      lfsr_sel_(p.lfsr_sel),
      unif_sel_(p.unif_sel),
      rndseedlfsr_{&lfsr_seed_, &lfsr_sel_, &caches_},
      rndseedunif_{&unif_seed_, &unif_sel_, &caches_} {}

void frame_source::setseeds() {
    setseed(rndseedunif_);
    setseed(rndseedlfsr_);
}

frame_source::interleaver_draw frame_source::draw_interleaver(int N, std::optional<std::uint32_t>& drawn_from) {
    // The block layout draws it from the run's seed, which its checkpoint keeps;
    // the C library's stream has no state word to start from.
    if (blocked() || unif_sel_ == 0) {
        drawn_from.reset();
        return {generateRandomInterleave(N, rndseedunif_), true};
    }
    // On a resume the draws run on a local word and local caches, so that the restored noise
    // stream is not advanced a second time.
    if (drawn_from) {
        std::uint32_t word = *drawn_from;
        rng_caches caches;
        random_seed from{&word, &unif_sel_, &caches};
        return {generateRandomInterleave(N, from), false};
    }
    // The state must be noted before the draw, which moves unif_seed_ on.
    drawn_from = unif_seed_;
    return {generateRandomInterleave(N, rndseedunif_), true};
}

namespace {

// The input vector packed (for the error counts) and encoded on its packed
// words, 64 positions a step, the codeword unpacked for the channel: the words
// the straightforward encoder gives, bit for bit.
void pack_and_encode(drawn_frame& f, const drawing_layout& layout) {
    // encode_packed works in place, so the input words are copied first and packed_uncodedN still
    // holds the uncoded vector for the error counts.
    vector_pack_bits(f.uncodedN.data(), f.uncodedN.size(), f.packed_uncodedN.data());
    std::copy(f.packed_uncodedN.begin(), f.packed_uncodedN.end(), f.packed_coded.begin());
    encode_packed(f.packed_coded, layout.N);
    vector_unpack_bits(f.packed_coded.data(), f.coded.size(), f.coded.data());
}

}  // namespace

void frame_source::shape(drawn_frame& f, const drawing_layout& layout) {
    f.uncodedK = myalloc<int>(layout.K, "main", "uncodedK");
    f.uncodedN = myalloc<int>(layout.N, "main", "uncodedN");
    f.coded = myalloc<int>(layout.N, "main", "coded");
    if (layout.bicm) f.coded_tx = myalloc<int>(layout.N, "main", "coded");
    f.noise = myalloc<double>(layout.N, "main", "noise");
    // Rounds up to whole 64-bit words: N = 2 takes one word, N = 1024 takes 16. The sum is made in
    // long long so that adding 63 cannot overflow an int.
    f.packed_uncodedN = myalloc<std::uint64_t>((static_cast<long long>(layout.N) + 63) / 64, "main", "uncodedN");
    f.packed_coded = myalloc<std::uint64_t>((static_cast<long long>(layout.N) + 63) / 64, "main", "coded");
    // Reserves room for every point, so the resize in fill_frame does not reallocate as
    // first_point changes.
    if (layout.qam) f.channel_noise.reserve(static_cast<std::size_t>(layout.qam_draws) * layout.max_point);
}

void frame_source::draw(drawn_frame& f, int curr_frame, int first_point, const drawing_layout& layout,
                        std::span<const int> index_g, std::span<const int> index_b, std::span<const int> interleaver) {
    if (blocked()) {
        draw_blocked(f, curr_frame, first_point, layout, index_g, index_b, interleaver);
        return;
    }
    // Bits come before noise. The two streams share caches_, and a different order could change
    // the frames that given seeds produce.
    fill_frame(f, curr_frame, first_point, layout, index_g, index_b, interleaver, rndseedlfsr_);
    if (layout.qam) {
        draw_channel_noise(f.channel_noise, rndseedunif_);
    } else {
        draw_noise(f.noise, rndseedunif_);
    }
    // Taken after the noise, so these words are the state from which the next frame is drawn.
    f.lfsr_after = lfsr_seed_;
    f.unif_after = unif_seed_;
}

// Bits, input vector, codeword and its interleaved copy; the noise buffers sized.
void frame_source::fill_frame(drawn_frame& f, int curr_frame, int first_point, const drawing_layout& layout,
                              std::span<const int> index_g, std::span<const int> index_b,
                              std::span<const int> interleaver, random_seed& bits) {
    f.curr_frame = curr_frame;
    draw_information_bits(f.uncodedK, f.uncodedN, index_g, bits, layout.use_drawn_bits, layout.redraw_all_zero);
    set_frozen_bits(f.uncodedN, index_b);
    pack_and_encode(f, layout);
    if (layout.bicm) interleave_into<int>(f.coded_tx, f.coded, interleaver, layout.N);
    f.first_point = first_point;
    f.draws_per_point = layout.qam_draws;
    if (layout.qam) {
        // Clamped at 0, because a negative difference cast to size_t would ask for a huge buffer;
        // first_point equal to max_point gives an empty one.
        const int points = layout.max_point > first_point ? layout.max_point - first_point : 0;
        f.channel_noise.resize(static_cast<std::size_t>(layout.qam_draws) * static_cast<std::size_t>(points));
    }
}

// Writes the information and frozen positions of uncodedN and encodes again, leaving the noise,
// the frame number and the state words as they are. uncodedK must hold at least as many bits as
// index_g has positions.
void frame_source::rebuild(drawn_frame& f, const drawing_layout& layout, std::span<const int> index_g,
                           std::span<const int> index_b, std::span<const int> interleaver) {
    for (std::size_t k = 0; k < index_g.size(); ++k) f.uncodedN[static_cast<std::size_t>(index_g[k])] = f.uncodedK[k];
    set_frozen_bits(f.uncodedN, index_b);
    pack_and_encode(f, layout);
    if (layout.bicm) interleave_into<int>(f.coded_tx, f.coded, interleaver, layout.N);
}

// Puts block_ at the first frame of the block: with 100 frames per block, block 2 starts at frame
// 201. The caches are cleared too, so that nothing left from another block enters the draws.
void frame_source::start_block(long long block, const drawing_layout& layout) {
    const auto b = static_cast<std::uint64_t>(block);
    block_.block = block;
    block_.next_frame = static_cast<int>(block * frame_block_ + 1);
    block_.lfsr = block_lfsr_seed(base_lfsr_, b);
    block_.unif = block_unif_seed(base_unif_, block_stream::bpsk_noise, b, 0);
    block_.caches = rng_caches{};
    // Seeds the streams of all points, including those no longer active, so a point's seed depends
    // on the run's seed, the block and the point alone.
    const auto points = static_cast<std::size_t>(layout.max_point);
    block_.point_unif.resize(points);
    block_.point_caches.assign(points, rng_caches{});
    for (std::size_t p = 0; p < points; ++p)
        block_.point_unif[p] = block_unif_seed(base_unif_, block_stream::qam_noise, b, static_cast<std::uint32_t>(p));
}

void frame_source::draw_blocked(drawn_frame& f, int curr_frame, int first_point, const drawing_layout& layout,
                                std::span<const int> index_g, std::span<const int> index_b,
                                std::span<const int> interleaver) {
    // With 100 frames per block, frame 250 lies in block 249 / 100 = 2. If that block starts
    // afresh, frames 201 to 249 are drawn into replay_ and frame 250 into f. Asking for frame 250
    // again finds next_frame at 251 and restarts the block, since the streams only run forward.
    const long long block = (static_cast<long long>(curr_frame) - 1) / frame_block_;
    if (block_.block != block || block_.next_frame > curr_frame) start_block(block, layout);
    const auto draw_next = [&](drawn_frame& into) {
        random_seed bits{&block_.lfsr, &lfsr_sel_, &block_.caches};
        fill_frame(into, block_.next_frame, first_point, layout, index_g, index_b, interleaver, bits);
        if (layout.qam) {
            // The streams of points below first_point stand still, so first_point must not fall
            // again within a block, or a returning point would lag behind the frame number.
            for (int p = first_point; p < layout.max_point; ++p) {
                const auto at = static_cast<std::size_t>(p);
                random_seed noise{&block_.point_unif[at], &unif_sel_, &block_.point_caches[at]};
                const auto per_point = static_cast<std::size_t>(layout.qam_draws);
                draw_channel_noise(std::span<double>(into.channel_noise)
                                       .subspan(static_cast<std::size_t>(p - first_point) * per_point, per_point),
                                   noise);
            }
        } else {
            random_seed noise{&block_.unif, &unif_sel_, &block_.caches};
            draw_noise(into.noise, noise);
        }
        // The run's seeds are enough to derive any block again, so the moving block states are not
        // handed on.
        into.lfsr_after = base_lfsr_;
        into.unif_after = base_unif_;
        ++block_.next_frame;
    };
    // The replay buffers are sized at the first need and then kept, so a run that asks for frames
    // in order from a block's start never allocates them.
    if (block_.next_frame < curr_frame && replay_.uncodedK.empty()) shape(replay_, layout);
    while (block_.next_frame < curr_frame) draw_next(replay_);
    draw_next(f);
}

}  // namespace vardek
