// Early stopping: the rule chosen in the parameter file, the always-active CRC
// check of the decoded input vector, and the stopping statistics (or, in the
// tracing configuration, one line per stop and a CRC check against the previous
// iteration).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace vardek {

// Run length of the FBER rule and of the tracing CRC check.
inline constexpr int stopping_run_length = 4;

struct stopping_stats {
    int G_stat = 0;          // stops by the G-matrix rule
    int FBER_stat = 0;       // stops by the FBER rule
    int crc_stat = 0;        // stops by the CRC check
    int tot_stop_frame = 0;  // their sum, as of the last iteration after which decoding went on
    float G_stat_per = 0.0F; // percentages of tot_stop_frame; 0 while no stop is counted
    float FBER_stat_per = 0.0F;
    float crc_stat_per = 0.0F;
    int crc_case = 0;        // 0 until the CRC check first runs, then its width
};

// What one iteration hands to the stopping logic.
struct stopping_inputs {
    int curr_iter = 0;
    int curr_point = 0;
    int curr_frame = 0;
    int errors = 0;                      // information-bit errors of this iteration
    std::span<int> decoded;              // hard decisions on column 0 (rule 3 zeroes the frozen ones)
    std::span<const int> channelX;       // hard decisions on the codeword side
    std::span<const int> left_negative;  // 1 where the left message of column 0 is negative (rule 5)
    std::span<const int> coded;          // the sent codeword
    std::span<const int> uncodedN;       // the sent input vector
    std::span<const int> index_b;        // frozen positions
};

class early_stopping {
public:
    early_stopping(int N, int max_iter, int stopping_rule, int crc_width, bool tracing);

    // Resets the run counters at the start of a decoding (one frame at one point).
    void start_decoding();

    // The decision after an iteration; true ends the decoding now.
    bool after_iteration(const stopping_inputs& in);

    const stopping_stats& stats() const { return stats_; }

    // The checkpoint's console line(s): statistics (unless tracing) then progress.
    void print_checkpoint_lines(int curr_frame, int max_frame, int min_point) const;

    // The statistics block at the end of the result file (nothing when tracing).
    void write_statistics_block(std::FILE* fp) const;

private:
    bool rule_decision(const stopping_inputs& in);
    bool crc_decision(const stopping_inputs& in);
    bool crc_decision_tracing(const stopping_inputs& in);
    void update_percentages();

    int N_;
    int stopping_rule_;
    int crc_width_;
    bool tracing_;
    std::vector<int> recoded_;
    std::vector<int> FBER_;
    std::vector<std::uint16_t> crc16_coded_;
    std::vector<std::uint32_t> crc32_coded_;
    std::vector<unsigned char> crc_input_coded_;
    std::vector<unsigned char> crc_input_uncoded_;
    std::uint32_t crc32_uncoded_ = 0;
    std::uint16_t crc16_uncoded_ = 0;
    int FBER_count_ = 0;
    int crc_count_ = 0;
    stopping_stats stats_;
};

}  // namespace vardek
