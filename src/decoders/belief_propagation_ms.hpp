// Fixed-point message memories and the two-sweep scaled min-sum decoder on the
// wired factor graph (decoding type 1), plus the check-function forms (direct and
// table-driven) that the single-sweep decoders share.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>

#include "decoders/arith.hpp"
#include "decoders/wiring.hpp"

namespace vardek {

// The check function evaluated directly: min_sum with the sweep's scale factor.
struct min_sum_rule {
    float sfact;
    int operator()(int a, int b) const { return min_sum(a, b, sfact); }
};

// The same check function through a table of the scaled, rounded minimum for
// magnitudes up to the extrinsic bound (capped at max_bound); everything else,
// including an input of -2^31, goes to min_sum itself, so the two forms agree on
// every input. Filled once per sweep call; lives on the stack.
class min_sum_lookup {
public:
    static constexpr int max_bound = 1024;

    min_sum_lookup(float sfact, int min_val_ex, int max_val_ex) : sfact_(sfact) {
        const long long widest = std::max(-static_cast<long long>(min_val_ex), static_cast<long long>(max_val_ex));
        bound_ = static_cast<std::uint32_t>(std::clamp(widest, 0LL, static_cast<long long>(max_bound)));
        const int b = static_cast<int>(bound_);
        for (int m = -b; m <= b; ++m) table_[static_cast<std::size_t>(m + max_bound)] = min_sum(m, b + 1, sfact);
    }

    int operator()(int a, int b) const {
        const std::uint32_t ua = magnitude(a);
        const std::uint32_t ub = magnitude(b);
        const std::uint32_t m = ua < ub ? ua : ub;
        const std::uint32_t widest = ua < ub ? ub : ua;
        if (m > bound_ || widest > static_cast<std::uint32_t>(std::numeric_limits<int>::max()))
            return min_sum(a, b, sfact_);
        const int signed_min = (a ^ b) < 0 ? -static_cast<int>(m) : static_cast<int>(m);
        return table_[static_cast<std::size_t>(signed_min + max_bound)];
    }

private:
    static std::uint32_t magnitude(int x) {
        const auto u = static_cast<std::uint32_t>(x);
        return x < 0 ? 0U - u : u;
    }

    float sfact_;
    std::uint32_t bound_;
    std::array<int, 2 * max_bound + 1> table_;
};

// The clipped PE with min_sum and scale factor sfact.
inline pe_messages clipped_pe(int l_c, int l_d, int r_a, int r_b, int min_val_ex, int max_val_ex, float sfact) {
    return clipped_pe(min_sum_rule{sfact}, l_c, l_d, r_a, r_b, min_val_ex, max_val_ex);
}

// Resets both (n + 1) * N memories, puts the channel values llr in column n of
// left and r_init at the frozen positions of right column 0.
// T is int (fixed-point build) or double (floating-point message build).
template <class T>
void init_matrix_ms(std::span<T> left, std::span<T> right, std::span<const T> llr, std::span<const int> index_b,
                    std::span<const int> index_g, int nN, int N, int K, T r_init);

extern template void init_matrix_ms<int>(std::span<int>, std::span<int>, std::span<const int>, std::span<const int>,
                                         std::span<const int>, int, int, int, int);
extern template void init_matrix_ms<double>(std::span<double>, std::span<double>, std::span<const double>,
                                            std::span<const int>, std::span<const int>, int, int, int, double);

struct vector_kernels;
struct narrow_min_rule;

// Left sweep, stages n - 1 down to 0: rewrites left columns 0 ... n - 1.
// The inner sum L_D + R_B is not saturated before the check function.
// The scalar form, table-driven (min_sum_lookup).
void left_message_ms(std::span<int> left, std::span<const int> right, std::span<const std::array<int, 2>> dst, int n,
                     int N, int min_val_ex, int max_val_ex, float sfact);

// Right sweep, stages 0 up to n - 1: rewrites right columns 1 ... n.
// R_C = clip(f(R_A, L_D + R_B)) with the inner sum not saturated; with port_d
// set, R_B is replaced by the right message stored at port D from the previous
// sweep (the old behaviour, kept only to reproduce its results).
void right_message_ms(std::span<const int> left, std::span<int> right, std::span<const std::array<int, 2>> dst, int n,
                      int N, int min_val_ex, int max_val_ex, float sfact, bool port_d = false);

// The sweeps above with min_sum evaluated directly at every element: the
// straightforward form that the table-driven ones are tested against.
namespace reference {
void left_message_ms(std::span<int> left, std::span<const int> right, std::span<const std::array<int, 2>> dst, int n,
                     int N, int min_val_ex, int max_val_ex, float sfact);
void right_message_ms(std::span<const int> left, std::span<int> right, std::span<const std::array<int, 2>> dst, int n,
                      int N, int min_val_ex, int max_val_ex, float sfact, bool port_d = false);
}  // namespace reference

// The same sweeps on one instruction set's vector forms, the stages addressed
// by their strides (the wiring of assign_vertex) instead of the table. For
// scale factors that vector_forms_for accepts.
namespace vector_form {
// With `narrow`, on 16-bit lanes through that rule (the memories' values in int16).
void left_message_ms(const vector_kernels& v, std::span<int> left, std::span<const int> right, int n, int N,
                     int min_val_ex, int max_val_ex, float sfact, const narrow_min_rule* narrow = nullptr);
void right_message_ms(const vector_kernels& v, std::span<const int> left, std::span<int> right, int n, int N,
                      int min_val_ex, int max_val_ex, float sfact, bool port_d = false,
                      const narrow_min_rule* narrow = nullptr);
}  // namespace vector_form

}  // namespace vardek
