// Helpers of the code-construction tests.
#pragma once

#include <span>
#include <vector>

#include "construction/channels.hpp"
#include "test_support.hpp"

namespace vardek::test {

// The information positions chosen by get_channels.
inline std::vector<int> information_set(int N, int K, double eps, int BEC_AWGN,
                                        channel_selection selection = channel_selection::most_reliable) {
    std::vector<channel_t> w(static_cast<std::size_t>(N));
    get_channels(w, N, eps, K, BEC_AWGN, selection);
    std::vector<int> g(static_cast<std::size_t>(K));
    std::vector<int> b(static_cast<std::size_t>(N - K));
    index_of_w(w, g, b, N);
    return g;
}

}  // namespace vardek::test
