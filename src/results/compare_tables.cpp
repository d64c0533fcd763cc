/*
 * Turns the paired counts of a run into a CSV table, a JSON document and a short text summary. The
 * stored records are first turned round so that each figure reads as configuration c against the
 * first, then the statistics functions derive rates, intervals and p-values from them. A single
 * list of cells per row feeds both table forms, so the two files show the same figures. Column
 * names, cells and method entries are tied together by position alone. The summary goes through
 * the same turned-round counts, but looks at the delivered word only.
 */
#include "results/compare_tables.hpp"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "common/myservs.hpp"
#include "results/machine_readable.hpp"

namespace vardek {
namespace {

// The cast keeps signed loop counters usable as indices; a negative argument would become a huge
// index, so callers must pass values of at least 0.
std::size_t at(int i) { return static_cast<std::size_t>(i); }
long long wide(std::int64_t v) { return static_cast<long long>(v); }

// The records hold configuration 0 as A; the tables show configuration c as
// the one measured against the first, so A and B change places.
paired_counts other_against_first(const paired_counts& c) {
    // The copy carries over what does not depend on the direction: frames wrong or right under
    // both, and the sum of squared differences. A frame whose difference is +2 counts as -2 the
    // other way round, yet adds 4 to the squares either way.
    paired_counts r = c;
    r.outcomes.only_a_wrong = c.outcomes.only_b_wrong;
    r.outcomes.only_b_wrong = c.outcomes.only_a_wrong;
    r.iterations.sum = -c.iterations.sum;
    return r;
}

// The methods behind the figures of a row, as the CSV's method columns name
// them and the JSON describes them.
struct method {
    const char* column;  // the CSV column that names it
    const char* figure;  // the JSON key: the figure it gives
    // Goes into each CSV row without csv_text, so it must hold no comma, quote or line break.
    const char* name;
    const char* description;
    const char* references;
};

// The order here is the order of the trailing CSV columns and of the JSON "methods" object. Header
// and rows both loop over this array, so a new entry extends both together.
constexpr method methods[] = {
    {"p_method", "mcnemar_p", "exact_mcnemar",
     "two-sided exact conditional McNemar test: min(1, 2 P(X <= min(b, c))), X ~ Binomial(b + c, 1/2), "
     "b and c the discordant frames",
     "Q. McNemar, Psychometrika 12(2):153-157, 1947; M. W. Fagerland, S. Lydersen and P. Laake, "
     "BMC Medical Research Methodology 13:91, 2013"},
    {"difference_method", "fer_difference", "newcombe_10",
     "95 % hybrid score interval for paired proportions from the Wilson limits of both rates and the phi "
     "correlation of the table (Newcombe's method 10)",
     "R. G. Newcombe, Statistics in Medicine 17(22):2635-2650, 1998; E. B. Wilson, Journal of the American "
     "Statistical Association 22(158):209-212, 1927"},
    {"ratio_method", "fer_ratio", "tang_tang_chan",
     "95 % score interval for the ratio of paired proportions: the ratios the score test of Nam and "
     "Blackwelder does not reject",
     "N.-S. Tang, M.-L. Tang and I. S. F. Chan, Statistics in Medicine 22(8):1217-1233, 2003; J. Nam and "
     "W. C. Blackwelder, Statistics in Medicine 21(5):689-699, 2002"},
    {"iteration_method", "mean_iteration_difference", "paired_t",
     "95 % paired t interval of the mean per-frame difference of the iteration counts",
     "Student (W. S. Gosset), Biometrika 6(1):1-25, 1908"},
};

// A text cell: quoted (with inner quotes doubled) where it holds a comma, a
// quote or a line break, so that any file name reads back as it was.
std::string csv_text(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    // For example a"b,c becomes "a""b,c", while a plain name returns above unchanged.
    std::string out = "\"";
    for (const char ch : s) {
        if (ch == '"') out += '"';
        out += ch;
    }
    return out + "\"";
}

// The columns of a row, in their order: the figures of configuration c
// against the first at one point and one word.
constexpr const char* columns[] = {
    "configuration",       "point",
    "ebn0_db",             "iteration",
    "first_file",          "first_oname",
    "first_type",          "other_file",
    "other_oname",         "other_type",
    "frames",              "both_wrong",
    "only_first_wrong",    "only_other_wrong",
    "both_right",          "first_fer",
    "other_fer",           "mcnemar_p",
    "significant",         "fer_difference",
    "fer_difference_low",  "fer_difference_high",
    "fer_ratio",           "fer_ratio_low",
    "fer_ratio_high",      "mean_iteration_difference",
    "mean_iteration_difference_low", "mean_iteration_difference_high",
    "iteration_difference_sum",      "iteration_difference_squares",
};

// One cell in both forms.
struct cell {
    std::string csv;
    // Must already be a complete JSON value, quotes included, because it is pasted in after the
    // key as it stands.
    std::string json;
};

cell count_cell(std::int64_t n) { return {std::to_string(wide(n)), std::to_string(wide(n))}; }
cell real_cell(double x) { return {csv_real(x), json_real(x)}; }
cell text_cell(const std::string& s) { return {csv_text(s), json_string(s)}; }

// The cells of configuration c against the first at one point and column
// (max_iter: the delivered word), in the order of `columns`.
std::vector<cell> row_cells(const compare_run& run, int c, int point, int column) {
    constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
    // After this call every "a" figure below belongs to configuration c and every "b" figure to
    // the first. That is why only_b_wrong fills only_first_wrong and fer_b fills first_fer.
    const paired_counts counts = other_against_first(run.counts[at(c)][at(point)][at(column)]);
    const paired_outcomes& o = counts.outcomes;  // A: configuration c, B: the first
    const paired_statistics s = paired_statistics_of(o);
    const paired_iteration_statistics it = paired_iteration_statistics_of(counts.iterations);
    const compare_configuration& first = run.configurations[0];
    const compare_configuration& other = run.configurations[at(c)];
    const std::string squares = square_sum_text(counts.iterations.squares);
    // Iterations are shown counting from 1: with max_iter = 50, columns 0 to 49 print as 1 to 50
    // and column 50 prints as "delivered".
    std::vector<cell> cells = {
        count_cell(c),
        count_cell(point),
        real_cell(run.ebn0[at(point)]),
        column == run.max_iter ? cell{"delivered", json_string("delivered")} : count_cell(column + 1),
        text_cell(first.param_file),
        text_cell(first.oname),
        count_cell(first.decoding_type),
        text_cell(other.param_file),
        text_cell(other.oname),
        count_cell(other.decoding_type),
        count_cell(s.frames),
        count_cell(o.both_wrong),
        count_cell(o.only_b_wrong),
        count_cell(o.only_a_wrong),
        count_cell(o.both_right),
        real_cell(s.fer_b),
        real_cell(s.fer_a),
        real_cell(s.frames == 0 ? nan_value : s.mcnemar_p),  // no frame: no test
        {s.significant ? "1" : "0", s.significant ? "true" : "false"},
        real_cell(s.fer_difference),
        real_cell(s.fer_difference_bounds.low),
        real_cell(s.fer_difference_bounds.high),
        real_cell(s.fer_ratio),
        real_cell(s.fer_ratio_bounds.low),
        real_cell(s.fer_ratio_bounds.high),
        real_cell(it.mean_difference),
        real_cell(it.bounds.low),
        real_cell(it.bounds.high),
        count_cell(counts.iterations.sum),
        {squares, squares},
    };
    // Catches a missing or surplus cell, but not two cells in the wrong order; a change to
    // `columns` has to be mirrored by hand in the list above.
    assert(cells.size() == std::size(columns));
    return cells;
}

std::string results_name(const compare_configuration& c, int K, const char* extension) {
    return strprintf("%sresults_K%d.%s", c.oname.c_str(), K, extension);
}

// The "index" written here is the number in the "configuration" field of the rows, so a reader can
// join the two. Index 0 is listed too, although it has no rows of its own.
std::string configurations_json(const compare_run& run) {
    std::string s = "[";
    for (std::size_t c = 0; c < run.configurations.size(); ++c) {
        const compare_configuration& k = run.configurations[c];
        s += c == 0 ? "\n    {" : ",\n    {";
        s += "\"index\": " + std::to_string(c) + ", \"param_file\": " + json_string(k.param_file) +
             ", \"oname\": " + json_string(k.oname) + ", \"decoding_type\": " + std::to_string(k.decoding_type) +
             ", \"results_csv\": " + json_string(results_name(k, run.K, "csv")) +
             ", \"results_json\": " + json_string(results_name(k, run.K, "json")) + "}";
    }
    return s + "\n  ]";
}

std::string methods_json() {
    std::string s = "{";
    for (const method& m : methods) {
        // A length of 1 means only the opening brace is there, so this entry is the first and
        // takes no comma.
        s += s.size() == 1 ? "\n    " : ",\n    ";
        s += json_string(m.figure) + ": {\"name\": " + json_string(m.name) +
             ", \"description\": " + json_string(m.description) + ", \"references\": " + json_string(m.references) +
             "}";
    }
    return s + "\n  }";
}

}  // namespace

void write_compare_tables(const compare_run& run) {
    // counts has an entry for configuration 0 as well, though an empty one, so that both vectors
    // share the index c.
    assert(!run.configurations.empty() && run.counts.size() == run.configurations.size());
    assert(run.points_decoded >= 0 && at(run.points_decoded) <= run.ebn0.size());
    std::string csv;
    for (const char* name : columns) csv += std::string(csv.empty() ? "" : ",") + name;
    // The method columns come after all the figures, and each row below must append its method
    // names in the same place.
    for (const method& m : methods) csv += std::string(",") + m.column;
    csv += "\n";
    std::string rows;
    // Starts at 1 because the first configuration is the reference. Three configurations, two
    // decoded points and max_iter = 10 give 2 * 2 * 11 = 44 rows; a single configuration gives a
    // CSV with its header alone and an empty "rows" array.
    for (int c = 1; c < static_cast<int>(run.configurations.size()); ++c) {
        assert(run.counts[at(c)].size() >= at(run.points_decoded));
        for (int point = 0; point < run.points_decoded; ++point) {
            assert(run.counts[at(c)][at(point)].size() == at(run.max_iter + 1));
            for (int column = 0; column <= run.max_iter; ++column) {
                const std::vector<cell> cells = row_cells(run, c, point, column);
                rows += rows.empty() ? "\n    {" : ",\n    {";
                for (std::size_t i = 0; i < cells.size(); ++i) {
                    csv += (i == 0 ? "" : ",") + cells[i].csv;
                    rows += (i == 0 ? "" : ", ") + json_string(columns[i]) + ": " + cells[i].json;
                }
                for (const method& m : methods) csv += std::string(",") + m.name;
                csv += "\n";
                rows += "}";
            }
        }
    }
    const std::string json = "{\n  \"program\": \"vardek\",\n  \"version\": " + json_string(VARDEK_VERSION) +
                             ",\n  \"K\": " + std::to_string(run.K) + ",\n  \"max_iter\": " +
                             std::to_string(run.max_iter) + ",\n  \"significance_level\": " +
                             json_real(paired_significance_level) + ",\n  \"configurations\": " +
                             configurations_json(run) + ",\n  \"methods\": " + methods_json() + ",\n  \"rows\": [" +
                             rows + (rows.empty() ? "]" : "\n  ]") + "\n}\n";
    const std::string base = strprintf("%scompare_K%d", run.configurations[0].oname.c_str(), run.K);
    // Both texts are complete before the first store begins, so nothing is left to compute between
    // the two files.
    store_atomically(base + ".csv", csv, "write_compare_tables");
    store_atomically(base + ".json", json, "write_compare_tables");
}

namespace {

// A p-value in two significant digits (one below 0.001, as x.ye-zz), with
// more where the rounded text would sit on the other side of the
// significance level than the value does.
std::string p_text(double p) {
    // 0.00042 prints as 4.2e-04. This path returns before the comparison with the significance
    // level.
    if (p < 1e-3) return strprintf("%.1e", p);
    for (int digits = 2; digits < 17; ++digits) {
        const std::string text = strprintf("%.*g", digits, p);
        // The text is read back and must fall on the same side of the level as p. If the level
        // were 0.05, p = 0.0499 would round to "0.05", which is not below it, so a third digit is
        // added and "0.0499" is returned.
        if ((std::strtod(text.c_str(), nullptr) < paired_significance_level) == (p < paired_significance_level))
            return text;
    }
    // Seventeen significant digits reproduce a double exactly, so this last resort cannot change
    // sides.
    return strprintf("%.17g", p);
}

std::string ratio_text(double r) { return strprintf("%.3g", r); }

}  // namespace

std::string compare_summary(const compare_run& run) {
    // With no second configuration there is nothing to pair, and the caller gets an empty string
    // rather than a line saying so.
    if (run.configurations.size() < 2) return {};
    const std::string& first = run.configurations[0].param_file;
    std::string text = strprintf("Paired comparison with %s, delivered words: FER ratio (other / first) with its 95 %% "
                                 "interval, exact McNemar p (significant below %g)\n",
                                 first.c_str(), paired_significance_level);
    int compared = 0;
    int significant = 0;
    // Points form the outer loop, so all configurations at one Eb/N0 stand together; the tables
    // nest the other way round.
    for (int point = 0; point < run.points_decoded; ++point) {
        for (std::size_t c = 1; c < run.configurations.size(); ++c) {
            const paired_counts counts = other_against_first(run.counts[c][at(point)][at(run.max_iter)]);
            const paired_statistics s = paired_statistics_of(counts.outcomes);
            const std::string pair = strprintf("  %6.2f dB  %s vs %s: ", run.ebn0[at(point)],
                                               run.configurations[c].param_file.c_str(), first.c_str());
            // Skipped before `compared` is raised, so a pair without frames enters neither the
            // totals nor the number expected by chance.
            if (s.frames == 0) {
                text += pair + "no frame decoded by both\n";
                continue;
            }
            ++compared;
            if (s.significant) ++significant;
            // A NaN ratio is taken to mean that neither configuration had a wrong frame; words
            // replace the ratio and its interval, and the p-value still follows.
            const std::string ratio =
                std::isnan(s.fer_ratio)
                    ? std::string("no frame wrong under either")
                    : strprintf("FER ratio %s [%s, %s]", ratio_text(s.fer_ratio).c_str(),
                                ratio_text(s.fer_ratio_bounds.low).c_str(), ratio_text(s.fer_ratio_bounds.high).c_str());
            text += pair + ratio + ", McNemar p = " + p_text(s.mcnemar_p) + (s.significant ? " (significant)" : "") +
                    "\n";
        }
    }
    // Reached both when no point has been decoded and when every pair was without frames.
    if (compared == 0) return text + "  No frame decoded: nothing to compare.\n";
    if (significant == 0) {
        const std::string none = compared == 1 ? std::string("The comparison is not significant")
                                               : strprintf("None of the %d comparisons is significant", compared);
        return text + strprintf("  %s: no configuration's FER differs detectably from that of %s.\n", none.c_str(),
                                first.c_str());
    }
    // The chance figure is the number of comparisons times the level: 20 comparisons at a level of
    // 0.05 would give 1. It is an upper figure because an exact test on discrete counts rejects
    // equal configurations at most at the nominal rate.
    return text + strprintf("  %d of %d comparison%s significant (up to %.2g expected by chance where the "
                            "configurations are equal).\n",
                            significant, compared, compared == 1 ? "" : "s", compared * paired_significance_level);
}

}  // namespace vardek
