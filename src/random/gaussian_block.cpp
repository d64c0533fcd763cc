// Compiled once per instruction set by Highway's foreach_target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "random/gaussian_block.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include <algorithm>
#include <array>
#include <cmath>

#include "hwy/highway.h"
#include "random/gaussian_block.hpp"

#ifndef VARDEK_GAUSSIAN_BLOCK_ONCE
#define VARDEK_GAUSSIAN_BLOCK_ONCE
namespace vardek::park_miller {

constexpr std::uint64_t m = 2147483647;  // 2^31 - 1
constexpr std::uint64_t a = 16807;

// x * y mod m for x, y in 0 .. m: the product (below 2^62) folded twice at bit
// 31 (2^31 = 1 mod m), which leaves at most m + 1, then reduced once.
constexpr std::uint64_t mulmod(std::uint64_t x, std::uint64_t y) {
    std::uint64_t p = x * y;
    p = (p & m) + (p >> 31);
    p = (p & m) + (p >> 31);
    return p >= m ? p - m : p;
}

// The states where the generator is the plain product a * s mod m (and stays
// there); Schrage's form maps 0, m and 2m to the fixed point m, and folds the
// other states above m into this range in one step of its own.
constexpr bool in_range(std::uint32_t s) { return s >= 1 && s < m; }

// Kept pairs (values / 2) drawn per block.
constexpr std::size_t block_pairs = 256;
// The most 64-bit lanes a vector may have here (wider ones draw the straightforward way).
constexpr std::size_t max_lanes = 64;
// Room for the last vector written past a block's end.
constexpr std::size_t block_room = block_pairs + max_lanes;

}  // namespace vardek::park_miller
#endif

HWY_BEFORE_NAMESPACE();
namespace vardek {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

namespace {

// x * y mod m in each lane, x and y in 1 .. m - 1 (the low 32 bits of each lane multiplied).
template <class DU, class V>
HWY_INLINE V mulmod(DU du, V x, V y) {
#if HWY_TARGET == HWY_SCALAR
    return hn::Set(du, park_miller::mulmod(hn::GetLane(x), hn::GetLane(y)));
#else
    const hn::Repartition<std::uint32_t, DU> d32;
    const auto m = hn::Set(du, park_miller::m);
    auto p = hn::MulEven(hn::BitCast(d32, x), hn::BitCast(d32, y));
    p = hn::Add(hn::And(p, m), hn::ShiftRight<31>(p));
    p = hn::Add(hn::And(p, m), hn::ShiftRight<31>(p));
    return hn::Min(p, hn::Sub(p, m));  // p - m wraps above p where p < m
#endif
}

}  // namespace

void Gaussians(std::uint32_t* seed, gaussian_cache& cache, double* out, std::size_t n) {
    std::size_t i = 0;
    // A waiting value, and the states outside the plain product's range, go the straightforward way.
    while (i < n && (cache.isready != 0 || !park_miller::in_range(*seed))) out[i++] = gaussian(seed, cache);
    if (i == n) return;

    const hn::ScalableTag<std::uint64_t> du;
    const hn::Rebind<double, decltype(du)> dd;
    const hn::RebindToSigned<decltype(du)> di;
    const std::size_t lanes = hn::Lanes(du);
    if (lanes > park_miller::max_lanes) {
        for (; i < n; ++i) out[i] = gaussian(seed, cache);
        return;
    }

    // Lane l of one vector holds the first state of attempt l, of the other its second:
    // s * a^(2l + 1) and s * a^(2l + 2); each step moves every lane on by 2 * lanes states.
    HWY_ALIGN std::array<std::uint64_t, park_miller::max_lanes> first_power{};
    HWY_ALIGN std::array<std::uint64_t, park_miller::max_lanes> second_power{};
    std::uint64_t power = 1;
    for (std::size_t l = 0; l < lanes; ++l) {
        power = park_miller::mulmod(power, park_miller::a);
        first_power[l] = power;
        power = park_miller::mulmod(power, park_miller::a);
        second_power[l] = power;
    }
    const auto first_powers = hn::Load(du, first_power.data());
    const auto second_powers = hn::Load(du, second_power.data());
    const auto step = hn::Set(du, power);

    const auto m = hn::Set(dd, static_cast<double>(park_miller::m));
    const auto two = hn::Set(dd, 2.0);
    const auto one = hn::Set(dd, 1.0);
    const auto minus_two = hn::Set(dd, -2.0);

    HWY_ALIGN std::array<double, park_miller::block_room> f1s;
    HWY_ALIGN std::array<double, park_miller::block_room> f2s;
    HWY_ALIGN std::array<double, park_miller::block_room> f3s;
    HWY_ALIGN std::array<double, park_miller::block_room> logs;
    HWY_ALIGN std::array<std::uint64_t, park_miller::block_room> states;

    std::uint64_t state = *seed;
    while (i < n) {
        const std::size_t pairs = std::min(park_miller::block_pairs, (n - i + 1) / 2);
        const auto from = hn::Set(du, state);
        auto first = mulmod(du, from, first_powers);
        auto second = mulmod(du, from, second_powers);
        std::size_t kept = 0;
        while (kept < pairs) {
            // unif: the state over m, correctly rounded (as one division of doubles is).
            const auto u1 = hn::Div(hn::ConvertTo(dd, hn::BitCast(di, first)), m);
            const auto u2 = hn::Div(hn::ConvertTo(dd, hn::BitCast(di, second)), m);
            const auto f1 = hn::Sub(hn::Mul(two, u1), one);
            const auto f2 = hn::Sub(hn::Mul(two, u2), one);
            const auto f3 = hn::Add(hn::Mul(f1, f1), hn::Mul(f2, f2));
#if HWY_ARCH_X86 && HWY_TARGET <= HWY_AVX3
            // The instruction set compacts lanes itself.
            const auto keep = hn::Not(hn::Gt(f3, one));  // only f3 > 1 is rejected
            hn::CompressStore(f1, keep, dd, f1s.data() + kept);
            hn::CompressStore(f2, keep, dd, f2s.data() + kept);
            hn::CompressStore(f3, keep, dd, f3s.data() + kept);
            hn::CompressStore(second, hn::RebindMask(du, keep), du, states.data() + kept);
            kept += hn::CountTrue(dd, keep);
#else
            // Every lane written at the next place, which moves on only past a kept one.
            HWY_ALIGN std::array<double, park_miller::max_lanes> l1;
            HWY_ALIGN std::array<double, park_miller::max_lanes> l2;
            HWY_ALIGN std::array<double, park_miller::max_lanes> l3;
            HWY_ALIGN std::array<std::uint64_t, park_miller::max_lanes> ls;
            hn::Store(f1, dd, l1.data());
            hn::Store(f2, dd, l2.data());
            hn::Store(f3, dd, l3.data());
            hn::Store(second, du, ls.data());
            for (std::size_t l = 0; l < lanes; ++l) {
                f1s[kept] = l1[l];
                f2s[kept] = l2[l];
                f3s[kept] = l3[l];
                states[kept] = ls[l];
                kept += static_cast<std::size_t>(!(l3[l] > 1.0));  // only f3 > 1 is rejected
            }
#endif
            first = mulmod(du, first, step);
            second = mulmod(du, second, step);
        }
        for (std::size_t p = 0; p < pairs; ++p) logs[p] = std::log(f3s[p]);
        std::size_t p = 0;
        for (; p + lanes <= pairs; p += lanes) {
            const auto f3 = hn::Load(dd, f3s.data() + p);
            const auto scale = hn::Sqrt(hn::Div(hn::Mul(minus_two, hn::Load(dd, logs.data() + p)), f3));
            hn::Store(hn::Mul(hn::Load(dd, f1s.data() + p), scale), dd, f1s.data() + p);
            hn::Store(hn::Mul(hn::Load(dd, f2s.data() + p), scale), dd, f2s.data() + p);
        }
        for (; p < pairs; ++p) {
            const double scale = std::sqrt(-2.0 * logs[p] / f3s[p]);
            f1s[p] *= scale;
            f2s[p] *= scale;
        }
        for (p = 0; p < pairs; ++p) {
            out[i++] = f1s[p];
            if (i < n) {
                out[i++] = f2s[p];
            } else {
                cache.isready = 1;
            }
        }
        cache.x2 = f2s[pairs - 1];  // as each call leaves it, taken or not
        state = states[pairs - 1];
    }
    *seed = static_cast<std::uint32_t>(state);
}

gaussians_form GaussiansForm() { return {HWY_TARGET, &Gaussians}; }

}  // namespace HWY_NAMESPACE
}  // namespace vardek
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <cstring>
#include <iterator>

#include "common/vector_environment.hpp"

namespace vardek {

HWY_EXPORT(GaussiansForm);

namespace {

gaussians_fn find_form(std::int64_t target) {
    const auto& table = HWY_DISPATCH_TABLE(GaussiansForm);
    // With several targets, entry 0 chooses the best one at its first call: skip it.
    for (std::size_t i = std::size(table) > 1 ? 1 : 0; i < std::size(table); ++i) {
        if (table[i] == nullptr) continue;
        const gaussians_form found = table[i]();
        if (found.target == target) return found.form;
    }
    return nullptr;
}

void straightforward(std::uint32_t* seed, gaussian_cache& cache, double* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = gaussian(seed, cache);
}

gaussians_fn form_from_environment() {
    if (scalar_forms_asked()) return &straightforward;
    const std::vector<gaussians_form> forms = gaussians_forms();
    if (forms.empty()) return &straightforward;
    // A name this machine does not offer is refused by the run's set-up; here it keeps the best form.
    if (const char* name = vector_target_asked(); name != nullptr)
        for (const gaussians_form& f : forms)
            if (std::strcmp(hwy::TargetName(f.target), name) == 0) return f.form;
    return forms.front().form;
}

}  // namespace

std::vector<gaussians_form> gaussians_forms() {
    std::vector<gaussians_form> forms;
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets())
        if (const gaussians_fn form = find_form(target); form != nullptr) forms.push_back({target, form});
    return forms;
}

void gaussians(std::uint32_t* seed, gaussian_cache& cache, std::span<double> out) {
    static const gaussians_fn form = form_from_environment();
    form(seed, cache, out.data(), out.size());
}

void gaussians_straightforward(std::uint32_t* seed, gaussian_cache& cache, std::span<double> out) {
    straightforward(seed, cache, out.data(), out.size());
}

}  // namespace vardek
#endif  // HWY_ONCE
