// The lane width of the vector kernels changes nothing a run writes: the real
// executable, with VARDEK_LANES=16 and 8 (on every instruction set offered) and
// 32 and the straightforward forms (VARDEK_SCALAR), gives the standard output,
// status and files of the run without the variable, for each family with a
// narrow form, at the default quantisation and at the widest values 8 and 16
// bits hold. A width that does not fit the run, or is none, is refused with one line.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "decoders/vector_stage.hpp"
#include "e2e/e2e_support.hpp"
#include "test_support.hpp"

namespace vardek::test {
namespace {

const std::string fixed_bin = VARDEK_BIN;
const std::string float_bin = VARDEK_FLOAT_BIN;

struct lane_run {
    run_result result;
    std::map<std::string, std::string> files;
};

// The executable in a fresh directory with the environment settings `env` (for env(1)).
lane_run run_in_env(const std::string& env, const std::string& exe, const param_file& pf, bool float_build = false) {
    temp_dir dir;
    link_tables(dir.path());
    write_file(dir / "p.txt", pf.text(float_build));
    lane_run r;
    r.result = run_command("cd '" + dir.path().string() + "' && env -u VARDEK_LANES -u VARDEK_SCALAR " +
                           "-u VARDEK_VECTOR_TARGET " + env + " '" + exe + "' --threads 2 p.txt 2>&1");
    r.files = run_outputs(dir.path());
    return r;
}

// A noisy run: frames decoded with errors, messages reaching the saturation bounds.
param_file noisy(int type, int bound) {
    param_file pf;
    pf.K = 32;
    pf.N = 64;
    pf.decoding_type = type;
    pf.max_iter = 8;
    pf.max_frame = 40;
    pf.ebn0_min = "0.5";
    pf.max_point = 2;
    pf.min_val_int = -bound;
    pf.max_val_int = bound;
    pf.min_val_ext = -bound;
    pf.max_val_ext = bound;
    pf.R_init = bound;
    pf.frac_bits = bound > 1000 ? 10 : 2;
    // At the widest bound only factors whose products stay inside int16 have a 16-bit rule.
    pf.sfact_left = bound > 1000 ? "1.0" : "0.9375";
    pf.sfact_right = bound > 1000 ? "0.5" : "0.75";
    return pf;
}

TEST(LanesE2E, EveryWidthWritesTheSameRun) {
    std::vector<std::string> settings = {"VARDEK_LANES=32", "VARDEK_SCALAR=1 VARDEK_LANES=16"};
    for (const std::int64_t t : vector_targets())
        settings.push_back("VARDEK_LANES=16 VARDEK_VECTOR_TARGET=" + vector_target_name(t));
    // 8-bit lanes where the values fit them: up to ±63, every sum at most 126.
    std::vector<std::string> eight = settings;
    eight.push_back("VARDEK_SCALAR=1 VARDEK_LANES=8");
    for (const std::int64_t t : vector_targets())
        eight.push_back("VARDEK_LANES=8 VARDEK_VECTOR_TARGET=" + vector_target_name(t));
    // Two-sweep, single-sweep wired, reduced, sorted, constant geometry, alternating, scheduled with and
    // without a prefix.
    for (const int type : {1, 4, 5, 6, 7, 8, 10, 14, 18, 21}) {
        for (const int bound : {31, 63, 16383}) {
            const param_file pf = noisy(type, bound);
            const lane_run plain = run_in_env("", fixed_bin, pf);
            ASSERT_EQ(plain.result.status, 0) << plain.result.out;
            for (const std::string& env : bound <= 63 ? eight : settings) {
                SCOPED_TRACE("type " + std::to_string(type) + " bound " + std::to_string(bound) + ", " + env);
                const lane_run got = run_in_env(env, fixed_bin, pf);
                ASSERT_EQ(got.result.status, plain.result.status) << got.result.out;
                EXPECT_EQ(got.result.out, plain.result.out);
                EXPECT_TRUE(got.files == plain.files);
            }
        }
    }
}

TEST(LanesE2E, AWidthThatDoesNotFitIsRefused) {
    struct row {
        std::string env;
        param_file pf;
        std::string line;
    };
    param_file wide = noisy(7, 31);
    wide.min_val_ext = -20000;
    wide.max_val_ext = 20000;
    const std::string head = "Error: VARDEK_LANES=16 does not fit this run: ";
    // A prior of 64: every sum of two values no longer fits int8.
    param_file prior = noisy(14, 63);
    prior.R_init = 64;
    const row rows[] = {
        {"VARDEK_LANES=4", noisy(7, 31), "Error: VARDEK_LANES=\"4\" is not a lane width; it takes 8, 16 or 32\n"},
        {"VARDEK_LANES=8", prior,
         "Error: VARDEK_LANES=8 does not fit this run: the message ranges leave int8 (every sum of two messages must "
         "fit)\n"},
        {"VARDEK_SCALAR=1 VARDEK_LANES=8", noisy(0, 31),
         "Error: VARDEK_LANES=8 does not fit this run: decoding type 0 has no 8-bit form\n"},
        {"VARDEK_LANES=16", noisy(0, 31), head + "decoding type 0 has no 16-bit form\n"},
        {"VARDEK_LANES=16", wide, head + "the message ranges leave int16 (every sum of two messages must fit)\n"},
        {"VARDEK_SCALAR=1 VARDEK_LANES=16", wide,
         head + "the message ranges leave int16 (every sum of two messages must fit)\n"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.env + ", type " + std::to_string(c.pf.decoding_type));
        const lane_run got = run_in_env(c.env, fixed_bin, c.pf);
        EXPECT_EQ(got.result.status, 1);
        EXPECT_TRUE(ends_with(got.result.out, c.line)) << got.result.out;
        EXPECT_EQ(got.files.count("resumed.txt"), 0U);
    }
    // A width that is none is refused before anything is printed; without the variable the wide run takes 32 bits.
    EXPECT_EQ(run_in_env("VARDEK_LANES=4", fixed_bin, noisy(7, 31)).result.out,
              "Error: VARDEK_LANES=\"4\" is not a lane width; it takes 8, 16 or 32\n");
    const lane_run plain = run_in_env("", fixed_bin, wide);
    EXPECT_EQ(plain.result.status, 0);
    const lane_run forced = run_in_env("VARDEK_LANES=32", fixed_bin, wide);
    EXPECT_EQ(forced.result.out, plain.result.out);
    EXPECT_TRUE(forced.files == plain.files);
}

}  // namespace
}  // namespace vardek::test
