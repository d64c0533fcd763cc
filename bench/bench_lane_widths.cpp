// The sweeps of a decoding type at each lane width, as a run calls them (the
// run's kernel plan, its memories and schedules): processor time of an
// iteration per butterfly-stage of the graph (its n stages of N/2 elements;
// one iteration of every type sweeps both directions), the widths
// measured in interleaved repetitions in one process so that their ratios hold
// on a noisy machine. Default quantisation: channel values +-31 (2 fractional
// bits), messages +-63, factor 0.9375, R_init 31; BPSK at 2.5 dB on a rate-1/2
// code (K = N/2, the first N/2 rows frozen), 40 iterations a decoding.
//
//   bench_lane_widths [N] [types...]     (default: 1024, types 1 7 14)
//
// Pin it to one core (taskset -c CPU). The instruction set is the one a run
// would use (VARDEK_VECTOR_TARGET pins it).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "common/build_config.hpp"
#include "decoders/decoder.hpp"
#include "decoders/kernel_plan.hpp"
#include "decoders/lane_width.hpp"
#include "decoders/registry.hpp"
#include "decoders/vector_stage.hpp"
#include "decoders/wiring.hpp"

namespace {

using namespace vardek;

constexpr int frac_bits = 2;
constexpr int int_max = 31;
constexpr int ext_max = 63;
constexpr int r_init = 31;
constexpr float sfact = 0.9375F;
constexpr int iterations = 40;
constexpr int frames = 8;
constexpr int repetitions = 7;

double cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct type_bench {
    decoding_type_row row;
    int n, N;
    decoder_workspace<int> ws;
    std::vector<std::vector<int>> llrs;
    std::vector<int> index_b, index_g;
    wiring_t dst;
    sweep_setup setup;

    type_bench(int number, int n_) : row(*find_decoding_type(number, false)), n(n_), N(1 << n_) {
        ws = make_decoder_workspace<int>(row, n, N);
        build_schedules<int>(row, false, ws, n, N);
        for (int i = 0; i < N; ++i) (i < N / 2 ? index_b : index_g).push_back(i);
        dst.resize(static_cast<std::size_t>((n + 1) * N));
        assign_vertex(n, N, dst);
        setup = sweep_setup{n, N, -ext_max, ext_max, sfact, sfact, false, dst};
        std::mt19937 gen(1);
        std::normal_distribution<double> unit(0.0, 1.0);
        const double sigma = std::sqrt(1.0 / std::pow(10.0, 2.5 / 10.0));
        for (int f = 0; f < frames; ++f) {
            std::vector<int> q(static_cast<std::size_t>(N));
            for (int& v : q) {
                const double llr = 2.0 * (1.0 + sigma * unit(gen)) / (sigma * sigma);
                v = std::clamp(static_cast<int>(std::floor(std::ldexp(llr, frac_bits) + 0.5)), -int_max, int_max);
            }
            llrs.push_back(q);
        }
    }

    // Seconds of processor time for `frames` decodings at the plan's width.
    double decode_all(const kernel_plan<int>& plan) {
        const init_inputs in{index_b, index_g, n * N, N, N / 2, ext_max, r_init};
        const double start = cpu_seconds();
        for (const auto& q : llrs) {
            init_memories<int>(row, ws, q, in);
            int state = 0;
            for (int it = 0; it < iterations; ++it) {
                if (it == 0 && plan.prefix != nullptr) run_prefix(plan, ws, setup);
                run_iteration(plan, ws, setup, state);
            }
        }
        return cpu_seconds() - start;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int N = argc > 1 ? std::atoi(argv[1]) : 1024;
    int n = 0;
    while ((1 << n) < N) ++n;
    std::vector<int> types;
    for (int i = 2; i < argc; ++i) types.push_back(std::atoi(argv[i]));
    if (types.empty()) types = {1, 7, 14};
    const vector_kernels* vector = vector_forms_in_use();
    std::printf("N = %d, %d iterations, %d frames x %d repetitions, vector forms: %s\n", N, iterations, frames,
                repetitions, vector != nullptr ? vector_target_name(vector->target).c_str() : "off");
    std::printf("type | ns per butterfly-stage: 32-bit  16-bit  8-bit | 32/16  32/8  16/8\n");
    const message_ranges ranges{-int_max, int_max, -ext_max, ext_max, r_init};
    for (const int type : types) {
        type_bench b(type, n);
        const int widths[] = {32, 16, 8};
        std::vector<kernel_plan<int>> plans;
        for (const int bits : widths) {
            const lane_choice choice = choose_lanes(b.row, false, ranges, sfact, sfact, bits);
            if (!choice.refusal.empty()) {
                std::printf("%s", choice.refusal.c_str());
                return 1;
            }
            plans.push_back(make_kernel_plan<int>(b.row, build_config{}, sfact, sfact, vector, choice.lanes));
        }
        // The least of the interleaved repetitions of each width.
        double best[3] = {1e30, 1e30, 1e30};
        for (int r = 0; r < repetitions; ++r)
            for (std::size_t w = 0; w < 3; ++w) best[w] = std::min(best[w], b.decode_all(plans[w]));
        // Per iteration: the n stages of N/2 elements of the graph.
        const double stages = static_cast<double>(frames) * iterations * n * (N / 2);
        const double ns[3] = {1e9 * best[0] / stages, 1e9 * best[1] / stages, 1e9 * best[2] / stages};
        std::printf("%4d | %30.3f %7.3f %6.3f | %5.2f %5.2f %5.2f\n", type, ns[0], ns[1], ns[2], ns[0] / ns[1],
                    ns[0] / ns[2], ns[1] / ns[2]);
    }
    return 0;
}
