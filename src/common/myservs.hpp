// Checked file, line-input, formatted-input and allocation helpers. A failure
// throws vardek_error carrying the exit status and the exact diagnostic line;
// the entry point prints the line on standard output and exits with the status.
#pragma once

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
class vardek_error : public std::runtime_error {
public:
    vardek_error(int status, std::string message)
        : std::runtime_error(message), status_(status), message_(std::move(message)) {}
    int status() const noexcept { return status_; }
    // Exact text to print on standard output (line end included where there is one).
    const std::string& message() const noexcept { return message_; }

private:
    int status_;
    std::string message_;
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

// Consumes one whole line (of any length) of fp and returns it without its line end;
// at end of file before any character:
// "Error: in <caller> fgets returned NULL while trying to read <dstring>", status 4.
std::string myfgets(std::FILE* fp, const char* cname, const char* dstring);

// Ends the run when a formatted read converted fewer items than expected:
// "Error:  <val> elements out of <N> fscanf read for <dstring>", status 5.
void tmp_check(int val, int N, const char* dstring);

}  // namespace vardek
