// The paired run's tables and summary lines on a small hand-made run. The
// expected figures are computed apart from the program: McNemar p-values as
// exact binomial sums written out here, the intervals from the cases computed
// independently (in Python) that the paired statistics are tested on, there in
// the orientation A = the configuration compared, B = the first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "../fuzz/strict_json.hpp"
#include "results/compare_tables.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

// The 97.5 % point of the standard normal distribution. It is used for the one expected ratio
// bound that has a closed form, 4 / z^2, about 1.041.
constexpr double z = 1.959963984540054;

// A record as the paired run fills it: A is the first configuration.
paired_counts record(std::int64_t both, std::int64_t only_first, std::int64_t only_other, std::int64_t right) {
    // The first braces take the four frame counts in the order of the arguments. The empty second
    // ones leave the iteration statistics at nothing, so a table row made from such a record has
    // frames but "nan" as its mean iteration difference.
    return {{both, only_first, only_other, right}, {}};
}

// Eleven frames decoded under both, with their iteration counts (the first's,
// then the other's); a frame is wrong where it ran 40 iterations.
paired_counts eleven_frames() {
    // Both lists must stay 11 long, the bound of the loop below. Other minus first adds up to 13
    // and the squares to 69, which the iteration test expects literally; a change here changes its
    // interval too.
    const int first[] = {3, 4, 40, 9, 7, 6, 6, 21, 33, 5, 4};
    const int other[] = {3, 3, 40, 12, 7, 7, 8, 20, 40, 5, 6};
    paired_counts r;
    // Frame 2 (40 and 40) is wrong under both and frame 8 (33 and 40) only under the other, so the
    // four counts come out as 1, 0, 1, 9.
    for (int i = 0; i < 11; ++i) r.add(first[i] == 40, other[i] == 40, first[i], other[i]);
    return r;
}

// Three configurations, K = 16, two iterations, three points of which two were
// decoded; the second point saw no frame.
compare_run a_run(const test::fs::path& dir) {
    compare_run run;
    // The second field is a path prefix, not a directory: the tables go to the first
    // configuration's prefix, as a_compare_K16.csv and .json. The third name has a comma and
    // quotes in it, so that CSV quoting and JSON escaping are both put to work.
    run.configurations = {{"A.txt", (dir / "a_").string(), 1},
                          {"B.txt", (dir / "b_").string(), 14},
                          {"odd, \"quoted\".txt", (dir / "c_").string(), 5}};
    run.K = 16;
    run.max_iter = 2;
    run.ebn0 = {2.5, 3.0, 3.5};
    // Fewer than the three Eb/N0 values above, so the point at 3.5 dB must give no row and no
    // summary line.
    run.points_decoded = 2;
    // Three records for one point: iteration 1, iteration 2 and, at index max_iter, the delivered
    // word.
    const std::vector<paired_counts> none(3);
    // Indexed by configuration, then point, then word. The first configuration's entry is empty
    // because it is what the others are compared with; it has to be there so that indices 1 and 2
    // match the configurations.
    run.counts = {{},
                  {{record(1, 7, 1, 12), record(0, 0, 4, 16), record(5, 3, 12, 980)}, none},
                  {{record(0, 0, 0, 50), eleven_frames(), eleven_frames()}, none}};
    return run;
}

// The fields of a CSV line, with quoted fields read as RFC 4180 has them.
std::vector<std::string> csv_fields(const std::string& line) {
    // Starts with one empty field, so back() is valid from the first character on and an empty
    // line reads as a single empty field.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        // A doubled quote inside quotes is one literal quote. This must be tested before the plain
        // quote below, which would otherwise close and reopen the field and lose the character:
        // "odd, ""quoted"".txt" has to come back as odd, "quoted".txt.
        if (quoted && ch == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            fields.back() += '"';
            ++i;
        } else if (ch == '"') {
            quoted = !quoted;
        } else if (ch == ',' && !quoted) {
            fields.emplace_back();
        } else {
            fields.back() += ch;
        }
    }
    return fields;
}

using csv_row = std::map<std::string, std::string>;

// Keys each row by the names in the header line, so tests look up columns by name and don't depend
// on their position. An empty file throws at lines.at(0).
std::vector<csv_row> read_rows(const test::fs::path& file) {
    const std::vector<std::string> lines = test::lines_of(test::read_file(file));
    const std::vector<std::string> header = csv_fields(lines.at(0));
    std::vector<csv_row> rows;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = csv_fields(lines[i]);
        EXPECT_EQ(fields.size(), header.size()) << lines[i];
        csv_row row;
        // The check above doesn't stop the loop on a row of the wrong length, so both lengths
        // bound the index here.
        for (std::size_t k = 0; k < header.size() && k < fields.size(); ++k) row[header[k]] = fields[k];
        rows.push_back(row);
    }
    return rows;
}

// strtod also reads the words "inf" and "nan", which the tables use. A column that doesn't exist
// throws from at() instead of reading as 0.
double real_of(const csv_row& row, const std::string& column) { return std::strtod(row.at(column).c_str(), nullptr); }

void expect_near_relative(double expected, const csv_row& row, const std::string& column, double tolerance) {
    const double got = real_of(row, column);
    // The quotient below can't be formed for an expected 0, and would be NaN for infinity over
    // infinity, so these two are compared exactly.
    if (expected == 0.0 || std::isinf(expected)) EXPECT_EQ(got, expected) << column;
    else EXPECT_NEAR(got / expected, 1.0, tolerance) << column << ": expected " << expected << ", got " << got;
}

class CompareTables : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the run needs the directory's path for its prefixes, and the rows can
        // be read only once the tables are written. GoogleTest builds a new fixture for each test,
        // so each gets its own directory and files.
        run = a_run(dir.path());
        write_compare_tables(run);
        rows = read_rows(dir / "a_compare_K16.csv");
    }
    // Configuration and point count from 0 as in the run, with configuration 0 the first one, so
    // rows exist for 1 and 2. The iteration is text: "1", "2" or "delivered". The reference points
    // into rows and lasts only while that vector is unchanged.
    const csv_row& row(int configuration, int point, const std::string& iteration) const {
        for (const csv_row& r : rows)
            if (r.at("configuration") == std::to_string(configuration) && r.at("point") == std::to_string(point) &&
                r.at("iteration") == iteration)
                return r;
        // Throwing ends the test with a message; there is no row a reference could be returned to.
        throw std::runtime_error("no such row");
    }
    test::temp_dir dir;
    compare_run run;
    std::vector<csv_row> rows;
};

TEST_F(CompareTables, OneRowPerConfigurationPointAndWordInThatOrder) {
    const std::string text = test::read_file(dir / "a_compare_K16.csv");
    // The header is compared as raw text because csv_row is a map sorted by name and has lost the
    // order of the columns.
    EXPECT_EQ(test::lines_of(text).at(0),
              "configuration,point,ebn0_db,iteration,first_file,first_oname,first_type,other_file,other_oname,"
              "other_type,frames,both_wrong,only_first_wrong,only_other_wrong,both_right,first_fer,other_fer,"
              "mcnemar_p,significant,fer_difference,fer_difference_low,fer_difference_high,fer_ratio,fer_ratio_low,"
              "fer_ratio_high,mean_iteration_difference,mean_iteration_difference_low,mean_iteration_difference_high,"
              "iteration_difference_sum,iteration_difference_squares,p_method,difference_method,ratio_method,"
              "iteration_method");
    ASSERT_EQ(rows.size(), 12U);  // 2 configurations x 2 decoded points x (2 iterations + the delivered word)
    std::vector<std::string> order;
    for (const csv_row& r : rows) order.push_back(r.at("configuration") + "/" + r.at("point") + "/" + r.at("iteration"));
    EXPECT_EQ(order, (std::vector<std::string>{"1/0/1", "1/0/2", "1/0/delivered", "1/1/1", "1/1/2", "1/1/delivered",
                                               "2/0/1", "2/0/2", "2/0/delivered", "2/1/1", "2/1/2",
                                               "2/1/delivered"}));
    const csv_row& r = row(2, 1, "delivered");
    EXPECT_EQ(r.at("ebn0_db"), "3");
    EXPECT_EQ(r.at("first_file"), "A.txt");
    EXPECT_EQ(r.at("first_oname"), (dir / "a_").string());
    EXPECT_EQ(r.at("first_type"), "1");
    EXPECT_EQ(r.at("other_file"), "odd, \"quoted\".txt");  // quoted in the file, read back whole
    EXPECT_EQ(r.at("other_type"), "5");
    EXPECT_EQ(row(1, 0, "1").at("other_file"), "B.txt");
    EXPECT_EQ(row(1, 0, "1").at("other_type"), "14");
    for (const csv_row& k : rows) {
        EXPECT_EQ(k.at("p_method"), "exact_mcnemar");
        EXPECT_EQ(k.at("difference_method"), "newcombe_10");
        EXPECT_EQ(k.at("ratio_method"), "tang_tang_chan");
        EXPECT_EQ(k.at("iteration_method"), "paired_t");
    }
}

// The counts are turned round to show the other configuration against the
// first: the first's record (5, 3, 12, 980) is the table (5, 12, 3, 980) of
// the other against the first.
TEST_F(CompareTables, FiguresEqualValuesComputedApart) {
    struct expected {
        int configuration, point;
        std::string iteration;
        std::int64_t frames, both, only_first, only_other, right;
        double p;  // exact: 2 P(X <= min) for X ~ Binomial(b + c, 1/2)
        bool significant;
        double difference_low, difference_high, ratio, ratio_low, ratio_high;
    };
    const std::vector<expected> cases = {
        // 2 (C(8,0) + C(8,1)) / 2^8
        {1, 0, "1", 21, 1, 7, 1, 12, 18.0 / 256.0, false, -0.5016625403015134, -0.03605255348883658, 0.25,
         0.06527922396859535, 0.906880556579181},
        // 2 C(4,0) / 2^4; never wrong under the first: an infinite ratio
        {1, 0, "2", 20, 0, 0, 4, 16, 2.0 / 16.0, false, -0.0005091271200973344, 0.4160174322518936,
         std::numeric_limits<double>::infinity(), 4.0 / (z * z), std::numeric_limits<double>::infinity()},
        // 2 (C(15,0) + C(15,1) + C(15,2) + C(15,3)) / 2^15
        {1, 0, "delivered", 1000, 5, 3, 12, 980, 1152.0 / 32768.0, true, 0.001356020941596445, 0.018120116847085765,
         17.0 / 8.0, 1.128249179163227, 4.203805603521269},
    };
    for (const expected& k : cases) {
        SCOPED_TRACE(k.iteration);
        const csv_row& r = row(k.configuration, k.point, k.iteration);
        EXPECT_EQ(r.at("frames"), std::to_string(k.frames));
        EXPECT_EQ(r.at("both_wrong"), std::to_string(k.both));
        EXPECT_EQ(r.at("only_first_wrong"), std::to_string(k.only_first));
        EXPECT_EQ(r.at("only_other_wrong"), std::to_string(k.only_other));
        EXPECT_EQ(r.at("both_right"), std::to_string(k.right));
        EXPECT_EQ(real_of(r, "first_fer"), static_cast<double>(k.both + k.only_first) / static_cast<double>(k.frames));
        EXPECT_EQ(real_of(r, "other_fer"), static_cast<double>(k.both + k.only_other) / static_cast<double>(k.frames));
        // One division of the count difference, here (12 - 3) / 1000, not the difference of the
        // two rates, which may round differently in the last bit. The exact comparison also
        // requires that the CSV hold enough digits to restore the same double.
        EXPECT_EQ(real_of(r, "fer_difference"),
                  static_cast<double>(k.only_other - k.only_first) / static_cast<double>(k.frames));
        expect_near_relative(k.p, r, "mcnemar_p", 1e-14);
        // The flag follows p, not the intervals. In the first case the difference interval, -0.50
        // to -0.036, leaves out 0 and the ratio interval leaves out 1, yet p = 18 / 256 = 0.070 is
        // above 0.05 and the row is not significant.
        EXPECT_EQ(r.at("significant"), k.significant ? "1" : "0");
        expect_near_relative(k.difference_low, r, "fer_difference_low", 1e-12);
        expect_near_relative(k.difference_high, r, "fer_difference_high", 1e-12);
        // Tolerance 0 asks for the ratio to the last bit, such as (5 + 12) / (5 + 3) = 2.125; the
        // infinite one takes the exact branch anyway.
        expect_near_relative(k.ratio, r, "fer_ratio", 0.0);
        expect_near_relative(k.ratio_low, r, "fer_ratio_low", 1e-12);
        expect_near_relative(k.ratio_high, r, "fer_ratio_high", 1e-12);
    }
    // Checks the spelling itself, since strtod would accept "infinity" as well.
    EXPECT_EQ(row(1, 0, "2").at("fer_ratio_high"), "inf");
}

// Iterations 11 frames: other minus first, per frame 0, -1, 0, 3, 0, 1, 2, -1,
// 7, 0, 2; the paired t interval from those differences, computed apart.
TEST_F(CompareTables, IterationDifferenceIsTheOtherMinusTheFirst) {
    const csv_row& r = row(2, 0, "delivered");
    EXPECT_EQ(r.at("frames"), "11");
    EXPECT_EQ(r.at("both_wrong"), "1");
    EXPECT_EQ(r.at("only_first_wrong"), "0");
    EXPECT_EQ(r.at("only_other_wrong"), "1");
    // One frame is wrong under just one of the two, so p = 2 P(X <= 0) for one fair toss, which is
    // 1.
    EXPECT_EQ(r.at("mcnemar_p"), "1");
    EXPECT_EQ(r.at("iteration_difference_sum"), "13");
    EXPECT_EQ(r.at("iteration_difference_squares"), "69");
    EXPECT_EQ(real_of(r, "mean_iteration_difference"), 13.0 / 11.0);
    // By hand: the variance is (69 - 13^2 / 11) / 10 = 5.364, the standard error sqrt(5.364 / 11)
    // = 0.698, and with t = 2.228 for 10 degrees of freedom the interval is 1.182 -+ 1.556.
    expect_near_relative(-0.37405993350865624, r, "mean_iteration_difference_low", 1e-13);
    expect_near_relative(2.73769629714502, r, "mean_iteration_difference_high", 1e-13);
    // No frame wrong under either: nothing known of the ratio.
    const csv_row& none_wrong = row(2, 0, "1");
    EXPECT_EQ(none_wrong.at("fer_ratio"), "nan");
    EXPECT_EQ(none_wrong.at("fer_ratio_low"), "0");
    EXPECT_EQ(none_wrong.at("fer_ratio_high"), "inf");
    // With 50 frames seen and no disagreement p is 1; it is "nan" only where there are no frames
    // at all.
    EXPECT_EQ(none_wrong.at("mcnemar_p"), "1");
    // Rows whose record holds no iteration counts.
    EXPECT_EQ(row(1, 0, "1").at("mean_iteration_difference"), "nan");
}

TEST_F(CompareTables, RowsWithoutFramesHaveZeroCountsAndNoRates) {
    for (const std::string iteration : {"1", "2", "delivered"}) {
        const csv_row& r = row(1, 1, iteration);
        // Counts and sums are true zeros without frames, and the flag stays 0 although p is "nan".
        for (const char* column : {"frames", "both_wrong", "only_first_wrong", "only_other_wrong", "both_right",
                                   "significant", "iteration_difference_sum", "iteration_difference_squares"})
            EXPECT_EQ(r.at(column), "0") << column;
        for (const char* column : {"first_fer", "other_fer", "mcnemar_p", "fer_difference", "fer_difference_low",
                                   "fer_difference_high", "fer_ratio", "fer_ratio_low", "fer_ratio_high",
                                   "mean_iteration_difference", "mean_iteration_difference_low",
                                   "mean_iteration_difference_high"})
            EXPECT_EQ(r.at(column), "nan") << column;
    }
}

TEST_F(CompareTables, JsonIsStrictAndHoldsTheSameRows) {
    const std::string json = test::read_file(dir / "a_compare_K16.json");
    EXPECT_TRUE(fuzz::is_strict_json(json)) << json;
    const std::string a = (dir / "a_").string();
    // Searched as raw text, so key order, spacing and digits are fixed as well: 0.05 with 17
    // significant digits is 0.050000000000000003. JSON has no literal for infinity or NaN, hence
    // the string "inf" and null.
    for (const std::string& part : {
             std::string("\"K\": 16"), std::string("\"max_iter\": 2"),
             std::string("\"significance_level\": 0.050000000000000003"),
             "{\"index\": 0, \"param_file\": \"A.txt\", \"oname\": \"" + a + "\", \"decoding_type\": 1, " +
                 "\"results_csv\": \"" + a + "results_K16.csv\", \"results_json\": \"" + a + "results_K16.json\"}",
             std::string("\"param_file\": \"odd, \\\"quoted\\\".txt\""),
             std::string("\"mcnemar_p\": {\"name\": \"exact_mcnemar\""),
             std::string("\"fer_difference\": {\"name\": \"newcombe_10\""),
             std::string("\"fer_ratio\": {\"name\": \"tang_tang_chan\""),
             std::string("\"mean_iteration_difference\": {\"name\": \"paired_t\""),
             std::string("\"configuration\": 1, \"point\": 0, \"ebn0_db\": 2.5, \"iteration\": \"delivered\""),
             std::string("\"frames\": 1000, \"both_wrong\": 5, \"only_first_wrong\": 3, \"only_other_wrong\": 12, "
                         "\"both_right\": 980, \"first_fer\": 0.0080000000000000002, \"other_fer\": 0.017000000000000001, "
                         "\"mcnemar_p\": "),
             std::string("\"significant\": true"),
             std::string("\"fer_ratio\": \"inf\""),
             std::string("\"mean_iteration_difference\": null"),
             std::string("\"iteration_difference_sum\": 13, \"iteration_difference_squares\": 69}"),
         })
        EXPECT_NE(json.find(part), std::string::npos) << part;
    // As many rows as the CSV, none naming its methods (the top-level object does).
    std::size_t objects = 0;
    // The opening brace in the pattern limits the count to objects that begin with this key; the
    // entries describing the configurations begin with "index" and are not counted.
    for (std::size_t at = json.find("{\"configuration\": "); at != std::string::npos;
         at = json.find("{\"configuration\": ", at + 1))
        ++objects;
    EXPECT_EQ(objects, rows.size());
    EXPECT_EQ(json.find("\"p_method\""), std::string::npos);
}

TEST(CompareTablesFiles, NamesThatAreNotUtf8AndNoRowStillGiveStrictJson) {
    const test::temp_dir dir;
    compare_run run;
    run.configurations = {{"a\xff\x01.txt", (dir / "r\xe9_").string(), 1}};
    run.K = 8;
    run.max_iter = 3;
    run.counts = {{}};
    write_compare_tables(run);
    const std::string json = test::read_file(dir / "r\xe9_compare_K8.json");
    EXPECT_TRUE(fuzz::is_strict_json(json)) << json;
    EXPECT_NE(json.find("\"a\\u00ff\\u0001.txt\""), std::string::npos);
    EXPECT_NE(json.find("\"rows\": []"), std::string::npos);
    EXPECT_EQ(test::lines_of(test::read_file(dir / "r\xe9_compare_K8.csv")).size(), 1U);  // the header alone

    run.configurations[0].oname = (dir / "no_such_dir" / "x_").string();
    // The expected message names the CSV, so that must be the first of the two tables the function
    // tries to open.
    const std::string csv = run.configurations[0].oname + "compare_K8.csv";
    test::expect_vardek_error([&] { write_compare_tables(run); }, status_open,
                              "Error in write_compare_tables: cannot open " + csv + " in w\n");
}

TEST(CompareSummary, NamesEachComparisonAndTheSignificantOnes) {
    const test::temp_dir dir;
    compare_run run = a_run(dir.path());
    // Equal rates, 10 wrong of 100 under each, give the ratio 1. Twice the tail, 2 * 11 / 16 =
    // 1.375, is above 1, so this also covers the cap of p at 1.
    run.counts[2][0][2] = record(8, 2, 2, 88);
    // Lines go by point and then configuration, the other way round from the CSV rows. The two
    // comparisons without frames are listed but not counted: 1 of 2, with 2 * 0.05 = 0.1 expected
    // by chance.
    EXPECT_EQ(compare_summary(run),
              "Paired comparison with A.txt, delivered words: FER ratio (other / first) with its 95 % interval, "
              "exact McNemar p (significant below 0.05)\n"
              "    2.50 dB  B.txt vs A.txt: FER ratio 2.12 [1.13, 4.2], McNemar p = 0.035 (significant)\n"
              "    2.50 dB  odd, \"quoted\".txt vs A.txt: FER ratio 1 [0.616, 1.62], McNemar p = 1\n"
              "    3.00 dB  B.txt vs A.txt: no frame decoded by both\n"
              "    3.00 dB  odd, \"quoted\".txt vs A.txt: no frame decoded by both\n"
              "  1 of 2 comparisons significant (up to 0.1 expected by chance where the configurations are equal).\n");
}

TEST(CompareSummary, SaysWhereNoneIsSignificant) {
    const test::temp_dir dir;
    compare_run run = a_run(dir.path());
    // Configurations and counts are parallel by index, so both lose their last entry.
    run.configurations.pop_back();
    run.counts.pop_back();
    run.points_decoded = 1;
    run.counts[1][0][2] = record(2, 9, 0, 100);  // 2 C(9,0) / 2^9 = 0.00390625
    EXPECT_NE(compare_summary(run).find("B.txt vs A.txt: FER ratio 0.182 ["), std::string::npos)
        << compare_summary(run);
    EXPECT_NE(compare_summary(run).find(", McNemar p = 0.0039 (significant)\n"), std::string::npos);
    // A comparison with frames but no wrong one has no ratio to print, yet still counts as a
    // comparison, which the next case relies on.
    run.counts[1][0][2] = record(0, 0, 0, 100);
    EXPECT_EQ(compare_summary(run),
              "Paired comparison with A.txt, delivered words: FER ratio (other / first) with its 95 % interval, "
              "exact McNemar p (significant below 0.05)\n"
              "    2.50 dB  B.txt vs A.txt: no frame wrong under either, McNemar p = 1\n"
              "  The comparison is not significant: no configuration's FER differs detectably from that of "
              "A.txt.\n");
    run.points_decoded = 2;
    // Gives the second point frames, since without them it would not count towards the 2. Here p =
    // 2 P(X <= 1) for three tosses = 1.
    run.counts[1][1][2] = record(0, 1, 2, 10);
    EXPECT_NE(compare_summary(run).find("  None of the 2 comparisons is significant: "), std::string::npos);
    run.points_decoded = 1;
    run.counts[1][0][2] = record(30, 40, 62, 1000);  // 2 P(X <= 40), X ~ Binomial(102, 1/2) = 0.03707
    EXPECT_NE(compare_summary(run).find("McNemar p = 0.037 (significant)"), std::string::npos);
    // The counts still hold records, so the summary must go by points_decoded and not by what is
    // stored.
    run.points_decoded = 0;
    EXPECT_NE(compare_summary(run).find("  No frame decoded: nothing to compare.\n"), std::string::npos);
    // points_decoded is still 0, so the empty result for a lone configuration must take precedence
    // over the "No frame decoded" text.
    run.configurations.pop_back();
    EXPECT_EQ(compare_summary(run), "");  // one configuration: nothing to compare
}

}  // namespace
}  // namespace vardek
