#include "decoders/belief_propagation_generic.hpp"

#include <cmath>
#include <type_traits>

#include "common/myservs.hpp"
#include "decoders/arith.hpp"
#include "decoders/permutations.hpp"
#include "decoders/vector_stage.hpp"

namespace vardek {

// ---------------------------------------------------------------- builders

namespace {

constexpr const char* builder_caller = "bp_generic";

// Replaces the four step arrays by tot zero-filled entries (a negative count gives none).
void allocate_steps(generic_steps& g, int tot, const char* label) {
    if (tot < 0) tot = 0;
    g.tot = tot;
    g.vettore_col = myalloc<int>(tot, builder_caller, label);
    g.vettore_upd = myalloc<int>(tot, builder_caller, label);
    g.calc_left = myalloc<int>(tot, builder_caller, label);
    g.calc_right = myalloc<int>(tot, builder_caller, label);
}

void set_step(generic_steps& g, int i, int stage, bool commit, bool left, bool right) {
    const auto s = static_cast<std::size_t>(i);
    g.vettore_col[s] = stage;
    g.vettore_upd[s] = commit ? 1 : 0;
    g.calc_left[s] = left ? 1 : 0;
    g.calc_right[s] = right ? 1 : 0;
}

// Gives both directions to every step at stage 0 and, when also_last, at stage n - 1.
void both_at_ends(generic_steps& g, int n, bool also_last) {
    for (std::size_t i = 0; i < static_cast<std::size_t>(g.tot); ++i) {
        const int stage = g.vettore_col[i];
        if (stage == 0 || (also_last && stage == n - 1)) {
            g.calc_left[i] = 1;
            g.calc_right[i] = 1;
        }
    }
}

// Stages n - 1 down to 0, then 1 up to n - 2.
int circular_rl_stage(int i, int n) { return i < n ? n - 1 - i : i - n + 1; }

// The crossing waves of the bi-wave builders: stage j = 0, 1, ... meets stage
// p = n - 1, n - 2, ... each cycle; a cycle with j = p is one step. Each step is
// given the directions of its wave; the second step of a pair and a single
// step commit. Returns the number of steps written.
int crossing_waves(generic_steps& g, int n, bool single_prop) {
    int i = 0;
    for (int j = 0, p = n - 1; j < n - 1; ++j, --p) {
        if (p == j) {
            set_step(g, i++, j, true, true, true);
        } else {
            set_step(g, i++, j, false, !single_prop, true);
            set_step(g, i++, p, true, true, !single_prop);
        }
    }
    return i;
}

}  // namespace

const char* ord_circolare(generic_steps& g, int n, int /*N*/) {
    allocate_steps(g, 2 * (n - 1), "ord_lineare");
    // Stages 0 up to n - 1, then n - 2 down to 1.
    for (int i = 0; i < g.tot; ++i) set_step(g, i, i < n ? i : 2 * n - 2 - i, true, true, true);
    return "Circolare LRL";
}

const char* ord_bi_wave(generic_steps& g, int n, int /*N*/) {
    allocate_steps(g, n % 2 == 0 ? 2 * (n - 1) : 2 * n - 3, "ord_bi_wave");
    crossing_waves(g, n, false);
    return "BiWave";
}

const char* ord_all_on(generic_steps& g, int n, int /*N*/) {
    allocate_steps(g, n, "ord_all_on");
    for (int i = 0; i < g.tot; ++i) set_step(g, i, i, i == n - 1, true, true);
    return "AllOn";
}

const char* ord_stepped(generic_steps& g, int n, int /*N*/) {
    allocate_steps(g, n, "ord_stepped");
    const int evens = (n + 1) / 2;  // stages 0, 2, 4, ... come first
    for (int i = 0; i < g.tot; ++i) {
        const int stage = i < evens ? 2 * i : 2 * (i - evens) + 1;
        set_step(g, i, stage, i == evens - 1 || i == n - 1, true, true);
    }
    return "Stepped";
}

const char* ord_lineare(generic_steps& g, int n, int /*N*/) {
    allocate_steps(g, n, "ord_lineare");
    for (int i = 0; i < g.tot; ++i) set_step(g, i, i, true, true, true);
    return "Linear LR";
}

const char* ord_lineare_RL(generic_steps& g, int n, int /*N*/) {
    allocate_steps(g, n, "ord_lineare");
    for (int i = 0; i < g.tot; ++i) set_step(g, i, n - 1 - i, true, true, true);
    return "Linear RL";
}

const char* ord_circolare_RL(generic_steps& g, int n, int /*N*/) {
    allocate_steps(g, 2 * (n - 1), "ord_circolare_RL");
    for (int i = 0; i < g.tot; ++i) set_step(g, i, circular_rl_stage(i, n), true, true, true);
    return "Circular RLR";
}

const char* ord_circolare_RL_single_prop(generic_steps& g, int n, int /*N*/, bool float_build) {
    allocate_steps(g, 2 * (n - 1), "ord_circolare_RL");
    // The downward wave carries left messages, the upward one right messages.
    for (int i = 0; i < g.tot; ++i) set_step(g, i, circular_rl_stage(i, n), true, i < n, i >= n);
    // The floating-point message build keeps its first step (stage n - 1) left only.
    both_at_ends(g, n, !float_build);
    return "Circular RLR single prop";
}

const char* ord_bi_wave_single_prop(generic_steps& g, int n, int /*N*/, bool float_build) {
    const int waves = n % 2 == 0 ? 2 * (n - 1) : 2 * n - 3;
    allocate_steps(g, float_build ? waves : waves + 1, "ord_bi_wave");
    const int written = crossing_waves(g, n, true);
    if (float_build) {
        // No closing step; the first step computes both directions instead.
        if (g.tot > 0) g.calc_left[0] = 1;
    } else if (written < g.tot) {
        set_step(g, written, 0, true, true, false);  // closing step: stage 0 left only
    }
    return "BiWave single prop";
}

const char* ord_tetra_wave_single_prop(generic_steps& g, int n, int /*N*/) {
    allocate_steps(g, 4 * (n - 1), "ord_bi_wave");
    // Four waves: l rises and r falls from the ends; ml rises from the middle to
    // the channel end and turns back, mr falls from the middle to stage 1 and turns back.
    int l = 0;
    int r = n - 1;
    int ml = (n - 1) % 2 != 0 ? (n - 1) / 2 + 1 : (n - 1) / 2;
    int mr = (n - 1) / 2 + 1;
    bool mlv = false;
    bool mrv = false;
    for (int q = 0; 4 * q + 3 < g.tot; ++q) {
        set_step(g, 4 * q, l++, false, false, true);
        set_step(g, 4 * q + 1, r--, false, true, false);
        if (!mlv) {
            set_step(g, 4 * q + 2, ml, false, false, true);
            if (++ml == n) {
                ml = n - 2;
                mlv = true;
            }
        } else {
            set_step(g, 4 * q + 2, ml--, false, true, false);
        }
        if (!mrv) {
            set_step(g, 4 * q + 3, mr, true, true, false);
            if (--mr == 1) mrv = true;
        } else {
            set_step(g, 4 * q + 3, mr++, true, false, true);
        }
    }
    both_at_ends(g, n, true);
    return "TetraWave single prop";
}

int op_count(const generic_steps& g) {
    int count = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(g.tot); ++i) {
        if (g.calc_left[i] == 1) ++count;
        if (g.calc_right[i] == 1) ++count;
    }
    return count;
}

// ---------------------------------------------------------------- decoder

namespace {

// Fixed-point arithmetic: min-sum rounded half away from zero, saturation to
// the extrinsic range, saturating 32-bit sums; branch_free selects the forms
// without library calls (equal results), reference the plain ones.
template <bool branch_free>
struct fixed_arith {
    int min_val_ex;
    int max_val_ex;
    float s;
    int check(int a, int b) const {
        if constexpr (branch_free) return min_sum_generic_fast(a, b, s);
        return min_sum_generic(a, b, s);
    }
    int sat(int a) const {
        if constexpr (branch_free) return clip_fast(a, min_val_ex, max_val_ex);
        return clip(a, min_val_ex, max_val_ex);
    }
    static int add(int a, int b) {
        if constexpr (branch_free) return sum_fast(a, b);
        return sum(a, b);
    }
};

// Floating-point message build: scaled signed minimum in double, nothing saturated.
struct float_arith {
    double s;
    double check(double a, double b) const {
        const double sa = a < 0.0 ? -1.0 : 1.0;
        const double sb = b < 0.0 ? -1.0 : 1.0;
        const double fa = std::fabs(a);
        const double fb = std::fabs(b);
        return s * (sa * sb) * (fa <= fb ? fa : fb);
    }
    static double sat(double a) { return a; }
    static double add(double a, double b) { return a + b; }
};

// The four outputs of a processing element: L_A, L_B into column c, R_C, R_D into column c + 1.
template <class T, class Arith>
struct pe_rule {
    const Arith& ar;
    T lower(T l_d, T r_b) const { return ar.sat(Arith::add(l_d, r_b)); }
    T l_a(T l_c, T low) const { return ar.sat(ar.check(l_c, low)); }
    T l_b(T l_c, T l_d, T r_a) const { return ar.sat(Arith::add(ar.check(l_c, r_a), l_d)); }
    T r_c(T r_a, T low) const { return ar.sat(ar.check(r_a, low)); }
    T r_d(T l_c, T r_a, T r_b) const { return ar.sat(Arith::add(ar.check(r_a, l_c), r_b)); }
};

void check_stage(int c, int n) {
    if (c >= n || c < 0) fail(status_bad_stage, "");
}

template <class T, class Arith>
void generic_reference(std::span<T> left, std::span<T> right, std::span<T> temp, generic_f<T>& g, int n, int N,
                       const Arith& ar, std::uint64_t& opcount) {
    const pe_rule<T, Arith> pe{ar};
    std::span<T> left_temp(g.left_temp);
    std::span<T> right_temp(g.right_temp);
    copy_mem<T>(left_temp, left, n, N);
    copy_mem<T>(right_temp, right, n, N);
    for (std::size_t i = 0; i < static_cast<std::size_t>(g.tot); ++i) {
        const int c = g.vettore_col[i];
        check_stage(c, n);
        sorter<T>(right, c, N, temp);
        for (int t = 0; t < N / 2; ++t) {
            const auto k = static_cast<std::size_t>(c * N + 2 * t);
            const auto nz = static_cast<std::size_t>(N);
            const T l_c = left[k + nz];
            const T l_d = left[k + nz + 1];
            const T r_a = right[k];
            const T r_b = right[k + 1];
            if (g.calc_left[i] == 1) {
                ++opcount;
                left_temp[k] = pe.l_a(l_c, pe.lower(l_d, r_b));
                left_temp[k + 1] = pe.l_b(l_c, l_d, r_a);
            }
            if (g.calc_right[i] == 1) {
                ++opcount;
                right_temp[k + nz] = pe.r_c(r_a, pe.lower(l_d, r_b));
                right_temp[k + nz + 1] = pe.r_d(l_c, r_a, r_b);
            }
        }
        backsorter<T>(right, c, N, temp);
        if (g.calc_left[i] == 1) backsorter<T>(left_temp, c, N, temp);
        if (g.vettore_upd[i] != 0) {
            copy_mem<T>(left, left_temp, n, N);
            copy_mem<T>(right, right_temp, n, N);
        }
    }
}

// Whether step i's outputs may be written straight into the message memories
// instead of staged: a commit follows it (else they are dropped), and no later
// step up to that commit reads a column it writes (L column c, R column c + 1).
template <class T>
bool writes_directly(const generic_f<T>& g, std::size_t i, bool do_left, bool do_right) {
    const int c = g.vettore_col[i];
    for (std::size_t j = i; j < static_cast<std::size_t>(g.tot); ++j) {
        const int cj = g.vettore_col[j];
        // Step j reads L column cj + 1 and R column cj.
        if (j > i && ((do_left && cj + 1 == c) || (do_right && cj == c + 1))) return false;
        if (g.vettore_upd[j] != 0) return true;
    }
    return false;
}

// The same iteration without the permutations: the rows of the constant-geometry
// element are addressed directly (A = row t, B = row t + N/2 of column c; C = row
// 2t, D = row 2t + 1 of column c + 1); a step whose outputs no step before the
// next commit reads writes them into the message memories directly, the others
// into the staging memories, and a commit copies only the columns staged since
// the previous one. Every step writes whole columns, so the staging memories
// need no copy of the messages first: a staged column is always written before
// it is committed.
template <class T, class Arith>
void generic_fast(std::span<T> left, std::span<T> right, generic_f<T>& g, int n, int N, const Arith& ar,
                  std::uint64_t& opcount, const vector_kernels* vector, const narrow_min_rule* narrow = nullptr) {
    const pe_rule<T, Arith> pe{ar};
    const auto nz = static_cast<std::size_t>(N);
    const std::size_t half = nz / 2;
    std::span<T> left_temp(g.left_temp);
    std::span<T> right_temp(g.right_temp);
    // Bit c set: staged column c differs from the message memory (n + 1 <= 32 columns).
    std::uint64_t staged_left = 0;
    std::uint64_t staged_right = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(g.tot); ++i) {
        const int c = g.vettore_col[i];
        check_stage(c, n);
        const auto cz = static_cast<std::size_t>(c);
        const bool do_left = g.calc_left[i] == 1;
        const bool do_right = g.calc_right[i] == 1;
        const bool direct = writes_directly(g, i, do_left, do_right);
        const std::span<const T> col_l_in = std::span<const T>(left).subspan((cz + 1) * nz, nz);
        const std::span<const T> col_r_in = std::span<const T>(right).subspan(cz * nz, nz);
        const std::span<T> col_l_out = (direct ? left : left_temp).subspan(cz * nz, nz);
        const std::span<T> col_r_out = (direct ? right : right_temp).subspan((cz + 1) * nz, nz);
        if (vector != nullptr && (do_left || do_right)) {
            if constexpr (std::is_same_v<T, int>) {
                const stage_columns cols{col_l_in.data(),  col_r_in.data(), col_l_out.data(), col_r_out.data(),
                                         nz, false, do_left, do_right};
                const stage_arith arith{pe_arithmetic::scheduled, ar.min_val_ex, ar.max_val_ex, ar.s};
                if (narrow != nullptr) narrow_stage(*vector, cols, arith, *narrow);
                else vector->stage(cols, arith);
            } else {
                vector->stage_double(
                    {col_l_in.data(), col_r_in.data(), col_l_out.data(), col_r_out.data(), nz, do_left, do_right},
                    ar.s);
            }
        } else if (do_left && do_right) {
            for (std::size_t t = 0; t < half; ++t) {
                const T l_c = col_l_in[2 * t];
                const T l_d = col_l_in[2 * t + 1];
                const T r_a = col_r_in[t];
                const T r_b = col_r_in[t + half];
                const T low = pe.lower(l_d, r_b);
                col_l_out[t] = pe.l_a(l_c, low);
                col_l_out[t + half] = pe.l_b(l_c, l_d, r_a);
                col_r_out[2 * t] = pe.r_c(r_a, low);
                col_r_out[2 * t + 1] = pe.r_d(l_c, r_a, r_b);
            }
        } else if (do_left) {
            for (std::size_t t = 0; t < half; ++t) {
                const T l_c = col_l_in[2 * t];
                const T l_d = col_l_in[2 * t + 1];
                col_l_out[t] = pe.l_a(l_c, pe.lower(l_d, col_r_in[t + half]));
                col_l_out[t + half] = pe.l_b(l_c, l_d, col_r_in[t]);
            }
        } else if (do_right) {
            for (std::size_t t = 0; t < half; ++t) {
                const T l_c = col_l_in[2 * t];
                const T r_a = col_r_in[t];
                const T r_b = col_r_in[t + half];
                col_r_out[2 * t] = pe.r_c(r_a, pe.lower(col_l_in[2 * t + 1], r_b));
                col_r_out[2 * t + 1] = pe.r_d(l_c, r_a, r_b);
            }
        }
        // A column written directly supersedes what an earlier step staged for it.
        if (do_left) {
            opcount += half;
            if (direct) staged_left &= ~(std::uint64_t{1} << cz);
            else staged_left |= std::uint64_t{1} << cz;
        }
        if (do_right) {
            opcount += half;
            if (direct) staged_right &= ~(std::uint64_t{1} << (cz + 1));
            else staged_right |= std::uint64_t{1} << (cz + 1);
        }
        if (g.vettore_upd[i] != 0) {
            for (std::size_t col = 0; col <= static_cast<std::size_t>(n); ++col) {
                const auto from = static_cast<std::ptrdiff_t>(col * nz);
                if (((staged_left >> col) & 1U) != 0) std::copy_n(left_temp.begin() + from, nz, left.begin() + from);
                if (((staged_right >> col) & 1U) != 0) std::copy_n(right_temp.begin() + from, nz, right.begin() + from);
            }
            staged_left = 0;
            staged_right = 0;
        }
    }
}

}  // namespace

void left_right_message_ms_generic(std::span<int> left, std::span<int> right, std::span<int> /*temp*/,
                                   generic_f<int>& g, int n, int N, int min_val_ex, int max_val_ex, float sfact,
                                   std::uint64_t& opcount) {
    generic_fast<int>(left, right, g, n, N, fixed_arith<true>{min_val_ex, max_val_ex, sfact}, opcount, nullptr);
}

void left_right_message_ms_generic(std::span<double> left, std::span<double> right, std::span<double> /*temp*/,
                                   generic_f<double>& g, int n, int N, int /*min_val_ex*/, int /*max_val_ex*/,
                                   float sfact, std::uint64_t& opcount) {
    generic_fast<double>(left, right, g, n, N, float_arith{static_cast<double>(sfact)}, opcount, nullptr);
}

void vector_form::left_right_message_ms_generic(const vector_kernels& v, std::span<int> left, std::span<int> right,
                                                generic_f<int>& g, int n, int N, int min_val_ex, int max_val_ex,
                                                float sfact, std::uint64_t& opcount, const narrow_min_rule* narrow) {
    generic_fast<int>(left, right, g, n, N, fixed_arith<true>{min_val_ex, max_val_ex, sfact}, opcount, &v, narrow);
}

void vector_form::left_right_message_ms_generic(const vector_kernels& v, std::span<double> left,
                                                std::span<double> right, generic_f<double>& g, int n, int N,
                                                float sfact, std::uint64_t& opcount) {
    generic_fast<double>(left, right, g, n, N, float_arith{static_cast<double>(sfact)}, opcount, &v);
}

void left_right_message_ms_generic_reference(std::span<int> left, std::span<int> right, std::span<int> temp,
                                             generic_f<int>& g, int n, int N, int min_val_ex, int max_val_ex,
                                             float sfact, std::uint64_t& opcount) {
    generic_reference<int>(left, right, temp, g, n, N, fixed_arith<false>{min_val_ex, max_val_ex, sfact}, opcount);
}

void left_right_message_ms_generic_reference(std::span<double> left, std::span<double> right,
                                             std::span<double> temp, generic_f<double>& g, int n, int N,
                                             int /*min_val_ex*/, int /*max_val_ex*/, float sfact,
                                             std::uint64_t& opcount) {
    generic_reference<double>(left, right, temp, g, n, N, float_arith{static_cast<double>(sfact)}, opcount);
}

}  // namespace vardek
