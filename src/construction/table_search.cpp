/*
 * Builds the ordered list of directories to try for table files and derives one candidate from the
 * running executable's location. Both public functions only compute names, so an entry may not
 * exist on disk.
 */
#include "construction/table_search.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#ifndef VARDEK_TABLES_FROM_BINDIR
#define VARDEK_TABLES_FROM_BINDIR "../share/vardek/Z"
#endif

namespace vardek {

namespace {

// Stops at one character, so the root directory survives: "//" becomes "/", and "/w/Z//" becomes
// "/w/Z".
std::string without_trailing_slashes(std::string dir) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

}  // namespace

std::vector<table_dir> table_search_dirs(const std::string& cwd, const char* env_value,
                                         const std::optional<std::string>& installed) {
    std::vector<table_dir> dirs;
    const auto add = [&dirs](std::string dir, const char* origin) {
        dir = without_trailing_slashes(std::move(dir));
        // The comparison is purely textual: "/w/./Z" matches "/w/Z", but symbolic links are not
        // resolved. The entry itself keeps its unnormalised text.
        const bool seen = std::any_of(dirs.begin(), dirs.end(), [&dir](const table_dir& d) {
            return std::filesystem::path(d.dir).lexically_normal() == std::filesystem::path(dir).lexically_normal();
        });
        if (!seen) dirs.push_back({std::move(dir), origin});
    };
    // Concatenated as text, so that the working directory's entry reads as it always has.
    add(cwd + "/Z", "Z/ of the working directory");
    if (env_value != nullptr && *env_value != '\0') {
        const std::string env(env_value);
        add(env.front() == '/' ? env : cwd + "/" + env, tables_env_var);
    }
    if (installed) add(*installed, "installed with the program");
    return dirs;
}

std::optional<std::string> installed_tables_dir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty() || !exe.is_absolute()) return std::nullopt;
    // For /opt/bin/prog the default gives /opt/share/vardek/Z. An absolute
    // VARDEK_TABLES_FROM_BINDIR would replace the program's directory altogether.
    return (exe.parent_path() / VARDEK_TABLES_FROM_BINDIR).lexically_normal().string();
}

}  // namespace vardek
