// The drawing stage: everything that consumes the random streams, in the order
// one thread consumes them. Per frame: the information bits, the input vector,
// the codeword (and its interleaved copy), and the BPSK noise shared by every
// point; with QAM, the channel noise of each point still active.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "random/random_sel.hpp"

namespace vardek {

struct params_t;

// One drawn frame: what every decoding of it reads.
struct drawn_frame {
    int curr_frame = 0;
    std::vector<int> uncodedK;          // information bits
    std::vector<int> uncodedN;          // input vector: information bits placed, frozen bits 0
    std::vector<int> coded;             // codeword, in code order
    std::vector<int> coded_tx;          // the interleaved copy sent with BICM
    std::vector<double> noise;          // BPSK: N unit-variance samples
    std::vector<std::uint64_t> packed_uncodedN;  // the input vector, bit-packed
    std::vector<std::uint64_t> packed_coded;     // the codeword, bit-packed (the encoder's words)
    int first_point = 0;                // QAM: the points from first_point on have channel noise
    int draws_per_point = 0;            // QAM: 2 draws per symbol
    std::vector<double> channel_noise;  // QAM: per active point, in point order, 2 draws per symbol
    std::uint32_t lfsr_after = 0;       // generator state words once this frame is drawn
    std::uint32_t unif_after = 0;

    // The channel noise of one active point (QAM).
    std::span<const double> point_noise(int curr_point) const;
};

// What the drawing needs to know of the code and the channel.
struct drawing_layout {
    int K = 0;
    int N = 0;
    int max_point = 0;
    bool use_drawn_bits = false;   // false: the all-ones word is sent (the draws are still made)
    bool redraw_all_zero = false;  // the whole draw is repeated until a bit is 1
    bool bicm = false;
    bool qam = false;
    int qam_draws = 0;  // QAM: Gaussian draws per point and frame
};

// Everything the own generators carry from one draw to the next.
struct source_state {
    std::uint32_t lfsr_seed = 0;
    std::uint32_t unif_seed = 0;
    rng_caches caches;
};

// The streams of one block of frames in the block layout.
struct block_streams {
    long long block = -1;  // -1: none yet
    int next_frame = 0;    // the frame these states draw next
    std::uint32_t lfsr = 0;
    std::uint32_t unif = 0;  // BPSK noise
    rng_caches caches;
    std::vector<std::uint32_t> point_unif;  // QAM: the noise of each point
    std::vector<rng_caches> point_caches;
};

// The run's two streams with their running state words and Gaussian caches.
// With frame_block B > 0 (the block layout) frame f is the ((f - 1) mod B)-th
// frame of block (f - 1) / B, whose streams start from seeds derived from the
// run's seeds and the block number; with QAM every point of a block has a
// noise stream of its own, so what a frame draws does not depend on the points
// still active. Drawing a frame of a block other than the one under way, or an
// earlier one, starts the block again and draws the frames before it.
class frame_source {
public:
    explicit frame_source(const params_t& p);
    frame_source(const frame_source&) = delete;
    frame_source& operator=(const frame_source&) = delete;

    // Seeds the streams: the noise stream first, then the bit stream.
    void setseeds();

    // The BICM interleaver, drawn from the noise stream at set-up. In one
    // stream on the own generator, drawn_from names the state it is drawn
    // from: given (a resume), it is drawn from there and the noise stream goes
    // on from its own saved state, as it did after the first draw; otherwise it
    // is drawn from the noise stream and drawn_from set to the state it started at.
    struct interleaver_draw {
        std::vector<int> order;
        bool from_stream;  // the draws came from (and advanced) the noise stream
    };
    interleaver_draw draw_interleaver(int N, std::optional<std::uint32_t>& drawn_from);

    // Sizes the buffers of a frame for the layout.
    static void shape(drawn_frame& f, const drawing_layout& layout);

    // The rest of a frame whose information bits (uncodedK) and noise came from
    // elsewhere: input vector, codeword and its interleaved copy.
    static void rebuild(drawn_frame& f, const drawing_layout& layout, std::span<const int> index_g,
                        std::span<const int> index_b, std::span<const int> interleaver);

    // Draws frame curr_frame; with QAM, channel noise for points first_point .. max_point - 1.
    void draw(drawn_frame& f, int curr_frame, int first_point, const drawing_layout& layout,
              std::span<const int> index_g, std::span<const int> index_b, std::span<const int> interleaver);

    // The state words a checkpoint saves: the running ones, or the run's seeds in the block layout.
    std::uint32_t lfsr_state() const { return blocked() ? base_lfsr_ : lfsr_seed_; }
    std::uint32_t unif_state() const { return blocked() ? base_unif_ : unif_seed_; }

    // Frames per block of the block layout; 0: one stream for the run.
    int frame_block() const { return frame_block_; }
    bool blocked() const { return frame_block_ > 0; }

    // The streams can be set back to an earlier state only when both run on
    // the own generators (the standard library's state cannot be copied).
    bool rewindable() const { return lfsr_sel_ != 0 && unif_sel_ != 0; }
    source_state snapshot() const { return {lfsr_seed_, unif_seed_, caches_}; }
    void restore(const source_state& s) {
        lfsr_seed_ = s.lfsr_seed;
        unif_seed_ = s.unif_seed;
        caches_ = s.caches;
    }

private:
    void draw_blocked(drawn_frame& f, int curr_frame, int first_point, const drawing_layout& layout,
                      std::span<const int> index_g, std::span<const int> index_b, std::span<const int> interleaver);
    void start_block(long long block, const drawing_layout& layout);
    void fill_frame(drawn_frame& f, int curr_frame, int first_point, const drawing_layout& layout,
                    std::span<const int> index_g, std::span<const int> index_b, std::span<const int> interleaver,
                    random_seed& bits);

    int frame_block_;
    std::uint32_t base_lfsr_;  // the run's seeds
    std::uint32_t base_unif_;
    block_streams block_;
    drawn_frame replay_;       // the frames of a block drawn again before the one asked for
    std::uint32_t lfsr_seed_;
    std::uint32_t unif_seed_;
    std::uint32_t lfsr_sel_;
    std::uint32_t unif_sel_;
    rng_caches caches_;
    random_seed rndseedlfsr_;
    random_seed rndseedunif_;
};

}  // namespace vardek
