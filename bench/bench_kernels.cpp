// Every decoder kernel family in its straightforward form, its scalar form and
// its vector forms at every lane width a run's plan offers for it, on the
// instruction set a run would use (the scalar forms only under VARDEK_SCALAR),
// each family through a representative decoding type's row and plan, as a run
// calls it: decoding noisy frames from their quantised LLRs (BPSK at 1.5, 2.5
// and 3.5 dB, the default quantisation: 2 fractional bits, channel values
// +-31, messages +-63, factor 0.9375, a rate-1/2 code), the first five
// iterations of each decoding. The widths are those choose_lanes and the plan
// grant for the family (32 bits, 16, and any narrower one they offer); a width
// they do not offer is left out.
//
// Then several frames in the lanes of one vector: the prototype that decodes
// one frame per 16-bit lane (type 7's sweep) against the one-frame forms at
// every width, for short codes, in ns per frame per iteration; and an
// iteration's hard decisions packed for each frame, from one frame's memories
// or from the lanes (the sign bits transposed).
//
// Prints, after Google Benchmark's own report, two Markdown tables: per family
// and code length, ns per butterfly-stage (one butterfly of one stage updated
// in both directions) of each form and each form's ratio to the straightforward
// one; and the inter-frame comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <span>
#include <string>
#include <vector>

#include "common/build_config.hpp"
#include "decoders/belief_propagation_generic.hpp"
#include "decoders/belief_propagation_ms.hpp"
#include "decoders/belief_propagation_ms_v2.hpp"
#include "decoders/belief_propagation_reduced.hpp"
#include "decoders/belief_propagation_sorted.hpp"
#include "decoders/decoder.hpp"
#include "decoders/interframe_lanes.hpp"
#include "decoders/kernel_plan.hpp"
#include "decoders/lane_width.hpp"
#include "decoders/registry.hpp"
#include "decoders/vector_decisions.hpp"
#include "decoders/vector_stage.hpp"
#include "decoders/wiring.hpp"

namespace {

using namespace vardek;

constexpr int channel_max = 31;  // intrinsic range +-31, 2 fractional bits
constexpr int lo = -63;          // extrinsic range
constexpr int hi = 63;
constexpr int r_init = 31;
constexpr float sfact = 0.9375F;
constexpr int iterations = 5;
constexpr int frame_pool = 32;

// One kernel family through the row of a decoding type that uses it.
struct family {
    const char* name;
    const char* types;  // the decoding types whose sweeps are this family's
    int type;
    bool float_build;
};

const std::vector<family>& families() {
    static const std::vector<family> list = {
        {"two-sweep, wired", "1", 1, false},
        {"single sweep, wired", "4", 4, false},
        {"reduced, sorted order", "5", 5, false},
        {"sorted order", "6", 6, false},
        {"constant geometry, ascending", "7 (10-13 alternate it with 9's)", 7, false},
        {"reduced, constant geometry", "8", 8, false},
        {"constant geometry, descending", "9 (10-13)", 9, false},
        {"scheduled, Circolare LRL", "14 (15-22: the same kernel, other schedules)", 14, false},
        {"scheduled, Linear LR", "18", 18, false},
        {"scheduled, double messages (vardek-float)", "14 (vardek-float)", 14, true},
    };
    return list;
}

// The vector forms a run would take; nullptr: the scalar forms.
const vector_kernels* in_use() {
    // Looked up once and kept, so the forms cannot change between registration and the runs.
    static const vector_kernels* const kernels = vector_forms_in_use();
    return kernels;
}

std::string target_label() {
    return in_use() != nullptr ? vector_target_name(in_use()->target) : std::string("scalar (VARDEK_SCALAR)");
}

// A form measured: the straightforward one, the plan's scalar one, or the
// plan's vector one on lanes of `bits` (64: the double messages' lanes).
struct form {
    enum kind { straightforward, scalar, vector } what;
    int bits = 0;
    std::string name() const {
        switch (what) {
            case straightforward: return "straightforward";
            case scalar: return "scalar";
            case vector: return "lanes" + std::to_string(bits);
        }
        return "";
    }
};

message_ranges ranges_of(const decoding_type_row& row) {
    return {-channel_max, channel_max, lo, hi, row.init == init_kind::ms_r_init ? r_init : hi};
}

// The lanes a run's plan takes for the row at `bits`, or nothing where neither
// choose_lanes nor the instruction set offers that width.
std::optional<lane_plan> offered_lanes(const decoding_type_row& row, int bits) {
    if (in_use() == nullptr) return std::nullopt;
    const lane_choice choice = choose_lanes(row, false, ranges_of(row), sfact, sfact, bits);
    if (!choice.refusal.empty() || choice.lanes.bits != bits) return std::nullopt;
    const kernel_plan<int> plan = make_kernel_plan<int>(row, fixed_point_build(), sfact, sfact, in_use(), choice.lanes);
    if (plan.lanes.bits != bits) return std::nullopt;
    return choice.lanes;
}

// The vector widths of a family, widest first.
std::vector<int> vector_widths(const family& f) {
    if (in_use() == nullptr) return {};
    if (f.float_build) return {64};
    const decoding_type_row& row = *find_decoding_type_row(f.type);
    std::vector<int> widths;
    for (const int bits : {32, 16, 8})
        if (offered_lanes(row, bits)) widths.push_back(bits);
    return widths;
}

// Noisy frames of one code length: quantised and real channel LLRs.
struct frames {
    std::vector<std::vector<int>> quantised;
    std::vector<std::vector<double>> real;
    std::vector<int> index_b, index_g;

    explicit frames(int N) {
        for (int i = 0; i < N; ++i) (i < N / 2 ? index_b : index_g).push_back(i);
        std::mt19937 gen(1);
        std::normal_distribution<double> unit(0.0, 1.0);
        for (int f = 0; f < frame_pool; ++f) {
            const double ebn0 = 1.5 + (f % 3);
            const double sigma = std::sqrt(1.0 / std::pow(10.0, ebn0 / 10.0));  // rate 1/2
            std::vector<int> q(static_cast<std::size_t>(N));
            std::vector<double> d(static_cast<std::size_t>(N));
            for (std::size_t i = 0; i < d.size(); ++i) {
                const double y = 1.0 + sigma * unit(gen);  // the all-zero codeword
                d[i] = 2.0 * y / (sigma * sigma);
                q[i] = std::clamp(static_cast<int>(std::floor(4.0 * d[i] + 0.5)), -channel_max, channel_max);
            }
            quantised.push_back(std::move(q));
            real.push_back(std::move(d));
        }
    }
};

// One iteration of the row's straightforward sweeps, in the row's pattern.
template <class T>
void straightforward_iteration(const decoding_type_row& row, decoder_workspace<T>& w, const sweep_setup& s,
                               int& state) {
    const auto sweep = [&](std::size_t i) {
        if (!straightforward_sweep(row.sweeps[i], w, s)) throw std::logic_error("no straightforward form of a sweep");
    };
    run_pattern(row.pattern, state, sweep);
}

// The memories, set-up and plan of one family at one code length in one form.
template <class T>
struct kernel_state {
    decoding_type_row row;
    int n, N;
    frames noisy;
    wiring_t dst;
    decoder_workspace<T> ws;
    sweep_setup setup;
    kernel_plan<T> plan;
    form how;

    kernel_state(const family& f, int n_, form how_)
        : row(*find_decoding_type_row(f.type)), n(n_), N(1 << n_), noisy(N), how(how_) {
        ws = make_decoder_workspace<T>(row, n, N);
        build_schedules<T>(row, f.float_build, ws, n, N);
        dst.resize(static_cast<std::size_t>((n + 1) * N));
        assign_vertex(n, N, dst);
        setup = sweep_setup{n, N, lo, hi, sfact, sfact, false, dst};
        const build_config config = f.float_build ? float_build() : fixed_point_build();
        lane_plan lanes;
        if constexpr (std::is_same_v<T, int>)
            if (how.what == form::vector) lanes = *offered_lanes(row, how.bits);
        plan = make_kernel_plan<T>(row, config, sfact, sfact, how.what == form::vector ? in_use() : nullptr, lanes);
    }

    void decode(int frame) {
        const init_inputs in{noisy.index_b, noisy.index_g, n * N, N, N / 2, hi, r_init};
        const auto f = static_cast<std::size_t>(frame);
        if constexpr (std::is_same_v<T, int>) init_memories<int>(row, ws, noisy.quantised[f], in);
        else init_memories<double>(row, ws, noisy.real[f], in);
        int state = 0;
        for (int t = 0; t < iterations; ++t) {
            if (how.what == form::straightforward) straightforward_iteration(row, ws, setup, state);
            else run_iteration(plan, ws, setup, state);
        }
    }

    // Butterfly-stages of one iteration: every butterfly of every stage in both
    // directions; the scheduled decoder's steps each run one direction of one stage.
    double butterfly_stages() const {
        if (is_scheduled(row)) return static_cast<double>(op_count(ws.schedule)) * N / 4.0;
        return static_cast<double>(n) * N / 2.0;
    }
};

template <class T>
void run_family(benchmark::State& state, const family& f, int n, form how) {
    kernel_state<T> s(f, n, how);
    int frame = 0;
    for (auto _ : state) {
        s.decode(frame);
        frame = (frame + 1) % frame_pool;
        benchmark::DoNotOptimize(s.ws.left.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(how.what == form::vector ? target_label() : "scalar");
    state.counters["ns_per_bfs"] =
        benchmark::Counter(s.butterfly_stages() * iterations * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------- several frames in the lanes of one vector

constexpr int interframe_iterations = 20;

// The one-frame form of type 7 at `bits` (0: the straightforward form) on
// `frames` frames after one another, or the inter-frame prototype (bits -1).
void run_interframe(benchmark::State& state, int n, int bits) {
    const family type7{"constant geometry, ascending", "7", 7, false};
    const std::size_t L = interframe_frames(in_use()->target);
    if (bits < 0) {
        const interframe_sweep_fn sweep = find_interframe_sweep(in_use()->target);
        const std::optional<narrow_min_rule> rule =
            find_narrow_min_rule(sfact, min_rounding::half_up, std::max(hi, r_init));
        const int N = 1 << n;
        const frames noisy(N);
        std::vector<int> prior(static_cast<std::size_t>(N), 0);
        for (const int b : noisy.index_b) prior[static_cast<std::size_t>(b)] = r_init;
        interframe_memories m(n, L);
        std::size_t first = 0;
        for (auto _ : state) {
            const std::span<const std::vector<int>> batch(noisy.quantised.data() + first, L);
            first = (first + L) % (frame_pool - L + 1);
            interframe_init(m, batch, prior);
            for (int t = 0; t < interframe_iterations; ++t) sweep(m, lo, hi, *rule);
            benchmark::DoNotOptimize(m.left.data());
            benchmark::ClobberMemory();
        }
        state.SetLabel(target_label());
    } else {
        kernel_state<int> s(type7, n, bits == 0 ? form{form::straightforward} : form{form::vector, bits});
        int frame = 0;
        for (auto _ : state) {
            for (std::size_t f = 0; f < L; ++f) {
                const init_inputs in{s.noisy.index_b, s.noisy.index_g, n * s.N, s.N, s.N / 2, hi, r_init};
                init_memories<int>(s.row, s.ws, s.noisy.quantised[static_cast<std::size_t>(frame)], in);
                frame = (frame + 1) % frame_pool;
                int st = 0;
                for (int t = 0; t < interframe_iterations; ++t) {
                    if (bits == 0) straightforward_iteration(s.row, s.ws, s.setup, st);
                    else run_iteration(s.plan, s.ws, s.setup, st);
                }
            }
            benchmark::DoNotOptimize(s.ws.left.data());
            benchmark::ClobberMemory();
        }
        state.SetLabel(bits == 0 ? "scalar" : target_label());
    }
    state.counters["ns_per_frame_iteration"] =
        benchmark::Counter(static_cast<double>(L) * interframe_iterations * 1e-9,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// An iteration's hard decisions, packed for every frame's checks: one frame's
// from its memories (as a run takes them), or every frame's from the lanes.
void run_decisions(benchmark::State& state, int n, bool in_lanes) {
    const std::size_t L = interframe_frames(in_use()->target);
    const int N = 1 << n;
    const auto uN = static_cast<std::size_t>(N);
    const frames noisy(N);
    std::vector<int> prior(uN, 0);
    interframe_memories m(n, L);
    interframe_init(m, std::span<const std::vector<int>>(noisy.quantised.data(), L), prior);
    const std::size_t words = (uN + 63) / 64;
    std::vector<std::vector<std::uint64_t>> dec(L, std::vector<std::uint64_t>(words)), x = dec;
    const std::size_t size = static_cast<std::size_t>(n + 1) * uN;
    std::vector<int> left(size), right(size);
    interframe_extract(m, 0, left, right);
    const packed_decisions_fn one = find_packed_decisions(in_use()->target);
    for (auto _ : state) {
        if (in_lanes) {
            interframe_decisions(m, dec, x, in_use());
        } else {
            for (std::size_t f = 0; f < L; ++f)
                one(left.data(), left.data() + size - uN, right.data() + size - uN, uN, dec[f].data(), x[f].data());
        }
        benchmark::DoNotOptimize(dec.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(target_label());
    state.counters["ns_per_frame_iteration"] = benchmark::Counter(
        static_cast<double>(L) * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// ---------------------------------------------------------------- the tables

std::map<std::string, double>& measured() {
    static std::map<std::string, double> results;
    return results;
}

class recorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            for (const char* counter : {"ns_per_bfs", "ns_per_frame_iteration"}) {
                const auto it = r.counters.find(counter);
                if (it != r.counters.end()) measured()[r.benchmark_name()] = it->second;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string kernel_name(const family& f, int n, const form& how) {
    return std::string("kernel/") + f.name + " (type " + std::to_string(f.type) + (f.float_build ? ", float" : "") +
           ")/N=" + std::to_string(1 << n) + "/" + how.name();
}

std::string decisions_name(int n, bool in_lanes) {
    return "interframe/decisions/N=" + std::to_string(1 << n) + (in_lanes ? "/in_lanes" : "/one_frame");
}

std::string interframe_name(int n, int bits) {
    const std::string what = bits < 0 ? "inter16" : bits == 0 ? "straightforward" : "intra" + std::to_string(bits);
    return "interframe/type 7/N=" + std::to_string(1 << n) + "/" + what;
}

const std::vector<int> kernel_lengths = {10, 16};
const std::vector<int> interframe_lengths = {6, 7, 8, 10};

void print_kernel_table() {
    std::set<int, std::greater<>> widths;
    for (const family& f : families())
        for (const int b : vector_widths(f)) widths.insert(b);
    std::printf("\nKernels, %s: ns per butterfly-stage (first %d iterations of noisy frames), ratio to the "
                "straightforward form\n\n",
                target_label().c_str(), iterations);
    std::printf("| family | types | N | straightforward | scalar |");
    for (const int b : widths) std::printf(" %d-bit lanes |", b);
    for (const int b : widths) std::printf(" ratio %d |", b);
    std::printf("\n|---|---|---|---|---|");
    for (std::size_t i = 0; i < 2 * widths.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (const family& f : families()) {
        for (const int n : kernel_lengths) {
            const auto get = [&](const form& how) {
                const auto it = measured().find(kernel_name(f, n, how));
                return it == measured().end() ? -1.0 : it->second;
            };
            const double ref = get({form::straightforward});
            if (ref < 0) continue;
            std::printf("| %s | %s | %d | %.2f |", f.name, f.types, 1 << n, ref);
            const double scalar = get({form::scalar});
            if (scalar < 0) std::printf(" - |");
            else std::printf(" %.2f |", scalar);
            std::vector<double> values;
            for (const int b : widths) {
                values.push_back(get({form::vector, b}));
                if (values.back() < 0) std::printf(" - |");
                else std::printf(" %.2f |", values.back());
            }
            for (const double v : values) {
                if (v <= 0) std::printf(" - |");
                else std::printf(" %.1f |", ref / v);
            }
            std::printf("\n");
        }
    }
}

void print_interframe_table() {
    if (in_use() == nullptr || interframe_frames(in_use()->target) == 0 ||
        interframe_frames(in_use()->target) > static_cast<std::size_t>(frame_pool))
        return;
    const decoding_type_row& row = *find_decoding_type_row(7);
    std::vector<int> widths;
    for (const int bits : {32, 16, 8})
        if (offered_lanes(row, bits)) widths.push_back(bits);
    std::printf("\nSeveral frames in the lanes of one vector, %s (%zu frames per vector), type 7: ns per frame per "
                "iteration (%d iterations a decoding, initialisation included)\n\n",
                target_label().c_str(), interframe_frames(in_use()->target), interframe_iterations);
    std::printf("| N | straightforward |");
    for (const int b : widths) std::printf(" one frame, %d-bit lanes |", b);
    std::printf(" frames in 16-bit lanes | best one-frame form against the frames in lanes | decisions, one frame |"
                " decisions from the lanes |\n|---|---|");
    for (std::size_t i = 0; i < widths.size(); ++i) std::printf("---|");
    std::printf("---|---|---|---|\n");
    for (const int n : interframe_lengths) {
        const auto get = [&](int bits) {
            const auto it = measured().find(interframe_name(n, bits));
            return it == measured().end() ? -1.0 : it->second;
        };
        const double inter = get(-1);
        if (inter < 0) continue;
        std::printf("| %d | %.2f |", 1 << n, get(0));
        double best = -1;
        for (const int b : widths) {
            const double v = get(b);
            if (v > 0 && (best < 0 || v < best)) best = v;
            if (v < 0) std::printf(" - |");
            else std::printf(" %.2f |", v);
        }
        const auto decisions = [&](bool in_lanes) {
            const auto it = measured().find(decisions_name(n, in_lanes));
            return it == measured().end() ? -1.0 : it->second;
        };
        std::printf(" %.2f | %.2f | %.2f | %.2f |\n", inter, best / inter, decisions(false), decisions(true));
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const family& f : families()) {
        std::vector<form> forms = {{form::straightforward}, {form::scalar}};
        for (const int b : vector_widths(f)) forms.push_back({form::vector, b});
        for (const int n : kernel_lengths) {
            for (const form& how : forms) {
                const std::string name = kernel_name(f, n, how);
                benchmark::RegisterBenchmark(name.c_str(), [&f, n, how](benchmark::State& st) {
                    if (f.float_build) run_family<double>(st, f, n, how);
                    else run_family<int>(st, f, n, how);
                })->Unit(benchmark::kMicrosecond);
            }
        }
    }
    // The prototype's frames come from the pool of noisy frames.
    if (in_use() != nullptr && interframe_frames(in_use()->target) != 0 &&
        interframe_frames(in_use()->target) <= static_cast<std::size_t>(frame_pool)) {
        const decoding_type_row& row = *find_decoding_type_row(7);
        for (const int n : interframe_lengths) {
            std::vector<int> forms = {0};
            for (const int bits : {32, 16, 8})
                if (offered_lanes(row, bits)) forms.push_back(bits);
            forms.push_back(-1);
            for (const int bits : forms) {
                benchmark::RegisterBenchmark(interframe_name(n, bits).c_str(),
                                             [n, bits](benchmark::State& st) { run_interframe(st, n, bits); })
                    ->Unit(benchmark::kMicrosecond);
            }
            for (const bool in_lanes : {false, true}) {
                benchmark::RegisterBenchmark(decisions_name(n, in_lanes).c_str(),
                                             [n, in_lanes](benchmark::State& st) { run_decisions(st, n, in_lanes); })
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    recorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    print_kernel_table();
    print_interframe_table();
    benchmark::Shutdown();
    return 0;
}
