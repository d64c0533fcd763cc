// Checked file, line-input, formatted-input and allocation helpers. A failure
// throws vardek_error carrying the exit status and the exact diagnostic line;
// the entry point prints the line on standard output and exits with the status.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace vardek {

// Exit statuses of the program.
enum exit_status : int {
    status_ok = 0,
    status_usage = 1,
    status_open = 2,
    status_alloc = 3,
    status_missing_line = 4,
    status_short_read = 5,
    status_bad_parameter = 6,
    status_decoding_type = 8,
    status_desync = 9,
    status_bad_stage = 10,
    status_modulation = 11,
};

// The one error type of the program: what to print and which status to exit with.
// An allocation failure is carried without allocating (its two names are kept
// in fixed buffers), so that it can still be reported on an exhausted heap.
class vardek_error : public std::exception {
public:
    vardek_error(int status, std::string message) : status_(status), message_(std::move(message)) {}
    // "Error in <caller>: cannot allocate memory for <name>", status 3, built without allocating.
    static vardek_error out_of_memory(const char* caller, const char* name) noexcept;

    int status() const noexcept { return status_; }
    // Exact text to print on standard output (line end included where there is one).
    std::string message() const;
    // Writes that text to fp without allocating.
    void print(std::FILE* fp) const noexcept;
    const char* what() const noexcept override { return oom_ ? "cannot allocate memory" : message_.c_str(); }

private:
    vardek_error() noexcept = default;
    int status_ = 0;
    std::string message_;
    bool oom_ = false;
    std::array<char, 96> oom_caller_{};
    std::array<char, 160> oom_name_{};
};

// printf-style formatting into a std::string.
std::string strprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

[[noreturn]] void fail(int status, std::string message);

struct file_closer {
    void operator()(std::FILE* f) const noexcept {
        if (f != nullptr) std::fclose(f);
    }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

// Opens fname in mode mod; on failure "Error in <caller>: cannot open <fname> in <mod>", status 2.
file_ptr myfopen(const std::string& fname, const char* mod, const char* fcaller);
// Every byte of a file, opened by myfopen (its failure as there).
std::vector<char> read_whole_file(const std::string& fname, const char* mod, const char* fcaller);

[[noreturn]] void alloc_failure(const char* fcaller, const char* aname);

// Zero-filled buffer of nelem elements; on failure (or a negative count)
// "Error in <caller>: cannot allocate memory for <aname>", status 3.
template <class T>
std::vector<T> myalloc(long long nelem, const char* fcaller, const char* aname) {
    if (nelem < 0) alloc_failure(fcaller, aname);
    try {
        return std::vector<T>(static_cast<std::size_t>(nelem));
    } catch (const std::bad_alloc&) {
        alloc_failure(fcaller, aname);
    } catch (const std::length_error&) {
        alloc_failure(fcaller, aname);
    }
}

// The longest line the readers hold: a longer one (an endless input such as
// /dev/zero) ends the run like memory that cannot be allocated.
inline constexpr std::size_t max_line_length = std::size_t{1} << 28;

// Consumes one whole line of fp and returns it without its line end; a line
// longer than max_line_length: "Error in <caller>: cannot allocate memory for
// <dstring>", status 3; at end of file before any character:
// "Error: in <caller> fgets returned NULL while trying to read <dstring>", status 4.
std::string myfgets(std::FILE* fp, const char* cname, const char* dstring);

// Ends the run when a formatted read converted fewer items than expected:
// "Error:  <val> elements out of <N> fscanf read for <dstring>", status 5.
void tmp_check(int val, int N, const char* dstring);

}  // namespace vardek
