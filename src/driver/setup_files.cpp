/*
 * Writes two small text files, one numbered figure or one bare value per line, by the same steps:
 * a failed open prints a warning and returns, and a finished file is handed over to close_written.
 */
#include "driver/setup_files.hpp"

#include <cstdio>
#include <utility>

#include "common/files.hpp"
#include "common/myservs.hpp"

namespace vardek {

void write_canali(std::span<const channel_t> w) {
    file_ptr fp(open_for_writing("canali.txt", "w"));
    if (!fp) {
        std::printf("Warning in get_channels: cannot open canali.txt in w\n");
        return;
    }
    // Index 0 is written as channel 1, so w[i] stands on line i + 1.
    for (std::size_t i = 0; i < w.size(); ++i)
        std::fprintf(fp.get(), "%d\t\t%e\n", static_cast<int>(i) + 1, w[i].z_param);
    close_written(std::move(fp), "get_channels", "canali.txt");
}

void write_column_file(std::span<const int> column) {
    file_ptr file(open_for_writing("column.txt", "w"));
    if (!file) {
        std::fputs("Warning in init_matrix_ms: cannot open column.txt in w\n", stdout);
        return;
    }
    for (const int v : column) std::fprintf(file.get(), "%d\n", v);
    close_written(std::move(file), "init_matrix_ms", "column.txt");
}

}  // namespace vardek
