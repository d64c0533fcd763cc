// One decoding iteration at N = 1024 of the floating-point reference decoding
// types and of the scheduled decoder under every main schedule in use, in
// its fixed-point and floating-point message forms, with the straightforward
// scheduled form alongside. Counter time_per_PE: time per processing element and
// direction computed (the reference types count each visited element once per direction).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decoders/belief_propagation_generic.hpp"
#include "decoders/decoder.hpp"
#include "decoders/kernel_plan.hpp"
#include "decoders/registry.hpp"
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

// One iteration of a floating-point reference decoding type, through its registry row.
void BM_full_type(benchmark::State& state, const decoding_type_row& row) {
    const frame f;
    wiring_t dst(mem_size);
    assign_vertex(n_bench, N_bench, dst);
    decoder_workspace<double> ws = make_decoder_workspace<double>(row, n_bench, N_bench);
    const init_inputs in{f.index_b, f.index_g, n_bench * N_bench, N_bench, N_bench / 2, 31, 31};
    init_memories<double>(row, ws, f.llr, in);
    sweep_setup s;
    s.n = n_bench;
    s.N = N_bench;
    s.dst = dst;
    // The reference decoders have scalar forms only.
    const kernel_plan<double> plan = make_kernel_plan<double>(row, build_config{}, 0.9375F, 0.9375F, nullptr);
    int swiching_state = 0;
    for (auto _ : state) {
        run_iteration(plan, ws, s, swiching_state);
        benchmark::DoNotOptimize(ws.left.data());
        benchmark::ClobberMemory();
    }
    set_pe_counter(state, 2.0 * n_bench * N_bench / 2);
}

template <class T>
void BM_generic(benchmark::State& state, const schedule_row& s, bool reference) {
    const frame f;
    generic_f<T> g;
    s.build(g, n_bench, N_bench);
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

// The schedules some decoding type runs as its main schedule (the prefix of a
// type runs once per decoding only).
bool in_use(schedule_id id) {
    for (const decoding_type_row& row : decoding_type_registry)
        for (const schedule_list& list : {row.schedule, row.float_schedule})
            if (list.back() == id || (list.back() == schedule_id::none && list.front() == id)) return true;
    return false;
}

[[maybe_unused]] const bool registered = [] {
    for (const decoding_type_row& row : decoding_type_registry) {
        if (row.messages != message_kind::floating) continue;
        benchmark::RegisterBenchmark(("BM_full_type/" + std::to_string(row.number)).c_str(),
                                     [&row](benchmark::State& st) { BM_full_type(st, row); });
    }
    for (const schedule_row& s : schedule_registry) {
        if (!in_use(s.id)) continue;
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
