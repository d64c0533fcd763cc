#include "common/myservs.hpp"

namespace vardek {

std::string strprintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int len = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(len > 0 ? static_cast<std::size_t>(len) : 0U, '\0');
    if (len > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

void fail(int status, std::string message) { throw vardek_error(status, std::move(message)); }

file_ptr myfopen(const std::string& fname, const char* mod, const char* fcaller) {
    file_ptr fp(std::fopen(fname.c_str(), mod));
    if (!fp) fail(status_open, strprintf("Error in %s: cannot open %s in %s\n", fcaller, fname.c_str(), mod));
    return fp;
}

void alloc_failure(const char* fcaller, const char* aname) {
    fail(status_alloc, strprintf("Error in %s: cannot allocate memory for %s\n", fcaller, aname));
}

std::string myfgets(std::FILE* fp, const char* cname, const char* dstring) {
    std::string line;
    int c = std::fgetc(fp);
    if (c == EOF)
        fail(status_missing_line,
             strprintf("Error: in %s fgets returned NULL while trying to read %s\n", cname, dstring));
    while (c != EOF && c != '\n') {
        line.push_back(static_cast<char>(c));
        c = std::fgetc(fp);
    }
    return line;
}

void tmp_check(int val, int N, const char* dstring) {
    if (val < N) fail(status_short_read, strprintf("Error:  %d elements out of %d fscanf read for %s\n", val, N, dstring));
}

}  // namespace vardek
