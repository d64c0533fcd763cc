// Seeds of the block layout of the random streams: frames come in blocks of B,
// and every stream of a block (information bits; BPSK noise; QAM noise per
// Eb/N0 point) starts from a seed derived from the run's seed, the stream and
// the block number alone, so any process can draw any block by itself.
#pragma once

#include <cstdint>

namespace vardek {

// The streams of a block.
// importance: the component choices of an importance-sampled run (per frame, not per block).
enum class block_stream : std::uint32_t { bits = 1, bpsk_noise = 2, qam_noise = 3, importance = 4 };

// The splitmix64 finaliser: a bijection of 64-bit words that spreads every input bit.
std::uint64_t splitmix64(std::uint64_t x);

// h = splitmix64(splitmix64(splitmix64(stream * 2^32 + seed) ^ block) ^ point), for
// block 0, 1, ... (frames 1 .. B form block 0) and point 0 where a stream has no point.
std::uint64_t block_hash(std::uint32_t seed, block_stream stream, std::uint64_t block, std::uint32_t point);

// The shift register's seed: 1 + h mod (2^32 - 1), never the stuck state 0.
std::uint32_t block_lfsr_seed(std::uint32_t seed, std::uint64_t block);

// The uniform generator's seed: 1 + h mod (2^31 - 2), inside 1 .. 2^31 - 2 (never 0
// nor a multiple of 2^31 - 1, on which the generator sticks).
std::uint32_t block_unif_seed(std::uint32_t seed, block_stream stream, std::uint64_t block, std::uint32_t point);

}  // namespace vardek
