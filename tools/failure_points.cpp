// Diagnostic of a decoder's failures and a search for its failure points.
//   failure_points diagnose <params> <point> <first frame> <frames> <threads>
//     draws the frames as the run does, decodes them at the point and prints,
//     for every failing frame, the positions whose received value lies beyond
//     a margin towards the wrong sign, with their quantised LLRs.
//   failure_points search <params> <point> <first frame> <frames> <threads> <out> [<target point>]
//     reduces the noise of every failing frame to a sparse shift towards the
//     flip that still makes the decoder fail on an otherwise noiseless frame
//     (positions pushed towards the boundary kept, dropped greedily while it
//     still fails, the magnitude shrunk by bisection to the smallest that
//     fails); with a target point, each shift's magnitude is bisected again at
//     that point's noise level. Writes the distinct points, by norm, to <out>
//     in the format of the importance sampling's failure points file.
//   failure_points impulse <params> <point> <threads> <out> <top>
//     error impulses on a noiseless frame: per position the smallest shift up
//     to top that makes the decoder fail alone, then for the two positions
//     with the smallest, per partner position and a grid of their own shifts,
//     the partner's smallest failing shift. Writes the points, by norm.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/files.hpp"
#include "common/myservs.hpp"
#include "common/numeric.hpp"
#include "driver/params.hpp"
#include "driver/simulation.hpp"
#include "driver/importance.hpp"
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

int impulse_search(params_t& p, counters_t& counters, char** argv) {
    const int point = std::atoi(argv[3]);
    const int threads = std::atoi(argv[4]);
    const double top = std::atof(argv[6]);
    frame_source source(p);
    run_code code = begin_run(fixed_point_build(), p, source, nullptr, false);
    simulation<int> sim(code, p, counters, source);
    sim.setup();
    const double sigma = noise_level(point_ebn0(p.ebn0_min, p.ebn0_step, point), code.rate);
    drawn_frame f;
    frame_source::shape(f, sim.layout());
    sim.source().draw(f, 1, 0, sim.layout(), code.index_g, code.index_b, code.interleaver);
    std::vector<frame_workspace<int>> ws(static_cast<std::size_t>(threads), sim.workspace());
    const int N = code.N;
    const auto parallel = [&](int count, const auto& body) {
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (int k = t; k < count; k += threads) body(k, ws[static_cast<std::size_t>(t)]);
            });
        for (std::thread& th : pool) th.join();
    };
    std::vector<double> single(static_cast<std::size_t>(N), 0.0);
    parallel(N, [&](int i, frame_workspace<int>& w) {
        single[static_cast<std::size_t>(i)] = smallest_failing_scale(code, f, point, sigma, {{i, 1.0}}, top, w);
    });
    point_list points;
    std::vector<int> order;
    for (int i = 0; i < N; ++i)
        if (single[static_cast<std::size_t>(i)] > 0.0) {
            points.push_back({{i, single[static_cast<std::size_t>(i)]}});
            order.push_back(i);
        }
    std::printf("sigma %.4f: %zu positions fail alone up to %g\n", sigma, order.size(), top);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return single[static_cast<std::size_t>(a)] < single[static_cast<std::size_t>(b)]; });
    for (std::size_t k = 0; k < std::min<std::size_t>(order.size(), 8); ++k)
        std::printf("  %d alone at %.4f\n", order[k], single[static_cast<std::size_t>(order[k])]);
    // Pairs with the two easiest positions.
    std::mutex lock;
    for (std::size_t k = 0; k < std::min<std::size_t>(order.size(), 2); ++k) {
        const int i = order[k];
        const double alone = single[static_cast<std::size_t>(i)];
        parallel(N, [&](int j, frame_workspace<int>& w) {
            if (j == i) return;
            std::vector<std::pair<int, double>> best;
            double best_norm = alone;
            for (const double fraction : {0.6, 0.7, 0.8, 0.9}) {
                const double a = alone * fraction;
                // The partner's smallest failing shift with i held at a: bisect on the partner alone.
                decoding_outcome out;
                drawn_frame g = f;
                const auto fails_with = [&](double b) {
                    set_shift(g, f, {{i, a}, {j, b}}, sigma);
                    return fails(code, g, point, w, out);
                };
                if (!fails_with(top)) continue;
                double lo = 0.0, hi = top;
                for (int step = 0; step < 14; ++step) {
                    const double mid = (lo + hi) / 2;
                    if (fails_with(mid)) hi = mid; else lo = mid;
                }
                const double n = std::sqrt(a * a + hi * hi);
                if (n < best_norm) {
                    best_norm = n;
                    best = {{i, a}, {j, hi}};
                }
            }
            if (!best.empty()) {
                std::lock_guard<std::mutex> guard(lock);
                points.push_back(best);
            }
        });
    }
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return norm(a) < norm(b); });
    for (std::size_t k = 0; k < std::min<std::size_t>(points.size(), 12); ++k) {
        std::printf("norm %.4f:", norm(points[k]));
        for (const auto& [i, t] : points[k]) std::printf(" %d:%.4f", i, t);
        std::printf("\n");
    }
    write_points(argv[5], points, strprintf("failure points by error impulses at sigma %.6f: %zu", sigma, points.size()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc < 7) {
            std::fprintf(stderr, "usage: failure_points diagnose <params> <point> <first frame> <frames> <threads>\n");
            return 2;
        }
        params_t p;
        counters_t counters;
        {
            file_ptr fp = myfopen(argv[2], "r", "failure_points");
            get_params(fp.get(), p, counters, false);
        }
        if (std::string(argv[1]) == "impulse") return impulse_search(p, counters, argv);
        const int point = std::atoi(argv[3]);
        const int first = std::atoi(argv[4]);
        const int frames = std::atoi(argv[5]);
        const int threads = std::atoi(argv[6]);
        const bool reduce_mode = std::string(argv[1]) == "reduce" || std::string(argv[1]) == "search";
        const bool search_mode = std::string(argv[1]) == "search";
        std::vector<std::vector<std::pair<int, double>>> found;
        drawn_frame any;
        frame_source source(p);
        run_code code = begin_run(fixed_point_build(), p, source, nullptr, false);
        simulation<int> sim(code, p, counters, source);
        sim.setup();
        const double ebn0 = point_ebn0(p.ebn0_min, p.ebn0_step, point);
        const double sigma = noise_level(ebn0, code.rate);
        std::printf("point %d Eb/N0 %.2f sigma %.4f\n", point, ebn0, sigma);
        // Drawing is sequential; decode in parallel batches.
        std::mutex print;
        std::atomic<long long> failures{0};
        const int batch = 4096;
        std::vector<drawn_frame> drawn(batch);
        for (drawn_frame& f : drawn) frame_source::shape(f, sim.layout());
        std::vector<frame_workspace<int>> ws(static_cast<std::size_t>(threads), sim.workspace());
        for (int start = first; start < first + frames; start += batch) {
            const int count = std::min(batch, first + frames - start);
            for (int k = 0; k < count; ++k)
                sim.source().draw(drawn[static_cast<std::size_t>(k)], start + k, 0, sim.layout(), code.index_g,
                                  code.index_b, code.interleaver);
            std::vector<std::thread> pool;
            for (int t = 0; t < threads; ++t)
                pool.emplace_back([&, t] {
                    decoding_outcome out;
                    frame_workspace<int>& w = ws[static_cast<std::size_t>(t)];
                    for (int k = t; k < count; k += threads) {
                        const drawn_frame& f = drawn[static_cast<std::size_t>(k)];
                        if (!fails(code, f, point, w, out)) continue;
                        ++failures;
                        if (reduce_mode) {
                            const auto d = reduce(code, f, point, sigma, w);
                            std::lock_guard<std::mutex> lock(print);
                            if (!d.empty()) found.push_back(d);
                            if (found.size() == 1) any = f;
                            std::printf("frame %d norm %.4f size %zu:", f.curr_frame, norm(d), d.size());
                            for (const auto& [i, t] : d) std::printf(" %d:%.4f", i, t);
                            std::printf("\n");
                            continue;
                        }
                        std::lock_guard<std::mutex> lock(print);
                        std::printf("frame %d errors %d iter %d:", f.curr_frame, out.bit_errors.back(), out.last_iter);
                        // towards the flip: t_i = -x_i * sigma * u_i (amplitude units)
                        for (int i = 0; i < code.N; ++i) {
                            const double x = 1 - 2 * f.coded[static_cast<std::size_t>(i)];
                            const double towards = -x * sigma * f.noise[static_cast<std::size_t>(i)];
                            if (towards > 0.6) std::printf(" %d:%.2f/%d", i, towards, w.llr_in[static_cast<std::size_t>(i)] * (1 - 2 * f.coded[static_cast<std::size_t>(i)]));
                        }
                        std::printf("\n");
                    }
                });
            for (std::thread& th : pool) th.join();
        }
        std::printf("failures %lld of %d\n", failures.load(), frames);
        if (search_mode) {
            if (argc < 8) throw std::runtime_error("search needs an output file");
            // One point per support (the smallest), then by norm; ties by the frame order found.
            std::vector<std::vector<std::pair<int, double>>> distinct;
            for (auto& d : found) std::sort(d.begin(), d.end());
            std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return norm(a) < norm(b); });
            for (const auto& d : found) {
                bool same = false;
                for (const auto& e : distinct) {
                    if (e.size() != d.size()) continue;
                    bool all = true;
                    for (std::size_t k = 0; k < d.size(); ++k) all = all && e[k].first == d[k].first;
                    same = same || all;
                }
                if (!same) distinct.push_back(d);
            }
            if (argc > 8) {
                // Each shape's magnitude again at the target point, on the frame it was found on
                // (any frame: the decoder sees the noise towards the flip alone).
                const int target = std::atoi(argv[8]);
                const double target_sigma = noise_level(point_ebn0(p.ebn0_min, p.ebn0_step, target), code.rate);
                std::vector<std::vector<std::pair<int, double>>> kept;
                frame_workspace<int>& w = ws[0];
                for (auto d : distinct) {
                    const double c = smallest_failing_scale(code, any, target, target_sigma, d, 3.0, w);
                    if (c == 0.0) continue;
                    for (auto& k : d) k.second *= c;
                    kept.push_back(d);
                }
                std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return norm(a) < norm(b); });
                distinct = kept;
                std::printf("target point %d sigma %.4f: %zu points fail there\n", target, target_sigma, distinct.size());
            }
            std::vector<std::vector<int>> positions;
            std::vector<std::vector<double>> shifts;
            for (const auto& d : distinct) {
                positions.emplace_back();
                shifts.emplace_back();
                for (const auto& [i, t] : d) {
                    positions.back().push_back(i);
                    shifts.back().push_back(t);
                }
                std::printf("norm %.4f size %zu\n", norm(d), d.size());
            }
            file_ptr out = myfopen(argv[7], "w", "failure_points");
            std::fprintf(out.get(), "# failure points: %zu distinct of %zu reduced from %lld failing frames at Eb/N0 %.2f dB\n",
                         distinct.size(), found.size(), failures.load(), ebn0);
            write_failure_points(out.get(), positions, shifts);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
