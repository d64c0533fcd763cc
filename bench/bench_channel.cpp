// QAM channel throughput: a whole CmlChannel call (mapping, noise, metrics, demapping)
// at N = 1024, and the demapper alone in its fast and reference forms.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "channel/modulate.hpp"

namespace {

using namespace vardek;

constexpr int frame_length = 1024;

// A frame of random bits, the noise stream (own generators, selector 1) and the record.
struct channel_fixture {
    std::vector<int> bits = std::vector<int>(frame_length);
    std::uint32_t state = 123456789U;
    std::uint32_t sel = 1;
    rng_caches caches;
    random_seed rs{&state, &sel, &caches};
    modulate_data s;

    channel_fixture(int M, double snr) {
        std::mt19937 gen(1);
        for (int& b : bits) b = int(gen() & 1U);
        s.M = M;
        s.frame_size = frame_length;
        s.SNR = snr;
        s.input_data = bits;
        s.seed = &rs;
        CmlChannel(s);  // prepares the constellation and the workspaces
    }
};

// Arguments: M and Eb/N0 in tenths of a dB.
void BM_CmlChannel(benchmark::State& state) {
    channel_fixture f(int(state.range(0)), double(state.range(1)) / 10.0);
    for (auto _ : state) {
        CmlChannel(f.s);
        benchmark::DoNotOptimize(f.s.output.data());
    }
    state.counters["symbols/s"] =
        benchmark::Counter(double(state.iterations()) * f.s.symbols_per_frame, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CmlChannel)
    ->ArgNames({"M", "SNRx10"})
    ->Args({16, 0})
    ->Args({16, 40})
    ->Args({64, 0})
    ->Args({64, 80})
    ->Args({256, 0})
    ->Args({256, 120})
    ->Unit(benchmark::kMicrosecond);

// The demapper alone on the metrics of one frame; argument 2 selects the reference form.
void BM_Somap(benchmark::State& state) {
    channel_fixture f(int(state.range(0)), double(state.range(1)) / 10.0);
    const double EsNo = f.s.rate * std::pow(10.0, f.s.SNR / 10.0);
    const std::vector<double> metrics = Demod2D(f.s.received, f.s, EsNo);
    std::vector<double> ratios(std::size_t(f.s.symbols_per_frame) * f.s.bits_per_symbol);
    const bool reference = state.range(2) != 0;
    for (auto _ : state) {
        if (reference) {
            somap_reference(ratios, metrics, f.s);
        } else {
            Somap(ratios, metrics, f.s);
        }
        benchmark::DoNotOptimize(ratios.data());
    }
    state.counters["symbols/s"] =
        benchmark::Counter(double(state.iterations()) * f.s.symbols_per_frame, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Somap)
    ->ArgNames({"M", "SNRx10", "ref"})
    ->ArgsProduct({{16, 64, 256}, {0, 100}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
