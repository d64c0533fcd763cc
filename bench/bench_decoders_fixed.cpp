// One iteration of every fixed-point decoder at N = 1024, and the memory
// initialisation. "time_per_pe" is the time per processing element (n * N / 2
// per sweep; the two-sweep decoder counts both sweeps).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <span>
#include <vector>

#include "decoders/belief_propagation_ms.hpp"
#include "decoders/belief_propagation_ms_v2.hpp"
#include "decoders/belief_propagation_reduced.hpp"
#include "decoders/belief_propagation_sorted.hpp"
#include "decoders/wiring.hpp"

namespace {

using namespace vardek;

// Times single iterations of the fixed-point decoders on memories that bench_state fills before
// the timed loop. Its constructor builds the wiring, draws the channel values and splits the
// positions into two index lists, and init loads all this into the message memories. The decoder
// benchmarks then call their decoder repeatedly on the same memories, so an iteration starts from
// the messages the one before it left.
constexpr int n = 10;
constexpr int N = 1 << n;
constexpr int lo = -31;
constexpr int hi = 31;
constexpr float sfact = 0.9375F;

// Memories initialised with noisy channel values (BPSK at about 2 dB, 2
// fractional bits) of a rate-1/2 code whose upper half is frozen.
struct bench_state {
    // Declared first because the constructor's initialiser list reads it to size right: 2 * 1024 =
    // 2048 entries when set, 11 * 1024 = 11264 otherwise.
    bool reduced;
    std::vector<int> left, right, temp, llr, index_b, index_g;
    wiring_t dst;

    explicit bench_state(bool reduced_)
        : reduced(reduced_), left((n + 1) * N), right((reduced ? 2 : n + 1) * N), temp(N), llr(N),
          dst((n + 1) * N) {
        assign_vertex(n, N, dst);
        std::mt19937 gen(1);
        std::normal_distribution<double> noise(0.0, 0.8);
        for (int i = 0; i < N; ++i) {
            const double y = 1.0 + noise(gen);
            // The LLR is 2y / sigma^2 with sigma^2 = 0.8^2 = 0.64, then times 4 for the fractional
            // bits. The cast drops the fraction before the clipping: y = 1 gives 12.5, stored as
            // 12, and y = 3 gives 37.5, stored as 31.
            llr[i] = std::max(-31, std::min(31, static_cast<int>(y * 2.0 / 0.64 * 4.0)));
            ((i & (N / 2)) == 0 ? index_b : index_g).push_back(i);  // upper half frozen
        }
        init();
    }
    // Leaves the index lists as the constructor built them, so BM_init_matrix_ms can call it in a
    // loop without their growing.
    void init() {
        const int K = static_cast<int>(index_g.size());
        if (reduced) {
            init_matrix_ms_reduced(left, right, llr, index_b, index_g, n * N, N, K, hi);
        } else {
            init_matrix_ms<int>(left, right, llr, index_b, index_g, n * N, N, K, hi);
        }
    }
};

// The rate counter multiplies pes by the iterations run and divides by the time; kInvert then
// gives time per element. One sweep is 10 * 512 = 5120 elements, so 51.2 us an iteration reads as
// 10 ns.
void set_pe_counter(benchmark::State& state, int sweeps) {
    const double pes = static_cast<double>(sweeps) * n * (N / 2);
    state.counters["time_per_pe"] =
        benchmark::Counter(pes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_two_sweep(benchmark::State& state) {
    bench_state s(false);
    for (auto _ : state) {
        left_message_ms(s.left, s.right, s.dst, n, N, lo, hi, sfact);
        right_message_ms(s.left, s.right, s.dst, n, N, lo, hi, sfact);
        benchmark::DoNotOptimize(s.left.data());
        benchmark::DoNotOptimize(s.right.data());
    }
    set_pe_counter(state, 2);
}
BENCHMARK(BM_two_sweep);

// The straightforward form (min_sum at every element), to show what the table gains.
void BM_two_sweep_reference(benchmark::State& state) {
    bench_state s(false);
    for (auto _ : state) {
        reference::left_message_ms(s.left, s.right, s.dst, n, N, lo, hi, sfact);
        reference::right_message_ms(s.left, s.right, s.dst, n, N, lo, hi, sfact);
        benchmark::DoNotOptimize(s.left.data());
        benchmark::DoNotOptimize(s.right.data());
    }
    set_pe_counter(state, 2);
}
BENCHMARK(BM_two_sweep_reference);

void BM_init_matrix_ms(benchmark::State& state) {
    bench_state s(false);
    for (auto _ : state) {
        s.init();
        benchmark::DoNotOptimize(s.right.data());
    }
}
BENCHMARK(BM_init_matrix_ms);

void BM_sx_v2(benchmark::State& state) {
    bench_state s(false);
    for (auto _ : state) {
        left_right_message_ms_sx_v2(s.left, s.right, s.dst, n, N, lo, hi, sfact);
        benchmark::DoNotOptimize(s.left.data());
    }
    set_pe_counter(state, 1);
}
BENCHMARK(BM_sx_v2);

using permuting_decoder = void (*)(std::span<int>, std::span<int>, std::span<int>, int, int, int, int, float);

// The reduced flag has to fit the decoder passed in, because it sets both the size of the right
// memory and the initialisation used.
void BM_permuting(benchmark::State& state, permuting_decoder decode, bool reduced) {
    bench_state s(reduced);
    for (auto _ : state) {
        decode(s.left, s.right, s.temp, n, N, lo, hi, sfact);
        benchmark::DoNotOptimize(s.left.data());
    }
    set_pe_counter(state, 1);
}
// The cast spells out the int signature, so that an overloaded or templated name resolves to one
// function.
BENCHMARK_CAPTURE(BM_permuting, sorted, static_cast<permuting_decoder>(left_right_message_ms_sorted), false);
BENCHMARK_CAPTURE(BM_permuting, sorted2, static_cast<permuting_decoder>(left_right_message_ms_sorted2), false);
BENCHMARK_CAPTURE(BM_permuting, sorted3, static_cast<permuting_decoder>(left_right_message_ms_sorted3), false);
BENCHMARK_CAPTURE(BM_permuting, reduced, static_cast<permuting_decoder>(left_right_message_ms_reduced), true);
BENCHMARK_CAPTURE(BM_permuting, reduced2, static_cast<permuting_decoder>(left_right_message_ms_reduced2), true);
BENCHMARK_CAPTURE(BM_permuting, sorted2_reference, static_cast<permuting_decoder>(reference::left_right_message_ms_sorted2),
                  false);

}  // namespace
