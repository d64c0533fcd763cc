// Helpers of the decoder tests: polar codewords built by butterflies, random
// frozen sets and values, and the decoder of one decoding-type row on memories
// of its own, set up as a run sets it up.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "decoders/arith.hpp"
#include "decoders/belief_propagation_ms.hpp"
#include "decoders/decoder.hpp"
#include "decoders/kernel_plan.hpp"
#include "decoders/registry.hpp"
#include "decoders/vector_stage.hpp"
#include "decoders/wiring.hpp"

namespace vardek::test {

constexpr int lo = -31;  // extrinsic limits of the decoder tests, inclusive
constexpr int hi = 31;

// The stage element by element, as the scalar decoders compute it.
inline void scalar_stage(const stage_columns& c, const stage_arith& ar) {
    const std::size_t half = c.N / 2;
    for (std::size_t t = 0; t < half; ++t) {
        const int l_c = c.l_in[2 * t];
        const int l_d = c.l_in[2 * t + 1];
        const int r_a = c.pairs ? c.r_in[2 * t] : c.r_in[t];
        const int r_b = c.pairs ? c.r_in[2 * t + 1] : c.r_in[half + t];
        pe_messages out{};
        if (ar.kind == pe_arithmetic::scheduled) {
            const auto f = [&](int a, int b) { return min_sum_generic(a, b, ar.sfact); };
            const int low = clip(sum(l_d, r_b), ar.min_val, ar.max_val);
            out = {clip(f(l_c, low), ar.min_val, ar.max_val), clip(sum(f(l_c, r_a), l_d), ar.min_val, ar.max_val),
                   clip(f(r_a, low), ar.min_val, ar.max_val), clip(sum(f(r_a, l_c), r_b), ar.min_val, ar.max_val)};
        } else {
            out = clipped_pe(l_c, l_d, r_a, r_b, ar.min_val, ar.max_val, ar.sfact);
        }
        if (c.left) {
            c.l_out[c.pairs ? 2 * t : t] = out.l_a;
            c.l_out[c.pairs ? 2 * t + 1 : half + t] = out.l_b;
        }
        if (c.right) {
            c.r_out[2 * t] = out.r_c;
            c.r_out[2 * t + 1] = out.r_d;
        }
    }
}

// x = u * F^(kron n), F = [[1, 0], [1, 1]], by butterflies.
inline std::vector<int> polar_encode(std::vector<int> u) {
    for (std::size_t span = 1; span < u.size(); span *= 2)
        for (std::size_t i = 0; i < u.size(); ++i)
            if ((i & span) == 0) u[i] ^= u[i + span];
    return u;
}

struct frozen_set {
    std::vector<int> index_b;  // frozen positions, ascending
    std::vector<int> index_g;  // information positions, ascending
};

// A random frozen set of N - K positions.
inline frozen_set random_frozen_set(int N, int K, std::mt19937& gen) {
    std::vector<int> order(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i) order[static_cast<std::size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), gen);
    frozen_set f;
    f.index_g.assign(order.begin(), order.begin() + K);
    f.index_b.assign(order.begin() + K, order.end());
    std::sort(f.index_g.begin(), f.index_g.end());
    std::sort(f.index_b.begin(), f.index_b.end());
    return f;
}

// count values drawn uniformly from [-range, range].
inline std::vector<int> random_values(int count, int range, std::mt19937& gen) {
    std::uniform_int_distribution<int> dist(-range, range);
    std::vector<int> v(static_cast<std::size_t>(count));
    for (int& x : v) x = dist(gen);
    return v;
}

// The vector forms of the best instruction set this machine offers.
inline const vector_kernels* best_vector_kernels() { return find_vector_kernels(vector_targets().front()); }

// The scalar forms (nullptr) and the vector forms of every instruction set this machine offers.
inline std::vector<const vector_kernels*> every_kernel_form() {
    std::vector<const vector_kernels*> forms{nullptr};
    for (const std::int64_t t : vector_targets()) forms.push_back(find_vector_kernels(t));
    return forms;
}

inline std::string form_name(const vector_kernels* v) {
    return v == nullptr ? std::string("scalar forms") : vector_target_name(v->target);
}

// One decoding type in one build: the fixed-point build decodes with the row's
// message type, the floating-point message build with double messages and the
// row's schedule of that build.
struct decoder_case {
    const decoding_type_row* row;
    bool float_build;
    bool port_d = false;  // the old right sweep, reading R at port D
    bool doubles() const { return float_build || row->messages == message_kind::floating; }
};

inline void PrintTo(const decoder_case& c, std::ostream* os) {
    *os << "type " << c.row->number << (c.float_build ? ", floating-point message build" : "")
        << (c.port_d ? ", R at port D" : "");
}

inline std::string case_name(const testing::TestParamInfo<decoder_case>& info) {
    return "type" + std::to_string(info.param.row->number) + (info.param.float_build ? "_float_build" : "") +
           (info.param.port_d ? "_port_d" : "");
}

// Whether a row runs a right sweep that can read R at port D instead of port B.
inline bool reads_port_d(const decoding_type_row& row) {
    for (const sweep_kind k : row.sweeps)
        if (k == sweep_kind::right_ms || k == sweep_kind::right_full) return true;
    return false;
}

// Every registry row in every build that offers it, and with the old right
// sweep where the row has one.
inline std::vector<decoder_case> every_decoder_case() {
    std::vector<decoder_case> cases;
    for (const decoding_type_row& row : decoding_type_registry) {
        for (const bool float_build : {false, true})
            if (offered(row, float_build)) cases.push_back({&row, float_build});
        if (reads_port_d(row)) cases.push_back({&row, false, true});
    }
    return cases;
}

// The cases with fixed-point messages.
inline std::vector<decoder_case> fixed_point_cases() {
    std::vector<decoder_case> cases;
    for (const decoder_case& c : every_decoder_case())
        if (!c.doubles()) cases.push_back(c);
    return cases;
}

// The decoder of a row on n stages: its workspace, the wiring table and the
// settings of the sweeps; iterate() runs what one iteration of a decoding runs,
// through the kernel plan of those settings and `vector` (the best instruction
// set unless a test sets another, or nullptr for the scalar forms).
template <class T>
struct row_decoder {
    decoding_type_row row;
    bool float_build = false;
    int n = 0;
    int N = 0;
    int min_val = lo;  // saturation bounds of the sweeps
    int max_val = hi;
    float sfact_left = 0.75F;
    float sfact_right = 0.9375F;
    bool port_d = false;
    const vector_kernels* vector = best_vector_kernels();
    wiring_t dst;
    decoder_workspace<T> ws;
    int swiching_state = 0;
    int iteration = 0;  // iterations run since init()

    row_decoder(const decoder_case& c, int n_)
        : row(*c.row), float_build(c.float_build), n(n_), N(1 << n_), port_d(c.port_d) {
        dst.resize(static_cast<std::size_t>((n + 1) * N));
        assign_vertex(n, N, dst);
        ws = make_decoder_workspace<T>(row, n, N);
        build_schedules(row, float_build, ws, n, N);
    }

    std::vector<T>& left() { return ws.left; }
    std::vector<T>& right() { return ws.right; }
    const std::vector<T>& left() const { return ws.left; }
    const std::vector<T>& right() const { return ws.right; }

    sweep_setup setup() const { return {n, N, min_val, max_val, sfact_left, sfact_right, port_d, dst}; }
    kernel_plan<T> plan() const {
        build_config config;
        config.float_messages = float_build;
        return make_kernel_plan<T>(row, config, sfact_left, sfact_right, vector);
    }

    // Initialises the memories for a decoding of the channel values llr; the
    // frozen prior of the fixed-point rows (and of the floating-point message build) is `prior`.
    void init(std::span<const T> llr, const frozen_set& f, int prior = hi) {
        const init_inputs in{f.index_b, f.index_g, n * N, N, static_cast<int>(f.index_g.size()), prior, prior};
        init_memories<T>(row, ws, llr, in);
        swiching_state = 0;
        iteration = 0;
    }
    void init(const std::vector<int>& llr, const frozen_set& f, int prior = hi) {
        const std::vector<T> values(llr.begin(), llr.end());
        init(std::span<const T>(values), f, prior);
    }

    // One iteration of a decoding: the prefix schedule before the first one.
    void iterate() {
        const sweep_setup s = setup();
        const kernel_plan<T> kernels = plan();
        if (row.prefix != schedule_id::none && iteration == 0) run_prefix(kernels, ws, s);
        run_iteration(kernels, ws, s, swiching_state);
        ++iteration;
    }

    std::vector<T> column(const std::vector<T>& memory, int c) const {
        return {memory.begin() + c * N, memory.begin() + (c + 1) * N};
    }
    // Right messages of column n (the working column of a reduced memory).
    std::vector<T> right_last() const { return column(ws.right, row.memory == memory_kind::reduced ? 1 : n); }
};

// A decoder initialised for random channel values of a wide range (beyond the
// intrinsic one) on a random frozen set of half the positions.
template <class T>
row_decoder<T> random_decoder(const decoder_case& c, int n, unsigned seed) {
    std::mt19937 gen(seed);
    row_decoder<T> d(c, n);
    const frozen_set f = random_frozen_set(d.N, d.N / 2, gen);
    d.init(random_values(d.N, 200, gen), f);
    return d;
}

// The case of a decoding type in the fixed-point build.
inline decoder_case fixed_point_case(int type) { return {find_decoding_type_row(type), false}; }

}  // namespace vardek::test
