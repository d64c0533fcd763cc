// Every decoder kernel family in its straightforward form and in its fast
// (vector) forms on the instruction set a run would use, on 32-bit lanes and,
// for the families that have them, on 16-bit lanes (the scalar form under
// VARDEK_SCALAR): decoding noisy frames from their quantised
// LLRs (BPSK at 1.5, 2.5 and 3.5 dB, 2 fractional bits, limits +-31, a
// rate-1/2 code), the first five iterations of each decoding. Prints, per
// family and code length, the time per processing element of each form and
// the ratios to the straightforward one ("pe": one element of one stage, both
// directions, that is one butterfly-stage; for the scheduled decoder one
// element and direction).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "decoders/belief_propagation_generic.hpp"
#include "decoders/belief_propagation_ms.hpp"
#include "decoders/belief_propagation_ms_v2.hpp"
#include "decoders/belief_propagation_reduced.hpp"
#include "decoders/belief_propagation_sorted.hpp"
#include "decoders/lane_width.hpp"
#include "decoders/vector_stage.hpp"
#include "decoders/wiring.hpp"

namespace {

using namespace vardek;

// Compares the forms of each decoder family through one table of closures, where a row knows how
// to run one iteration in a requested form and how many elements that covers. main registers a
// benchmark for each usable combination of family, code length and form, and run_family times it
// on the frames held in kernel_state. The recorder copies the resulting figures into a map by
// benchmark name while the library reports them. After the run, main translates those names back
// into family keys and prints the ratios. The choice of vector kernels comes from in_use
// throughout, so registration, decoding and the printed heading agree.
constexpr int lo = -31;
constexpr int hi = 31;
constexpr float sfact = 0.9375F;
constexpr int iterations = 5;
// Six frames cover the three noise levels twice, since the constructor picks the level with f % 3.
constexpr int frames = 6;

// Memories and noisy frames of one code length.
struct kernel_state {
    int n;
    int N;
    // Shrinks the right memory to two rows of N and selects the matching initialisation in init.
    // The double memories keep their full size either way.
    bool reduced;
    std::vector<int> left, right, temp, index_b, index_g;
    std::vector<std::vector<int>> llrs;  // quantised channel LLRs of each frame
    wiring_t dst;
    // The same steps are built into both schedules by run_family, one for int messages and one for
    // double messages.
    generic_f<int> schedule;
    generic_f<double> schedule_d;
    std::vector<double> left_d, right_d, temp_d;
    std::vector<std::vector<double>> llrs_d;

    kernel_state(int n_, bool reduced_) : n(n_), N(1 << n_), reduced(reduced_) {
        const auto full = static_cast<std::size_t>((n + 1) * N);
        left.assign(full, 0);
        right.assign(reduced ? 2 * static_cast<std::size_t>(N) : full, 0);
        temp.assign(static_cast<std::size_t>(N), 0);
        dst.resize(full);
        assign_vertex(n, N, dst);
        for (int i = 0; i < N; ++i) (i < N / 2 ? index_b : index_g).push_back(i);
        // One generator with a fixed seed runs through all the frames: the noise differs from
        // frame to frame, but every form of a family decodes the same set.
        std::mt19937 gen(1);
        std::normal_distribution<double> unit(0.0, 1.0);
        for (int f = 0; f < frames; ++f) {
            const double ebn0 = 1.5 + (f % 3);
            // At rate 1/2 the noise variance 1 / (2 * rate * Eb/N0) reduces to 1 / (Eb/N0). For
            // 2.5 dB the ratio is 1.778, so the variance is 0.562 and sigma is 0.75.
            const double sigma = std::sqrt(1.0 / std::pow(10.0, ebn0 / 10.0));  // rate 1/2
            std::vector<int> q(static_cast<std::size_t>(N));
            std::vector<double> d(static_cast<std::size_t>(N));
            for (int i = 0; i < N; ++i) {
                const double y = 1.0 + sigma * unit(gen);  // the all-zero codeword
                d[static_cast<std::size_t>(i)] = 2.0 * y / (sigma * sigma);
                // Rounds to the nearest quarter with halves going up, then clips. At 2.5 dB, y = 1
                // gives an LLR of 3.557, which becomes floor(14.23 + 0.5) = 14; an LLR of 7.625 or
                // more ends at 31.
                q[static_cast<std::size_t>(i)] =
                    std::clamp(static_cast<int>(std::floor(4.0 * d[static_cast<std::size_t>(i)] + 0.5)), lo, hi);
            }
            llrs.push_back(q);
            llrs_d.push_back(d);
        }
        schedule.left_temp.assign(full, 0);
        schedule.right_temp.assign(full, 0);
        schedule_d.left_temp.assign(full, 0.0);
        schedule_d.right_temp.assign(full, 0.0);
        left_d.assign(full, 0.0);
        right_d.assign(full, 0.0);
        temp_d.assign(static_cast<std::size_t>(N), 0.0);
    }

    // Resets the int and the double memories together, whichever of them the family uses.
    // run_family calls it inside the timed loop, so its cost is part of the reported time in every
    // form.
    void init(int f) {
        const auto& q = llrs[static_cast<std::size_t>(f)];
        if (reduced)
            init_matrix_ms_reduced(left, right, q, index_b, index_g, n * N, N, N / 2, hi);
        else
            init_matrix_ms<int>(left, right, q, index_b, index_g, n * N, N, N / 2, hi);
        // The double memories start from the LLRs before rounding and clipping, while the int ones
        // above start from the quantised values of the same frame.
        init_matrix_ms<double>(left_d, right_d, llrs_d[static_cast<std::size_t>(f)], index_b, index_g, n * N, N,
                               N / 2, 31.0);
    }
};

// The forms measured.
enum class form { reference, lanes32, lanes16 };

// The 16-bit rules of the check functions for the benchmark's factor and range.
const narrow_min_rule* narrow_rule(form f, min_rounding r) {
    // Both lookups must succeed for sfact and hi, because their results are dereferenced at once,
    // on the first call and whatever form is asked for. A change to either constant therefore
    // needs a pair that has a 16-bit rule. The rules are static so that the returned pointers stay
    // valid.
    static const narrow_min_rule half_up = *find_narrow_min_rule(sfact, min_rounding::half_up, hi);
    static const narrow_min_rule half_away = *find_narrow_min_rule(sfact, min_rounding::half_away, hi);
    // A null rule is how the callers ask the vector forms for 32-bit lanes.
    if (f != form::lanes16) return nullptr;
    return r == min_rounding::half_up ? &half_up : &half_away;
}

// One row of the comparison. The reduced flag has to match the decoders that iterate calls, since
// it decides the layout of the memories they get, and elements has to count the work of exactly
// one call of iterate.
struct family {
    const char* name;
    bool reduced;
    bool narrow;  // has a 16-bit form
    std::function<void(generic_steps&, int)> schedule;  // scheduled families: builds the steps for n stages
    std::function<double(const kernel_state&)> elements;  // per iteration
    std::function<void(kernel_state&, form)> iterate;
};

// The scheduled decoders take an operation counter by reference; the element counts in the table
// come from op_count instead.
std::uint64_t ops = 0;

// The vector forms a run would take; nullptr: the scalar forms.
const vector_kernels* in_use() {
    // Looked up once and kept, so the forms cannot change between registration and the runs.
    static const vector_kernels* const kernels = vector_forms_in_use();
    return kernels;
}

using permuting = void (*)(std::span<int>, std::span<int>, std::span<int>, int, int, int, int, float);
using permuting_narrow = void (*)(const vector_kernels&, std::span<int>, std::span<int>, std::span<int>, int, int, int,
                                  int, float, const narrow_min_rule*);

const std::vector<family>& families() {
    // The fast form of a permuting sweep: vector on the instruction set in use, else scalar.
    const auto permuted_narrow = [](kernel_state& s, form f, permuting scalar, permuting_narrow vector) {
        if (in_use() != nullptr)
            vector(*in_use(), s.left, s.right, s.temp, s.n, s.N, lo, hi, sfact, narrow_rule(f, min_rounding::half_up));
        else scalar(s.left, s.right, s.temp, s.n, s.N, lo, hi, sfact);
    };
    // Asks for the half_away rule where the permuting sweeps ask for half_up: the rounding has to
    // be the one the family's own check function uses, or the 16-bit results would differ from the
    // 32-bit ones.
    const auto scheduled = [](kernel_state& s, form f) {
        if (in_use() != nullptr)
            vector_form::left_right_message_ms_generic(*in_use(), s.left, s.right, s.schedule, s.n, s.N, lo, hi, sfact,
                                                       ops, narrow_rule(f, min_rounding::half_away));
        else left_right_message_ms_generic(s.left, s.right, s.temp, s.schedule, s.n, s.N, lo, hi, sfact, ops);
    };
    // Static because the registered benchmarks hold references to its rows until they run. The
    // rows capture the helper lambdas by value for the same reason, as those end with the first
    // call of this function.
    static const std::vector<family> list = {
        {"two-sweep, wired (type 1)", false, true, nullptr, [](const kernel_state& s) { return 2.0 * s.n * s.N / 2; },
         [](kernel_state& s, form f) {
             const narrow_min_rule* narrow = narrow_rule(f, min_rounding::half_up);
             if (f == form::reference) {
                 // The left and the right sweep together make one iteration, hence the factor 2 in
                 // the element count: 2 * 10 * 1024 / 2 = 10240 at N = 1024, against 5120 for the
                 // single-sweep rows.
                 reference::left_message_ms(s.left, s.right, s.dst, s.n, s.N, lo, hi, sfact);
                 reference::right_message_ms(s.left, s.right, s.dst, s.n, s.N, lo, hi, sfact);
             } else if (in_use() != nullptr) {
                 vector_form::left_message_ms(*in_use(), s.left, s.right, s.n, s.N, lo, hi, sfact, narrow);
                 vector_form::right_message_ms(*in_use(), s.left, s.right, s.n, s.N, lo, hi, sfact, false, narrow);
             } else {
                 // Reached for lanes32 only: main does not register lanes16 when there are no
                 // vector forms.
                 left_message_ms(s.left, s.right, s.dst, s.n, s.N, lo, hi, sfact);
                 right_message_ms(s.left, s.right, s.dst, s.n, s.N, lo, hi, sfact);
             }
         }},
        {"single sweep, wired (type 4)", false, true, nullptr, [](const kernel_state& s) { return 1.0 * s.n * s.N / 2; },
         [](kernel_state& s, form f) {
             if (f == form::reference)
                 reference::left_right_message_ms_sx_v2(s.left, s.right, s.dst, s.n, s.N, lo, hi, sfact);
             else if (in_use() != nullptr)
                 vector_form::left_right_message_ms_sx_v2(*in_use(), s.left, s.right, s.n, s.N, lo, hi, sfact,
                                                          narrow_rule(f, min_rounding::half_up));
             else left_right_message_ms_sx_v2(s.left, s.right, s.dst, s.n, s.N, lo, hi, sfact);
         }},
        {"reduced, sorted order (type 5)", true, true, nullptr, [](const kernel_state& s) { return 1.0 * s.n * s.N / 2; },
         [permuted_narrow](kernel_state& s, form f) {
             if (f == form::reference)
                 reference::left_right_message_ms_reduced(s.left, s.right, s.temp, s.n, s.N, lo, hi, sfact);
             else permuted_narrow(s, f, left_right_message_ms_reduced, vector_form::left_right_message_ms_reduced);
         }},
        {"sorted order (type 6)", false, true, nullptr, [](const kernel_state& s) { return 1.0 * s.n * s.N / 2; },
         [permuted_narrow](kernel_state& s, form f) {
             if (f == form::reference)
                 reference::left_right_message_ms_sorted(s.left, s.right, s.temp, s.n, s.N, lo, hi, sfact);
             else permuted_narrow(s, f, left_right_message_ms_sorted, vector_form::left_right_message_ms_sorted);
         }},
        {"constant geometry, ascending (types 7, 10-13)", false, true, nullptr,
         [](const kernel_state& s) { return 1.0 * s.n * s.N / 2; },
         [permuted_narrow](kernel_state& s, form f) {
             if (f == form::reference)
                 reference::left_right_message_ms_sorted2(s.left, s.right, s.temp, s.n, s.N, lo, hi, sfact);
             else permuted_narrow(s, f, left_right_message_ms_sorted2, vector_form::left_right_message_ms_sorted2);
         }},
        {"reduced, constant geometry (type 8)", true, true, nullptr,
         [](const kernel_state& s) { return 1.0 * s.n * s.N / 2; },
         [permuted_narrow](kernel_state& s, form f) {
             if (f == form::reference)
                 reference::left_right_message_ms_reduced2(s.left, s.right, s.temp, s.n, s.N, lo, hi, sfact);
             else permuted_narrow(s, f, left_right_message_ms_reduced2, vector_form::left_right_message_ms_reduced2);
         }},
        {"constant geometry, descending (types 9-13)", false, true, nullptr,
         [](const kernel_state& s) { return 1.0 * s.n * s.N / 2; },
         [permuted_narrow](kernel_state& s, form f) {
             if (f == form::reference)
                 reference::left_right_message_ms_sorted3(s.left, s.right, s.temp, s.n, s.N, lo, hi, sfact);
             else permuted_narrow(s, f, left_right_message_ms_sorted3, vector_form::left_right_message_ms_sorted3);
         }},
        {"scheduled, Circolare LRL (type 14)", false, true, [](generic_steps& g, int n) { ord_circolare(g, n, 0); },
         [](const kernel_state& s) { return static_cast<double>(op_count(s.schedule)) * s.N / 2; },
         [scheduled](kernel_state& s, form f) {
             // The count for a scheduled row follows its steps: an op_count of 20 would mean 20 *
             // 512 = 10240 elements at N = 1024.
             if (f == form::reference)
                 left_right_message_ms_generic_reference(s.left, s.right, s.temp, s.schedule, s.n, s.N, lo, hi, sfact,
                                                         ops);
             else scheduled(s, f);
         }},
        {"scheduled, Linear LR (type 18)", false, true, [](generic_steps& g, int n) { ord_lineare(g, n, 0); },
         [](const kernel_state& s) { return static_cast<double>(op_count(s.schedule)) * s.N / 2; },
         [scheduled](kernel_state& s, form f) {
             if (f == form::reference)
                 left_right_message_ms_generic_reference(s.left, s.right, s.temp, s.schedule, s.n, s.N, lo, hi, sfact,
                                                         ops);
             else scheduled(s, f);
         }},
        {"scheduled, double messages (vardek-float, type 14)", false, false,
         [](generic_steps& g, int n) { ord_circolare(g, n, 0); },
         [](const kernel_state& s) { return static_cast<double>(op_count(s.schedule_d)) * s.N / 2; },
         [](kernel_state& s, form f) {
             // The only row that works on the double memories and schedule_d. Its narrow flag is
             // false, so form is either reference or lanes32 here, and no 16-bit rule is passed.
             const std::span<double> L(s.left_d), R(s.right_d), T(s.temp_d);
             if (f == form::reference) left_right_message_ms_generic_reference(L, R, T, s.schedule_d, s.n, s.N, lo, hi, sfact, ops);
             else if (in_use() != nullptr)
                 vector_form::left_right_message_ms_generic(*in_use(), L, R, s.schedule_d, s.n, s.N, sfact, ops);
             else left_right_message_ms_generic(L, R, T, s.schedule_d, s.n, s.N, lo, hi, sfact, ops);
         }},
    };
    return list;
}

// ns per element of each benchmark, by name.
std::map<std::string, double>& ns_per_element() {
    // Filled by the recorder during the run and read by main after it.
    static std::map<std::string, double> results;
    return results;
}

void run_family(benchmark::State& state, const family& f, int n, form how) {
    kernel_state s(n, f.reduced);
    // An empty function tests false, so families without a schedule skip the building. It has to
    // happen before elements is called below, which reads the step count.
    if (f.schedule) {
        f.schedule(s.schedule, n);
        f.schedule(s.schedule_d, n);
    }
    int frame = 0;
    for (auto _ : state) {
        // The decoders update the memories in place, so each pass reloads a frame; otherwise the
        // five iterations would go on from already decoded messages. Every benchmark starts at
        // frame 0 and wraps after frame 5, which keeps the order the same for all forms.
        s.init(frame);
        frame = (frame + 1) % frames;
        for (int t = 0; t < iterations; ++t) f.iterate(s, how);
        benchmark::DoNotOptimize(s.left.data());
        benchmark::DoNotOptimize(s.left_d.data());
        benchmark::ClobberMemory();
    }
    const double elements = f.elements(s) * iterations;
    // Scaling the elements by 1e-9 makes the inverted rate come out in nanoseconds. With 10240 * 5
    // = 51200 elements, a pass of 102.4 us gives 102.4e-6 / 51.2e-6 = 2 ns per element.
    state.counters["ns_per_pe"] = benchmark::Counter(elements * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                          benchmark::Counter::kInvert);
}

const char* form_name(form f) {
    switch (f) {
        case form::reference: return "reference";
        case form::lanes32: return "fast";
        case form::lanes16: return "fast16";
    }
    return "";
}

// Used both when registering and when printing, so a table row finds its figure without rebuilding
// the benchmark name. It holds the exponent, as in "|10|fast", not the length.
std::string key(const family& f, int n, form how) {
    return std::string(f.name) + "|" + std::to_string(n) + "|" + form_name(how);
}

class recorder : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            const auto it = r.counters.find("ns_per_pe");
            // The counter already holds its final value here, with rate and inversion applied. If
            // a name is reported more than once, the last value stays.
            if (it != r.counters.end()) ns_per_element()[r.benchmark_name()] = it->second;
        }
        // Passes the runs on so that the usual console output still appears.
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> names;  // benchmark name -> key
    for (const family& f : families()) {
        for (const int n : {10, 16}) {
            for (const form how : {form::reference, form::lanes32, form::lanes16}) {
                // 16-bit lanes only where the family and the vector forms have them.
                if (how == form::lanes16 && (!f.narrow || in_use() == nullptr || in_use()->stage16 == nullptr))
                    continue;
                const std::string name =
                    std::string("kernel/") + form_name(how) + "/" + f.name + "/N=" + std::to_string(1 << n);
                names[name] = key(f, n, how);
                // Capturing f by reference is sound because it refers to a row of the static list,
                // while n and how are loop variables and have to be copied.
                benchmark::RegisterBenchmark(name.c_str(), [&f, n, how](benchmark::State& st) {
                    run_family(st, f, n, how);
                })->Unit(benchmark::kMicrosecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    recorder rec;
    benchmark::RunSpecifiedBenchmarks(&rec);
    std::map<std::string, double> by_key;
    // A reported name that was not registered here, such as an aggregate of repeated runs, gets an
    // empty key from operator[] and so matches no table row.
    for (const auto& [name, value] : ns_per_element()) by_key[names[name]] = value;
    const std::string forms = in_use() != nullptr ? "Vector forms on " + vector_target_name(in_use()->target)
                                                  : std::string("Scalar forms (VARDEK_SCALAR)");
    std::printf("\n%s; ns per processing element (first %d iterations of noisy frames)\n\n", forms.c_str(), iterations);
    std::printf("| family | N | reference | 32-bit lanes | 16-bit lanes | ratio 32 | ratio 16 | 16 against 32 |\n"
                "|---|---|---|---|---|---|---|---|\n");
    for (const family& f : families()) {
        for (const int n : {10, 16}) {
            const auto ref = by_key.find(key(f, n, form::reference));
            const auto fast = by_key.find(key(f, n, form::lanes32));
            // A filter on the command line can leave out either form; without both there is no
            // ratio to print, so the row is dropped.
            if (ref == by_key.end() || fast == by_key.end()) continue;
            const auto narrow = by_key.find(key(f, n, form::lanes16));
            if (narrow == by_key.end()) {
                std::printf("| %s | %d | %.2f | %.2f | - | %.1f | - | - |\n", f.name, 1 << n, ref->second,
                            fast->second, ref->second / fast->second);
            } else {
                // A ratio above 1 means the later form is faster: 2.00, 0.50 and 0.25 ns print as
                // 4.0, 8.0 and, for 16 against 32 bits, 2.00.
                std::printf("| %s | %d | %.2f | %.2f | %.2f | %.1f | %.1f | %.2f |\n", f.name, 1 << n, ref->second,
                            fast->second, narrow->second, ref->second / fast->second, ref->second / narrow->second,
                            fast->second / narrow->second);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
