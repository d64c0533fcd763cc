// Helpers of the code-construction tests.
#pragma once

#include <filesystem>
#include <span>
#include <vector>

#include "construction/channels.hpp"

namespace vardek::test {

// Makes dir the working directory for the guard's lifetime.
class cwd_guard {
public:
    explicit cwd_guard(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~cwd_guard() {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    cwd_guard(const cwd_guard&) = delete;
    cwd_guard& operator=(const cwd_guard&) = delete;

private:
    std::filesystem::path old_;
};

// The information positions chosen by get_channels (no "canali.txt").
inline std::vector<int> information_set(int N, int K, double eps, int BEC_AWGN, int stopping_rule = 0) {
    std::vector<channel_t> w(static_cast<std::size_t>(N));
    get_channels(w, N, eps, K, BEC_AWGN, stopping_rule, false);
    std::vector<int> g(static_cast<std::size_t>(K));
    std::vector<int> b(static_cast<std::size_t>(N - K));
    index_of_w(w, g, b, N);
    return g;
}

}  // namespace vardek::test
