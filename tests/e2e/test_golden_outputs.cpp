// Whole runs of the real programs against outputs kept from the single-threaded
// driver (tests/golden): standard output, exit status and every file written
// must stay byte-identical (the checkpoint may only gain the delivered-word block
// at its end, and the machine-readable tables are new), for the reference, two-sweep, constant-geometry and
// scheduled decoders, QAM with and without BICM, the standard-library streams,
// the floating-point message build and the tracing configuration.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace vardek::test {
namespace {

const fs::path golden_dir = fs::path(VARDEK_SOURCE_DIR) / "tests" / "golden";

struct golden_case {
    std::string name;
    std::string program;
};

std::vector<golden_case> read_cases() {
    std::vector<golden_case> cases;
    std::ifstream in(golden_dir / "cases.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream s(line);
        golden_case c;
        s >> c.name >> c.program;
        cases.push_back(c);
    }
    return cases;
}

std::string program_path(const std::string& program) {
    static const std::map<std::string, std::string> paths = {
        {"vardek", VARDEK_BIN}, {"vardek-float", VARDEK_FLOAT_BIN}, {"vardek-trace", VARDEK_TRACE_BIN}};
    return paths.at(program);
}

// The files of a directory, by name, with their contents.
std::map<std::string, std::string> files_of(const fs::path& dir, const std::set<std::string>& skip) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (skip.count(name) == 0) files[name] = read_file(e.path());
    }
    return files;
}

class GoldenOutputs : public testing::TestWithParam<golden_case> {};

TEST_P(GoldenOutputs, StdoutStatusAndEveryFileAreByteIdentical) {
    const golden_case& c = GetParam();
    temp_dir dir;
    link_tables(dir.path());
    fs::copy_file(golden_dir / c.name / "params.txt", dir / "params.txt");
    const run_result r = run_exe(program_path(c.program), {"params.txt"}, dir.path());

    auto expected = files_of(golden_dir / c.name / "expected", {});
    EXPECT_EQ(std::to_string(r.status) + "\n", expected["status.txt"]);
    EXPECT_EQ(r.out, expected["stdout.txt"]);
    expected.erase("status.txt");
    expected.erase("stdout.txt");
    auto written = files_of(dir.path(), {"Z", "params.txt"});
    // Added since: the machine-readable tables, and the delivered-word block
    // after everything the checkpoint held.
    for (const char* added : {".csv", ".json"}) {
        const std::string name = "results_K32" + std::string(added);
        EXPECT_EQ(written.erase(c.name == "type22_frozen_bits" ? "out_" + name : name), 1U) << name;
    }
    if (written.count("resumed.txt") != 0 && expected.count("resumed.txt") != 0) {
        std::string& cp = written.at("resumed.txt");
        const std::string& old = expected.at("resumed.txt");
        ASSERT_EQ(cp.substr(0, old.size()), old) << "the checkpoint as it was, then the added block";
        EXPECT_EQ(cp.compare(old.size(), 15, "Delivered words"), 0) << cp.substr(old.size());
        cp.resize(old.size());
    }
    std::set<std::string> expected_names;
    std::set<std::string> written_names;
    for (const auto& [name, text] : expected) expected_names.insert(name);
    for (const auto& [name, text] : written) written_names.insert(name);
    ASSERT_EQ(written_names, expected_names);
    for (const auto& [name, text] : expected) EXPECT_EQ(written.at(name), text) << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenOutputs, testing::ValuesIn(read_cases()),
                         [](const testing::TestParamInfo<golden_case>& info) { return info.param.name; });

}  // namespace
}  // namespace vardek::test
