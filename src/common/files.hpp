// Checked writing: a write that does not reach its file ends the run with
// "Error in <function>: cannot write <file>", status 2, never with success.
// Files replaced as a whole (the checkpoint, the result tables) are written to
// a temporary file beside them, synced and renamed over the old one, so that a
// crash at any moment leaves either the old or the new complete file.
//
// Every output file treats a symbolic link alike: the link stays, and what it
// points at is the file written (a file replaced whole is replaced there, its
// temporary beside the link's target). A pipe or a device, named directly or
// through a link, is written in place; opening a pipe waits for its reader,
// and a stop signal ends the wait.
#pragma once

#include <cstdio>
#include <string>

#include "common/myservs.hpp"

namespace vardek {

[[noreturn]] void write_failure(const char* function, const std::string& name);

// Ends the run unless everything written to fp so far has reached the file.
void check_written(std::FILE* fp, const char* function, const std::string& name);

// check_written, then closes fp (nothing when it is null); a failed close ends the run the same way.
void close_written(file_ptr fp, const char* function, const std::string& name);

// The signal the run has been asked to stop by, or 0: noted by the run's
// stop-signal handler (async-signal-safe), read where the run waits on a file.
int stop_requested() noexcept;
void note_stop_request(int sig) noexcept;

// The file that name stands for: symbolic links followed to what they point
// at, which need not exist yet (name itself when it is no link).
std::string link_target(const std::string& name);

// True when name (through its links) is a file written in place: a pipe, a
// device or a socket; not a regular file, a directory or nothing.
bool written_in_place(const std::string& name);

// std::fopen of an output file in mode "w" or "a". A pipe without a reader is
// waited for, and a stop signal during the wait ends the run with status
// 128 + its number and a line saying which file it waited for.
std::FILE* open_for_writing(const std::string& name, const char* mode);

// A new version of the file name (of its link's target), written to
// "<target>.tmp". commit() flushes and syncs it, renames it over the target
// and syncs the directory; a version not committed is removed when the object
// goes. A file written in place (a pipe, a device) is opened and written
// directly, and commit() flushes and closes it.
class replacement_file {
public:
    explicit replacement_file(std::string name);
    replacement_file(const replacement_file&) = delete;
    replacement_file& operator=(const replacement_file&) = delete;
    ~replacement_file();

    // Null when the temporary file cannot be created.
    std::FILE* get() const { return fp_.get(); }
    const std::string& temp_name() const { return temp_; }

    // True when the new version has replaced the old one completely; on false
    // the old file is as it was and the temporary file is gone.
    bool commit();

private:
    std::string name_;
    std::string target_;
    std::string temp_;
    bool in_place_ = false;
    file_ptr fp_;
    bool committed_ = false;
};

// Syncs the directory that holds name, so that a rename into it is durable.
void sync_directory_of(const std::string& name);

}  // namespace vardek
