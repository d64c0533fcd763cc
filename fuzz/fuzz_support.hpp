// What every fuzz target shares: a once-per-process set-up (standard output
// silenced, a scratch working directory), the fuzz input as a read-only FILE,
// and the one outcome a target accepts besides success: a vardek_error, the
// program's documented way of refusing an input.
//
// Each input runs under a memory budget (fuzz_support.cpp): an allocation
// that would take a single request above 4 MiB, or the process above 64 MiB,
// throws std::bad_alloc as operator new does on a machine out of memory, so that
// a parameter file asking for huge counters ends with status 3 instead of
// exhausting the fuzzing machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "common/myservs.hpp"

namespace vardek::fuzz {

enum class tables { none, linked };

// The working directory of one input: the process's scratch directory, made
// on first use (standard output is then sent to /dev/null) and removed at exit;
// with tables::linked it holds the shipped reliability tables as Z (a link),
// otherwise an empty folder Z. The previous working directory comes back at
// the end of the scope, so that libFuzzer's relative paths keep working. The
// memory budget holds for the same scope.
class in_scratch_dir {
public:
    explicit in_scratch_dir(tables t = tables::none);
    ~in_scratch_dir();
    in_scratch_dir(const in_scratch_dir&) = delete;
    in_scratch_dir& operator=(const in_scratch_dir&) = delete;

private:
    std::filesystem::path previous_;
};

// Removes everything from the working directory but Z.
void clear_work_dir();

// The fuzz input as a read-only stream (an empty input reads as an empty file).
file_ptr memory_file(const std::uint8_t* data, std::size_t size);

// Runs f; a vardek_error (a refused input, with its status and message) is a
// documented outcome and ends it quietly. Anything else escapes to libFuzzer.
template <class F>
void run_input(F&& f) {
    try {
        f();
    } catch (const vardek_error&) {
    }
}

// Ends the process with a message on standard error: a property of the program
// does not hold for this input.
[[noreturn]] void property_failed(const char* what);

}  // namespace vardek::fuzz
