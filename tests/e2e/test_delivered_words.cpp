// The words the decoder delivers, beside the per-iteration tables: their errors,
// the stops on a wrong word per rule, the switch of the genie CRC check, and the
// machine-readable tables with their confidence bounds; kept across a resume.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"
#include "common/myservs.hpp"
#include "results/interval.hpp"

namespace vardek::test {
namespace {

// A small code on a noisy channel, so that stopping rules stop on wrong words.
param_file noisy(int stopping) {
    param_file pf;
    pf.N = 32;
    pf.K = 16;
    pf.max_iter = 8;
    pf.max_frame = 60;
    // The three points lie at 0.0, 1.5 and 3.0 dB. Later checks index them as 0 to 2, so index 2
    // is the least noisy one.
    pf.ebn0_min = "0.0";
    pf.ebn0_step = "1.5";
    pf.max_point = 3;
    pf.stopping = stopping;
    return pf;
}

// Every delivered word in error was still wrong after the last iteration or
// stopped on a wrong word (a stop at the last iteration is both).
void expect_delivered_balance(const checkpoint_t& cp, int points) {
    for (int p = 0; p < points; ++p) {
        const delivered_t& d = cp.c.delivered[static_cast<std::size_t>(p)];
        // All kinds of wrong stop are summed, because the bounds below hold for a stop by
        // whichever rule.
        std::int64_t wrong = 0;
        for (const std::int64_t w : d.wrong_stops) wrong += w;
        const std::int64_t last = cp.c.frame_err.back()[static_cast<std::size_t>(p)];
        // The delivered errors are only bounded, since a wrong stop at the last iteration is
        // counted in both terms. With last = 3, wrong = 2 and one such stop, 4 words are delivered
        // wrong, which lies between 3 and 5.
        EXPECT_GE(d.frame_err, last) << "point " << p;
        EXPECT_LE(d.frame_err, last + wrong) << "point " << p;
        // A word in error has at least one wrong bit, so the bit errors can never be fewer than
        // the frame errors.
        EXPECT_GE(d.bit_err, d.frame_err);
    }
}

TEST(DeliveredWords, StopsOnWrongWordsAreCountedPerRule) {
    struct row {
        int rule;
        int kind;  // index of the rule's wrong stops; -1: a rule that cannot stop on a wrong word
    };
    // Kind -1 matches no k in the loop below, so for rule 1 the kinds 0 to 2 must all stay at zero
    // and the final check is skipped.
    for (const row r : {row{1, -1}, row{2, 0}, row{3, 1}, row{5, 2}}) {
        SCOPED_TRACE("rule " + std::to_string(r.rule));
        sim_run run(noisy(r.rule));
        ASSERT_EQ(run.result.status, 0) << run.result.out;
        const checkpoint_t cp = run.checkpoint();
        expect_delivered_balance(cp, 3);
        std::int64_t wrong = 0;
        for (const delivered_t& d : cp.c.delivered)
            for (int k = 0; k < wrong_stop_kinds; ++k) {
                // Kind 3 belongs to no rule in this table and is left out of the zero check, so
                // its count may be nonzero under each of these rules.
                if (k != r.kind && k != 3) {
                    EXPECT_EQ(d.wrong_stops[k], 0) << "kind " << k;
                }
                if (k == r.kind) wrong += d.wrong_stops[k];
            }
        // The sum runs over all three points. Without this check the test would also pass on a run
        // in which the rule never stopped on a wrong word.
        if (r.kind >= 0) {
            EXPECT_GT(wrong, 0) << "the rule should stop on some wrong word here";
        }
    }
}

TEST(DeliveredWords, GenieCrcCheckSwitchedOffRunsEveryIterationAndIsKept) {
    param_file pf = noisy(0);
    // The block is a title line followed by its value, the same layout the checkpoint uses for the
    // switch.
    pf.resume_block = "Genie CRC check (1 on, 0 off)\n0\n";
    sim_run run(pf);
    ASSERT_EQ(run.result.status, 0) << run.result.out;
    EXPECT_TRUE(contains(run.result.out, "Stopping rule 0 used.\nGenie CRC check off.\n")) << run.result.out;
    const checkpoint_t cp = run.checkpoint();
    EXPECT_FALSE(cp.p.genie_crc);
    // avg_iter holds the sum of iterations over the frames, not their mean: 60 frames that all run
    // 8 iterations give 480.
    for (int p = 0; p < 3; ++p)
        EXPECT_EQ(cp.c.avg_iter[static_cast<std::size_t>(p)], cp.c.tot_frames[static_cast<std::size_t>(p)] * 8);
    EXPECT_TRUE(contains(run.results(16), "CRC=0 (0.000%)"));
    EXPECT_TRUE(contains(run.file("resumed.txt"), "Genie CRC check (1: a decoding stops on the sent word's CRC, 0: "
                                                  "never)\n0\nDelivered words"));
    // With the genie on (the default) the same noise stops decodings early.
    sim_run genie(noisy(0));
    // Both runs simulate the same number of frames, so the two iteration sums compare directly.
    EXPECT_LT(genie.checkpoint().c.avg_iter[2], cp.c.avg_iter[2]);
    // The switch is written to the checkpoint only when it is off; a run with the default leaves
    // no trace of it.
    EXPECT_FALSE(contains(genie.file("resumed.txt"), "Genie"));
}

TEST(DeliveredWords, ResumeKeepsTheDeliveredCountersAndTheSwitch) {
    param_file pf = noisy(3);
    pf.max_frame = 20;
    pf.time_check = 0;
    sim_run first(pf);
    ASSERT_EQ(first.result.status, 0);
    // This has to be read before the second run, which works in the same directory and replaces
    // resumed.txt.
    const checkpoint_t before = first.checkpoint();
    std::string cp = first.file("resumed.txt");
    // The checkpoint carries the old limit of 20 frames, so it is raised to 40 to give the resumed
    // run frames to simulate.
    replace_value_after(cp, "Maximum number of frame simulated", "40");
    write_file(first.dir / "resume.txt", cp);
    const run_result second = run_in_process(fixed_point_build(), first.dir.path(), "resume.txt");
    ASSERT_EQ(second.status, 0) << second.out;
    // checkpoint() reads the file again at each call, so the same object now returns the counters
    // of the resumed run.
    const checkpoint_t after = first.checkpoint();
    for (int p = 0; p < 3; ++p)
        EXPECT_GE(after.c.delivered[static_cast<std::size_t>(p)].frame_err,
                  before.c.delivered[static_cast<std::size_t>(p)].frame_err);
    expect_delivered_balance(after, 3);  // fails if the delivered counters restarted
}

// Splits at every comma, with no handling of quotes. An empty cell inside a line is kept, but one
// after a trailing comma is lost: "a,,b" gives three cells and "a,b," gives two.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : lines_of(text)) {
        std::vector<std::string> cells;
        std::stringstream s(line);
        for (std::string cell; std::getline(s, cell, ',');) cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

TEST(MachineReadableTables, CsvAndJsonHoldTheExactCounts) {
    sim_run run(noisy(3));
    ASSERT_EQ(run.result.status, 0);
    const checkpoint_t cp = run.checkpoint();
    const auto rows = csv_rows(run.file("results_K16.csv"));
    // One header row, then 8 iteration rows for each of the 3 points: 25 rows.
    ASSERT_EQ(rows.size(), 1U + 3 * 8);
    ASSERT_EQ(rows[0].size(), 30U);
    EXPECT_EQ(rows[0][0], "ebn0_db");
    EXPECT_EQ(rows[0][25], "wrong_stops_crc");
    EXPECT_EQ(rows[0][26], "run_id");
    EXPECT_EQ(rows[0][27], "ber_interval_method");
    EXPECT_EQ(rows[0][28], "stopped_at_iteration");
    EXPECT_EQ(rows[0][29], "ran_to_max_iter");
    EXPECT_EQ(rows[1][27], "frame");
    for (int p = 0; p < 3; ++p) {
        for (int t = 1; t <= 8; ++t) {
            // Rows are grouped by point, then by iteration. Point 2 at iteration 8 is row 1 + 16 +
            // 7 = 24, the last one.
            const auto& r = rows[static_cast<std::size_t>(1 + p * 8 + t - 1)];
            const auto at = static_cast<std::size_t>(p);
            EXPECT_EQ(r[2], std::to_string(t));
            EXPECT_EQ(std::stoll(r[3]), cp.c.tot_frames[at]);
            EXPECT_EQ(std::stoll(r[4]), cp.c.bit_err[static_cast<std::size_t>(t - 1)][at]);
            EXPECT_EQ(std::stoll(r[5]), cp.c.frame_err[static_cast<std::size_t>(t - 1)][at]);
            // The delivered counters exist per point, not per iteration, so the same value is
            // repeated on all 8 rows of a point.
            EXPECT_EQ(std::stoll(r[15]), cp.c.delivered[at].frame_err);
            EXPECT_EQ(std::stoll(r[28]), cp.c.stopped_at_iteration[static_cast<std::size_t>(t - 1)][at]);
            EXPECT_EQ(std::stoll(r[29]), cp.c.ran_to_max_iter[at]);
            const double fer = std::stod(r[9]);
            // The bounds must enclose the estimate itself, also where no frame error was counted.
            EXPECT_LE(std::stod(r[10]), fer);
            EXPECT_GE(std::stod(r[11]), fer);
        }
    }
    // BPSK: Es/N0 = Eb/N0 + 10 log10(K/N).
    EXPECT_NEAR(std::stod(rows[1][1]), 0.0 + 10.0 * std::log10(0.5), 1e-12);
    const std::string json = run.file("results_K16.json");
    EXPECT_TRUE(contains(json, "\"program\": \"vardek\""));
    EXPECT_TRUE(contains(json, "\"build\": \"fixed-point build\""));
    EXPECT_TRUE(contains(json, "\"decoding_type\": 1"));
    EXPECT_TRUE(contains(json, "\"genie_crc\": true"));
    EXPECT_TRUE(contains(json, "\"frame_errors\": " + std::to_string(cp.c.frame_err.back()[2])));
}

// The BER bounds of a row as the CSV writes them, and its method column.
struct ber_cells {
    // The cells stay text so that they can be compared exactly with what real_text prints.
    std::string low, high, delivered_low, delivered_high, method;
};
ber_cells ber_of(const std::vector<std::string>& row) { return {row[7], row[8], row[17], row[18], row[27]}; }
// 17 significant digits identify a double uniquely, so equal text means equal values and no
// tolerance is needed.
std::string real_text(double v) { return strprintf("%.17g", v); }

// The BER bounds come from the frames' sums of squares, which the checkpoint
// carries to the resume; from a checkpoint without them (an older one) the run
// resumes with today's bit-level bounds and says so, and writes none itself.
TEST(MachineReadableTables, BerBoundsCountFramesAndFallBackToBitsWithoutTheSums) {
    param_file pf = noisy(3);
    pf.max_frame = 20;
    sim_run first(pf);
    ASSERT_EQ(first.result.status, 0);
    const checkpoint_t cp = first.checkpoint();
    ASSERT_TRUE(cp.c.square_sums_known());
    const auto rows = csv_rows(first.file("results_K16.csv"));
    for (int p = 0; p < 3; ++p) {
        const auto at = static_cast<std::size_t>(p);
        const std::int64_t n = cp.c.tot_frames[at];
        // Offset 7 selects iteration 8 of the point, the row that matches the back() counters used
        // below.
        const auto& last = rows[static_cast<std::size_t>(1 + p * 8 + 7)];
        const interval ber = frame_level_ber(n, 16, cp.c.bit_err.back()[at], cp.c.bit_err_sq.back()[at],
                                             cp.c.frame_err.back()[at]);
        const interval dber = frame_level_ber(n, 16, cp.c.delivered[at].bit_err, cp.c.delivered_bit_err_sq[at],
                                              cp.c.delivered[at].frame_err);
        const ber_cells got = ber_of(last);
        EXPECT_EQ(got.low, real_text(ber.low)) << "point " << p;
        EXPECT_EQ(got.high, real_text(ber.high)) << "point " << p;
        EXPECT_EQ(got.delivered_low, real_text(dber.low)) << "point " << p;
        EXPECT_EQ(got.delivered_high, real_text(dber.high)) << "point " << p;
        EXPECT_EQ(got.method, "frame");
    }
    EXPECT_TRUE(contains(first.file("results_K16.json"), "\n  \"ber_interval_method\": \"frame\",\n"));

    // A sum that the counts beside it cannot give is refused before the run.
    std::string tampered = first.file("resumed.txt");
    // sums is the start of the line after the title, and the text up to the first comma is the
    // entry for the first iteration and first point.
    const std::size_t sums = tampered.find('\n', tampered.find("Bit-error squares")) + 1;
    // With no bit errors a sum of 0 would be consistent and nothing would be refused. With 5 bit
    // errors the squares add up to at least 5, so 0 is impossible.
    ASSERT_GT(cp.c.bit_err[0][0], 0);
    tampered.replace(sums, tampered.find(',', sums) - sums, "0");
    write_file(first.dir / "tampered.txt", tampered);
    const run_result refused = run_in_process(fixed_point_build(), first.dir.path(), "tampered.txt");
    EXPECT_EQ(refused.status, 6);
    EXPECT_TRUE(contains(refused.out, "Error: parameter bit_err_sq[0][0] = 0 not allowed (from ")) << refused.out;

    // Reads resumed.txt again, which relies on the refused run having left it as the first run
    // wrote it.
    std::string old = first.file("resumed.txt");
    // Drops everything from the title to the end of the file. If the title were absent, find would
    // return npos and resize would throw, so the case cannot pass unnoticed.
    old.resize(old.find("Bit-error squares"));
    replace_value_after(old, "Maximum number of frame simulated", "40");
    write_file(first.dir / "old.txt", old);
    const run_result resumed = run_in_process(fixed_point_build(), first.dir.path(), "old.txt");
    ASSERT_EQ(resumed.status, 0) << resumed.out;
    const checkpoint_t after = first.checkpoint();
    // The squares of the first 20 frames are gone, and the 20 new frames alone cannot restore the
    // totals, so the sums stay unknown to the end.
    EXPECT_FALSE(after.c.square_sums_known());
    EXPECT_FALSE(contains(first.file("resumed.txt"), "Bit-error squares"));
    const auto bit_rows = csv_rows(first.file("results_K16.csv"));
    for (int p = 0; p < 3; ++p) {
        const auto at = static_cast<std::size_t>(p);
        // At bit level each information bit counts as one trial: 40 frames of 16 bits are 640
        // trials.
        const std::int64_t bits = after.c.tot_frames[at] * 16;
        const interval ber = clopper_pearson(after.c.bit_err.back()[at], bits);
        const ber_cells got = ber_of(bit_rows[static_cast<std::size_t>(1 + p * 8 + 7)]);
        EXPECT_EQ(got.low, real_text(ber.low)) << "point " << p;
        EXPECT_EQ(got.high, real_text(ber.high)) << "point " << p;
        EXPECT_EQ(got.method, "bit");
    }
    EXPECT_TRUE(contains(first.file("results_K16.json"), "\n  \"ber_interval_method\": \"bit\",\n"));
}

TEST(ClopperPearson, KnownIntervals) {
    struct row {
        long long k, n;
        // The bounds are two-sided at 95%: for 0 of 10 the upper one is 1 - 0.025^(1/10) = 0.3085.
        // The row 10 of 10 is its mirror image, with 1 - 0.3085 = 0.6915 as lower bound.
        double low, high;
    };
    // Exact intervals of the binomial tables, and the Poisson and normal limits of large counts.
    for (const row r : {row{0, 10, 0.0, 0.30849710}, row{10, 10, 0.69150290, 1.0}, row{5, 10, 0.18708603, 0.81291397},
                        row{1, 100, 0.00025317, 0.05445939}, row{5, 1000000000LL, 1.62349e-9, 1.16683e-8},
                        row{500000000LL, 1000000000LL, 0.49996901, 0.50003099}}) {
        const interval i = clopper_pearson(r.k, r.n);
        // The tolerance is relative, as the bounds span many orders of magnitude. The floor of
        // 1e-12 keeps it above zero where the lower bound is 0.
        EXPECT_NEAR(i.low, r.low, 2e-4 * std::max(r.low, 1e-12)) << r.k << "/" << r.n;
        EXPECT_NEAR(i.high, r.high, 2e-4 * r.high) << r.k << "/" << r.n;
    }
    // Without trials there is no proportion to bound, and the result is NaN rather than an
    // interval.
    EXPECT_TRUE(std::isnan(clopper_pearson(0, 0).low));
}

}  // namespace
}  // namespace vardek::test
