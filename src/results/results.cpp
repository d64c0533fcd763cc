/*
 * Turns simulation counters into two text forms: rate tables for people and a captioned checkpoint
 * that holds the exact counts. The counting functions add decoded frames into tables indexed by
 * iteration first and point second, and both writers walk those tables by point.
 * result_file::store takes one of two paths: a regular file is written afresh and swapped in on
 * commit, while a device or pipe keeps one open stream that is rewound for each store. Checkpoints
 * use the same write-then-commit scheme, so a failed write ends in an error before the earlier
 * file is replaced.
 */
#include "results/results.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>
#include <unistd.h>

#include "common/files.hpp"
#include "common/numeric.hpp"

namespace vardek {
namespace {

using table_t = std::vector<std::vector<std::int64_t>>;

// Indices arrive as int and are cast unchecked, so a negative one becomes a huge index rather than
// an error.
std::size_t at(int i) { return static_cast<std::size_t>(i); }
// The "%lld" format needs long long, whereas std::int64_t is plain long on some platforms.
long long wide(std::int64_t v) { return static_cast<long long>(v); }

// count / frames, or a positive NaN (printed "nan") when no frame has been decoded.
double per_frame(std::int64_t count, std::int64_t frames) {
    // Returning the constant avoids computing 0.0 / 0.0, whose NaN can carry a sign bit and print
    // as "-nan".
    if (frames == 0) return std::numeric_limits<double>::quiet_NaN();
    return static_cast<double>(count) / static_cast<double>(frames);
}

// The two builds differ in one leading space per column; a parser of these tables sees that
// difference in the header line alone, as the rows below are formatted alike.
void write_rate_header(std::FILE* fp, int min_iter, int max_iter, bool float_build) {
    // Seven blanks cover the width of the "%6.2f|" label that starts each row.
    std::fprintf(fp, "       ");
    for (int t = min_iter; t <= max_iter; ++t) std::fprintf(fp, float_build ? "%8d|" : " %8d|", t);
    std::fprintf(fp, "\n");
}

// Columns t = min_iter .. max_iter show counter index t - 1; the bit rate divides by
// the frame count first and by K second.
void write_rate_table(std::FILE* fp, const char* title, const table_t& table, bool per_bit, int min_iter,
                      int max_iter, int max_point_comp, double ebn0_min, double ebn0_step,
                      const counters_t& counters, int K, bool float_build) {
    std::fprintf(fp, "%s\n", title);
    write_rate_header(fp, min_iter, max_iter, float_build);
    // max_point_comp is the index of the last point, not a count, so the bound is inclusive: 0
    // still prints one row.
    for (int p = 0; p <= max_point_comp; ++p) {
        std::fprintf(fp, "%6.2f|", point_ebn0(ebn0_min, ebn0_step, p));
        const std::int64_t frames = counters.tot_frames[at(p)];
        // min_iter must be at least 1, because column t reads row t - 1; the table needs max_iter
        // rows.
        for (int t = min_iter; t <= max_iter; ++t) {
            double rate = per_frame(table[at(t - 1)][at(p)], frames);
            // For example, 30 bit errors in 100 frames with K = 50 give 0.3 and then 0.006,
            // printed as 6.00e-03. Dividing once by frames * K could round differently in the last
            // place.
            if (per_bit) rate = rate / static_cast<double>(K);
            std::fprintf(fp, "%.2e|", rate);
        }
        std::fprintf(fp, "\n");
    }
}

// Formats a real so that the parameter reader gets the same value back: the
// customary "%f" whenever that is exact, otherwise enough digits to be exact.
std::string exact_float(float v) {
    // "%f" keeps six decimals: 0.75 becomes "0.750000" and reads back equal, but 1e-7 becomes
    // "0.000000", fails the comparison and takes the nine-digit form, which is enough for any
    // finite float.
    std::string s = strprintf("%f", static_cast<double>(v));
    if (std::strtof(s.c_str(), nullptr) == v) return s;
    return strprintf("%.9g", static_cast<double>(v));
}
std::string exact_double(double v) {
    std::string s = strprintf("%f", v);
    // The check has to parse with strtod: strtof would round to float and could not tell whether
    // the digits of the double survived. One third prints as "0.333333", differs, and falls
    // through to 17 digits.
    if (std::strtod(s.c_str(), nullptr) == v) return s;
    return strprintf("%.17g", v);
}

// Writes one point's value from every iteration row and leaves the line open after a trailing
// comma, so that a caller can either end it or append one more value. Rows holding 5, 3 and 1 give
// "5,3,1,".
void write_counter_line_open(std::FILE* fp, const table_t& table, int p) {
    for (const auto& row : table) std::fprintf(fp, "%lld,", wide(row[at(p)]));
}

void write_counter_line(std::FILE* fp, const table_t& table, int p) {
    write_counter_line_open(fp, table, p);
    std::fprintf(fp, "\n");
}

// Each item is a caption line followed by its values, so captions, order and separators together
// form the file format. The seeds, the frame number and the point limits come from the arguments
// rather than from s.
void write_checkpoint(std::FILE* fp, const params_t& s, std::uint32_t lfsr_seed, std::uint32_t unif_seed,
                      int curr_frame, int max_point_comp, int min_point, const counters_t& c, bool float_build) {
    std::fprintf(fp, "Output file\n%s\n", s.oname.c_str());
    std::fprintf(fp, "Check results period\n%d\n", s.time_check);
    std::fprintf(fp, "Uncoded frame size\n%d\n", s.K);
    std::fprintf(fp, "Coded frame size\n%d\n", s.N);
    std::fprintf(fp, "Bhattacharyya epsilon\n%s\n", exact_double(s.bhatta_eps).c_str());
    std::fprintf(fp, "Minimum-Maximum number of iterations\n%d,%d\n", s.min_iter, s.max_iter);
    std::fprintf(fp, "Maximum number of frame simulated\n%d\n", s.max_frame);
    std::fprintf(fp, "Maximum number of wrong frames simulated\n%d\n", s.max_err);
    std::fprintf(fp, "Eb/N0: min, step, max_point\n%s,%s,%d\n", exact_double(s.ebn0_min).c_str(),
                 exact_double(s.ebn0_step).c_str(), s.max_point);
    std::fprintf(fp, "LFSR seed\n%u, %u\n", lfsr_seed, s.lfsr_sel);
    std::fprintf(fp, "Uniform generator seed\n%u, %u\n", unif_seed, s.unif_sel);
    std::fprintf(fp, "frac bits, int. inf. min and max\n%d,%d,%d\n", s.frac_bits, s.min_val_int, s.max_val_int);
    std::fprintf(fp, "ext. inf. min and max\n%d,%d\n", s.min_val_ext, s.max_val_ext);
    // This item and the stopping rule are left out for a float build, so the two builds'
    // checkpoints have different layouts.
    if (!float_build) std::fprintf(fp, "R init value\n%d\n", s.R_init);
    std::fprintf(fp, "scaling factors\n%s,%s\n", exact_float(s.sfact_left).c_str(),
                 exact_float(s.sfact_right).c_str());
    std::fprintf(fp, "starting frame number\n%d\n", curr_frame);
    std::fprintf(fp, "Decoding type number\n%d\n", s.decoding_type_number);
    std::fprintf(fp, "QAM modulation and BICM\n%d, %d\n", s.QAM_modulation_number, s.BICM_enable);
    if (!float_build) std::fprintf(fp, "Stopping rule\n%d\n", s.stopping);
    std::fprintf(fp, "Maximum point computed\n%d\n", max_point_comp);
    std::fprintf(fp, "Minimum point to compute\n%d\n", min_point);
    std::fprintf(fp, "Status of counters\n");
    // Covers all max_point points, including those beyond max_point_comp, so every counter table
    // must be sized for max_point. Each point takes four lines: frames, bit errors by iteration,
    // frame errors by iteration, and the iteration total.
    for (int p = 0; p < s.max_point; ++p) {
        std::fprintf(fp, "%lld\n", wide(c.tot_frames[at(p)]));
        write_counter_line(fp, c.bit_err, p);
        write_counter_line(fp, c.frame_err, p);
        std::fprintf(fp, "%lld\n", wide(c.avg_iter[at(p)]));
    }
    // The optional items, after everything the plain layout holds.
    if (!s.genie_crc) std::fprintf(fp, "Genie CRC check (1: a decoding stops on the sent word's CRC, 0: never)\n0\n");
    // The size doubles as the presence flag: a vector that does not hold one entry per point is
    // left out, caption included.
    if (c.delivered.size() == at(s.max_point)) {
        std::fprintf(fp, "Delivered words: bit errors, frame errors, wrong stops of rules 2, 3, 5 and the CRC check\n");
        for (const delivered_t& d : c.delivered) {
            std::fprintf(fp, "%lld,%lld", wide(d.bit_err), wide(d.frame_err));
            for (const std::int64_t w : d.wrong_stops) std::fprintf(fp, ",%lld", wide(w));
            std::fprintf(fp, "\n");
        }
    }
    if (c.iteration_reached.size() == at(s.max_point)) {
        std::fprintf(fp, "Iteration reached: the frame that retired each point (0: not retired)\n");
        for (const int frame : c.iteration_reached) std::fprintf(fp, "%d\n", frame);
    }
    if (c.stopping) {
        // The percentages as they were last refreshed, in enough digits to read back exactly.
        const stopping_stats& t = *c.stopping;
        std::fprintf(fp,
                     "Stopping statistics: G-matrix, FBER and CRC stops, stopped iterations, their percentages, CRC "
                     "width\n%lld,%lld,%lld,%lld,%.9g,%.9g,%.9g,%d\n",
                     wide(t.G_stat), wide(t.FBER_stat), wide(t.crc_stat), wide(t.tot_stop_frame),
                     static_cast<double>(t.G_stat_per),
                     static_cast<double>(t.FBER_stat_per), static_cast<double>(t.crc_stat_per), t.crc_case);
    }
    // A positive frame block is written here and also suppresses the run seeds further down, even
    // when those are set.
    if (s.frame_block > 0)
        std::fprintf(fp, "%s\n%d\n", frame_block_comment, s.frame_block);
    if (c.square_sums_known()) {
        std::fprintf(fp, "%s\n", square_sums_comment);
        for (int p = 0; p < s.max_point; ++p) {
            // One line per point: the square sum of each iteration row, then that of the delivered
            // words as the last field.
            for (const auto& row : c.bit_err_sq) std::fprintf(fp, "%s,", square_sum_text(row[at(p)]).c_str());
            std::fprintf(fp, "%s\n", square_sum_text(c.delivered_bit_err_sq[at(p)]).c_str());
        }
    }
    // The test is for presence, not value, so a seed of 0 is still written.
    if (s.interleaver_seed) std::fprintf(fp, "%s\n%u\n", interleaver_seed_comment, *s.interleaver_seed);
    if (s.frame_block == 0 && s.run_seeds)
        std::fprintf(fp, "%s\n%u, %u\n", run_seeds_comment, s.run_seeds->first, s.run_seeds->second);
    if (s.importance) {
        // Reals that read back exactly; the sums in 17 significant digits.
        const importance_item& is = *s.importance;
        std::fprintf(fp, "%s\n%s, %s, %d, %u\n", importance_comment, exact_double(is.nominal_share).c_str(),
                     exact_double(is.shift).c_str(), is.components, is.seed);
        if (!is.points_file.empty()) {
            std::fprintf(fp, "%s\n%s\n", importance_points_comment, is.points_file.c_str());
            // The checksum is nested under the file name, so it cannot appear without the points
            // file it belongs to.
            if (is.points_crc) std::fprintf(fp, "%s\n%08x\n", importance_points_crc_comment, *is.points_crc);
        }
        if (c.weighted.size() == at(s.max_point)) {
            std::fprintf(fp, "%s\n", weighted_sums_comment);
            // Each weighted sum takes three fields: sum, sum of squares and maximum. The flag
            // drops the separating comma before the first one on a line.
            const auto put = [fp](const weighted_sum& w, bool first) {
                std::fprintf(fp, "%s%.17g,%.17g,%.17g", first ? "" : ",", w.sum, w.sum_sq, w.max);
            };
            for (const weighted_point& w : c.weighted) {
                put(w.weight, true);
                // Frame and bit sums alternate by iteration, and bit_err must be at least as long
                // as frame_err, whose size drives the loop. With two iterations a line holds 1 + 4
                // + 2 sums, which is 21 numbers.
                for (std::size_t t = 0; t < w.frame_err.size(); ++t) {
                    put(w.frame_err[t], false);
                    put(w.bit_err[t], false);
                }
                put(w.delivered_frame_err, false);
                put(w.delivered_bit_err, false);
                std::fprintf(fp, "\n");
            }
        }
    }
    if (c.stop_iterations_known()) {
        std::fprintf(fp, "%s\n", stop_iterations_comment);
        for (int p = 0; p < s.max_point; ++p) {
            // The open line ends in a comma, so the count of frames that ran to max_iter follows
            // as the last field.
            write_counter_line_open(fp, c.stopped_at_iteration, p);
            std::fprintf(fp, "%lld\n", wide(c.ran_to_max_iter[at(p)]));
        }
    }
}


}  // namespace


// Compares and counts in one step, but leaves the square sums alone; add_bit_errors is the variant
// that keeps them. itc is zero-based: row 0 is shown as iteration 1.
int BER_meter(int K, std::span<const int> dec, std::span<const int> frame, table_t& bit_err, table_t& frame_err,
              int itc, int curr_point) {
    const int errors = count_bit_errors(K, dec, frame);
    bit_err[at(itc)][at(curr_point)] += errors;
    if (errors != 0) frame_err[at(itc)][at(curr_point)] += 1;
    return errors;
}

// Both spans must hold at least K entries, as nothing checks their length. Entries past K are
// ignored.
int count_bit_errors(int K, std::span<const int> dec, std::span<const int> frame) {
    int errors = 0;
    for (int i = 0; i < K; ++i) errors += dec[at(i)] != frame[at(i)] ? 1 : 0;
    return errors;
}

void add_bit_errors(counters_t& counters, int errors, int itc, int curr_point) {
    counters.bit_err[at(itc)][at(curr_point)] += errors;
    // A frame counts once however many bits are wrong: 3 errors add 3 to the bit count and 1 here.
    if (errors != 0) counters.frame_err[at(itc)][at(curr_point)] += 1;
    // The square is taken per frame before summing: frames with 3 and 1 errors add 9 + 1 = 10, not
    // 16. The guard skips tables that are not being kept.
    if (counters.square_sums_known()) counters.bit_err_sq[at(itc)][at(curr_point)] += squared(errors);
}

// The factors are widened before multiplying, since int would overflow: 50000 errors square to
// 2500000000, above 2147483647.
square_sum squared(int errors) {
    const auto e = static_cast<square_sum>(static_cast<std::uint32_t>(errors));
    return e * e;
}

void write_results(std::FILE* fp, int min_iter, int max_iter, int max_point_comp, double ebn0_min, double ebn0_step,
                   const counters_t& counters, int K, std::span<const int> itReach, bool float_build) {
    write_rate_table(fp, "********* BER Results **********", counters.bit_err, true, min_iter, max_iter,
                     max_point_comp, ebn0_min, ebn0_step, counters, K, float_build);
    std::fprintf(fp, "\n");
    write_rate_table(fp, "********* FER Results **********", counters.frame_err, false, min_iter, max_iter,
                     max_point_comp, ebn0_min, ebn0_step, counters, K, float_build);
    std::fprintf(fp, "\n********* Iterations **********\n");
    for (int p = 0; p <= max_point_comp; ++p)
        std::fprintf(fp, "%6.2f\t%.2e\n", point_ebn0(ebn0_min, ebn0_step, p),
                     per_frame(counters.avg_iter[at(p)], counters.tot_frames[at(p)]));
    std::fprintf(fp, "\n********* Error detected **********\n");
    // Row max_iter - 1 is the last iteration, so this section lists the raw frame-error counts
    // behind the last FER column.
    const auto& last = counters.frame_err[at(max_iter - 1)];
    for (int p = 0; p <= max_point_comp; ++p)
        std::fprintf(fp, "%6.2f\t%lld\n", point_ebn0(ebn0_min, ebn0_step, p), wide(last[at(p)]));
    std::fprintf(fp, "\n********* Iteration Reached **********\n");
    for (int p = 0; p <= max_point_comp; ++p)
        std::fprintf(fp, "%6.2f\t%d\n", point_ebn0(ebn0_min, ebn0_step, p), itReach[at(p)]);
}

void store_results(std::FILE* fp, int min_iter, int max_iter, int max_point_comp, double ebn0_min, double ebn0_step,
                   const counters_t& counters, int K, std::span<const int> itReach, bool float_build,
                   const std::string& name) {
    // Each store starts over at the beginning of the same stream and overwrites the previous
    // tables.
    std::rewind(fp);
    write_results(fp, min_iter, max_iter, max_point_comp, ebn0_min, ebn0_step, counters, K, itReach, float_build);
    // A store that did not reach the file is a failure, never "Results stored.".
    check_written(fp, "store_results", name);
    // A shorter store than the last one must not leave the old tail behind it.
    const long written = std::ftell(fp);
    // ftell returns -1 on a stream that cannot seek, and the cut is then skipped.
    if (written >= 0) {
        // A stream that cannot be cut (a pipe, a device) has no stale tail either.
        const int cut = ::ftruncate(::fileno(fp), static_cast<off_t>(written));
        static_cast<void>(cut);
    }
    std::printf("Results stored.\n");
}

namespace {

// A regular file (or none yet), named or linked to, is replaced at every
// store; a device or a pipe is written in place through its name.
bool replaceable(const std::string& name) { return !written_in_place(name); }

[[noreturn]] void open_failure(const std::string& name) {
    fail(status_open, strprintf("Error in main: cannot open %s in w\n", name.c_str()));
}

}  // namespace

// name_ must be declared before replaced_ in the class: members are initialised in declaration
// order, and replaceable reads name_ because the parameter has been moved from.
result_file::result_file(std::string name, bool resumed) : name_(std::move(name)), replaced_(replaceable(name_)) {
    if (!replaced_) {
        in_place_.reset(open_for_writing(name_, "w"));
        if (in_place_ == nullptr) open_failure(name_);
        return;
    }
    // Emptied at set-up as always, except that a resumed run's tables stay until its first store.
    file_ptr probe(std::fopen(name_.c_str(), resumed ? "a" : "w"));
    // The probe closes when the constructor ends. It reports an unwritable name at set-up instead
    // of at the first store, and creates the file if there is none.
    if (!probe) open_failure(name_);
}

void result_file::store(const table_args& t, const std::function<void(std::FILE*)>& tail) {
    if (!replaced_) {
        store_results(in_place_.get(), t.min_iter, t.max_iter, t.max_point_comp, t.ebn0_min, t.ebn0_step, t.counters,
                      t.K, t.itReach, t.float_build, name_);
        if (tail) {
            // A tail marks the final store of an in-place file: the stream is moved out and closed
            // after it, so no further store may follow on this object.
            tail(in_place_.get());
            close_written(std::move(in_place_), "store_results", name_);
        }
        return;
    }
    replacement_file next(name_);
    if (next.get() == nullptr) write_failure("store_results", name_);
    // The replacement starts empty, so neither the rewind nor the cut of store_results is needed.
    write_results(next.get(), t.min_iter, t.max_iter, t.max_point_comp, t.ebn0_min, t.ebn0_step, t.counters, t.K,
                  t.itReach, t.float_build);
    if (tail) tail(next.get());
    // The tail is written before the commit, so tables and tail replace the old file together, and
    // the success message comes after both.
    if (!next.commit()) write_failure("store_results", name_);
    std::printf("Results stored.\n");
}

void write_operation_block(std::FILE* fp, int max_point, int op_per_iter) {
    std::fprintf(fp, "\n********* Operation per Iteration **********\n");
    // max_point is a count here, so the bound is exclusive, unlike the inclusive max_point_comp of
    // the tables.
    for (int p = 0; p < max_point; ++p) std::fprintf(fp, "Each iteration requires %d basic operation\n", op_per_iter);
    std::fflush(fp);
}


void save_simulation(const params_t& sim_par, std::uint32_t lfsr_seed, std::uint32_t unif_seed, int curr_frame,
                     int max_point_comp, int min_point, const counters_t& counters, bool float_build,
                     const std::string& file_name) {
    // The previous checkpoint is replaced only by a completely written and synced one.
    replacement_file next(file_name);
    // Failing to open ends with status_open and its own message, apart from the write failure
    // reported when the commit does not succeed.
    if (next.get() == nullptr)
        fail(status_open,
             strprintf("Error in %s: cannot open %s in %s\n", "save_simulation", file_name.c_str(), "w"));
    write_checkpoint(next.get(), sim_par, lfsr_seed, unif_seed, curr_frame, max_point_comp, min_point, counters,
                     float_build);
    if (!next.commit()) write_failure("save_simulation", file_name.c_str());
}

}  // namespace vardek
