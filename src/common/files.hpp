// Checked writing: a write that does not reach its file ends the run with
// "Error in <function>: cannot write <file>", status 2, never with success.
// Files replaced as a whole (the checkpoint, the result tables) are written to
// a temporary file beside them, synced and renamed over the old one, so that a
// crash at any moment leaves either the old or the new complete file.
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

// A new version of the file name, written to "<name>.tmp". commit() flushes and
// syncs it, renames it over name and syncs the directory; a version not
// committed is removed when the object goes.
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
    std::string temp_;
    file_ptr fp_;
    bool committed_ = false;
};

// Syncs the directory that holds name, so that a rename into it is durable.
void sync_directory_of(const std::string& name);

}  // namespace vardek
