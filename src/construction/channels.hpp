// Code construction: one reliability figure per bit channel (Bhattacharyya
// recursion of the erasure channel, or a table of error-probability bounds),
// the choice of the K most reliable channels, and the index lists of the
// information and frozen positions.
#pragma once

#include <span>
#include <vector>

namespace vardek {

// One bit channel.
struct channel_t {
    int status = 0;        // 1 information channel, 0 frozen
    double z_param = 0.0;  // reliability figure as obtained; larger is less reliable
};

// How get_channels picks the K information channels.
enum class channel_selection {
    most_reliable,  // the K smallest figures (equal figures: the higher indices first)
    last_channels,  // channels N - K ... N - 1, whatever the figures (no sort)
};

// Fills w (N entries): the figures z_param in channel order and the status of
// every channel. BEC_AWGN 0: Bhattacharyya recursion from bhatta_eps; 1: the
// reliability table (see load_upperbound); other values leave every figure 0.
// Requires N a power of two and 0 <= K <= N.
void get_channels(std::span<channel_t> w, int N, double bhatta_eps, int K, int BEC_AWGN, channel_selection selection);

// Reads PE_<n>_PAM2_L1_0dB.m (n = log2 N) from the first directory of
// table_search_dirs that holds it (Z/ of the working directory first): a header line, then N records
// "<Pe>, <second number>;"; record r's first number goes to z[rev(r)], the n-bit
// reversal of r. The second number is ignored.
void load_upperbound(std::span<double> z, int N);

// Bhattacharyya parameters of the N bit channels of an erasure channel with
// erasure probability bhatta_eps; step s of the recursion acts on bit s of the
// channel index (bit 1: z^2, bit 0: 2z - z^2).
void bhatta_param(std::span<double> z, int N, double bhatta_eps);

// The channel indices sorted by non-increasing figure, equal figures in
// increasing index order (a stable sort). A NaN figure counts as the least
// reliable of all. O(N log N).
std::vector<int> sort_channels(std::span<const double> z);

// Appends, in increasing index order, each index with status 1 to index_g and
// every other index to index_b.
void index_of_w(std::span<const channel_t> w, std::span<int> index_g, std::span<int> index_b, int N);

}  // namespace vardek
