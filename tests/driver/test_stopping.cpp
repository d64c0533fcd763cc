// Early stopping: the selected rule, the always-active CRC check against the sent
// word and the run counters of one decoding (its record), and the run's
// statistics built from the records in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "construction/encoder.hpp"
#include "driver/stopping.hpp"

namespace vardek {
namespace {

constexpr int N = 8;
const std::vector<int> index_b = {0, 1, 2, 4};  // frozen positions
const std::vector<int> info = {3, 5, 6, 7};     // information positions

// The sent frame: all-ones information word, its codeword.
struct frame {
    std::vector<int> uncodedN = std::vector<int>(N, 0);
    std::vector<int> coded = std::vector<int>(N, 0);
    frame() {
        for (const int i : info) uncodedN[static_cast<std::size_t>(i)] = 1;
        encode(uncodedN, coded, N);
    }
};

// One iteration's inputs; decoded, channelX and left_negative are owned here.
struct iteration {
    std::vector<int> decoded;
    std::vector<int> channelX = std::vector<int>(N, 0);
    std::vector<int> left_negative = std::vector<int>(N, 0);
    int errors = 1;

    explicit iteration(std::vector<int> dec) : decoded(std::move(dec)) {}

    stopping_inputs inputs(const frame& f, int curr_iter) {
        stopping_inputs in;
        in.curr_iter = curr_iter;
        in.errors = errors;
        in.decoded = decoded;
        in.channelX = channelX;
        in.left_negative = left_negative;
        in.coded = f.coded;
        in.uncodedN = f.uncodedN;
        in.index_b = index_b;
        return in;
    }
};

// A decoded word that never has the sent word's CRC: a wrong information bit.
std::vector<int> wrong_word(const frame& f) {
    std::vector<int> d = f.uncodedN;
    d[3] ^= 1;
    return d;
}

// left_negative with `count` positions differing from the sent codeword.
std::vector<int> mismatches(const frame& f, int count) {
    std::vector<int> v = f.coded;
    for (int i = 0; i < count; ++i) v[static_cast<std::size_t>(i)] ^= 1;
    return v;
}

// Runs rule 5 over a decoding with the given mismatch counts; the iteration
// after which it stopped, or -1.
int fber_stop(stopping_state& s, const frame& f, const std::vector<int>& counts) {
    s.start_decoding();
    for (std::size_t t = 0; t < counts.size(); ++t) {
        iteration it(wrong_word(f));
        it.left_negative = mismatches(f, counts[t]);
        if (s.after_iteration(it.inputs(f, static_cast<int>(t)))) return static_cast<int>(t);
    }
    return -1;
}

TEST(StoppingFber, StopsWhenTheCountHoldsForFourIterations) {
    const frame f;
    struct row {
        std::vector<int> counts;
        int stop;
    };
    const row rows[] = {
        {{7, 5, 5, 5, 5, 5, 5}, 5},  // run counter 1, 2, 3, 4 at iterations 2 to 5
        {{5, 5, 5, 5, 5, 5}, 4},     // the earliest possible stop
        {{3, 3, 3, 3}, -1},          // four iterations never stop
        {{2, 2, 2, 1, 1, 1, 1, 1}, 7},
        {{2, 2, 2, 2, 6, 6, 6, 6}, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.counts));
        stopping_state s(N, static_cast<int>(r.counts.size()), 5, 32, false);
        EXPECT_EQ(fber_stop(s, f, r.counts), r.stop);
        EXPECT_EQ(s.record().reason, r.stop >= 0 ? stop_reason::fber : stop_reason::none);
    }
}

TEST(StoppingFber, RunCounterRestartsWithEveryDecoding) {
    const frame f;
    stopping_state s(N, 8, 5, 32, false);
    // The first decoding ends (iteration limit) with the run counter at 3.
    EXPECT_EQ(fber_stop(s, f, {4, 4, 4, 4}), -1);
    // A new decoding must again wait for four unchanged iterations.
    EXPECT_EQ(fber_stop(s, f, {4, 4, 4, 4, 4, 4}), 4);
}

TEST(StoppingCrc, NeverAtIterationZeroThenAtTheFirstMatch) {
    const frame f;
    stopping_state s(N, 5, 0, 32, false);
    s.start_decoding();
    iteration right(f.uncodedN);
    EXPECT_FALSE(s.after_iteration(right.inputs(f, 0)));
    EXPECT_TRUE(s.record().crc_checked);
    EXPECT_TRUE(s.after_iteration(right.inputs(f, 1)));
    EXPECT_EQ(s.record().reason, stop_reason::crc);
    EXPECT_EQ(s.record().stop_iter, 1);

    // A wrong word at iteration 1, the sent one at iteration 2.
    s.start_decoding();
    iteration wrong(wrong_word(f));
    EXPECT_FALSE(s.after_iteration(right.inputs(f, 0)));
    EXPECT_FALSE(s.after_iteration(wrong.inputs(f, 1)));
    EXPECT_TRUE(s.after_iteration(right.inputs(f, 2)));
    EXPECT_EQ(s.record().stop_iter, 2);
}

TEST(StoppingCrc, SixteenBitWidthStopsTheSameWay) {
    const frame f;
    stopping_state s(N, 3, 0, 16, false);
    s.start_decoding();
    iteration right(f.uncodedN);
    EXPECT_FALSE(s.after_iteration(right.inputs(f, 0)));
    EXPECT_TRUE(s.after_iteration(right.inputs(f, 1)));
    EXPECT_EQ(s.record().reason, stop_reason::crc);
    stopping_statistics stats(0, 16, false);
    stats.account(s.record(), 0, 1);
    EXPECT_EQ(stats.stats().crc_case, 16);
    EXPECT_EQ(stats.stats().crc_stat, 1);
}

TEST(StoppingRules, RuleThatStopsSkipsTheCrcCheck) {
    const frame f;
    stopping_state s(N, 5, 1, 32, false);
    s.start_decoding();
    iteration right(f.uncodedN);
    right.errors = 0;
    EXPECT_TRUE(s.after_iteration(right.inputs(f, 0)));
    EXPECT_EQ(s.record().reason, stop_reason::info_bits);
    EXPECT_FALSE(s.record().crc_checked);  // the CRC check has not run
    EXPECT_FALSE(s.record().went_on);
    s.start_decoding();
    right.errors = 1;
    EXPECT_FALSE(s.after_iteration(right.inputs(f, 0)));
    right.errors = 0;
    EXPECT_TRUE(s.after_iteration(right.inputs(f, 1)));  // rule 1, although the CRC matches too
    EXPECT_EQ(s.record().reason, stop_reason::info_bits);
}

TEST(StoppingRules, RuleTwoStopsOnFrozenZerosWhateverTheInformationBits) {
    const frame f;
    stopping_state s(N, 5, 2, 32, false);
    s.start_decoding();
    std::vector<int> all_wrong(N, 0);  // frozen right, every information bit wrong
    iteration it(all_wrong);
    EXPECT_TRUE(s.after_iteration(it.inputs(f, 0)));
    EXPECT_EQ(s.record().reason, stop_reason::frozen_bits);
    s.start_decoding();
    std::vector<int> one_frozen = f.uncodedN;
    one_frozen[4] = 1;
    iteration bad(one_frozen);
    EXPECT_FALSE(s.after_iteration(bad.inputs(f, 0)));
}

// The decisions handed over packed once per iteration (as a run's plan packs
// them) stop every decoding where the checks' own packing stops it, with the
// same record: rules 0 and 3, both CRC widths, with and without tracing.
TEST(StoppingRules, DecisionsPackedOnceStopWhereTheChecksOwnPackingStops) {
    const frame f;
    std::vector<std::uint64_t> unfrozen(1, 0);
    for (const int i : info) unfrozen[0] |= std::uint64_t{1} << i;
    std::mt19937 gen(3);
    for (const int rule : {0, 3})
        for (const int crc : {16, 32})
            for (const bool tracing : {false, true}) {
                SCOPED_TRACE(testing::Message() << "rule " << rule << " CRC " << crc << " tracing " << tracing);
                stopping_state own(N, 8, rule, crc, tracing);
                stopping_state packed(N, 8, rule, crc, tracing);
                for (int frame_no = 0; frame_no < 40; ++frame_no) {
                    own.start_decoding();
                    packed.start_decoding();
                    for (int t = 0; t < 8; ++t) {
                        // The sent word with random frozen and (rarely) information bits flipped.
                        std::vector<int> dec = f.uncodedN;
                        for (const int b : index_b) dec[static_cast<std::size_t>(b)] = static_cast<int>(gen() % 2);
                        if (gen() % 4 == 0) dec[static_cast<std::size_t>(info[gen() % info.size()])] ^= 1;
                        std::vector<int> channelX = f.coded;
                        if (gen() % 3 == 0) channelX[gen() % N] ^= 1;
                        iteration a(dec), b(dec);
                        a.channelX = channelX;
                        b.channelX = channelX;
                        std::vector<std::uint64_t> words(1, 0);
                        for (int i = 0; i < N; ++i) words[0] |= static_cast<std::uint64_t>(dec[static_cast<std::size_t>(i)]) << i;
                        stopping_inputs in_b = b.inputs(f, t);
                        in_b.packed_decoded = words;
                        in_b.unfrozen = unfrozen;
                        const bool stop_own = own.after_iteration(a.inputs(f, t));
                        ASSERT_EQ(packed.after_iteration(in_b), stop_own) << "frame " << frame_no << " iteration " << t;
                        ASSERT_EQ(packed.record().reason, own.record().reason);
                        ASSERT_EQ(packed.record().crc_current, own.record().crc_current);
                        ASSERT_EQ(packed.record().went_on, own.record().went_on);
                        if (stop_own) break;
                    }
                }
            }
}

// The decisions given packed only (no 0/1 values at all, as the fixed-point
// runs whose every consumer reads words hand them over): every rule, and the
// 32-bit CRC check, stops where the 0/1 values stop it, with the same record.
TEST(StoppingRules, DecisionsGivenPackedOnlyStopWhereTheValuesStop) {
    const frame f;
    const auto pack = [](const std::vector<int>& bits) {
        std::vector<std::uint64_t> w(1, 0);
        for (std::size_t i = 0; i < bits.size(); ++i) w[0] |= static_cast<std::uint64_t>(bits[i] != 0) << i;
        return w;
    };
    const std::vector<std::uint64_t> coded = pack(f.coded);
    std::vector<std::uint64_t> unfrozen(1, 0);
    for (const int i : info) unfrozen[0] |= std::uint64_t{1} << i;
    std::mt19937 gen(7);
    for (const int rule : {0, 1, 2, 3, 4, 5})
        for (const bool genie : {true, false}) {
            SCOPED_TRACE(testing::Message() << "rule " << rule << " genie " << genie);
            stopping_state values(N, 8, rule, 32, false, genie);
            stopping_state words(N, 8, rule, 32, false, genie);
            int stops = 0;
            for (int frame_no = 0; frame_no < 60; ++frame_no) {
                values.start_decoding();
                words.start_decoding();
                for (int t = 0; t < 8; ++t) {
                    // The sent word with random frozen and (rarely) information bits flipped.
                    std::vector<int> dec = f.uncodedN;
                    for (const int b : index_b)
                        dec[static_cast<std::size_t>(b)] = gen() % 3 == 0 ? static_cast<int>(gen() % 2) : 0;
                    if (gen() % 4 == 0) dec[static_cast<std::size_t>(info[gen() % info.size()])] ^= 1;
                    std::vector<int> channelX = f.coded;
                    if (gen() % 3 == 0) channelX[gen() % N] ^= 1;
                    iteration a(dec);
                    a.channelX = channelX;
                    a.left_negative = dec;  // the fixed-point decoders' rule-5 input
                    a.errors = static_cast<int>(gen() % 2);
                    stopping_inputs in = a.inputs(f, t);
                    const std::vector<std::uint64_t> d = pack(dec);
                    in.packed_decoded = d;
                    in.unfrozen = unfrozen;
                    const std::vector<std::uint64_t> x = pack(channelX);
                    stopping_inputs packed_in;
                    packed_in.curr_iter = t;
                    packed_in.errors = a.errors;
                    packed_in.coded = f.coded;
                    packed_in.uncodedN = f.uncodedN;
                    packed_in.index_b = index_b;
                    packed_in.packed_decoded = in.packed_decoded;
                    packed_in.unfrozen = unfrozen;
                    packed_in.packed_channelX = x;
                    packed_in.packed_coded = coded;
                    const bool stop = values.after_iteration(in);
                    ASSERT_EQ(words.after_iteration(packed_in), stop) << "frame " << frame_no << " iteration " << t;
                    ASSERT_EQ(words.record().reason, values.record().reason);
                    ASSERT_EQ(words.record().stop_iter, values.record().stop_iter);
                    ASSERT_EQ(words.record().crc_checked, values.record().crc_checked);
                    ASSERT_EQ(words.record().went_on, values.record().went_on);
                    if (stop) {
                        ++stops;
                        break;
                    }
                }
            }
            if (genie || (rule != 0 && rule != 4)) {
                EXPECT_GT(stops, 0) << "the cases reach a stop";
            }
        }
}

TEST(StoppingRules, RuleThreeComparesTheReencodedWordWithChannelX) {
    const frame f;
    stopping_state s(N, 5, 3, 32, false);
    s.start_decoding();
    // A one on a frozen position is zeroed before re-encoding.
    std::vector<int> dec = f.uncodedN;
    dec[0] = 1;
    iteration it(dec);
    it.channelX = f.coded;
    EXPECT_TRUE(s.after_iteration(it.inputs(f, 0)));
    EXPECT_EQ(it.decoded, f.uncodedN);
    EXPECT_EQ(s.record().reason, stop_reason::g_matrix);

    // One differing codeword bit: no stop by the rule; the CRC check then sees the
    // word with its frozen positions zeroed, which is the sent one.
    s.start_decoding();
    iteration near(dec);
    near.channelX = f.coded;
    near.channelX[2] ^= 1;
    EXPECT_FALSE(s.after_iteration(near.inputs(f, 0)));
    iteration near1(dec);
    near1.channelX = near.channelX;
    EXPECT_TRUE(s.after_iteration(near1.inputs(f, 1)));
    EXPECT_EQ(s.record().reason, stop_reason::crc);
}

// The statistics of decodings accounted in order: a stop is counted at once,
// the percentages and their sum only at the next decoding that goes on.
TEST(StoppingStatistics, PercentagesFollowOnlyDecodingsThatGoOn) {
    const frame f;
    stopping_state s(N, 5, 0, 32, false);
    stopping_statistics stats(0, 32, false);
    iteration right(f.uncodedN);
    iteration wrong(wrong_word(f));
    s.start_decoding();
    EXPECT_FALSE(s.after_iteration(wrong.inputs(f, 0)));
    EXPECT_TRUE(s.after_iteration(right.inputs(f, 1)));
    stats.account(s.record(), 0, 1);
    EXPECT_EQ(stats.stats().crc_stat, 1);
    EXPECT_EQ(stats.stats().tot_stop_frame, 0);  // reflected at the next decoding that goes on
    EXPECT_EQ(stats.stats().crc_stat_per, 0.0F);  // no stop yet: 0, not 0 / 0
    s.start_decoding();
    EXPECT_FALSE(s.after_iteration(wrong.inputs(f, 0)));
    stats.account(s.record(), 0, 2);
    EXPECT_EQ(stats.stats().tot_stop_frame, 1);
    EXPECT_EQ(stats.stats().crc_stat_per, 100.0F);
    EXPECT_EQ(stats.stats().G_stat_per, 0.0F);

    testing::internal::CaptureStdout();
    stats.print_checkpoint_lines(3, 10, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Stopped frames=2, G-MATRIX=0 (0.000%), FBER=0 (0.000%), CRC=1 (100.000%)\n"
              "frame 3 of 10. Actual minimum point 0\n");

    std::FILE* fp = std::tmpfile();
    ASSERT_NE(fp, nullptr);
    stats.write_statistics_block(fp);
    std::rewind(fp);
    std::string text;
    for (int c = std::fgetc(fp); c != EOF; c = std::fgetc(fp)) text.push_back(static_cast<char>(c));
    std::fclose(fp);
    EXPECT_EQ(text,
              "\n********* Stopping statistics **********\nStopped iterations=1\n"
              "G-MATRIX=0 (0.000%)\nFBER=0 (0.000%)\nCRC=1 (100.000%)\n");
}

TEST(StoppingStatistics, DecodingStoppedAtItsFirstIterationRefreshesNothing) {
    stopping_statistics stats(3, 32, false);
    stopping_record g;
    g.reason = stop_reason::g_matrix;  // stopped at iteration 0: the CRC check never ran
    stats.account(g, 0, 1);
    stats.account(g, 0, 2);
    EXPECT_EQ(stats.stats().G_stat, 2);
    EXPECT_EQ(stats.stats().tot_stop_frame, 0);
    EXPECT_EQ(stats.stats().crc_case, 0);
    g.went_on = true;
    g.crc_checked = true;
    stats.account(g, 0, 3);
    EXPECT_EQ(stats.stats().tot_stop_frame, 2);  // the refresh comes before the decoding's own stop
    EXPECT_EQ(stats.stats().G_stat, 3);
    EXPECT_EQ(stats.stats().crc_case, 32);
}

TEST(StoppingStatistics, TracingPrintsOneLinePerStopAndCountsNothing) {
    stopping_statistics stats(5, 32, true);
    stopping_record fber;
    fber.reason = stop_reason::fber;
    fber.stop_iter = 6;
    stopping_record crc;
    crc.reason = stop_reason::crc;
    crc.stop_iter = 4;
    crc.crc_current = 0xABCDU;
    crc.crc_previous = 0x12U;
    stopping_record g;
    g.reason = stop_reason::g_matrix;
    testing::internal::CaptureStdout();
    stats.account(fber, 2, 7);
    stats.account(crc, 1, 9);
    stats.account(g, 0, 9);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "POINTER=2 FRAME=7 ITER=6 ESCO PER FBER!\n"
              "POINTER=1 FRAME=9 CRC_C[4]=ABCD, CRC_C[3]=12, ESCO PER CRC!\n");
    EXPECT_EQ(stats.stats().FBER_stat, 0);
    EXPECT_EQ(stats.stats().G_stat, 0);
}

TEST(StoppingStatistics, NoCheckpointLinesWithoutRuleBeforeTheCrcCheckRuns) {
    stopping_statistics none(0, 32, false);
    testing::internal::CaptureStdout();
    none.print_checkpoint_lines(1, 2, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    stopping_statistics rule(4, 32, false);
    testing::internal::CaptureStdout();
    rule.print_checkpoint_lines(1, 2, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Stopped frames=1, G-MATRIX=0 (0.000%), FBER=0 (0.000%), CRC=0 (0.000%)\n"
              "frame 1 of 2. Actual minimum point 0\n");
}

}  // namespace
}  // namespace vardek
