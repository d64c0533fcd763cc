/*
 * Turns failed opens, short input and exhausted memory into thrown vardek_error objects, so
 * callers need no return-code checks. Ordinary failures format their text with strprintf and pass
 * it to fail, while memory failures go through alloc_failure, which copies two names into fixed
 * buffers and formats nothing until message() is called. Whole-file reads open through myfopen and
 * so share its error.
 */
#include "common/myservs.hpp"

#include "common/files.hpp"

namespace vardek {

std::string strprintf(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // The measuring pass consumes its argument list, so it runs on a copy and args stays unread
    // for the writing pass.
    va_copy(copy, args);
    const int len = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out(len > 0 ? static_cast<std::size_t>(len) : 0U, '\0');
    // The size passed includes the terminating null, which lands on the string's own terminator.
    // An encoding error gives a negative len and so an empty result.
    if (len > 0) std::vsnprintf(out.data(), out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

void fail(int status, std::string message) { throw vardek_error(status, std::move(message)); }

file_ptr myfopen(const std::string& fname, const char* mod, const char* fcaller) {
    // An output file may be a pipe, whose open waits for its reader.
    const bool output = mod[0] == 'w' || mod[0] == 'a';
    file_ptr fp(output ? open_for_writing(fname, mod) : std::fopen(fname.c_str(), mod));
    if (!fp) fail(status_open, strprintf("Error in %s: cannot open %s in %s\n", fcaller, fname.c_str(), mod));
    return fp;
}

std::vector<char> read_whole_file(const std::string& fname, const char* mod, const char* fcaller) {
    file_ptr fp = myfopen(fname, mod, fcaller);
    std::vector<char> bytes;
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, fp.get())) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    return bytes;
}

namespace {

template <std::size_t Size>
void copy_name(std::array<char, Size>& to, const char* from) noexcept {
    std::size_t i = 0;
    // Stopping at Size - 1 leaves room for the terminator: a 96-byte buffer keeps at most 95
    // characters and cuts the rest. A null source gives an empty name.
    for (; from != nullptr && from[i] != '\0' && i + 1 < Size; ++i) to[i] = from[i];
    to[i] = '\0';
}

}  // namespace

vardek_error vardek_error::out_of_memory(const char* caller, const char* name) noexcept {
    vardek_error e;
    e.status_ = status_alloc;
    e.oom_ = true;
    copy_name(e.oom_caller_, caller);
    copy_name(e.oom_name_, name);
    return e;
}

std::string vardek_error::message() const {
    if (!oom_) return message_;
    return strprintf("Error in %s: cannot allocate memory for %s\n", oom_caller_.data(), oom_name_.data());
}

// Writes the pieces one by one because message() would build a string on the heap.
void vardek_error::print(std::FILE* fp) const noexcept {
    if (!oom_) {
        std::fputs(message_.c_str(), fp);
        return;
    }
    std::fputs("Error in ", fp);
    std::fputs(oom_caller_.data(), fp);
    std::fputs(": cannot allocate memory for ", fp);
    std::fputs(oom_name_.data(), fp);
    std::fputs("\n", fp);
}

void alloc_failure(const char* fcaller, const char* aname) { throw vardek_error::out_of_memory(fcaller, aname); }

std::string myfgets(std::FILE* fp, const char* cname, const char* dstring) {
    std::string line;
    int c = std::fgetc(fp);
    // Only end of file before any character fails; a bare newline returns an empty string.
    if (c == EOF)
        fail(status_missing_line,
             strprintf("Error: in %s fgets returned NULL while trying to read %s\n", cname, dstring));
    try {
        while (c != EOF && c != '\n') {
            // Tested before the append, so a line of exactly max_line_length characters still
            // passes. The vardek_error thrown here is not a bad_alloc and leaves the handler below
            // untouched.
            if (line.size() == max_line_length) alloc_failure(cname, dstring);
            line.push_back(static_cast<char>(c));
            c = std::fgetc(fp);
        }
    } catch (const std::bad_alloc&) {
        // Frees the partial line before the error is raised.
        line = std::string();
        alloc_failure(cname, dstring);
    }
    return line;
}

void tmp_check(int val, int N, const char* dstring) {
    if (val < N) fail(status_short_read, strprintf("Error:  %d elements out of %d fscanf read for %s\n", val, N, dstring));
}

}  // namespace vardek
