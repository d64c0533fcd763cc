// The failure points of a fixed-point decoder, for importance sampling towards
// them: sparse shifts of the noise towards the flip (symbol amplitudes, code
// order) that make the decoder fail on an otherwise noiseless frame.
//
//   find_failure_points impulse <params> <point> <out> [<threads> [<top>]]
//     error impulses: per position the smallest shift up to top (default 4)
//     that makes the decoder fail alone, then, with each of the two positions
//     that fail at the smallest shifts held at 60 to 90 % of it, every other
//     position's smallest failing shift; the points whose norm is below the
//     single impulse's.
//   find_failure_points search <params> <point> <frames> <out> [<threads> [<target point>]]
//     frames 1 to <frames> drawn and decoded as the run does at the point; the
//     noise of every failing frame reduced to a sparse shift that still fails
//     (the positions pushed more than 0.5 towards the flip, or 0.3, or any;
//     dropped greedily, smallest first, while it still fails; the magnitude
//     shrunk by bisection; twice), one per support, by norm; with a target
//     point each one's magnitude bisected again at that point's noise level.
//   find_failure_points scan <params> <point> <frames> <out> [<threads> [<shift>]]
//     noisy impulses: every position in turn shifted by <shift> (default: the
//     smallest single error impulse that fails at the point) on each of frames
//     1 to <frames> drawn as the run draws them, with their noise; the
//     positions on which some of these frames fail become points at that
//     shift, the most failing first (ties by position).
//   find_failure_points pairs <params> <point> <shift> [<threads>]
//     counts the pairs of positions that make the decoder fail, both shifted
//     by <shift> on a noiseless frame (the pairs with a position that fails
//     alone at that shift apart), and prints the first ones.
//   find_failure_points diagnose <params> <point> <frames> [<threads>]
//     prints every failing frame's positions pushed more than 0.6 towards the
//     flip, as position:push/quantised LLR (towards the sent bit).
//
// Writes <out> in the format the "Importance failure points" item reads. The
// decoder is the parameter file's (BPSK without BICM, a fixed-point decoding
// type); its Eb/N0 points are the file's. The set-up files a run writes go to a
// scratch directory, removed at the end.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/files.hpp"
#include "common/myservs.hpp"
#include "common/numeric.hpp"
#include "driver/importance.hpp"
#include "driver/params.hpp"
#include "driver/simulation.hpp"
#include "driver/transmission.hpp"

using namespace vardek;

namespace {

bool fails(const run_code& code, const drawn_frame& f, int point, frame_workspace<int>& ws, decoding_outcome& out) {
    decode_frame(code, f, point, ws, out);
    return out.bit_errors.back() > 0;
}

// The frame f with the noise replaced: the shift d (amplitude units, towards the flip) on its
// positions, no noise elsewhere.
void set_shift(drawn_frame& g, const drawn_frame& f, const std::vector<std::pair<int, double>>& d, double sigma) {
    std::fill(g.noise.begin(), g.noise.end(), 0.0);
    for (const auto& [i, t] : d) {
        const double x = 1 - 2 * f.coded[static_cast<std::size_t>(i)];
        g.noise[static_cast<std::size_t>(i)] = -x * t / sigma;
    }
}

double norm(const std::vector<std::pair<int, double>>& d) {
    double s = 0.0;
    for (const auto& e : d) s += e.second * e.second;
    return std::sqrt(s);
}

// Reduces the failing noise of f to a sparse shift that still fails on an otherwise noiseless frame.
std::vector<std::pair<int, double>> reduce(const run_code& code, const drawn_frame& f, int point, double sigma,
                                           frame_workspace<int>& ws) {
    decoding_outcome out;
    drawn_frame g = f;
    std::vector<std::pair<int, double>> d;
    for (const double tau : {0.5, 0.3, 0.0}) {
        d.clear();
        for (int i = 0; i < code.N; ++i) {
            const double x = 1 - 2 * f.coded[static_cast<std::size_t>(i)];
            const double t = -x * sigma * f.noise[static_cast<std::size_t>(i)];
            if (t > tau) d.emplace_back(i, t);
        }
        set_shift(g, f, d, sigma);
        if (fails(code, g, point, ws, out)) break;
        d.clear();
    }
    if (d.empty()) return d;
    const auto still_fails = [&](const std::vector<std::pair<int, double>>& e) {
        set_shift(g, f, e, sigma);
        return fails(code, g, point, ws, out);
    };
    for (int pass = 0; pass < 2; ++pass) {
        // Drop positions greedily, the smallest first, while it still fails.
        std::vector<std::pair<int, double>> order = d;
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        for (const auto& e : order) {
            std::vector<std::pair<int, double>> trial;
            for (const auto& k : d)
                if (k.first != e.first) trial.push_back(k);
            if (!trial.empty() && still_fails(trial)) d = trial;
        }
        // The smallest common scale that still fails, by bisection.
        double lo = 0.0, hi = 1.0;
        for (int step = 0; step < 14; ++step) {
            const double mid = (lo + hi) / 2;
            std::vector<std::pair<int, double>> trial = d;
            for (auto& k : trial) k.second *= mid;
            if (still_fails(trial)) hi = mid; else lo = mid;
        }
        for (auto& k : d) k.second *= hi;
    }
    return d;
}

// The smallest scale c in (0, top] with c * d failing at the point (0: none).
double smallest_failing_scale(const run_code& code, const drawn_frame& f, int point, double sigma,
                              const std::vector<std::pair<int, double>>& d, double top, frame_workspace<int>& ws) {
    decoding_outcome out;
    drawn_frame g = f;
    const auto fails_at = [&](double c) {
        std::vector<std::pair<int, double>> e = d;
        for (auto& k : e) k.second *= c;
        set_shift(g, f, e, sigma);
        return fails(code, g, point, ws, out);
    };
    if (!fails_at(top)) return 0.0;
    double lo = 0.0, hi = top;
    for (int step = 0; step < 16; ++step) {
        const double mid = (lo + hi) / 2;
        if (fails_at(mid)) hi = mid; else lo = mid;
    }
    return hi;
}

using point_list = std::vector<std::vector<std::pair<int, double>>>;

void write_points(const char* file, const point_list& points, const std::string& note) {
    std::vector<std::vector<int>> positions;
    std::vector<std::vector<double>> shifts;
    for (const auto& d : points) {
        positions.emplace_back();
        shifts.emplace_back();
        for (const auto& [i, t] : d) {
            positions.back().push_back(i);
            shifts.back().push_back(t);
        }
    }
    file_ptr out = myfopen(file, "w", "failure_points");
    std::fprintf(out.get(), "# %s\n", note.c_str());
    write_failure_points(out.get(), positions, shifts);
}

void print_point(const std::vector<std::pair<int, double>>& d) {
    std::printf("  norm %.4f:", norm(d));
    for (const auto& [i, t] : d) std::printf(" %d:%.4f", i, t);
    std::printf("\n");
}

// One point per support, the smallest, then all by norm (ties in the given order).
point_list distinct_by_norm(point_list points) {
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return norm(a) < norm(b); });
    point_list distinct;
    for (const auto& d : points) {
        const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const auto& e) {
            return e.size() == d.size() && std::equal(e.begin(), e.end(), d.begin(),
                                                      [](const auto& x, const auto& y) { return x.first == y.first; });
        });
        if (!seen) distinct.push_back(d);
    }
    return distinct;
}

// Error impulses on the noiseless frame f: single positions, then pairs with the two easiest.
point_list impulse_points(const run_code& code, const drawn_frame& f, int point, double sigma, double top, int threads,
                          const frame_workspace<int>& setup) {
    std::vector<frame_workspace<int>> ws(static_cast<std::size_t>(threads), setup);
    const int N = code.N;
    const auto parallel = [&](const auto& body) {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (int k = t; k < N; k += threads) body(k, ws[static_cast<std::size_t>(t)]);
            });
        for (std::thread& th : pool) th.join();
    };
    std::vector<double> single(static_cast<std::size_t>(N), 0.0);
    parallel([&](int i, frame_workspace<int>& w) {
        single[static_cast<std::size_t>(i)] = smallest_failing_scale(code, f, point, sigma, {{i, 1.0}}, top, w);
    });
    point_list points;
    std::vector<int> order;
    for (int i = 0; i < N; ++i)
        if (single[static_cast<std::size_t>(i)] > 0.0) {
            points.push_back({{i, single[static_cast<std::size_t>(i)]}});
            order.push_back(i);
        }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return single[static_cast<std::size_t>(a)] < single[static_cast<std::size_t>(b)];
    });
    // Per partner j the pair of smallest norm, kept when below the single impulse's; in partner order.
    for (std::size_t k = 0; k < std::min<std::size_t>(order.size(), 2); ++k) {
        const int i = order[k];
        const double alone = single[static_cast<std::size_t>(i)];
        point_list pairs(static_cast<std::size_t>(N));
        parallel([&](int j, frame_workspace<int>& w) {
            if (j == i) return;
            double best = alone;
            for (const double fraction : {0.6, 0.7, 0.8, 0.9}) {
                const double a = alone * fraction;
                decoding_outcome out;
                drawn_frame g = f;
                const auto fails_with = [&](double t) {
                    set_shift(g, f, {{i, a}, {j, t}}, sigma);
                    return fails(code, g, point, w, out);
                };
                if (!fails_with(top)) continue;
                double lo = 0.0, hi = top;
                for (int step = 0; step < 14; ++step) {
                    const double mid = (lo + hi) / 2;
                    if (fails_with(mid)) hi = mid; else lo = mid;
                }
                if (std::sqrt(a * a + hi * hi) < best) {
                    best = std::sqrt(a * a + hi * hi);
                    pairs[static_cast<std::size_t>(j)] = {{std::min(i, j), i < j ? a : hi}, {std::max(i, j), i < j ? hi : a}};
                }
            }
        });
        for (auto& d : pairs)
            if (!d.empty()) points.push_back(std::move(d));
    }
    return distinct_by_norm(points);
}


// The decoder of a parameter file, set up as a run sets it up (its set-up files in a scratch directory).
struct decoder_bench {
    params_t p;
    counters_t counters;
    std::filesystem::path scratch;
    std::unique_ptr<frame_source> source;
    run_code code;
    std::unique_ptr<simulation<int>> sim;

    explicit decoder_bench(const char* file) {
        {
            file_ptr fp = myfopen(file, "r", "find_failure_points");
            get_params(fp.get(), p, counters, false);
        }
        std::string dir = (std::filesystem::temp_directory_path() / "find_failure_points.XXXXXX").string();
        if (::mkdtemp(dir.data()) == nullptr) throw std::runtime_error("cannot make a scratch directory");
        scratch = dir;
        p.oname = dir + "/";
        source = std::make_unique<frame_source>(p);
        code = begin_run(fixed_point_build(), p, *source, nullptr, false);
        if (code.qam || code.bicm || code.floating_messages())
            throw std::runtime_error("failure points are searched for BPSK without BICM and a fixed-point decoding type");
        sim = std::make_unique<simulation<int>>(code, p, counters, *source);
        sim->setup();
    }
    decoder_bench(const decoder_bench&) = delete;
    decoder_bench& operator=(const decoder_bench&) = delete;
    ~decoder_bench() {
        std::error_code ignored;
        std::filesystem::remove_all(scratch, ignored);
    }

    double sigma(int point) const { return noise_level(point_ebn0(p.ebn0_min, p.ebn0_step, point), code.rate); }
    void check_point(int point) const {
        if (point < 0 || point >= p.max_point) throw std::runtime_error("the point is not one of the file's Eb/N0 points");
    }
};

int usage() {
    std::fprintf(stderr,
                 "usage: find_failure_points impulse <params> <point> <out> [<threads> [<top>]]\n"
                 "       find_failure_points search <params> <point> <frames> <out> [<threads> [<target point>]]\n"
                 "       find_failure_points scan <params> <point> <frames> <out> [<threads> [<shift>]]\n"
                 "       find_failure_points pairs <params> <point> <shift> [<threads>]\n"
                 "       find_failure_points diagnose <params> <point> <frames> [<threads>]\n");
    return 1;
}

int impulse_mode(decoder_bench& b, int point, const char* out, int threads, double top) {
    const double sigma = b.sigma(point);
    drawn_frame f;
    frame_source::shape(f, b.sim->layout());
    b.sim->source().draw(f, 1, 0, b.sim->layout(), b.code.index_g, b.code.index_b, b.code.interleaver);
    const point_list points = impulse_points(b.code, f, point, sigma, top, threads, b.sim->workspace());
    std::printf("Eb/N0 %.2f dB, sigma %.6f: %zu failure points\n", point_ebn0(b.p.ebn0_min, b.p.ebn0_step, point),
                sigma, points.size());
    if (points.empty()) throw std::runtime_error("no failure point found: a larger top shift or the search mode");
    for (std::size_t k = 0; k < std::min<std::size_t>(points.size(), 12); ++k) print_point(points[k]);
    write_points(out, points, strprintf("failure points by error impulses at Eb/N0 %.2f dB (sigma %.6f): %zu",
                                        point_ebn0(b.p.ebn0_min, b.p.ebn0_step, point), sigma, points.size()));
    return 0;
}

int scan_mode(decoder_bench& b, int point, int frames, const char* out, int threads, double shift) {
    const double sigma = b.sigma(point);
    const run_code& code = b.code;
    std::vector<drawn_frame> drawn(static_cast<std::size_t>(frames));
    for (int k = 0; k < frames; ++k) {
        frame_source::shape(drawn[static_cast<std::size_t>(k)], b.sim->layout());
        b.sim->source().draw(drawn[static_cast<std::size_t>(k)], k + 1, 0, b.sim->layout(), code.index_g, code.index_b,
                             code.interleaver);
    }
    if (shift <= 0.0) {
        const point_list impulses = impulse_points(code, drawn[0], point, sigma, 4.0, threads, b.sim->workspace());
        if (impulses.empty()) throw std::runtime_error("no single error impulse fails: give the shift");
        shift = norm(impulses.front());
    }
    const int N = code.N;
    std::vector<int> failing(static_cast<std::size_t>(N), 0);
    std::vector<frame_workspace<int>> ws(static_cast<std::size_t>(threads), b.sim->workspace());
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            decoding_outcome outcome;
            frame_workspace<int>& w = ws[static_cast<std::size_t>(t)];
            for (int i = t; i < N; i += threads)
                for (const drawn_frame& f : drawn) {
                    drawn_frame g = f;
                    const auto at = static_cast<std::size_t>(i);
                    const int x = 1 - 2 * f.coded[at];
                    g.noise[at] = f.noise[at] - x * shift / sigma;
                    if (fails(code, g, point, w, outcome)) ++failing[at];
                }
        });
    for (std::thread& th : pool) th.join();
    std::vector<int> order;
    for (int i = 0; i < N; ++i)
        if (failing[static_cast<std::size_t>(i)] > 0) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int c) {
        return failing[static_cast<std::size_t>(a)] > failing[static_cast<std::size_t>(c)];
    });
    point_list points;
    std::printf("Eb/N0 %.2f dB, sigma %.6f, shift %.6f: %zu positions fail on some of %d frames\n",
                point_ebn0(b.p.ebn0_min, b.p.ebn0_step, point), sigma, shift, order.size(), frames);
    for (const int i : order) {
        points.push_back({{i, shift}});
        if (points.size() <= 16) std::printf("  %d: %d frames\n", i, failing[static_cast<std::size_t>(i)]);
    }
    if (points.empty()) throw std::runtime_error("no position fails: more frames or a larger shift");
    write_points(out, points,
                 strprintf("failure points by noisy impulses of %.17g at Eb/N0 %.2f dB (sigma %.6f) on %d frames: %zu",
                           shift, point_ebn0(b.p.ebn0_min, b.p.ebn0_step, point), sigma, frames, points.size()));
    return 0;
}

int pairs_mode(decoder_bench& b, int point, double shift, int threads) {
    const double sigma = b.sigma(point);
    drawn_frame f;
    frame_source::shape(f, b.sim->layout());
    b.sim->source().draw(f, 1, 0, b.sim->layout(), b.code.index_g, b.code.index_b, b.code.interleaver);
    const int N = b.code.N;
    std::vector<frame_workspace<int>> ws(static_cast<std::size_t>(threads), b.sim->workspace());
    std::vector<char> alone(static_cast<std::size_t>(N), 0);
    std::vector<std::vector<int>> partners(static_cast<std::size_t>(N));
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                decoding_outcome out;
                drawn_frame g = f;
                frame_workspace<int>& w = ws[static_cast<std::size_t>(t)];
                for (int i = t; i < N; i += threads) {
                    if (pass == 0) {
                        set_shift(g, f, {{i, shift}}, sigma);
                        alone[static_cast<std::size_t>(i)] = fails(b.code, g, point, w, out) ? 1 : 0;
                        continue;
                    }
                    if (alone[static_cast<std::size_t>(i)] != 0) continue;
                    for (int j = i + 1; j < N; ++j) {
                        if (alone[static_cast<std::size_t>(j)] != 0) continue;
                        set_shift(g, f, {{i, shift}, {j, shift}}, sigma);
                        if (fails(b.code, g, point, w, out)) partners[static_cast<std::size_t>(i)].push_back(j);
                    }
                }
            });
        for (std::thread& th : pool) th.join();
    }
    long long singles = 0, pairs = 0;
    for (int i = 0; i < N; ++i) {
        singles += alone[static_cast<std::size_t>(i)];
        pairs += static_cast<long long>(partners[static_cast<std::size_t>(i)].size());
    }
    std::printf("Eb/N0 %.2f dB, sigma %.6f, shift %g: %lld positions fail alone, %lld pairs of the others fail\n",
                point_ebn0(b.p.ebn0_min, b.p.ebn0_step, point), sigma, shift, singles, pairs);
    int shown = 0;
    for (int i = 0; i < N && shown < 20; ++i)
        for (const int j : partners[static_cast<std::size_t>(i)])
            if (shown++ < 20) std::printf("  %d %d\n", i, j);
    return 0;
}

int frames_mode(decoder_bench& b, int point, int frames, const char* out, int threads, int target) {
    const double sigma = b.sigma(point);
    const run_code& code = b.code;
    std::mutex lock;
    long long failures = 0;
    point_list found;
    drawn_frame any;
    const int batch = 4096;
    std::vector<drawn_frame> drawn(batch);
    for (drawn_frame& f : drawn) frame_source::shape(f, b.sim->layout());
    std::vector<frame_workspace<int>> ws(static_cast<std::size_t>(threads), b.sim->workspace());
    for (int start = 1; start <= frames; start += batch) {
        const int count = std::min(batch, frames - start + 1);
        // Drawn in frame order, as the run draws them; decoded in parallel.
        for (int k = 0; k < count; ++k)
            b.sim->source().draw(drawn[static_cast<std::size_t>(k)], start + k, 0, b.sim->layout(), code.index_g,
                                 code.index_b, code.interleaver);
        if (start == 1) any = drawn[0];  // the frame a target's bisection shifts (only its sent word matters)
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                decoding_outcome outcome;
                frame_workspace<int>& w = ws[static_cast<std::size_t>(t)];
                for (int k = t; k < count; k += threads) {
                    const drawn_frame& f = drawn[static_cast<std::size_t>(k)];
                    if (!fails(code, f, point, w, outcome)) continue;
                    if (out == nullptr) {
                        std::lock_guard<std::mutex> guard(lock);
                        ++failures;
                        std::printf("frame %d, %d bit errors, %d iterations:", f.curr_frame, outcome.bit_errors.back(),
                                    outcome.last_iter);
                        for (int i = 0; i < code.N; ++i) {
                            const auto at = static_cast<std::size_t>(i);
                            const int x = 1 - 2 * f.coded[at];
                            const double towards = -x * sigma * f.noise[at];
                            if (towards > 0.6) std::printf(" %d:%.2f/%d", i, towards, w.llr_in[at] * x);
                        }
                        std::printf("\n");
                        continue;
                    }
                    std::vector<std::pair<int, double>> d = reduce(code, f, point, sigma, w);
                    std::lock_guard<std::mutex> guard(lock);
                    ++failures;
                    if (d.empty()) continue;
                    std::sort(d.begin(), d.end());
                    found.push_back(std::move(d));
                }
            });
        for (std::thread& th : pool) th.join();
    }
    std::printf("%lld failing frames of %d at Eb/N0 %.2f dB (sigma %.6f)\n", failures, frames,
                point_ebn0(b.p.ebn0_min, b.p.ebn0_step, point), sigma);
    if (out == nullptr) return 0;
    // Decoded in parallel, found in any order: sorted by support first, so that the file is the same for any thread count.
    std::sort(found.begin(), found.end());
    point_list distinct = distinct_by_norm(found);
    double at_sigma = sigma;
    if (target >= 0 && !distinct.empty()) {
        // Each shape's magnitude bisected again at the target's noise level (the decoder sees the noise towards the flip alone).
        at_sigma = b.sigma(target);
        point_list kept;
        frame_workspace<int> w = b.sim->workspace();
        for (std::vector<std::pair<int, double>> d : distinct) {
            const double c = smallest_failing_scale(code, any, target, at_sigma, d, 3.0, w);
            if (c == 0.0) continue;
            for (auto& k : d) k.second *= c;
            kept.push_back(std::move(d));
        }
        distinct = distinct_by_norm(kept);
    }
    std::printf("%zu distinct failure points (of %zu reduced)\n", distinct.size(), found.size());
    if (distinct.empty()) throw std::runtime_error("no failure point found: more frames or a lower Eb/N0");
    for (std::size_t k = 0; k < std::min<std::size_t>(distinct.size(), 12); ++k) print_point(distinct[k]);
    write_points(out, distinct,
                 strprintf("failure points reduced from %lld failing frames of %d at Eb/N0 %.2f dB, magnitudes at sigma %.6f: %zu",
                           failures, frames, point_ebn0(b.p.ebn0_min, b.p.ebn0_step, point), at_sigma, distinct.size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 5) return usage();
        const std::string mode = argv[1];
        const auto number = [&](int k, int fallback) { return argc > k ? std::atoi(argv[k]) : fallback; };
        decoder_bench b(argv[2]);
        const int point = std::atoi(argv[3]);
        b.check_point(point);
        if (mode == "impulse")
            return impulse_mode(b, point, argv[4], std::max(1, number(5, 1)), argc > 6 ? std::atof(argv[6]) : 4.0);
        if (mode == "search" && argc >= 6) {
            const int target = number(7, -1);
            if (target >= 0) b.check_point(target);
            return frames_mode(b, point, std::atoi(argv[4]), argv[5], std::max(1, number(6, 1)), target);
        }
        if (mode == "scan" && argc >= 6)
            return scan_mode(b, point, std::atoi(argv[4]), argv[5], std::max(1, number(6, 1)),
                             argc > 7 ? std::atof(argv[7]) : 0.0);
        if (mode == "pairs") return pairs_mode(b, point, std::atof(argv[4]), std::max(1, number(5, 1)));
        if (mode == "diagnose") return frames_mode(b, point, std::atoi(argv[4]), nullptr, std::max(1, number(5, 1)), -1);
        return usage();
    } catch (const vardek_error& e) {
        e.print(stdout);
        return e.status();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "find_failure_points: %s\n", e.what());
        return 1;
    }
}
