// Whole runs of the simulator: frames per second (each frame decoded at every
// active point) for the shipped example and for other code lengths.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <fcntl.h>

#include "common/build_config.hpp"
#include "common/records.hpp"
#include "decoders/registry.hpp"
#include "driver/drawing.hpp"
#include "engine/run.hpp"

namespace {

namespace fs = std::filesystem;

// A scratch working directory with the shipped tables, removed afterwards.
struct scratch_dir {
    fs::path path;
    scratch_dir() {
        std::string pattern = (fs::temp_directory_path() / "vardek-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path = pattern;
        fs::create_directory_symlink(fs::path(VARDEK_SOURCE_DIR) / "examples" / "Z", path / "Z");
    }
    ~scratch_dir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string parameter_file(int N, int K, int frames, int type, int stopping, const std::string& ebn0) {
    return "Output prefix\n./\nCheck period\n100000\nK\n" + std::to_string(K) + "\nN\n" + std::to_string(N) +
           "\nepsilon\n0.5\niterations\n1,40\nframes\n" + std::to_string(frames) +
           "\nmax errors\n1000000\nEb/N0\n" + ebn0 + "\nlfsr\n1, 1\nunif\n12345, 1\nfrac\n2,-31,31\next\n-31,31\n"
           "R init\n31\nscaling\n0.9375,0.9375\nstart\n1\ntype\n" + std::to_string(type) +
           "\nQAM\n0, 0\nstopping\n" + std::to_string(stopping) + "\n";
}

// Runs the driver once with standard output discarded.
void run_quietly(const fs::path& dir, const std::string& params) {
    std::ofstream(dir / "params.txt") << params;
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    std::fflush(stdout);
    const int saved = dup(1);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    close(devnull);
    const char* argv[] = {"vardek", "params.txt"};
    const int status = vardek::run_main(2, argv, vardek::fixed_point_build());
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    fs::current_path(old);
    if (status != 0) std::abort();
}

void run_frames(benchmark::State& state, int N, int frames, const std::string& ebn0, int stopping, int type = 1) {
    scratch_dir dir;
    const std::string params = parameter_file(N, N / 2, frames, type, stopping, ebn0);
    for (auto _ : state) run_quietly(dir.path, params);
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(frames) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}

// The shipped example's settings (five points from 1 dB, G-matrix rule), 200 frames.
void BM_DefaultExample(benchmark::State& state) { run_frames(state, 1024, 200, "1.0,0.5,5", 3); }
BENCHMARK(BM_DefaultExample)->Unit(benchmark::kMillisecond);

// One point at 2.5 dB, CRC check only, for several code lengths.
void BM_RunByLength(benchmark::State& state) {
    const auto N = static_cast<int>(state.range(0));
    run_frames(state, N, N >= 4096 ? 20 : 200, "2.5,0.5,1", 0);
}
BENCHMARK(BM_RunByLength)->Arg(64)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

// The drawing stage alone for (1024, 512) with BPSK: information bits, input
// vector, codeword and N noise samples per frame, as the frame loop draws them.
void BM_DrawStage(benchmark::State& state) {
    vardek::params_t p;
    p.lfsr_seed = 1;
    p.lfsr_sel = 1;
    p.unif_seed = 12345;
    p.unif_sel = 1;
    vardek::frame_source source(p);
    vardek::drawing_layout layout;
    layout.K = 512;
    layout.N = 1024;
    layout.max_point = 1;
    vardek::drawn_frame f;
    vardek::frame_source::shape(f, layout);
    std::vector<int> index_g;
    std::vector<int> index_b;
    for (int i = 0; i < layout.N; ++i) (i < layout.N / 2 ? index_b : index_g).push_back(i);
    int frame = 1;
    for (auto _ : state) {
        source.draw(f, frame++, 0, layout, index_g, index_b, {});
        benchmark::DoNotOptimize(f.noise.data());
    }
}
BENCHMARK(BM_DrawStage);

// One run per decoding type at N = 1024, one point at 2.5 dB, CRC check only
// (the floating-point reference types on fewer frames).
[[maybe_unused]] const bool registered = [] {
    for (const vardek::decoding_type_row& row : vardek::decoding_type_registry) {
        const int frames = row.messages == vardek::message_kind::floating ? 10 : 50;
        benchmark::RegisterBenchmark(("BM_RunByType/" + std::to_string(row.number)).c_str(),
                                     [&row, frames](benchmark::State& st) {
                                         run_frames(st, 1024, frames, "2.5,0.5,1", 0, row.number);
                                     })
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
