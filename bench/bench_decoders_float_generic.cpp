// One decoding iteration at N = 1024 of the floating-point reference decoders
// (types 0, 2, 3) and of the scheduled decoder under every schedule in use, in
// its fixed-point and floating-point message forms, with the straightforward
// scheduled form alongside. Counter time_per_PE: time per processing element and
// direction computed (the types 0, 2, 3 count each visited element once per direction).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <functional>
#include <random>
#include <vector>

#include "decoders/belief_propagation_full.hpp"
#include "decoders/belief_propagation_full_v2.hpp"
#include "decoders/belief_propagation_generic.hpp"
#include "decoders/wiring.hpp"

namespace vardek {
namespace {

constexpr int n_bench = 10;
constexpr int N_bench = 1 << n_bench;
constexpr auto mem_size = static_cast<std::size_t>((n_bench + 1) * N_bench);

void set_pe_counter(benchmark::State& state, double pe_per_iteration) {
    state.counters["time_per_PE"] =
        benchmark::Counter(pe_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A frame at moderate noise: LLRs of the all-zero codeword, half the positions frozen.
struct frame {
    std::vector<double> llr;
    std::vector<int> index_b, index_g;
    frame() : llr(N_bench) {
        std::mt19937 gen(1);
        std::normal_distribution<double> noise(0.0, 0.8);
        for (auto& v : llr) v = 2.0 * (1.0 + noise(gen)) / 0.64;
        for (int i = 0; i < N_bench; ++i) (i < N_bench / 2 ? index_b : index_g).push_back(i);
    }
};

void BM_full_type(benchmark::State& state) {
    const int type = static_cast<int>(state.range(0));
    const frame f;
    wiring_t dst(mem_size);
    assign_vertex(n_bench, N_bench, dst);
    std::vector<double> left(mem_size), right(mem_size);
    init_matrix_full(left, right, f.llr, f.index_b, f.index_g, n_bench * N_bench, N_bench, N_bench / 2, certainty_value);
    for (auto _ : state) {
        if (type == 0) {
            left_message_full(left, right, dst, n_bench, N_bench);
            right_message_full(left, right, dst, n_bench, N_bench);
        } else if (type == 2) {
            left_right_message_full2_dx(left, right, dst, n_bench, N_bench);
        } else {
            left_right_message_full2_sx(left, right, dst, n_bench, N_bench);
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    set_pe_counter(state, 2.0 * n_bench * N_bench / 2);
}
BENCHMARK(BM_full_type)->Arg(0)->Arg(2)->Arg(3)->ArgName("type");

// The schedules of types 14 to 22 (main schedules; the prefix of 21 and 22 runs once only).
struct schedule_case {
    const char* name;
    std::function<void(generic_steps&)> build;
};
const schedule_case schedules[] = {
    {"circolare", [](generic_steps& g) { ord_circolare(g, n_bench, N_bench); }},
    {"bi_wave", [](generic_steps& g) { ord_bi_wave(g, n_bench, N_bench); }},
    {"all_on", [](generic_steps& g) { ord_all_on(g, n_bench, N_bench); }},
    {"stepped", [](generic_steps& g) { ord_stepped(g, n_bench, N_bench); }},
    {"lineare", [](generic_steps& g) { ord_lineare(g, n_bench, N_bench); }},
    {"lineare_RL", [](generic_steps& g) { ord_lineare_RL(g, n_bench, N_bench); }},
    {"circolare_RL_single_prop", [](generic_steps& g) { ord_circolare_RL_single_prop(g, n_bench, N_bench); }},
    {"circolare_RL", [](generic_steps& g) { ord_circolare_RL(g, n_bench, N_bench); }},
    {"circolare_RL_single_prop_float",
     [](generic_steps& g) { ord_circolare_RL_single_prop(g, n_bench, N_bench, true); }},
};

// The builders print their names; keep them out of the benchmark table.
void build_silently(const schedule_case& s, generic_steps& g) {
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_WRONLY);
    if (saved >= 0 && null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
    s.build(g);
    std::fflush(stdout);
    if (saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
    if (null_fd >= 0) close(null_fd);
}

template <class T>
void BM_generic(benchmark::State& state, const schedule_case& s, bool reference) {
    const frame f;
    generic_f<T> g;
    build_silently(s, g);
    g.left_temp.assign(mem_size, T{});
    g.right_temp.assign(mem_size, T{});
    std::vector<T> left(mem_size), right(mem_size), temp(N_bench);
    for (int i = 0; i < N_bench; ++i) {
        const double q = f.llr[static_cast<std::size_t>(i)] * 4.0;  // two fractional bits
        left[static_cast<std::size_t>(n_bench * N_bench + i)] = static_cast<T>(q > 31 ? 31 : q < -31 ? -31 : static_cast<int>(q));
    }
    for (const int i : f.index_b) right[static_cast<std::size_t>(i)] = static_cast<T>(31);
    std::uint64_t opcount = 0;
    for (auto _ : state) {
        if (reference)
            left_right_message_ms_generic_reference(std::span<T>(left), std::span<T>(right), std::span<T>(temp), g,
                                                    n_bench, N_bench, -31, 31, 0.9375F, opcount);
        else
            left_right_message_ms_generic(std::span<T>(left), std::span<T>(right), std::span<T>(temp), g, n_bench,
                                          N_bench, -31, 31, 0.9375F, opcount);
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    set_pe_counter(state, static_cast<double>(op_count(g)) * N_bench / 2);
}

[[maybe_unused]] const bool registered = [] {
    for (const auto& s : schedules) {
        const std::string name = s.name;
        benchmark::RegisterBenchmark(("BM_generic_int/" + name).c_str(), [&s](benchmark::State& st) { BM_generic<int>(st, s, false); });
        benchmark::RegisterBenchmark(("BM_generic_int_reference/" + name).c_str(), [&s](benchmark::State& st) { BM_generic<int>(st, s, true); });
        benchmark::RegisterBenchmark(("BM_generic_double/" + name).c_str(), [&s](benchmark::State& st) { BM_generic<double>(st, s, false); });
        benchmark::RegisterBenchmark(("BM_generic_double_reference/" + name).c_str(), [&s](benchmark::State& st) { BM_generic<double>(st, s, true); });
    }
    return true;
}();

}  // namespace
}  // namespace vardek
