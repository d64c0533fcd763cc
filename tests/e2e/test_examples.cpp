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
