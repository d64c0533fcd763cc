#include "decoders/lane_width.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/myservs.hpp"
#include "decoders/arith.hpp"

namespace vardek {
namespace {

constexpr long long int16_lo = std::numeric_limits<std::int16_t>::min();
constexpr long long int16_hi = std::numeric_limits<std::int16_t>::max();
// The other input of the check function when the minimum is x: larger in magnitude than any bound served.
constexpr int wider = int16_hi;

// The check function's value on a signed minimum x (the larger input positive or negative).
int check_value(float sfact, min_rounding rounding, int x, int other) {
    return rounding == min_rounding::half_up ? min_sum(x, other, sfact) : min_sum_generic(x, other, sfact);
}

// Whether the rule, every intermediate inside int16, gives the check function
// on every minimum up to bound, both signs of both inputs.
bool exact(const narrow_min_rule& rule, float sfact, min_rounding rounding, int bound) {
    for (int m = 0; m <= bound; ++m) {
        const long long products[] = {static_cast<long long>(m) * rule.mul + rule.add,
                                      -static_cast<long long>(m) * rule.mul + rule.add};
        for (const long long p : products)
            if (p < int16_lo || p > int16_hi) return false;
        const int positive = apply_narrow_min_rule(rule, rounding, m);
        const int negative = apply_narrow_min_rule(rule, rounding, -m);
        if (positive != check_value(sfact, rounding, m, wider) || positive != check_value(sfact, rounding, -m, -wider))
            return false;
        if (negative != check_value(sfact, rounding, -m, wider) || negative != check_value(sfact, rounding, m, -wider))
            return false;
    }
    return true;
}

}  // namespace

int apply_narrow_min_rule(const narrow_min_rule& rule, min_rounding rounding, int x) {
    // The arithmetic shift of the lanes is a floor.
    const auto rule_of = [&](long long v) {
        const long long p = v * rule.mul + rule.add;
        const long long q = p >= 0 ? p >> rule.shift : -((-p + (1LL << rule.shift) - 1) >> rule.shift);
        return static_cast<int>(q);
    };
    if (rounding == min_rounding::half_up) return rule_of(x);
    const int r = rule_of(x < 0 ? -static_cast<long long>(x) : x);
    return x < 0 ? -r : r;
}

std::optional<narrow_min_rule> find_narrow_min_rule(float sfact, min_rounding rounding, int bound) {
    if (!std::isfinite(sfact) || bound < 0 || bound > int16_hi) return std::nullopt;
    // The targets: the check function on the minima the rule covers.
    const int first = rounding == min_rounding::half_up ? -bound : 0;
    for (int shift = 0; shift <= 14; ++shift) {
        const long long scale = 1LL << shift;
        const double ideal = static_cast<double>(sfact) * static_cast<double>(scale);
        if (std::fabs(ideal) > static_cast<double>(int16_hi) + 2.0) break;
        const auto centre = static_cast<long long>(std::floor(ideal));
        for (long long mul = centre - 1; mul <= centre + 2; ++mul) {
            if (mul < int16_lo || mul > int16_hi) continue;
            // floor((x * mul + add) / 2^shift) == t(x)  <=>  t * 2^shift - x * mul <= add <= that + 2^shift - 1.
            long long lo = int16_lo;
            long long hi = int16_hi;
            for (int x = first; x <= bound; ++x) {
                const long long t = check_value(sfact, rounding, x, wider);
                lo = std::max(lo, t * scale - x * mul);
                hi = std::min(hi, t * scale + scale - 1 - x * mul);
                // Every intermediate inside int16.
                lo = std::max(lo, int16_lo - std::min(x * mul, -x * mul));
                hi = std::min(hi, int16_hi - std::max(x * mul, -x * mul));
                if (lo > hi) break;
            }
            if (lo > hi) continue;
            // Half the divisor where it serves (the usual rounding constant), else the least that does.
            const long long half = scale / 2;
            const narrow_min_rule rule{static_cast<std::int16_t>(mul),
                                       static_cast<std::int16_t>(half >= lo && half <= hi ? half : lo), shift};
            if (exact(rule, sfact, rounding, bound)) return rule;
        }
    }
    return std::nullopt;
}

bool check_inside(const narrow_min_rule& rule, min_rounding rounding, int bound, int lo, int hi) {
    for (int x = -bound; x <= bound; ++x) {
        const int v = apply_narrow_min_rule(rule, rounding, x);
        if (v < lo || v > hi) return false;
    }
    return true;
}

long long message_bound(const message_ranges& r) {
    long long bound = 0;
    for (const long long v : {r.min_val_int, r.max_val_int, r.min_val_ext, r.max_val_ext, r.prior})
        bound = std::max(bound, v < 0 ? -v : v);
    return bound;
}

lane_request lane_request_from_environment() {
    lane_request request;
    const char* v = std::getenv("VARDEK_LANES");
    if (v == nullptr || v[0] == '\0') return request;
    if (std::strcmp(v, "8") == 0) request.bits = 8;
    else if (std::strcmp(v, "16") == 0) request.bits = 16;
    else if (std::strcmp(v, "32") == 0) request.bits = 32;
    else request.refusal = strprintf("Error: VARDEK_LANES=\"%s\" is not a lane width; it takes 8, 16 or 32\n", v);
    return request;
}

}  // namespace vardek
