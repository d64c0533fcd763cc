// Small fixtures shared by the modulation and demapper tests.
#pragma once

#include <cstdint>

#include "channel/modulate.hpp"
#include "random/random_sel.hpp"

namespace vardek {

// One own-generator stream with its own caches.
struct own_stream {
    std::uint32_t state;
    std::uint32_t sel = 1;
    rng_caches caches;
    random_seed rs{&state, &sel, &caches};
    explicit own_stream(std::uint32_t seed) : state(seed) {}
};

// A modulator record with its constellation prepared.
inline modulate_data prepared(int M, int frame_size) {
    modulate_data s;
    s.M = M;
    s.frame_size = frame_size;
    prepare_constellation(s);
    return s;
}

}  // namespace vardek
