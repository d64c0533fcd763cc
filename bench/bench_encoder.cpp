// Encoder and code-construction kernels: the butterfly encoder against the
// dense matrix product it replaces, and the whole construction of a long code.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <vector>

#include "construction/channels.hpp"
#include "construction/encoder.hpp"

namespace {

// Measures encoding by butterflies and by matrix product, and the construction of a long code. The
// generator is seeded with 1 on each call, so both encoders get the same word at the same length
// and their bits per second can be compared directly.
std::vector<int> random_word(int N) {
    std::mt19937 gen(1);
    std::vector<int> u(static_cast<std::size_t>(N));
    for (auto& b : u) b = static_cast<int>(gen() & 1U);
    return u;
}

void BM_encode(benchmark::State& state) {
    const int N = static_cast<int>(state.range(0));
    const std::vector<int> u = random_word(N);
    std::vector<int> x(static_cast<std::size_t>(N));
    for (auto _ : state) {
        vardek::encode(u, x, N);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_encode)->Arg(1024)->Arg(65536);

void BM_encode_matrix(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // The argument here is the exponent, not the length as in BM_encode: 10 gives N = 1024, the
    // smaller length timed there. The matrix is built and transposed before the loop, so only the
    // product is timed.
    const int N = 1 << n;
    vardek::dense_matrix G;
    vardek::create_g(G, n);
    vardek::dense_matrix Gt;
    vardek::transpose_g(G, Gt, N);
    const std::vector<int> u = random_word(N);
    std::vector<int> x(static_cast<std::size_t>(N));
    for (auto _ : state) {
        vardek::encode_matrix(u, x, Gt, N);
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * N);
}
BENCHMARK(BM_encode_matrix)->Arg(10);

// Construction of N = 65536 from the recursion (0) and from the shipped table (1).
void BM_get_channels(benchmark::State& state) {
    const int choice = static_cast<int>(state.range(0));
    const int N = 65536;
    // The working directory belongs to the whole process, so it is saved here and put back after
    // the loop; otherwise benchmarks that run later would start in examples.
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::path(VARDEK_SOURCE_DIR) / "examples");
    std::vector<vardek::channel_t> w(static_cast<std::size_t>(N));
    for (auto _ : state) {
        vardek::get_channels(w, N, 0.5, N / 2, choice, vardek::channel_selection::most_reliable);
        benchmark::DoNotOptimize(w.data());
    }
    std::filesystem::current_path(old);
}
BENCHMARK(BM_get_channels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
