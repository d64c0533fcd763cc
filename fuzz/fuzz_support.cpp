#include "fuzz_support.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <string>
#include <system_error>

#if defined(__SANITIZE_ADDRESS__)
#define VARDEK_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VARDEK_FUZZ_ASAN 1
#endif
#endif
#ifdef VARDEK_FUZZ_ASAN
// The sanitizer runtime's count of the bytes allocated and not freed (declared
// here: GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace vardek::fuzz {
namespace {

namespace fs = std::filesystem;

// The scratch directory of the process, made on first use and removed at exit.
class scratch_dir {
public:
    explicit scratch_dir(tables t) {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) property_failed("cannot silence standard output");
        std::string pattern = (fs::temp_directory_path() / "vardek-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) property_failed("cannot make a scratch directory");
        path_ = pattern;
        if (t == tables::linked)
            fs::create_directory_symlink(VARDEK_FUZZ_TABLES, path_ / "Z");
        else
            fs::create_directory(path_ / "Z");
    }
    ~scratch_dir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// The memory budget of the targets (see fuzz_support.hpp).
constexpr std::size_t single_limit = std::size_t{4} << 20;
constexpr std::size_t total_limit = std::size_t{64} << 20;

std::size_t live_bytes() {
#ifdef VARDEK_FUZZ_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = ::mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// On while an input runs (the budget is the program's, not libFuzzer's, whose
// threads may allocate at any time).
std::atomic<bool> budget_on{false};

void check_budget(std::size_t size) {
    if (!budget_on) return;
    if (size > single_limit || live_bytes() > total_limit - size) throw std::bad_alloc();
}

}  // namespace

in_scratch_dir::in_scratch_dir(tables t) : previous_(fs::current_path()) {
    static const scratch_dir dir(t);
    fs::current_path(dir.path());
    budget_on = true;
}

in_scratch_dir::~in_scratch_dir() {
    budget_on = false;
    std::error_code ec;
    fs::current_path(previous_, ec);
}

void clear_work_dir() {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(".")) {
        if (e.path().filename() != "Z") fs::remove_all(e.path(), ec);
    }
}

file_ptr memory_file(const std::uint8_t* data, std::size_t size) {
    // fmemopen refuses an empty buffer on some C libraries; an empty file reads the same.
    // The stream is opened for reading only, so the buffer is never written.
    std::FILE* fp = size == 0 ? std::fopen("/dev/null", "r")
                              : ::fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (fp == nullptr) property_failed("cannot open the input as a stream");
    return file_ptr(fp);
}

void property_failed(const char* what) {
    std::fprintf(stderr, "fuzz target: %s\n", what);
    std::abort();
}

}  // namespace vardek::fuzz

// The budget sits in front of the replaceable allocation functions the program
// calls (the link wraps them: -Wl,--wrap=<symbol>); the real ones, the sanitizer's
// or the C++ library's, do the allocating.
extern "C" {
void* __real__Znwm(std::size_t size);
void* __real__Znam(std::size_t size);
void* __real__ZnwmSt11align_val_t(std::size_t size, std::align_val_t align);

void* __wrap__Znwm(std::size_t size) {
    vardek::fuzz::check_budget(size);
    return __real__Znwm(size);
}
void* __wrap__Znam(std::size_t size) {
    vardek::fuzz::check_budget(size);
    return __real__Znam(size);
}
void* __wrap__ZnwmSt11align_val_t(std::size_t size, std::align_val_t align) {
    vardek::fuzz::check_budget(size);
    return __real__ZnwmSt11align_val_t(size, align);
}
}
