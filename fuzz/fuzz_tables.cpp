// The reliability-table reader and the construction over it. The first byte
// chooses the code length (N = 2^1 ... 2^10) and whether the figures are sorted
// (the most reliable channels) or not (the last K), the second the information length K; the
// rest of the input is the table file Z/PE_<n>_PAM2_L1_0dB.m of the working
// directory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "construction/channels.hpp"
#include "construction/reliability_tables.hpp"
#include "fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vardek;
    const fuzz::in_scratch_dir scratch;
    if (size < 2) return 0;
    const int n = 1 + (data[0] & 0x7F) % 10;
    const int N = 1 << n;
    const int K = 1 + data[1] % N;
    const channel_selection selection =
        (data[0] & 0x80) != 0 ? channel_selection::last_channels : channel_selection::most_reliable;
    {
        const file_ptr table = myfopen("Z/" + reliability_table_name(n), "w", "fuzz_tables");
        if (std::fwrite(data + 2, 1, size - 2, table.get()) != size - 2) fuzz::property_failed("cannot write the table");
    }
    fuzz::run_input([&] {
        std::vector<channel_t> w(static_cast<std::size_t>(N));
        get_channels(w, N, 0.5, K, 1, selection);
        // Exactly K information channels: the index lists are filled to the brim.
        std::vector<int> index_g(static_cast<std::size_t>(K));
        std::vector<int> index_b(static_cast<std::size_t>(N - K));
        int info = 0;
        for (const channel_t& c : w) info += c.status;
        if (info != K) fuzz::property_failed("the construction chose a number of information channels other than K");
        index_of_w(w, index_g, index_b, N);
    });
    return 0;
}
