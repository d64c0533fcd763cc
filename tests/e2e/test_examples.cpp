// The shipped examples against their expected results (examples/expected): each
// runs with its program in a fresh directory, and standard output, the exit
// status, the result tables, the machine-readable table and the checkpoint are
// those kept beside it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vardek::test {
namespace {

const fs::path examples = fs::path(VARDEK_SOURCE_DIR) / "examples";

struct example {
    std::string name;
    std::string program;
    std::string file;
};

std::vector<example> read_examples() {
    std::vector<example> list;
    std::ifstream in(examples / "expected" / "cases.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        example e;
        s >> e.name >> e.program >> e.file;
        list.push_back(e);
    }
    return list;
}

class ShippedExamples : public testing::TestWithParam<example> {};

TEST_P(ShippedExamples, GiveTheirExpectedResults) {
    const example& e = GetParam();
    static const std::map<std::string, std::string> programs = {
        {"vardek", VARDEK_BIN}, {"vardek-float", VARDEK_FLOAT_BIN}, {"vardek-trace", VARDEK_TRACE_BIN}};
    temp_dir dir;
    link_tables(dir.path());
    const run_result r = run_exe(programs.at(e.program), {"--quiet", (examples / e.file).string()}, dir.path());
    const fs::path expected = examples / "expected" / e.name;
    EXPECT_EQ(std::to_string(r.status) + "\n", read_file(expected / "status.txt"));
    EXPECT_EQ(r.out, read_file(expected / "stdout.txt"));
    for (const auto& entry : fs::directory_iterator(expected)) {
        const std::string name = entry.path().filename().string();
        if (name == "status.txt" || name == "stdout.txt") continue;
        EXPECT_EQ(read_file(dir / name), read_file(entry.path())) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ShippedExamples, testing::ValuesIn(read_examples()),
                         [](const testing::TestParamInfo<example>& info) { return info.param.name; });

}  // namespace
}  // namespace vardek::test

namespace vardek::test {
namespace {

// A run in a directory without Z/: the tables come from VARDEK_TABLES, and the
// results are those of the run with the tables linked in.
TEST(ExampleTables, FoundThroughTheEnvironment) {
    temp_dir dir;
    const fs::path expected = examples / "expected" / "default";
    const run_result r = run_command("cd '" + dir.path().string() + "' && VARDEK_TABLES='" + (examples / "Z").string() +
                                     "' '" + VARDEK_BIN + "' --quiet '" + (examples / "default.txt").string() +
                                     "' 2>&1");
    EXPECT_EQ(std::to_string(r.status) + "\n", read_file(expected / "status.txt"));
    EXPECT_EQ(r.out, read_file(expected / "stdout.txt"));
    for (const auto& entry : fs::directory_iterator(expected)) {
        const std::string name = entry.path().filename().string();
        if (name == "status.txt" || name == "stdout.txt") continue;
        EXPECT_EQ(read_file(dir / name), read_file(entry.path())) << name;
    }
}

// Without Z/ and without VARDEK_TABLES the run ends as it always has (status 2,
// the same first line) and says where it looked.
TEST(ExampleTables, MissingTableSaysWhereItLooked) {
    temp_dir dir;
    const fs::path cwd = fs::canonical(dir.path());
    const std::string installed =
        (fs::path(VARDEK_BIN).parent_path() / "../share/vardek/Z").lexically_normal().string();
    if (fs::exists(installed + "/PE_10_PAM2_L1_0dB.m"))
        GTEST_SKIP() << "a table is installed beside this build: " << installed;
    const run_result r = run_command("cd '" + dir.path().string() + "' && env -u VARDEK_TABLES '" + VARDEK_BIN +
                                     "' --quiet '" + (examples / "default.txt").string() + "' 2>&1");
    EXPECT_EQ(r.status, 2);
    const std::string tail = "Error in load_upperbound: cannot open " + cwd.string() +
                             "/Z/PE_10_PAM2_L1_0dB.m in r\n"
                             "Looked for PE_10_PAM2_L1_0dB.m in these directories, in order:\n  " +
                             cwd.string() + "/Z (Z/ of the working directory)\n  " + installed +
                             " (installed with the program)\n"
                             "VARDEK_TABLES is not set; set it to a directory of tables to look there too.\n"
                             "The reliability tables are made by make_tables: \"make_tables . 10\" writes "
                             "Z/PE_10_PAM2_L1_0dB.m here.\n";
    EXPECT_TRUE(r.out.size() >= tail.size() && r.out.compare(r.out.size() - tail.size(), tail.size(), tail) == 0)
        << r.out;
}

}  // namespace
}  // namespace vardek::test
