/*
 * Resolves an output name through its links, opens it, and turns buffered-write errors into a
 * thrown error or a false result. A replacement_file settles its target, temporary name and
 * in-place choice when built; the caller then writes through get() and finishes with commit(), and
 * the destructor deletes a temporary that was not committed. The only shared state is the stop
 * signal, which the waiting loop of open_for_writing polls.
 */
#include "common/files.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vardek {
namespace {

// The one piece of state a signal handler reaches.
volatile std::sig_atomic_t stop_signal = 0;

}  // namespace

int stop_requested() noexcept { return stop_signal; }
void note_stop_request(int sig) noexcept { stop_signal = sig; }

std::string link_target(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path path(name);
    // A loop of links is left to the open, which reports it.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code ec;
        // A name that does not exist is no link either, so a dangling link ends the loop with the
        // path it points at.
        if (!fs::is_symlink(fs::symlink_status(path, ec))) break;
        const fs::path to = fs::read_symlink(path, ec);
        if (ec) break;
        // A relative link counts from the directory that holds it: out/a pointing at b becomes
        // out/b, not b in the working directory.
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    return path.string();
}

bool written_in_place(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return false;
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

std::FILE* open_for_writing(const std::string& name, const char* mode) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return std::fopen(name.c_str(), mode);
    // A pipe opened for writing waits for a reader. The wait goes in short
    // steps (a non-blocking open fails until a reader has come), so that the
    // first stop signal ends it; a blocking open would be restarted after it.
    for (;;) {
        const int fd = ::open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            // Back to blocking mode: otherwise a write into a full pipe would fail with EAGAIN
            // instead of waiting for the reader.
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
                ::close(fd);
                return nullptr;
            }
            std::FILE* fp = ::fdopen(fd, mode);
            if (fp == nullptr) ::close(fd);
            return fp;
        }
        if (errno != ENXIO && errno != EINTR) return nullptr;
        // Looked at after each failed try, so a stop is noticed within about one 20 ms step;
        // signal 15 gives status 143.
        if (const int sig = stop_requested(); sig != 0)
            fail(128 + sig, strprintf("Interrupted by signal %d while waiting for a reader of %s: the run ends "
                                      "here, its last checkpoint as it was.\n",
                                      sig, name.c_str()));
        const timespec step{0, 20'000'000};
        ::nanosleep(&step, nullptr);
    }
}

void write_failure(const char* function, const std::string& name) {
    fail(status_open, strprintf("Error in %s: cannot write %s\n", function, name.c_str()));
}

void check_written(std::FILE* fp, const char* function, const std::string& name) {
    if (std::fflush(fp) != 0 || std::ferror(fp) != 0) write_failure(function, name);
}

void close_written(file_ptr fp, const char* function, const std::string& name) {
    if (!fp) return;
    const bool written = std::fflush(fp.get()) == 0 && std::ferror(fp.get()) == 0;
    // fclose stands first so that the stream is closed even after a failed flush, and release()
    // keeps file_ptr from closing it again.
    if (std::fclose(fp.release()) != 0 || !written) write_failure(function, name);
}

// Each initializer uses the ones before it, and members are initialized in declaration order, so
// the declarations must keep name_, target_, temp_, in_place_ in that order.
replacement_file::replacement_file(std::string name)
    : name_(std::move(name)), target_(link_target(name_)), temp_(target_ + ".tmp"),
      in_place_(written_in_place(target_)) {
    fp_.reset(in_place_ ? open_for_writing(name_, "w") : std::fopen(temp_.c_str(), "w"));
}

replacement_file::~replacement_file() {
    if (committed_ || in_place_) return;
    fp_.reset();
    std::remove(temp_.c_str());
}

// Gives up the stream on success and failure alike, so a second call returns false.
bool replacement_file::commit() {
    if (!fp_) return false;
    bool ok = std::fflush(fp_.get()) == 0 && std::ferror(fp_.get()) == 0;
    if (in_place_) {
        ok = std::fclose(fp_.release()) == 0 && ok;
        committed_ = ok;
        return ok;
    }
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file. Each call stands left of "&& ok" so that it runs even after an earlier
    // failure.
    ok = ::fsync(::fileno(fp_.get())) == 0 && ok;
    ok = std::fclose(fp_.release()) == 0 && ok;
    if (!ok || std::rename(temp_.c_str(), target_.c_str()) != 0) return false;
    committed_ = true;
    sync_directory_of(target_);
    return true;
}

void sync_directory_of(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    // out/a.txt gives out, a.txt gives the working directory, and /a.txt gives the root, where
    // cutting at the slash would leave an empty name.
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Some file systems cannot sync a directory; the rename has happened all the same.
    static_cast<void>(::fsync(fd));
    ::close(fd);
}

}  // namespace vardek
