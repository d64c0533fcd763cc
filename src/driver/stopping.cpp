/*
 * Decides after each iteration whether a decoding may stop, and keeps statistics of why decodings
 * stopped. after_iteration applies the selected rule first and then, if that does not stop, a CRC
 * check: against the sent word in genie mode, or against the previous iteration when tracing. The
 * outcome gathers in a record that stopping_statistics::account later turns into counts or trace
 * lines. start_decoding must precede each decoding, and iterations must then arrive in sequence
 * from 0, because sent CRCs and histories are carried from one to the next.
 */
#include "driver/stopping.hpp"

#include <algorithm>
#include <bit>

#include "common/myservs.hpp"
#include "construction/crc16.hpp"
#include "construction/crc32.hpp"
#include "construction/encoder.hpp"
#include "decoders/vector_stage.hpp"

namespace vardek {
namespace {

// The type behind std::int64_t differs between platforms, while %lld requires long long.
long long wide(std::int64_t v) { return static_cast<long long>(v); }

// Gives one byte per bit, not eight bits per byte; bytes must be at least as long as bits.
void to_bytes(std::span<const int> bits, std::span<unsigned char> bytes) {
    for (std::size_t i = 0; i < bits.size(); ++i) bytes[i] = static_cast<unsigned char>(bits[i]);
}

}  // namespace

// The histories hold max_iter entries, so curr_iter must stay between 0 and max_iter - 1. The sent
// word's byte buffer stays empty when tracing, since that check never looks at the sent word.
stopping_state::stopping_state(int N, int max_iter, int stopping_rule, int crc_width, bool tracing, bool genie)
    : N_(N),
      stopping_rule_(stopping_rule),
      crc_width_(crc_width),
      tracing_(tracing),
      genie_(genie),
      recoded_(myalloc<int>(N, "main", "recoded")),
      // The per-iteration histories are indexed by iteration.
      FBER_(myalloc<int>(max_iter, "main", "FBER")),
      crc16_coded_(myalloc<std::uint16_t>(max_iter, "main", "crc_16")),
      crc32_coded_(myalloc<std::uint32_t>(max_iter, "main", "crc_32")),
      crc_input_coded_(myalloc<unsigned char>(N, "main", "crc_input")),
      crc_input_uncoded_(tracing ? std::vector<unsigned char>() : myalloc<unsigned char>(N, "main", "crc_input")),
      packed_(myalloc<std::uint64_t>((static_cast<long long>(N) + 63) / 64, "main", "recoded")),
      packed_x_(myalloc<std::uint64_t>((static_cast<long long>(N) + 63) / 64, "main", "channelX")),
      cleared_(myalloc<std::uint64_t>((static_cast<long long>(N) + 63) / 64, "main", "recoded")) {}

// The histories need no clearing: entry t is written before it is read, and entry t - 1 was
// written by the preceding iteration of the same decoding.
void stopping_state::start_decoding() {
    FBER_count_ = 0;
    crc_count_ = 0;
    record_ = stopping_record{};
}

// A stop by the rule skips the CRC check, so one decoding gets a single reason. went_on becomes
// true once any iteration continues, which later tells account to refresh the percentages.
bool stopping_state::after_iteration(const stopping_inputs& in) {
    bool exit_ite_loop = rule_decision(in);
    if (!exit_ite_loop) {
        if (tracing_) {
            exit_ite_loop = crc_decision_tracing(in);
        } else if (genie_) {
            record_.crc_checked = true;
            exit_ite_loop = crc_decision(in);
        }
    }
    if (!exit_ite_loop && !tracing_) record_.went_on = true;
    return exit_ite_loop;
}

// Writes through the span into the caller's decisions, so whatever reads them afterwards sees the
// frozen positions as 0.
void stopping_state::zero_frozen(const stopping_inputs& in) {
    for (const int b : in.index_b) in.decoded[static_cast<std::size_t>(b)] = 0;
}

// Returns true so that it can follow a condition with &&; the record is then touched only when the
// condition holds.
bool stopping_state::stop(stop_reason reason, const stopping_inputs& in) {
    record_.reason = reason;
    record_.stop_iter = in.curr_iter;
    return true;
}

bool stopping_state::rule_decision(const stopping_inputs& in) {
    switch (stopping_rule_) {
        case 1: return in.errors == 0 && stop(stop_reason::info_bits, in);
        case 2: {
            // The mask keeps the frozen bits alone: decisions 0101 with unfrozen 0100 leave 0001,
            // a frozen position decided 1, so decoding goes on.
            if (in.decoded.empty()) {
                // Every frozen position decided 0.
                for (std::size_t w = 0; w < in.packed_decoded.size(); ++w)
                    if ((in.packed_decoded[w] & ~in.unfrozen[w]) != 0) return false;
                return stop(stop_reason::frozen_bits, in);
            }
            // Despite its name, this counts the frozen positions decided 0, and decoding stops
            // when all of them are.
            std::size_t continue_decoding = 0;
            for (const int b : in.index_b) continue_decoding += in.decoded[static_cast<std::size_t>(b)] == 0 ? 1 : 0;
            return continue_decoding == in.index_b.size() && stop(stop_reason::frozen_bits, in);
        }
        case 3: {
            // The re-encoding and the comparison on bit-packed words.
            const auto size = static_cast<std::size_t>(N_);
            if (in.packed_decoded.empty()) {
                zero_frozen(in);
                vector_pack_bits(in.decoded.data(), size, cleared_.data());
            } else {
                // The decisions packed once for the iteration: zeroing the frozen
                // positions is a mask; the unpacked ones only where a check reads them.
                for (std::size_t w = 0; w < cleared_.size(); ++w) cleared_[w] = in.packed_decoded[w] & in.unfrozen[w];
                // The 16-bit CRC check reads the unpacked decisions, so they must be zeroed too;
                // the 32-bit one reads cleared_ instead.
                if (crc_width_ == 16 && !in.decoded.empty()) zero_frozen(in);
            }
            // encode_packed works in place, so it gets a copy: cleared_ must survive for the CRC
            // check of the same iteration.
            std::copy(cleared_.begin(), cleared_.end(), packed_.begin());
            encode_packed(packed_, N_);
            if (tracing_) vector_unpack_bits(packed_.data(), size, recoded_.data());  // the tracing CRC reads it
            if (in.packed_channelX.empty()) {
                vector_pack_bits(in.channelX.data(), size, packed_x_.data());
                // Whole words are compared, so the unused bits past N must match as well; with N =
                // 32 that is the upper half of the word.
                if (packed_ != packed_x_) return false;
            } else if (!std::equal(packed_.begin(), packed_.end(), in.packed_channelX.begin())) {
                return false;
            }
            return stop(stop_reason::g_matrix, in);
        }
        // Counts the positions where the hard decisions differ from the coded bits, and stops once
        // that count has stayed unchanged for stopping_run_length consecutive pairs. Equal counts
        // suffice; the differing positions themselves may have moved.
        case 5: {
            int FBER_temp = 0;
            if (in.left_negative.empty()) {
                // The decisions are 0 or 1, so ((d + 1) / 2) ^ x is d ^ x: the differing bits (zero past N).
                for (std::size_t w = 0; w < in.packed_decoded.size(); ++w)
                    FBER_temp += std::popcount(in.packed_decoded[w] ^ in.packed_coded[w]);
            }
            for (std::size_t i = 0; i < in.left_negative.size(); ++i) {
                const int dec_FBER = in.left_negative[i];
                // The integer division maps -1 and 0 to 0, and 1 to 1, before the comparison. A
                // value of -1 against a coded 1 gives 0 ^ 1 = 1, one difference.
                FBER_temp += ((dec_FBER + 1) / 2) ^ in.coded[i];
            }
            const auto t = static_cast<std::size_t>(in.curr_iter);
            FBER_[t] = FBER_temp;
            // The first iteration has no predecessor, but its count is already stored for the next
            // one to compare with.
            if (in.curr_iter == 0) return false;
            const int FBER_M = FBER_[t] - FBER_[t - 1];
            // With a run length of 4, counts 9, 5, 5, 5, 5, 5 stop at iteration 5; any change on
            // the way restarts the run at 0.
            FBER_count_ = FBER_M == 0 ? FBER_count_ + 1 : 0;
            if (FBER_count_ != stopping_run_length) return false;
            FBER_count_ = 0;
            return stop(stop_reason::fber, in);
        }
        // Rules 0 and 4 arrive here too: nothing in this function stops them, which leaves the
        // decision to the CRC check.
        default: return false;
    }
}

// The decoded input vector against the sent one: stops at the first iteration
// from index 1 on whose decoded word has the sent word's CRC.
bool stopping_state::crc_decision(const stopping_inputs& in) {
    const auto t = static_cast<std::size_t>(in.curr_iter);
    bool match = false;
    // With any other width match stays false, so this check never stops the decoding.
    if (crc_width_ == 32 || crc_width_ == 16) {
        const auto bytes = static_cast<std::size_t>(N_);
        if (crc_width_ == 32) {
            // The CRC of the bytes the 0/1 decisions stand for, from their bit-packed form
            // (the packing buffers of rule 3 are free again here).
            if (in.curr_iter == 0) {
                // The sent word is packed and its CRC computed once, at iteration 0; later
                // iterations reuse the stored value.
                vector_pack_bits(in.uncodedN.data(), bytes, packed_x_.data());
                crc32_uncoded_ = crc_32_of_bits(packed_x_, bytes);
            }
            // The decisions as rule 3 left them, or as decided, packed once per iteration.
            std::span<const std::uint64_t> words = cleared_;
            // Outside rule 3, cleared_ is not filled, so the packed decisions are taken from the
            // input, or packed here when none were supplied.
            if (stopping_rule_ != 3) {
                words = in.packed_decoded;
                if (words.empty()) {
                    vector_pack_bits(in.decoded.data(), bytes, packed_.data());
                    words = packed_;
                }
            }
            crc32_coded_[t] = crc_32_of_bits(words, bytes);
            match = crc32_coded_[t] == crc32_uncoded_;
        } else {
            if (in.curr_iter == 0) to_bytes(in.uncodedN, crc_input_uncoded_);
            // This path needs the unpacked decisions even when packed ones are supplied.
            to_bytes(in.decoded, crc_input_coded_);
            if (in.curr_iter == 0) crc16_uncoded_ = crc_16(crc_input_uncoded_.data(), bytes);
            crc16_coded_[t] = crc_16(crc_input_coded_.data(), bytes);
            match = crc16_coded_[t] == crc16_uncoded_;
        }
    }
    // A match at iteration 0 is discarded, so a word already right at that point stops at
    // iteration 1 if it still matches.
    crc_count_ = in.curr_iter > 0 && match ? crc_count_ + 1 : 0;
    if (crc_count_ != 1) return false;
    crc_count_ = 0;
    return stop(stop_reason::crc, in);
}

// Tracing: each iteration against the previous one; stops after four equal pairs.
bool stopping_state::crc_decision_tracing(const stopping_inputs& in) {
    // Under rule 3 the re-encoded word is compared instead of the decisions; rule_decision
    // unpacked it into recoded_ earlier in the same iteration.
    const std::span<const int> source = stopping_rule_ == 3 ? std::span<const int>(recoded_) : in.decoded;
    to_bytes(source, crc_input_coded_);
    const auto t = static_cast<std::size_t>(in.curr_iter);
    const auto bytes = static_cast<std::size_t>(N_);
    bool match = false;
    if (crc_width_ == 32) {
        crc32_coded_[t] = crc_32(crc_input_coded_.data(), bytes);
        // The test on curr_iter comes first so that index t - 1 is never formed into an access at
        // iteration 0.
        match = in.curr_iter > 0 && crc32_coded_[t] == crc32_coded_[t - 1];
    } else if (crc_width_ == 16) {
        crc16_coded_[t] = crc_16(crc_input_coded_.data(), bytes);
        match = in.curr_iter > 0 && crc16_coded_[t] == crc16_coded_[t - 1];
    }
    crc_count_ = match ? crc_count_ + 1 : 0;
    if (crc_count_ != stopping_run_length) return false;
    crc_count_ = 0;
    // Both values are kept for the trace line that account prints. Index t - 1 is valid because a
    // run cannot complete at iteration 0.
    record_.crc_current = crc_width_ == 32 ? crc32_coded_[t] : crc16_coded_[t];
    record_.crc_previous = crc_width_ == 32 ? crc32_coded_[t - 1] : crc16_coded_[t - 1];
    return stop(stop_reason::crc, in);
}

// A decoding's stop is counted after the refresh of its iterations that went on,
// so that the sum lags as it does when the statistics are kept per iteration.
void stopping_statistics::account(const stopping_record& r, int curr_point, int curr_frame) {
    // Tracing prints its line and leaves the counts alone, which is why the printing and writing
    // functions below omit the statistics when tracing.
    if (tracing_) {
        if (r.reason == stop_reason::fber)
            std::printf("POINTER=%d FRAME=%d ITER=%d ESCO PER FBER!\n", curr_point, curr_frame, r.stop_iter);
        if (r.reason == stop_reason::crc)
            std::printf("POINTER=%d FRAME=%d CRC_C[%d]=%X, CRC_C[%d]=%X, ESCO PER CRC!\n", curr_point, curr_frame,
                        r.stop_iter, static_cast<unsigned>(r.crc_current), r.stop_iter - 1,
                        static_cast<unsigned>(r.crc_previous));
        return;
    }
    // Remembers that a CRC check took place, so print_checkpoint_lines reports statistics even
    // under rule 0.
    if (r.crc_checked) stats_.crc_case = crc_width_;
    if (r.went_on) update_percentages();
    switch (r.reason) {
        case stop_reason::g_matrix: ++stats_.G_stat; break;
        case stop_reason::fber: ++stats_.FBER_stat; break;
        case stop_reason::crc: ++stats_.crc_stat; break;
        // Stops by info_bits or frozen_bits are not counted, so they are missing from the total
        // and the percentages.
        default: break;
    }
}

void stopping_statistics::update_percentages() {
    stats_.tot_stop_frame = stats_.FBER_stat + stats_.G_stat + stats_.crc_stat;
    const auto percent = [this](std::int64_t count) {
        // Avoids dividing by zero before the first counted stop; afterwards 3 stops out of 4 give
        // 75.
        if (stats_.tot_stop_frame == 0) return 0.0F;
        return static_cast<float>(static_cast<double>(count) * 100.0 / static_cast<double>(stats_.tot_stop_frame));
    };
    stats_.G_stat_per = percent(stats_.G_stat);
    stats_.FBER_stat_per = percent(stats_.FBER_stat);
    stats_.crc_stat_per = percent(stats_.crc_stat);
}

void stopping_statistics::print_checkpoint_lines(int curr_frame, int max_frame, int min_point) const {
    if (!tracing_) {
        // Returns from the whole function, so the frame line below is skipped as well.
        if (stopping_rule_ == 0 && stats_.crc_case == 0) return;
        // The total dates from the last refresh, hence the added 1: after three stops, each
        // refreshed before being counted, it holds 2 and prints as 3. The percentages are those of
        // the refresh.
        std::printf("Stopped frames=%lld, G-MATRIX=%lld (%2.3f%%), FBER=%lld (%2.3f%%), CRC=%lld (%2.3f%%)\n",
                    wide(stats_.tot_stop_frame + 1), wide(stats_.G_stat), static_cast<double>(stats_.G_stat_per),
                    wide(stats_.FBER_stat), static_cast<double>(stats_.FBER_stat_per), wide(stats_.crc_stat),
                    static_cast<double>(stats_.crc_stat_per));
    }
    std::printf("frame %d of %d. Actual minimum point %d\n", curr_frame, max_frame, min_point);
}

// Writes the total and percentages as last refreshed, without recomputing them from the current
// counts.
void stopping_statistics::write_statistics_block(std::FILE* fp) const {
    if (tracing_) return;
    std::fprintf(fp, "\n********* Stopping statistics **********\n");
    std::fprintf(fp, "Stopped iterations=%lld\n", wide(stats_.tot_stop_frame));
    std::fprintf(fp, "G-MATRIX=%lld (%2.3f%%)\n", wide(stats_.G_stat), static_cast<double>(stats_.G_stat_per));
    std::fprintf(fp, "FBER=%lld (%2.3f%%)\n", wide(stats_.FBER_stat), static_cast<double>(stats_.FBER_stat_per));
    std::fprintf(fp, "CRC=%lld (%2.3f%%)\n", wide(stats_.crc_stat), static_cast<double>(stats_.crc_stat_per));
}

}  // namespace vardek
