// The run's metadata in the machine-readable tables: the JSON holds every input
// that determines the results, and only those the build reads; the run
// identifier is the same on any thread count and across a resume, and differs
// when a determining input does.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.hpp"
#include "test_support.hpp"

namespace vardek::test {
namespace {

std::string json_of(const fs::path& dir, int K = 4) { return read_file(dir / ("results_K" + std::to_string(K) + ".json")); }
std::string csv_of(const fs::path& dir, int K = 4) { return read_file(dir / ("results_K" + std::to_string(K) + ".csv")); }

// The identifier in the JSON, and the one every CSV row ends with (or "" if they disagree).
std::string json_id(const std::string& json) {
    const std::string key = "\"run_id\": \"";
    const auto at = json.find(key);
    return at == std::string::npos ? "" : json.substr(at + key.size(), 16);
}
// The cell of the "run_id" column, when every row holds the same.
std::string csv_id(const std::string& csv) {
    const std::vector<std::string> rows = lines_of(csv);
    const auto cells = [](const std::string& row) {
        std::vector<std::string> out;
        std::stringstream s(row);
        for (std::string cell; std::getline(s, cell, ',');) out.push_back(cell);
        return out;
    };
    if (rows.size() < 2) return "";
    const std::vector<std::string> header = cells(rows[0]);
    const auto column = static_cast<std::size_t>(std::find(header.begin(), header.end(), "run_id") - header.begin());
    if (column == header.size()) return "";
    const std::string id = cells(rows[1]).at(column);
    for (const std::string& row : rows)
        if (&row != &rows[0] && cells(row).at(column) != id) return "";
    return id;
}

// Strict JSON: Python's reader with its non-standard constants (NaN, Infinity) refused.
bool strict_json(const fs::path& file) {
    const std::string cmd = "python3 -c 'import json, sys\n"
                            "def refuse(c): sys.exit(\"not JSON: \" + c)\n"
                            "json.load(open(sys.argv[1]), parse_constant=refuse)' '" +
                            file.string() + "'";
    return run_command(cmd + " 2>&1").status == 0;
}

run_result run_in(const fs::path& dir, const std::string& exe, const std::string& text,
                  const std::vector<std::string>& options = {}, const std::string& name = "p.txt") {
    write_file(dir / name, text);
    std::vector<std::string> args = options;
    args.push_back(name);
    return run_exe(exe, args, dir);
}

param_file seeded() {
    param_file pf;
    pf.lfsr_seed = "77";
    pf.unif_seed = "4242";
    pf.max_frame = 12;
    pf.stopping = 3;
    pf.R_init = 30;
    return pf;
}

TEST(RunMetadata, JsonHoldsEveryInputAndOnlyTheBuildsOwn) {
    struct build_case {
        const char* exe;
        bool float_build;
        const char* optional_items;
    };
    for (const build_case b : {build_case{VARDEK_BIN, false, "Genie CRC check\n0\nRandom streams (blocks)\n4\n"},
                               build_case{VARDEK_FLOAT_BIN, true, "Random streams (blocks)\n4\n"}}) {
        temp_dir dir;
        link_tables(dir.path());
        param_file pf = seeded();
        pf.resume_block = b.optional_items;
        if (b.float_build) pf.decoding_type = 14;  // a scheduled decoder, offered by both builds
        const run_result r = run_in(dir.path(), b.exe, pf.text(b.float_build));
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string json = json_of(dir.path());
        EXPECT_TRUE(strict_json(dir / "results_K4.json")) << json;
        for (const char* field : {"\"lfsr_seed\": 77, \"lfsr_sel\": 1", "\"unif_seed\": 4242, \"unif_sel\": 1",
                                  "\"f_num\": 1", "\"frame_block\": 4", "\"max_frame\": 12", "\"time_check\": 1000",
                                  "\"sfact_left\": 0.9375", "\"BICM_enable\": 0"})
            EXPECT_TRUE(contains(json, field)) << b.exe << ": " << field;
        for (const char* fixed_only : {"\"R_init\": 30", "\"stopping\": 3", "\"genie_crc\": false"})
            EXPECT_EQ(contains(json, fixed_only), !b.float_build) << b.exe << ": " << fixed_only;
        EXPECT_EQ(json_id(json).size(), 16U);
        EXPECT_EQ(csv_id(csv_of(dir.path())), json_id(json));
    }
}

// A run stopped after frame 6 and resumed up to frame 14, on several threads,
// against the same run uninterrupted on one: one identifier, in both stream
// layouts. The JSON of the resume names the seeds and starting frame it went on from.
TEST(RunMetadata, IdentifierKeptAcrossThreadsAndAResume) {
    for (const char* layout : {"", "Random streams (blocks)\n4\n"}) {
        param_file pf = seeded();
        pf.resume_block = layout;
        pf.max_frame = 14;
        temp_dir whole;
        link_tables(whole.path());
        ASSERT_EQ(run_in(whole.path(), VARDEK_BIN, pf.text(), {"--threads", "1"}).status, 0);
        const std::string id = json_id(json_of(whole.path()));
        ASSERT_EQ(id.size(), 16U);

        temp_dir part;
        link_tables(part.path());
        pf.max_frame = 6;
        ASSERT_EQ(run_in(part.path(), VARDEK_BIN, pf.text(), {"--threads", "3"}).status, 0);
        std::string checkpoint = read_file(part / "resumed.txt");
        replace_value_after(checkpoint, "Maximum number of frame simulated", "14");
        const run_result resumed = run_in(part.path(), VARDEK_BIN, checkpoint, {"--threads", "3"}, "again.txt");
        ASSERT_EQ(resumed.status, 0) << resumed.out;
        const std::string json = json_of(part.path());
        EXPECT_EQ(json_id(json), id) << "layout " << layout;
        EXPECT_EQ(csv_id(csv_of(part.path())), id);
        EXPECT_EQ(csv_of(part.path()), csv_of(whole.path()));
        EXPECT_TRUE(contains(json, "\"f_num\": 7")) << json;
        // One stream: the checkpoint's seeds are the generators' states after frame 6.
        EXPECT_EQ(contains(json, "\"lfsr_seed\": 77,"), *layout != '\0') << json;
        // ... and the seeds it started from come with its checkpoint.
        EXPECT_EQ(contains(json, "\"run_lfsr_seed\": 77, \"run_unif_seed\": 4242"), *layout == '\0') << json;
    }
}

TEST(RunMetadata, IdentifierDiffersWhenADeterminingInputDoes) {
    const auto id_of = [](const param_file& pf, const char* exe = VARDEK_BIN, bool float_build = false) {
        temp_dir dir;
        link_tables(dir.path());
        const run_result r = run_in(dir.path(), exe, pf.text(float_build));
        EXPECT_EQ(r.status, 0) << r.out;
        return json_id(json_of(dir.path()));
    };
    const std::string base = id_of(seeded());
    param_file other = seeded();
    other.sfact_left = "0.875";
    EXPECT_NE(id_of(other), base);
    other = seeded();
    other.resume_block = "Genie CRC check\n0\n";
    EXPECT_NE(id_of(other), base);
    // Other noise is another run, in either stream layout.
    for (const char* layout : {"", "Random streams (blocks)\n4\n"}) {
        param_file first = seeded();
        first.resume_block = layout;
        param_file reseeded = first;
        reseeded.unif_seed = "4243";
        EXPECT_NE(id_of(reseeded), id_of(first)) << "layout " << layout;
    }
    other = seeded();
    other.oname = "./renamed_";
    temp_dir dir;
    link_tables(dir.path());
    ASSERT_EQ(run_in(dir.path(), VARDEK_BIN, other.text()).status, 0);
    EXPECT_EQ(json_id(read_file(dir / "renamed_results_K4.json")), base) << "the output names are not an input";
    EXPECT_NE(id_of(seeded(), VARDEK_TRACE_BIN), base) << "the build is part of the run";
    param_file floating = seeded();
    floating.decoding_type = 14;
    EXPECT_NE(id_of(floating, VARDEK_FLOAT_BIN, true), id_of(floating));
}

}  // namespace
}  // namespace vardek::test
