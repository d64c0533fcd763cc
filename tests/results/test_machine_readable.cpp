// The run identifier of the machine-readable tables: the hash, and which
// settings make two runs the same run.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "../fuzz/strict_json.hpp"
#include "results/machine_readable.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

// Baseline for the identifier tests: each takes a fresh copy and edits fields, so a changed hash
// can be traced to that edit. Fields not set here, such as frame_block, stopping, genie_crc and
// QAM_modulation_number, keep the defaults of params_t. A test that edits one of those must pick a
// value other than its default, or the text would not change.
params_t a_run() {
    params_t p;
    p.K = 512;
    p.N = 1024;
    p.bhatta_eps = 0.5;
    p.min_iter = 1;
    p.max_iter = 40;
    p.max_frame = 200000;
    p.max_err = 100;
    p.ebn0_min = 1.0;
    p.ebn0_step = 0.5;
    p.max_point = 5;
    p.lfsr_seed = 1;
    p.lfsr_sel = 1;
    p.unif_seed = 12345;
    p.unif_sel = 1;
    p.frac_bits = 2;
    p.min_val_int = -31;
    p.max_val_int = 31;
    p.min_val_ext = -31;
    p.max_val_ext = 31;
    p.R_init = 31;
    p.sfact_left = 0.9375F;
    p.sfact_right = 0.9375F;
    p.oname = "./";
    p.time_check = 60;
    p.f_num = 1;
    p.decoding_type_number = 1;
    return p;
}

// The first member goes into the hashed text as the "build=" line, and the third changes the hash
// as well. The flag selects the float rules, under which R_init, stopping and genie_crc drop out
// of the identifier.
const run_identity fixed{"fixed-point build", false, ""};
const run_identity floating{"floating-point message build", true, ""};

TEST(RunIdentifier, IsSixteenHexDigitsOfFnv1aOverTheCanonicalText) {
    const params_t p = a_run();
    const std::string text = run_id_text(p, fixed);
    // FNV-1a, 64 bits, written out here on its own.
    unsigned long long h = 14695981039346656037ULL;
    // The order matters: FNV-1a xors the byte first and multiplies afterwards. The cast keeps a
    // byte of 0x80 or more from being sign-extended into the upper bits of h where char is signed.
    // The product is meant to wrap modulo 2^64.
    for (const char ch : text) {
        h ^= static_cast<unsigned char>(ch);
        h *= 1099511628211ULL;
    }
    // Sixteen digits and the terminating zero. The 016 in the format pads a small hash with
    // leading zeros, which the length check below relies on.
    char want[17];
    std::snprintf(want, sizeof want, "%016llx", h);
    EXPECT_EQ(run_id(p, fixed), want);
    EXPECT_EQ(run_id(p, fixed).size(), 16U);
    // The newline belongs to the search: without it "K=512" would also match a line "K=5120".
    EXPECT_NE(text.find("K=512\n"), std::string::npos);
    EXPECT_NE(text.find("sfact_left=0.9375\n"), std::string::npos);
    EXPECT_NE(text.find("build=fixed-point build\n"), std::string::npos);
}

TEST(RunIdentifier, ChangesWithEveryDeterminingSettingAndTheBuild) {
    const std::string base = run_id(a_run(), fixed);
    // One edit per entry, some as small as the type allows. The ebn0_min value is the next double
    // above 1.0, which "%f" would print as 1.000000 just like the base, so this entry passes only
    // if the text carries reals in full precision.
    const std::vector<std::pair<const char*, std::function<void(params_t&)>>> changes = {
        {"K", [](params_t& p) { p.K = 256; }},
        {"N", [](params_t& p) { p.N = 2048; }},
        {"bhatta_eps", [](params_t& p) { p.bhatta_eps = 0.4; }},
        {"min_iter", [](params_t& p) { p.min_iter = 2; }},
        {"max_iter", [](params_t& p) { p.max_iter = 39; }},
        {"max_frame", [](params_t& p) { p.max_frame = 200001; }},
        {"max_err", [](params_t& p) { p.max_err = 99; }},
        {"ebn0_min", [](params_t& p) { p.ebn0_min = 1.0000000000000002; }},
        {"ebn0_step", [](params_t& p) { p.ebn0_step = 0.25; }},
        {"max_point", [](params_t& p) { p.max_point = 4; }},
        {"lfsr_sel", [](params_t& p) { p.lfsr_sel = 0; }},
        {"unif_sel", [](params_t& p) { p.unif_sel = 0; }},
        {"frac_bits", [](params_t& p) { p.frac_bits = 3; }},
        {"min_val_int", [](params_t& p) { p.min_val_int = -32; }},
        {"max_val_int", [](params_t& p) { p.max_val_int = 32; }},
        {"min_val_ext", [](params_t& p) { p.min_val_ext = -63; }},
        {"max_val_ext", [](params_t& p) { p.max_val_ext = 63; }},
        {"R_init", [](params_t& p) { p.R_init = 30; }},
        {"sfact_left", [](params_t& p) { p.sfact_left = 0.875F; }},
        {"sfact_right", [](params_t& p) { p.sfact_right = 0.875F; }},
        {"decoding type", [](params_t& p) { p.decoding_type_number = 14; }},
        {"QAM", [](params_t& p) { p.QAM_modulation_number = 16; }},
        {"BICM", [](params_t& p) { p.BICM_enable = 1; }},
        {"stopping", [](params_t& p) { p.stopping = 3; }},
        {"genie CRC", [](params_t& p) { p.genie_crc = false; }},
        {"frame_block", [](params_t& p) { p.frame_block = 64; }},
    };
    for (const auto& [name, change] : changes) {
        // A new copy for each entry keeps edits from piling up; otherwise one effective change
        // would hide a later one that the hash ignores.
        params_t p = a_run();
        change(p);
        EXPECT_NE(run_id(p, fixed), base) << name;
    }
    // Besides the flag, these two differ in build name. The line after it keeps name and flag
    // equal and varies the third member alone.
    EXPECT_NE(run_id(a_run(), floating), run_id(a_run(), {"fixed-point build, tracing configuration", false, ""}));
    EXPECT_NE(run_id(a_run(), {"fixed-point build", false, "crc 16"}), base);
}

// What a resume changes (the starting frame, its block, and in the one-stream
// layout the seeds, which become the generators' states), the output names and
// the checkpoint period leave the identifier as it is; the float build has no
// R_init, stopping rule or genie switch to be told apart by.
TEST(RunIdentifier, KeptByWhatDoesNotChangeTheResults) {
    const std::string base = run_id(a_run(), fixed);
    // The seeds may change here because a_run leaves frame_block at its default; with a block size
    // of 64 the same edit gives another identifier, as SeedsCountInTheBlockLayout shows.
    const std::vector<std::pair<const char*, std::function<void(params_t&)>>> same = {
        {"oname", [](params_t& p) { p.oname = "elsewhere/run_"; }},
        {"time_check", [](params_t& p) { p.time_check = 0; }},
        {"f_num", [](params_t& p) { p.f_num = 5001; }},
        {"resume block", [](params_t& p) { p.min_point = 2; p.max_point_comp = 4; }},
        {"running seeds", [](params_t& p) { p.lfsr_seed = 987654321U; p.unif_seed = 55U; }},
    };
    for (const auto& [name, change] : same) {
        params_t p = a_run();
        change(p);
        EXPECT_EQ(run_id(p, fixed), base) << name;
    }
    // The three fields are changed together and compared under the float identity. Under the fixed
    // one, changes to these same fields must alter the hash.
    params_t q = a_run();
    q.R_init = 0;
    q.stopping = 5;
    q.genie_crc = false;
    EXPECT_EQ(run_id(q, floating), run_id(a_run(), floating));
}

// In the block layout a checkpoint keeps the run's own seeds: they tell runs apart.
TEST(RunIdentifier, SeedsCountInTheBlockLayout) {
    params_t p = a_run();
    p.frame_block = 64;
    // Taken after frame_block is set, since that field alone changes the hash and would make both
    // comparisons below pass without the seeds.
    const std::string base = run_id(p, fixed);
    p.lfsr_seed = 2;
    EXPECT_NE(run_id(p, fixed), base);
    // Back to the base value, so that the next comparison depends on unif_seed alone.
    p.lfsr_seed = 1;
    p.unif_seed = 54321;
    EXPECT_NE(run_id(p, fixed), base);
}

// JSON has no literal for infinity or not-a-number, hence the quoted strings and null. Finite
// values carry up to 17 significant digits, enough to read the same double back: 0.1 shows its
// nearest double as 0.10000000000000001, while 0.9375 is 15/16, exact in binary, and stays short.
TEST(JsonValues, NonFiniteRealsAreNullOrAString) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(json_real(std::numeric_limits<double>::quiet_NaN()), "null");
    EXPECT_EQ(json_real(inf), "\"inf\"");
    EXPECT_EQ(json_real(-inf), "\"-inf\"");
    EXPECT_EQ(json_real(0.9375), "0.9375");
    EXPECT_EQ(json_real(0.1), "0.10000000000000001");
    EXPECT_EQ(json_real(std::numeric_limits<double>::max()), "1.7976931348623157e+308");
}

TEST(JsonValues, StringsAreValidUtf8WithOddBytesEscaped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"./run_a", "\"./run_a\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"tab\tnl\n\x01\x7f", "\"tab\\u0009nl\\u000a\\u0001\x7f\""},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},  // kept as they are
        {"x\xffy", "\"x\\u00ffy\""},                    // not UTF-8 at all
        {"\xe9t\xe9", "\"\\u00e9t\\u00e9\""},         // Latin-1
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},           // overlong
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},  // a surrogate
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},  // above U+10FFFF
        {"\xe2\x82", "\"\\u00e2\\u0082\""},           // cut short at the end
        {"\xe2\x82z", "\"\\u00e2\\u0082z\""},         // cut short by ASCII
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(json_string(in), want);
        EXPECT_TRUE(fuzz::is_strict_json(json_string(in))) << want;
    }
}

// Infinite and not-a-number parameters, infinite points and an oname that is
// not UTF-8: the JSON still parses.
TEST(JsonValues, TheFileIsStrictJsonWhateverTheParameters) {
    const test::temp_dir dir;
    params_t p = a_run();
    // Shrunk to fit the counters below, which hold two iterations (rows) by two points (columns).
    // The second point has no frames.
    p.max_iter = 2;
    p.max_point = 2;
    p.ebn0_step = std::numeric_limits<double>::infinity();
    p.sfact_left = std::numeric_limits<float>::infinity();
    p.sfact_right = -std::numeric_limits<float>::infinity();
    p.bhatta_eps = std::numeric_limits<double>::quiet_NaN();
    // oname is a plain prefix to which the file names are appended, so these odd bytes end up both
    // in the path on disk and inside the JSON. The path must therefore be built from p.oname when
    // reading back.
    p.oname = (dir.path() / "r\xff\x01\"").string();
    counters_t c;
    c.tot_frames = {3, 0};
    c.avg_iter = {5, 0};
    c.bit_err = {{2, 0}, {1, 0}};
    c.frame_err = {{1, 0}, {1, 0}};
    const std::vector<int> reach = {0, 0};
    store_machine_readable(p, c, reach, 1, fixed);
    const std::string json = test::read_file(p.oname + "results_K512.json");
    EXPECT_TRUE(fuzz::is_strict_json(json)) << json;
    EXPECT_NE(json.find("\"ebn0_step\": \"inf\""), std::string::npos);
    EXPECT_NE(json.find("\"sfact_right\": \"-inf\""), std::string::npos);
    EXPECT_NE(json.find("\"bhatta_eps\": null"), std::string::npos);
    // The escaped quote is followed by the bare one that closes the JSON string, so this also
    // checks that nothing is added after the prefix.
    EXPECT_NE(json.find("r\\u00ff\\u0001\\\"\""), std::string::npos);
    // The CSV keeps C's text.
    EXPECT_NE(test::read_file(p.oname + "results_K512.csv").find(",inf,"), std::string::npos);
}

}  // namespace
}  // namespace vardek
