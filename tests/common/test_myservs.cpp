/*
 * Checks the shared helpers for opening files, allocating, reading lines, checking scan counts and
 * formatting. Failures are run through expect_vardek_error, which takes the call, a status and the
 * exact text: 2 for opening, 3 for allocation, 4 for a line read at end of file and 5 for a short
 * scan. Tests that touch named files work inside their own temp_dir, so they share no state and
 * can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/myservs.hpp"
#include "test_support.hpp"

namespace vardek {
namespace {

using test::expect_vardek_error;
using test::temp_dir;
using test::write_file;

TEST(MyservsHelpers, OpenFailureNamesCallerFileAndMode) {
    temp_dir dir;
    const std::string name = (dir / "no-such-file.txt").string();
    expect_vardek_error([&] { myfopen(name, "r", "main"); }, 2, "Error in main: cannot open " + name + " in r\n");

    // Mode "w" would create a missing file, so the directory itself has to be missing for the open
    // to fail.
    const std::string in_missing_dir = (dir / "no-dir" / "out.txt").string();
    expect_vardek_error([&] { myfopen(in_missing_dir, "w", "save_simulation"); }, 2,
                        "Error in save_simulation: cannot open " + in_missing_dir + " in w\n");
}

TEST(MyservsHelpers, OpenSucceedsAndClosesOnScopeEnd) {
    temp_dir dir;
    {
        // The inner block matters: the text may sit in the stream's buffer until fp closes at the
        // brace, and only then can the file be read back in full.
        file_ptr fp = myfopen((dir / "a.txt").string(), "w", "test");
        ASSERT_NE(fp.get(), nullptr);
        std::fputs("hello\n", fp.get());
    }
    EXPECT_EQ(test::read_file(dir / "a.txt"), "hello\n");
}

TEST(MyservsHelpers, AllocZeroFillsAndRefusesImpossibleCounts) {
    const auto v = myalloc<std::int64_t>(1000, "get_params", "tot_frames");
    ASSERT_EQ(v.size(), 1000U);
    for (auto x : v) EXPECT_EQ(x, 0);
    // A count of zero is a valid request and gives an empty vector, not an error.
    EXPECT_TRUE(myalloc<int>(0, "c", "o").empty());

    // -1 is refused as negative; 2^62 elements of 8 bytes would be 2^65 bytes, more than a 64-bit
    // size can hold.
    for (long long count : {-1LL, 1LL << 62}) {
        SCOPED_TRACE(count);
        expect_vardek_error([&] { myalloc<std::int64_t>(count, "bp_sorted", "sorter"); }, 3,
                            "Error in bp_sorted: cannot allocate memory for sorter\n");
    }
    // The failure is carried and printed without allocating, the same text.
    const vardek_error e = vardek_error::out_of_memory("main", "worker workspace");
    file_ptr out(std::tmpfile());
    e.print(out.get());
    // A stream opened for update needs a repositioning call between writing and reading, and the
    // read must start at the first byte.
    std::rewind(out.get());
    char text[128] = {};
    // Reading one byte less than the zero-filled array leaves a terminator for the std::string
    // built below.
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, out.get()), e.message().size());
    EXPECT_EQ(std::string(text), "Error in main: cannot allocate memory for worker workspace\n");
    EXPECT_EQ(e.status(), 3);
}

TEST(MyservsHelpers, LineInputConsumesWholeLinesOfAnyLength) {
    temp_dir dir;
    const std::string long_line(5000, 'c');
    write_file(dir / "f.txt", "\n" + long_line + "\nnext\r\nlast without line end");
    file_ptr fp = myfopen((dir / "f.txt").string(), "r", "t");
    // An empty line comes back as "", which differs from end of file: that raises the error
    // expected after the last line.
    EXPECT_EQ(myfgets(fp.get(), "get_params", "a"), "");
    EXPECT_EQ(myfgets(fp.get(), "get_params", "b"), long_line);
    // Only the \n is removed, so the \r of a \r\n line end stays in the result.
    EXPECT_EQ(myfgets(fp.get(), "get_params", "c"), "next\r");
    EXPECT_EQ(myfgets(fp.get(), "get_params", "d"), "last without line end");
    expect_vardek_error([&] { myfgets(fp.get(), "get_params", "Stopping line comment"); }, 4,
                        "Error: in get_params fgets returned NULL while trying to read Stopping line comment\n");
}

TEST(MyservsHelpers, ShortReadCheck) {
    EXPECT_NO_THROW(tmp_check(1, 1, "K"));
    EXPECT_NO_THROW(tmp_check(3, 3, "x"));
    struct row {
        int val, n;
        const char* label;
        const char* message;
    };
    // The count is printed as it came, including the -1 that fscanf commonly returns as EOF when
    // input ends before the first item.
    const row rows[] = {
        {2, 3, "ebn0_min, ebn0_step, max_point", "Error:  2 elements out of 3 fscanf read for ebn0_min, ebn0_step, max_point\n"},
        {0, 1, "K", "Error:  0 elements out of 1 fscanf read for K\n"},
        {-1, 2, "min_iter, max_iter", "Error:  -1 elements out of 2 fscanf read for min_iter, max_iter\n"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.label);
        expect_vardek_error([&] { tmp_check(r.val, r.n, r.label); }, 5, r.message);
    }
}

TEST(MyservsHelpers, FormattingHasNoLengthLimit) {
    const std::string name(3000, 'n');
    EXPECT_EQ(strprintf("%s|%d|%u", name.c_str(), -7, 4294967295U), name + "|-7|4294967295");
    EXPECT_EQ(strprintf("%s", ""), "");
}

}  // namespace
}  // namespace vardek
