// The width of the vector kernels' lanes, chosen once at set-up from the
// configured values: 8-bit (or 16-bit) lanes where every message a decoding
// holds and every sum its elements form fit in int8 (int16) and the check
// function's rounded scaled minimum is an exact multiply-shift; 32-bit lanes
// otherwise.
#pragma once

#include <optional>
#include <string>

#include "decoders/vector_stage.hpp"

namespace vardek {

// How the check function rounds the scaled minimum.
enum class min_rounding {
    half_up,    // min_sum: floor(p + 0.5)
    half_away,  // min_sum_generic: half away from zero
};

// The rule giving the check function's value for every minimum of magnitude at
// most `bound` (that is, every pair of inputs whose smaller magnitude is at most
// `bound`) with factor sfact, every intermediate inside int16: the smallest
// shift that has one, checked against the check function itself for every such
// minimum and both signs. nullopt where none exists (the 32-bit forms serve).
std::optional<narrow_min_rule> find_narrow_min_rule(float sfact, min_rounding rounding, int bound);

// The rule's value on the signed minimum x, as the 16-bit lanes compute it.
int apply_narrow_min_rule(const narrow_min_rule& rule, min_rounding rounding, int x);

// Whether every value of the rule on the minima -bound ... bound lies in [lo, hi].
bool check_inside(const narrow_min_rule& rule, min_rounding rounding, int bound, int lo, int hi);

// The values a fixed-point decoding can hold: the channel values (intrinsic
// range), the saturated messages (extrinsic range) and the frozen prior.
struct message_ranges {
    int min_val_int = 0;
    int max_val_int = 0;
    int min_val_ext = 0;
    int max_val_ext = 0;
    int prior = 0;
};

// The largest magnitude of those values.
long long message_bound(const message_ranges& r);

// The width a run asks for in VARDEK_LANES: 0 (unset or empty: the narrowest
// width that fits), 8, 16 or 32; anything else is refused with a line.
struct lane_request {
    int bits = 0;
    std::string refusal;  // not empty: the line refusing the value
};
lane_request lane_request_from_environment();

}  // namespace vardek
