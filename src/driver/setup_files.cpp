/*
 * Writes two small text files, one record per line in index order, each opened under the given
 * prefix and closed through close_written. If the open fails, a warning is printed and the
 * function returns, so the run continues without that file.
 */
#include "driver/setup_files.hpp"

#include <cstdio>
#include <utility>

#include "common/files.hpp"
#include "common/myservs.hpp"

namespace vardek {

void write_canali(std::span<const channel_t> w, const std::string& prefix) {
    const std::string name = prefix + "canali.txt";
    file_ptr fp(open_for_writing(name, "w"));
    if (!fp) {
        std::printf("Warning in get_channels: cannot open %s in w\n", name.c_str());
        return;
    }
    for (std::size_t i = 0; i < w.size(); ++i)
        std::fprintf(fp.get(), "%d\t\t%e\n", static_cast<int>(i) + 1, w[i].z_param);
    // Ownership moves to close_written, so fp no longer closes the file here.
    close_written(std::move(fp), "get_channels", name);
}

void write_column_file(std::span<const int> column, const std::string& prefix) {
    const std::string name = prefix + "column.txt";
    file_ptr file(open_for_writing(name, "w"));
    if (!file) {
        std::printf("Warning in init_matrix_ms: cannot open %s in w\n", name.c_str());
        return;
    }
    for (const int v : column) std::fprintf(file.get(), "%d\n", v);
    close_written(std::move(file), "init_matrix_ms", name);
}

}  // namespace vardek
