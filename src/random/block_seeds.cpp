/*
 * Derives every stream's starting seed by hashing, with no state carried from block to block; both
 * seed functions reduce block_hash to the range their generator accepts.
 */
#include "random/block_seeds.hpp"

namespace vardek {

std::uint64_t splitmix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

std::uint64_t block_hash(std::uint32_t seed, block_stream stream, std::uint64_t block, std::uint32_t point) {
    // Stream above, seed below, so different pairs never share a key: bits with seed 5 gives 2^32
    // + 5.
    const std::uint64_t key = (static_cast<std::uint64_t>(stream) << 32) | seed;
    return splitmix64(splitmix64(splitmix64(key) ^ block) ^ point);
}

std::uint32_t block_lfsr_seed(std::uint32_t seed, std::uint64_t block) {
    return static_cast<std::uint32_t>(1 + block_hash(seed, block_stream::bits, block, 0) % 0xFFFFFFFFULL);
}

std::uint32_t block_unif_seed(std::uint32_t seed, block_stream stream, std::uint64_t block, std::uint32_t point) {
    return static_cast<std::uint32_t>(1 + block_hash(seed, stream, block, point) % 2147483646ULL);
}

}  // namespace vardek
