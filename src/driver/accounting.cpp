/*
 * Folds each decoding outcome into the run's shared counters, retires points that have enough
 * frame errors, and writes the tables, checkpoints and status lines. The output files must be
 * opened and start called before the first frame. Each frame then passes through add once per
 * decoded point and through end_frame once, and finish closes the run. The counters are held by
 * reference, so the tables, the live line and the checkpoint all read the same totals. With a
 * leader set, a frame's end takes its checkpoint and interruption decisions from the leader
 * instead of the local clock and signal.
 */
#include "driver/accounting.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "common/numeric.hpp"
#include "decoders/vector_stage.hpp"
#include "driver/setup_files.hpp"
#include "driver/stop_signals.hpp"
#include "results/machine_readable.hpp"
#include "results/results.hpp"

namespace vardek {
namespace {

// The argument must not be negative: -1 would convert to the largest std::size_t and index far
// outside the container.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

}  // namespace

accounting::accounting(const run_code& code, const params_t& sim_par, counters_t& counters)
    : code_(code),
      p_(sim_par),
      c_(counters),
      min_point_(sim_par.min_point),
      max_point_comp_(sim_par.max_point_comp),
      iteration_reached_(counters.iteration_reached) {
    // The member refers to the counters' own vector, so a vector that already has max_point
    // entries keeps its contents; any other size is replaced by a new allocation.
    if (iteration_reached_.size() != at(sim_par.max_point))
        iteration_reached_ = myalloc<int>(sim_par.max_point, "main", "iteration_reached");
    // Stopping statistics continue from those held in the counters, or from empty ones if there
    // are none. In a float build stats_ stays empty, which is why every later use tests it first.
    if (!code.float_build)
        stats_.emplace(sim_par.stopping, code.config.crc_case, code.config.tracing,
                       counters.stopping.value_or(stopping_stats{}));
}

std::string accounting::results_name() const { return strprintf("%sresults_K%d.txt", p_.oname.c_str(), code_.K); }

void accounting::open_output_files() {
    results_file_.emplace(results_name(), p_.f_num > 1);
    if (!code_.float_build) vectors_.emplace(code_.config, p_, code_.type, code_.n);
}

// Setting shown_ to the start time holds the first live line back until 250 ms have passed.
void accounting::start(std::uint32_t lfsr_state, std::uint32_t unif_state) {
    lfsr_state_ = lfsr_state;
    unif_state_ = unif_state;
    ck_1_ = std::clock();
    started_ = std::chrono::steady_clock::now();
    shown_ = started_;
}

// The reset makes this a one-shot: later calls find the optional empty and return at once.
void accounting::write_column_file_once() {
    if (!column_file_) return;
    write_column_file(*column_file_, file_prefix_);
    column_file_.reset();
}

// The outcome must hold at least one iteration, because the helpers read the last entry of
// bit_errors and use its size minus one as an index. The size of bit_errors is the number of
// iterations run, so a decoding that ends after 3 adds 3 to avg_iter. min_point_ does not move
// here, so every point of a frame sees the same value.
void accounting::add(const decoding_outcome& o, const drawn_frame& f) {
    write_column_file_once();
    if (vectors_) vectors_->write_iterations(o, f.curr_frame);
    const int iterations = static_cast<int>(o.bit_errors.size());
    for (int t = 0; t < iterations; ++t) add_bit_errors(c_, o.bit_errors[at(t)], t, o.point);
    c_.avg_iter[at(o.point)] += iterations;
    count_stop_iteration(c_, o);
    count_delivered_word(o);
    if (!c_.weighted.empty()) count_weighted(c_.weighted[at(o.point)], o);
    if (stats_) stats_->account(o.stopping, o.point, f.curr_frame);
    if (vectors_) vectors_->write_final(o, f.uncodedK, f.curr_frame, min_point_);
    if (o.point > max_point_comp_) max_point_comp_ = o.point;
}

// The decoding's terms in the weighted sums of its point: its likelihood ratio,
// and that ratio times its frame and bit errors after each iteration run and at
// the delivered word. A frame without errors adds zero terms, which change no sum.
void count_weighted(weighted_point& w, const decoding_outcome& o) {
    // With weight 0.5 and bit errors {3, 0}, iteration 0 adds 0.5 to its frame sum and 1.5 to its
    // bit sum, iteration 1 adds nothing, and the delivered sums stay unchanged. The total weight
    // still grows by 0.5, since it counts error-free decodings too.
    const double weight = std::exp(o.log_weight);
    w.weight.add(weight);
    for (std::size_t t = 0; t < o.bit_errors.size(); ++t) {
        const int errors = o.bit_errors[t];
        if (errors == 0) continue;
        w.frame_err[t].add(weight);
        w.bit_err[t].add(weight * errors);
    }
    const int delivered = o.bit_errors.back();
    if (delivered == 0) return;
    w.delivered_frame_err.add(weight);
    w.delivered_bit_err.add(weight * delivered);
}

// Where the decoding ended: stopped by a rule or the CRC check after its last
// iteration run (the limit included), or ran the limit without a stop.
void count_stop_iteration(counters_t& c, const decoding_outcome& o) {
    // Rows are zero-based: a stop after 3 iterations is counted in row 2.
    if (!c.stop_iterations_known()) return;
    if (o.stopping.reason == stop_reason::none)
        c.ran_to_max_iter[at(o.point)] += 1;
    else
        c.stopped_at_iteration[o.bit_errors.size() - 1][at(o.point)] += 1;
}

// The word the decoding delivers: its last iteration's decisions.
void accounting::count_delivered_word(const decoding_outcome& o) {
    delivered_t& d = c_.delivered[at(o.point)];
    const int errors = o.bit_errors.back();
    d.bit_err += errors;
    if (c_.square_sums_known()) c_.delivered_bit_err_sq[at(o.point)] += squared(errors);
    // Past this return the word is wrong, so the switch counts only stops that delivered errors.
    if (errors == 0) return;
    d.frame_err += 1;
    switch (o.stopping.reason) {
        case stop_reason::frozen_bits: ++d.wrong_stops[0]; break;
        case stop_reason::g_matrix: ++d.wrong_stops[1]; break;
        case stop_reason::fber: ++d.wrong_stops[2]; break;
        case stop_reason::crc: ++d.wrong_stops[3]; break;
        default: break;  // no stop, or rule 1, which stops only on a right word
    }
}

void accounting::end_frame(const drawn_frame& f) {
    const auto last = at(p_.max_iter - 1);
    // Retirement goes strictly in point order: the test looks at min_point_, not curr_point, so a
    // higher point with enough errors waits until all below it are retired. One pass can retire
    // several points. min_point_ advances at most once per step and so never passes curr_point,
    // which keeps the index below max_point. A point retired here still has this frame counted.
    for (int curr_point = min_point_; curr_point < p_.max_point; ++curr_point) {
        c_.tot_frames[at(curr_point)] += 1;
        if (c_.frame_err[last][at(min_point_)] >= p_.max_err) {
            iteration_reached_[at(min_point_)] = f.curr_frame;
            ++min_point_;
        }
    }
    // The states must be taken before either checkpoint path below, which saves them together with
    // the number of the next frame.
    lfsr_state_ = f.lfsr_after;
    unif_state_ = f.unif_after;
    if (leader_ != nullptr) {
        if (leader_->checkpointed_at(f.curr_frame)) checkpoint(f.curr_frame);
        interrupted_ = leader_->interrupted();
        return;
    }
    time_check(f.curr_frame);
    if (live_status_) show_live_status(f.curr_frame, false);
    // Read after the time check, so a signal that arrives while a checkpoint is being written is
    // still seen at this frame.
    interrupted_ = stop_signals::requested();
}

// What the checkpoint carries beyond the counters: the frames that retired the
// points and the stopping statistics (where they are kept: not when tracing).
void accounting::keep_for_resume() {
    if (!stats_) return;
    if (code_.config.tracing) c_.stopping.reset();
    else c_.stopping = stats_->stats();
}

table_args accounting::tables() const {
    return {p_.min_iter, p_.max_iter, max_point_comp_, p_.ebn0_min, p_.ebn0_step, c_, code_.K, iteration_reached_,
            code_.float_build};
}

// The build and those of its build-time choices that change results, where they
// differ from the delivered programs'.
run_identity accounting::identity() const {
    const build_config& b = code_.config;
    const build_config delivered{};
    std::string switches;
    const auto add = [&switches](const std::string& item) { switches += (switches.empty() ? "" : ";") + item; };
    if (b.BEC_AWGN_choice != delivered.BEC_AWGN_choice) add(strprintf("construction %d", b.BEC_AWGN_choice));
    if (b.crc_case != delivered.crc_case) add(strprintf("crc %d", b.crc_case));
    if (b.right_sweep_port_d) add("right sweep from port D");
    if (b.hw_check_en) add("drawn information bits");
    return {build_name(b), code_.float_build, switches};
}

void accounting::time_check(int curr_frame) {
    // The period after which the processor-time reading is taken to wrap.
    const std::clock_t ck_max =
        code_.float_build ? static_cast<std::clock_t>(-1) : static_cast<std::clock_t>(268435455);
    const std::clock_t ck_2 = std::clock();
    // ck_1_ moves only when the check fires, so the processor time of short frames adds up across
    // calls.
    const std::clock_t ck_delta = ck_2 >= ck_1_ ? ck_2 - ck_1_ : ck_max - ck_1_ + ck_2;
    // std::clock covers all threads of the process: 40 s of processor time with 4 workers counts
    // as 10 s.
    const auto seconds = static_cast<long long>(ck_delta / (CLOCKS_PER_SEC * static_cast<std::clock_t>(workers_)));
    if (seconds < p_.time_check) return;
    checkpoint(curr_frame);
    checkpointed_at_ = curr_frame;
    acc_time_ += static_cast<float>(seconds);
    // Frames simulated by this process: a resumed run started at f_num.
    const float velocity = static_cast<float>(curr_frame - p_.f_num + 1) / acc_time_;
    // With f_num 101, frame 200 and 50 s accumulated, the speed is 2 frames per second; a
    // max_frame of 700 leaves 500 frames, about 4.2 minutes.
    const float left_min = static_cast<float>(p_.max_frame - curr_frame) / velocity / 60.0F;
    std::printf("estimated time left: %f min\n", static_cast<double>(left_min));
    ck_1_ = ck_2;
}

void accounting::checkpoint(int curr_frame) {
    results_file_->store(tables());
    store_machine_readable(p_, c_, iteration_reached_, max_point_comp_, identity(), &bounds_);
    // A resume goes on with the frame after this one, from the states it left.
    keep_for_resume();
    save_simulation(p_, lfsr_state_, unif_state_, curr_frame + 1, max_point_comp_, min_point_, c_, code_.float_build,
                    file_prefix_ + checkpoint_name);
    if (stats_) stats_->print_checkpoint_lines(curr_frame, p_.max_frame, min_point_);
    else std::printf("frame %d of %d. Actual minimum point %d\n", curr_frame, p_.max_frame, min_point_);
}

namespace {

// Negative times show as zero and hours are not wrapped into days: 3725.9 gives 1:02:05.
std::string clock_text(double seconds) {
    const auto s = static_cast<long long>(seconds < 0.0 ? 0.0 : seconds);
    return strprintf("%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
}

}  // namespace

// "frame f/F  r fr/s  elapsed, left | Eb/N0: frames, frame errors, FER, mean iterations | ...".
void accounting::show_live_status(int curr_frame, bool last) {
    const auto now = std::chrono::steady_clock::now();
    // The final line skips the throttle, so the closing totals are shown however recent the
    // previous line is.
    if (!last && now - shown_ < std::chrono::milliseconds(250)) return;
    shown_ = now;
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    const int done = curr_frame - p_.f_num + 1;
    const double rate = elapsed > 0.0 ? done / elapsed : 0.0;
    const double left = rate > 0.0 ? (p_.max_frame - curr_frame) / rate : 0.0;
    std::string line = strprintf("\rframe %d/%d  %.1f fr/s  %s elapsed, %s left", curr_frame, p_.max_frame, rate,
                                 clock_text(elapsed).c_str(), clock_text(left).c_str());
    const auto last_iter = at(p_.max_iter - 1);
    for (int p = min_point_; p < p_.max_point; ++p) {
        const std::int64_t frames = c_.tot_frames[at(p)];
        const std::int64_t errors = c_.frame_err[last_iter][at(p)];
        line += strprintf(" | %.2f dB: %lld fr, %lld err, FER %.2e, %.1f it", point_ebn0(p_.ebn0_min, p_.ebn0_step, p),
                          static_cast<long long>(frames), static_cast<long long>(errors),
                          frames > 0 ? static_cast<double>(errors) / static_cast<double>(frames) : 0.0,
                          frames > 0 ? static_cast<double>(c_.avg_iter[at(p)]) / static_cast<double>(frames) : 0.0);
    }
    // The line starts with a carriage return and overwrites the previous one; this escape sequence
    // erases to the end of the line, so a shorter text leaves no old characters behind.
    line += "\x1b[K";
    if (last) line += "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void accounting::finish(int curr_frame) {
    // The frame counter already stands one past the last frame, hence the minus one; if it still
    // equals f_num, no frame was run and no line is shown.
    if (live_status_ && curr_frame > p_.f_num) show_live_status(curr_frame - 1, true);
    results_file_->store(tables(), [this](std::FILE* fp) {
        write_operation_block(fp, p_.max_point, op_per_iter_);
        if (stats_) stats_->write_statistics_block(fp);
    });
    store_machine_readable(p_, c_, iteration_reached_, max_point_comp_, identity(), &bounds_);
    keep_for_resume();
    // curr_frame is saved as it is, without the plus one used in checkpoint, because it already
    // names the next frame to simulate.
    save_simulation(p_, lfsr_state_, unif_state_, curr_frame, max_point_comp_, min_point_, c_, code_.float_build,
                    file_prefix_ + checkpoint_name);
    if (vectors_) vectors_->close();
}

}  // namespace vardek
