// Early stopping: the rule chosen in the parameter file and the always-active
// CRC check of the decoded input vector, decided per iteration by the state of
// one decoding (stopping_state); and the run's stopping statistics (or, in the
// tracing configuration, one line per stop and a CRC check against the previous
// iteration), kept by the accounting from what each decoding reports.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "common/records.hpp"

namespace vardek {

// Run length of the FBER rule and of the tracing CRC check.
inline constexpr int stopping_run_length = 4;

// Why a decoding ended before the iteration limit.
enum class stop_reason {
    none,         // it ran every iteration
    info_bits,    // rule 1: no information-bit error
    frozen_bits,  // rule 2: every frozen bit decided 0
    g_matrix,     // rule 3: the re-encoded word equals the codeword estimate
    fber,         // rule 5: the FBER count held for four iterations
    crc,          // the CRC check (tracing: four equal CRCs in a row)
};

// What one decoding tells the statistics about its stopping.
struct stopping_record {
    stop_reason reason = stop_reason::none;
    int stop_iter = 0;               // iteration of the stop
    bool crc_checked = false;        // the CRC check ran at least once (not when tracing)
    bool went_on = false;            // an iteration ended without a stop (not when tracing)
    std::uint32_t crc_current = 0;   // tracing CRC stop: the CRC of the stop iteration
    std::uint32_t crc_previous = 0;  // and of the one before
};

// What one iteration hands to the stopping logic.
struct stopping_inputs {
    int curr_iter = 0;
    int errors = 0;                      // information-bit errors of this iteration
    // Hard decisions on column 0. Rule 3 zeroes the frozen ones here unless it is
    // given packed_decoded, then only for the 16-bit CRC check (which reads them).
    std::span<int> decoded;
    std::span<const int> channelX;       // hard decisions on the codeword side
    std::span<const int> left_negative;  // 1 where the left message of column 0 is negative (rule 5)
    std::span<const int> coded;          // the sent codeword
    std::span<const int> uncodedN;       // the sent input vector
    std::span<const int> index_b;        // frozen positions
    // The decisions bit-packed as decided, before rule 3 zeroes anything (see
    // vector_pack_bits); empty: the checks pack them themselves.
    std::span<const std::uint64_t> packed_decoded;
    // With packed_decoded: the positions that are not frozen, bit-packed.
    std::span<const std::uint64_t> unfrozen;
    // The decisions given packed only (decoded, channelX and left_negative then
    // empty, for the fixed-point decoders, whose rule-5 input is the decisions
    // themselves): the codeword-side decisions and the sent codeword, bit-packed.
    // Not for the 16-bit CRC check nor the tracing configuration.
    std::span<const std::uint64_t> packed_channelX;
    std::span<const std::uint64_t> packed_coded;
};

// The stopping decisions of one decoding (one frame at one point); one per worker.
class stopping_state {
public:
    // genie: the CRC check against the sent word may stop a decoding (not when tracing,
    // whose CRC check compares iterations).
    stopping_state(int N, int max_iter, int stopping_rule, int crc_width, bool tracing, bool genie = true);

    // Resets the run counters and the record at the start of a decoding.
    void start_decoding();

    // The decision after an iteration; true ends the decoding now.
    bool after_iteration(const stopping_inputs& in);

    // What the decoding so far tells the statistics.
    const stopping_record& record() const { return record_; }

private:
    bool rule_decision(const stopping_inputs& in);
    bool crc_decision(const stopping_inputs& in);
    bool crc_decision_tracing(const stopping_inputs& in);
    bool stop(stop_reason reason, const stopping_inputs& in);
    static void zero_frozen(const stopping_inputs& in);

    int N_;
    int stopping_rule_;
    int crc_width_;
    bool tracing_;
    bool genie_;
    std::vector<int> recoded_;
    std::vector<int> FBER_;
    std::vector<std::uint16_t> crc16_coded_;
    std::vector<std::uint32_t> crc32_coded_;
    std::vector<unsigned char> crc_input_coded_;
    std::vector<unsigned char> crc_input_uncoded_;
    std::vector<std::uint64_t> packed_;    // the re-encoded decisions, bit-packed (rule 3)
    std::vector<std::uint64_t> packed_x_;  // the codeword-side decisions, bit-packed
    std::vector<std::uint64_t> cleared_;   // rule 3: the decisions with the frozen positions zeroed, bit-packed
    std::uint32_t crc32_uncoded_ = 0;
    std::uint16_t crc16_uncoded_ = 0;
    int FBER_count_ = 0;
    int crc_count_ = 0;
    stopping_record record_;
};

// The run's stopping statistics, fed in frame and point order.
class stopping_statistics {
public:
    // from: the statistics a resumed run continues (all zero for a fresh run).
    stopping_statistics(int stopping_rule, int crc_width, bool tracing, const stopping_stats& from = {})
        : stopping_rule_(stopping_rule), crc_width_(crc_width), tracing_(tracing), stats_(from) {}

    // Adds one decoding; in the tracing configuration prints its stop line, if any.
    void account(const stopping_record& r, int curr_point, int curr_frame);

    const stopping_stats& stats() const { return stats_; }

    // The checkpoint's console line(s): statistics (unless tracing) then progress.
    void print_checkpoint_lines(int curr_frame, int max_frame, int min_point) const;

    // The statistics block at the end of the result file (nothing when tracing).
    void write_statistics_block(std::FILE* fp) const;

private:
    void update_percentages();

    int stopping_rule_;
    int crc_width_;
    bool tracing_;
    stopping_stats stats_;
};

}  // namespace vardek
