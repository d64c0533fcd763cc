// The prototype that decodes one frame per 16-bit lane equals, frame by frame
// and iteration by iteration, the straightforward constant-geometry sweep on
// one frame's 32-bit memories: every instruction set with 16-bit lanes, code
// lengths from 2 up, the default quantisation and a second scale factor, noisy
// frames that reach the saturation bounds; and every frame's hard decisions
// taken from the lanes equal the one-frame form's.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "decoders/belief_propagation_ms.hpp"
#include "decoders/belief_propagation_sorted.hpp"
#include "decoders/interframe_lanes.hpp"
#include "decoders/lane_width.hpp"
#include "decoders/vector_decisions.hpp"

namespace vardek {
namespace {

// Both sides keep their memories from one iteration to the next and are compared after each one,
// so a failure names the first iteration and frame where the lanes drift from the reference.
TEST(InterframeLanes, EveryFrameEqualsTheStraightforwardSweep) {
    constexpr int lo = -63;
    constexpr int hi = 63;
    constexpr int iterations = 6;
    std::mt19937 gen(21);
    std::uniform_int_distribution<int> channel(-31, 31);
    int targets_with_lanes = 0;
    for (const std::int64_t target : vector_targets()) {
        const std::size_t L = interframe_frames(target);
        const interframe_sweep_fn sweep = find_interframe_sweep(target);
        // Zero frames marks a target without 16-bit lanes. Its sweep lookup must then give null,
        // and the target is passed over instead of failing.
        if (L == 0) {
            EXPECT_EQ(sweep, nullptr);
            continue;
        }
        ++targets_with_lanes;
        ASSERT_NE(sweep, nullptr);
        for (const float sfact : {0.9375F, 0.75F}) {
            // The bound 63 covers every message: channel values stay within 31, the prior is 31,
            // and each sweep clips to [lo, hi].
            const std::optional<narrow_min_rule> rule = find_narrow_min_rule(sfact, min_rounding::half_up, hi);
            ASSERT_TRUE(rule.has_value());
            for (const int n : {1, 2, 3, 6, 8}) {
                SCOPED_TRACE(testing::Message() << vector_target_name(target) << " sfact " << sfact << " n " << n);
                const int N = 1 << n;
                const auto uN = static_cast<std::size_t>(N);
                std::vector<int> index_b, index_g;
                // Every third index goes to index_b: for N = 8, index_b is {0, 3, 6} and index_g
                // is {1, 2, 4, 5, 7}.
                for (int i = 0; i < N; ++i) (i % 3 == 0 ? index_b : index_g).push_back(i);
                std::vector<std::vector<int>> llr(L, std::vector<int>(uN));
                for (auto& frame : llr)
                    for (int& v : frame) v = channel(gen);
                interframe_memories m(n, L);
                std::vector<int> prior(uN, 0);
                // This 31 must match the last argument of init_matrix_ms below, or the two sides
                // would start from different priors.
                for (const int b : index_b) prior[static_cast<std::size_t>(b)] = 31;
                interframe_init(m, llr, prior);
                // Each memory holds n + 1 columns of N entries, so n = 3 gives 4 * 8 = 32.
                const std::size_t size = static_cast<std::size_t>(n + 1) * uN;
                std::vector<std::vector<int>> left(L, std::vector<int>(size)), right = left;
                std::vector<int> temp(uN);
                for (std::size_t f = 0; f < L; ++f)
                    init_matrix_ms<int>(left[f], right[f], llr[f], index_b, index_g, n * N, N,
                                        static_cast<int>(index_g.size()), 31);
                std::vector<int> got_left(size), got_right(size);
                // Rounds up to whole 64-bit words: 2 to 64 decisions take one word, 256 take four.
                const std::size_t words = (uN + 63) / 64;
                std::vector<std::vector<std::uint64_t>> dec(L, std::vector<std::uint64_t>(words)), x = dec;
                std::vector<std::uint64_t> want_dec(words), want_x(words);
                for (int t = 0; t < iterations; ++t) {
                    // One call advances all L frames, while the reference below needs one call per
                    // frame.
                    sweep(m, lo, hi, *rule);
                    for (std::size_t f = 0; f < L; ++f) {
                        reference::left_right_message_ms_sorted2(left[f], right[f], temp, n, N, lo, hi, sfact);
                        // Takes frame f alone out of the shared lanes, so a value that landed in a
                        // neighbour's lane shows up as a mismatch.
                        interframe_extract(m, f, got_left, got_right);
                        ASSERT_EQ(got_left, left[f]) << "frame " << f << " iteration " << t;
                        ASSERT_EQ(got_right, right[f]) << "frame " << f << " iteration " << t;
                    }
                    // Every frame's decisions, as the one-frame form packs them.
                    interframe_decisions(m, dec, x, find_vector_kernels(target));
                    for (std::size_t f = 0; f < L; ++f) {
                        // The reference decides from left column 0 and from column n of left and
                        // right, which starts at offset n * N.
                        scalar_packed_decisions(left[f].data(), left[f].data() + n * uN, right[f].data() + n * uN, uN,
                                                want_dec.data(), want_x.data());
                        ASSERT_EQ(dec[f], want_dec) << "frame " << f << " iteration " << t;
                        ASSERT_EQ(x[f], want_x) << "frame " << f << " iteration " << t;
                    }
                }
            }
        }
    }
    // Without this, a machine where every target was passed over would report a pass although
    // nothing was compared.
    if (targets_with_lanes == 0) GTEST_SKIP() << "no instruction set with 16-bit lanes";
}

}  // namespace
}  // namespace vardek
