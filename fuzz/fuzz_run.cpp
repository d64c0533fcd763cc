// A whole run from a parameter file, read as vardek reads it (or, when it holds
// the other layout, as vardek-float does), in the scratch directory emptied
// before each input, with the shipped reliability tables linked as Z. Only runs
// of a few milliseconds are made: longer codes, more iterations or points are
// not run, the frames are cut to four, and output names must stay in the
// scratch directory. After an accepted run, every JSON file it wrote must parse
// as strict JSON, and the checkpoint it wrote must be one the run accepts.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/build_config.hpp"
#include "driver/params.hpp"
#include "engine/run.hpp"
#include "results/results.hpp"
#include "fuzz_support.hpp"
#include "strict_json.hpp"

namespace {

using namespace vardek;

constexpr int frames_per_run = 4;

// Whether the run stays small and writes only into the working directory.
bool small_and_local(const params_t& p) {
    const std::string name = p.oname.starts_with("./") ? p.oname.substr(2) : p.oname;
    return p.N <= 64 && p.max_iter <= 8 && p.max_point <= 4 && name.find('/') == std::string::npos;
}

// Ends the process if a JSON file in the working directory is not strict JSON.
void check_json_written() {
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator(".")) {
        if (!e.is_regular_file() || e.path().extension() != ".json") continue;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!fuzz::is_strict_json(text)) fuzz::property_failed("a run wrote a JSON file that is not strict JSON");
    }
}

// Ends the process if the checkpoint of the run cannot be read back or is refused by the checks.
void check_checkpoint_reads_back(const build_config& config) {
    if (!std::filesystem::exists(checkpoint_name)) return;
    params_t p;
    counters_t c;
    try {
        const file_ptr fp = myfopen(checkpoint_name, "r", "fuzz_run");
        get_params(fp.get(), p, c, config.float_messages, true);
        check_params(p, config);
        check_counters(c, p);
    } catch (const vardek_error&) {
        fuzz::property_failed("a run wrote a checkpoint that the run refuses");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::in_scratch_dir scratch(fuzz::tables::linked);
    fuzz::clear_work_dir();
    fuzz::run_input([&] {
        params_t p;
        counters_t c;
        build_config config = fixed_point_build();
        const file_ptr fp = fuzz::memory_file(data, size);
        try {
            get_params(fp.get(), p, c, false);
        } catch (const vardek_error& e) {
            if (e.status() != status_missing_line && e.status() != status_short_read) throw;
            std::rewind(fp.get());
            p = params_t{};
            c = counters_t{};
            config = float_build();
            get_params(fp.get(), p, c, true);
        }
        if (!small_and_local(p)) return;
        if (static_cast<long long>(p.max_frame) - p.f_num >= frames_per_run) p.max_frame = p.f_num + frames_per_run - 1;
        run_simulation(config, p, c, 1, false);
        check_json_written();
        check_checkpoint_reads_back(config);
    });
    return 0;
}
