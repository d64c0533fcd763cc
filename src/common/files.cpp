#include "common/files.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace vardek {

void write_failure(const char* function, const std::string& name) {
    fail(status_open, strprintf("Error in %s: cannot write %s\n", function, name.c_str()));
}

void check_written(std::FILE* fp, const char* function, const std::string& name) {
    if (std::fflush(fp) != 0 || std::ferror(fp) != 0) write_failure(function, name);
}

void close_written(file_ptr fp, const char* function, const std::string& name) {
    if (!fp) return;
    const bool written = std::fflush(fp.get()) == 0 && std::ferror(fp.get()) == 0;
    if (std::fclose(fp.release()) != 0 || !written) write_failure(function, name);
}

replacement_file::replacement_file(std::string name)
    : name_(std::move(name)), temp_(name_ + ".tmp"), fp_(std::fopen(temp_.c_str(), "w")) {}

replacement_file::~replacement_file() {
    if (committed_) return;
    fp_.reset();
    std::remove(temp_.c_str());
}

bool replacement_file::commit() {
    if (!fp_) return false;
    bool ok = std::fflush(fp_.get()) == 0 && std::ferror(fp_.get()) == 0;
    ok = ::fsync(::fileno(fp_.get())) == 0 && ok;
    ok = std::fclose(fp_.release()) == 0 && ok;
    if (!ok || std::rename(temp_.c_str(), name_.c_str()) != 0) return false;
    committed_ = true;
    sync_directory_of(name_);
    return true;
}

void sync_directory_of(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : name.substr(0, slash);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Some file systems cannot sync a directory; the rename has happened all the same.
    static_cast<void>(::fsync(fd));
    ::close(fd);
}

}  // namespace vardek
