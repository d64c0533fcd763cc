// Where a run looks for its reliability tables: Z/ of the working directory,
// then the directory named by VARDEK_TABLES, then the tables installed with
// the program (<program's directory>/../share/vardek/Z). The first directory
// that holds the table file is used.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vardek {

// The environment variable that names a directory of table files.
inline constexpr const char* tables_env_var = "VARDEK_TABLES";

// One directory of the search and what it is, as the missing-table message shows it.
struct table_dir {
    std::string dir;     // absolute, no trailing '/'
    std::string origin;  // "Z/ of the working directory", "VARDEK_TABLES", "installed with the program"
};

// The directories to search, in order: cwd + "/Z"; env_value when neither null
// nor empty (relative to cwd unless absolute); installed when given. A directory
// equal to one before it is left out.
std::vector<table_dir> table_search_dirs(const std::string& cwd, const char* env_value,
                                         const std::optional<std::string>& installed);

// The installed tables' directory of the running program, from /proc/self/exe;
// none when the program's location cannot be read.
std::optional<std::string> installed_tables_dir();

}  // namespace vardek
