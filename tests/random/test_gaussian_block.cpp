#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hwy/targets.h"
#include "random/block_seeds.hpp"
#include "random/gaussian_block.hpp"
#include "random/random.hpp"
#include "random/random_sel.hpp"

namespace vardek {
namespace {

struct drawn {
    std::vector<std::uint64_t> bits;  // the values' bit patterns
    std::uint32_t seed;
    int isready;
    std::uint64_t x2;
};

drawn draw_with(gaussians_fn form, std::uint32_t seed, gaussian_cache cache, std::size_t n) {
    std::vector<double> out(n, -7.0);
    form(&seed, cache, out.data(), n);
    drawn d{{}, seed, cache.isready, std::bit_cast<std::uint64_t>(cache.x2)};
    for (const double v : out) d.bits.push_back(std::bit_cast<std::uint64_t>(v));
    return d;
}

drawn reference(std::uint32_t seed, gaussian_cache cache, std::size_t n) {
    std::vector<double> out(n);
    gaussians_straightforward(&seed, cache, out);
    drawn d{{}, seed, cache.isready, std::bit_cast<std::uint64_t>(cache.x2)};
    for (const double v : out) d.bits.push_back(std::bit_cast<std::uint64_t>(v));
    return d;
}

void dispatched(std::uint32_t* seed, gaussian_cache& cache, double* out, std::size_t n) {
    gaussians(seed, cache, std::span<double>(out, n));
}

// Every block form this machine runs, and the one the environment picks.
std::vector<std::pair<std::string, gaussians_fn>> forms_under_test() {
    std::vector<std::pair<std::string, gaussians_fn>> forms;
    for (const gaussians_form& f : gaussians_forms()) forms.emplace_back(hwy::TargetName(f.target), f.form);
    forms.emplace_back("chosen", &dispatched);
    return forms;
}

void expect_same(const drawn& got, const drawn& want, const std::string& what) {
    ASSERT_EQ(got.bits.size(), want.bits.size()) << what;
    for (std::size_t i = 0; i < want.bits.size(); ++i) ASSERT_EQ(got.bits[i], want.bits[i]) << what << " value " << i;
    EXPECT_EQ(got.seed, want.seed) << what;
    EXPECT_EQ(got.isready, want.isready) << what;
    EXPECT_EQ(got.x2, want.x2) << what;
}

// Counts around the vector widths and the block of 256 pairs; states at the
// ends of the generator's range and the ones above it that Schrage's form folds
// (0, m and 2m lead to its fixed point m, on which the polar method never ends).
TEST(GaussianBlock, SameValuesStateAndCacheAsSuccessiveCalls) {
    const std::vector<std::uint32_t> seeds = {1,          2,          16807,      12345,       1073741823,
                                              1073741824, 2147483645, 2147483646, 2147483648U, 2147483649U,
                                              3000000000U, 4294967293U, 4294967295U, 4294967292U};
    const std::vector<std::size_t> counts = {0,  1,  2,  3,   5,   7,   8,   9,   15,  16,   17,  31,
                                             33, 64, 65, 511, 512, 513, 514, 515, 1023, 1024, 1025, 2049};
    std::vector<gaussian_cache> caches(2);
    caches[1].isready = 1;
    caches[1].x2 = -0.375;
    caches[0].x2 = 4.5;  // a stale value: kept until a pair is drawn
    for (const auto& [name, form] : forms_under_test())
        for (const std::uint32_t seed : seeds)
            for (const std::size_t n : counts)
                for (const gaussian_cache& cache : caches)
                    expect_same(draw_with(form, seed, cache, n), reference(seed, cache, n),
                                name + " seed " + std::to_string(seed) + " count " + std::to_string(n) +
                                    " ready " + std::to_string(cache.isready));
}

TEST(GaussianBlock, ManySeedsAndCountsAndOneStreamInPieces) {
    for (const auto& [name, form] : forms_under_test()) {
        for (std::uint64_t k = 0; k < 300; ++k) {
            const auto seed = static_cast<std::uint32_t>(splitmix64(k));
            const std::size_t n = static_cast<std::size_t>(splitmix64(k + 1000) % 3000);
            expect_same(draw_with(form, seed, gaussian_cache{}, n), reference(seed, gaussian_cache{}, n),
                        name + " seed " + std::to_string(seed) + " count " + std::to_string(n));
        }
        // Pieces of odd and even lengths drawn in turn continue one stream, through the cache.
        std::uint32_t seed = 987654321;
        gaussian_cache cache;
        std::vector<double> pieces;
        for (std::size_t len : {3, 1, 1024, 7, 0, 2, 513, 1, 64}) {
            std::vector<double> out(len);
            form(&seed, cache, out.data(), len);
            pieces.insert(pieces.end(), out.begin(), out.end());
        }
        const drawn whole = reference(987654321, gaussian_cache{}, pieces.size());
        for (std::size_t i = 0; i < pieces.size(); ++i)
            ASSERT_EQ(std::bit_cast<std::uint64_t>(pieces[i]), whole.bits[i]) << name << " value " << i;
        EXPECT_EQ(seed, whole.seed) << name;
        EXPECT_EQ(cache.isready, whole.isready) << name;
    }
}

TEST(GaussianBlock, SelectorPicksTheFamilyForAWholeSpan) {
    std::uint32_t seed = 4242;
    std::uint32_t sel = 1;
    rng_caches caches;
    random_seed rs{&seed, &sel, &caches};
    std::uint32_t copy = 4242;
    rng_caches copy_caches;
    random_seed one_by_one{&copy, &sel, &copy_caches};
    for (const std::uint32_t family : {1U, 0U}) {
        sel = family;
        std::vector<double> out(101);
        std::srand(7);  // the C library's stream is one for the process: drawn again from the same start
        Gaussians(rs, out);
        std::srand(7);
        for (const double v : out)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(Gaussian(one_by_one)));
        EXPECT_EQ(seed, copy);
    }
}

}  // namespace
}  // namespace vardek
