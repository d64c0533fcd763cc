#include "driver/accounting.hpp"

#include <cstdio>

#include "decoders/belief_propagation_ms.hpp"
#include "results/results.hpp"

namespace vardek {
namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

}  // namespace

accounting::accounting(const run_code& code, const params_t& sim_par, counters_t& counters)
    : code_(code),
      p_(sim_par),
      c_(counters),
      min_point_(sim_par.min_point),
      max_point_comp_(sim_par.max_point_comp),
      iteration_reached_(myalloc<int>(sim_par.max_point, "main", "iteration_reached")) {
    if (!code.float_build) stats_.emplace(sim_par.stopping, code.config.crc_case, code.config.tracing);
}

void accounting::open_output_files() {
    results_file_ = myfopen(strprintf("%sresults_K%d.txt", p_.oname.c_str(), code_.K), "w", "main");
    if (!code_.float_build) vectors_.emplace(code_.config, p_, code_.type, code_.n);
}

void accounting::start(std::uint32_t lfsr_state, std::uint32_t unif_state) {
    lfsr_state_ = lfsr_state;
    unif_state_ = unif_state;
    ck_1_ = std::clock();
}

// "column.txt": right column 0 after the first min-sum initialisation, the
// frozen prior at the frozen positions and 0 elsewhere.
void accounting::write_column_file_once() {
    if (!column_file_pending_) return;
    const init_kind init = code_.type.init;
    if (code_.float_build || (init != init_kind::ms_max_ext && init != init_kind::ms_r_init)) return;
    column_file_pending_ = false;
    std::vector<int> column = myalloc<int>(code_.N, "main", "column");
    const int frozen = init == init_kind::ms_max_ext ? p_.max_val_ext : p_.R_init;
    for (const int b : code_.index_b) column[at(b)] = frozen;
    write_column_file(column, code_.N);
}

void accounting::add(const decoding_outcome& o, const drawn_frame& f) {
    write_column_file_once();
    if (vectors_) vectors_->write_iterations(o, f.curr_frame);
    const int iterations = static_cast<int>(o.bit_errors.size());
    for (int t = 0; t < iterations; ++t) add_bit_errors(c_, o.bit_errors[at(t)], t, o.point);
    c_.avg_iter[at(o.point)] += iterations;
    if (stats_) stats_->account(o.stopping, o.point, f.curr_frame);
    if (vectors_) vectors_->write_final(o, f.uncodedK, f.curr_frame, min_point_);
    if (o.point > max_point_comp_) max_point_comp_ = o.point;
}

void accounting::end_frame(const drawn_frame& f) {
    const auto last = at(p_.max_iter - 1);
    for (int curr_point = min_point_; curr_point < p_.max_point; ++curr_point) {
        c_.tot_frames[at(curr_point)] += 1;
        if (c_.frame_err[last][at(min_point_)] >= p_.max_err) {
            iteration_reached_[at(min_point_)] = f.curr_frame;
            ++min_point_;
        }
    }
    lfsr_state_ = f.lfsr_after;
    unif_state_ = f.unif_after;
    time_check(f.curr_frame);
}

void accounting::time_check(int curr_frame) {
    // The period after which the processor-time reading is taken to wrap.
    const std::clock_t ck_max =
        code_.float_build ? static_cast<std::clock_t>(-1) : static_cast<std::clock_t>(268435455);
    const std::clock_t ck_2 = std::clock();
    const std::clock_t ck_delta = ck_2 >= ck_1_ ? ck_2 - ck_1_ : ck_max - ck_1_ + ck_2;
    const auto seconds = static_cast<long long>(ck_delta / (CLOCKS_PER_SEC * static_cast<std::clock_t>(workers_)));
    if (seconds < p_.time_check) return;
    checkpoint(curr_frame);
    acc_time_ += static_cast<float>(seconds);
    const float velocity = static_cast<float>(curr_frame) / acc_time_;
    const float left_min = static_cast<float>(p_.max_frame - curr_frame) / velocity / 60.0F;
    std::printf("estimated time left: %f min\n", static_cast<double>(left_min));
    ck_1_ = ck_2;
}

void accounting::checkpoint(int curr_frame) {
    store_results(results_file_.get(), p_.min_iter, p_.max_iter, max_point_comp_, p_.ebn0_min, p_.ebn0_step, c_,
                  code_.K, iteration_reached_, code_.float_build);
    save_simulation(p_, lfsr_state_, unif_state_, curr_frame, max_point_comp_, min_point_, c_, code_.float_build);
    if (stats_) stats_->print_checkpoint_lines(curr_frame, p_.max_frame, min_point_);
    else std::printf("frame %d of %d. Actual minimum point %d\n", curr_frame, p_.max_frame, min_point_);
}

void accounting::finish(int curr_frame) {
    store_results(results_file_.get(), p_.min_iter, p_.max_iter, max_point_comp_, p_.ebn0_min, p_.ebn0_step, c_,
                  code_.K, iteration_reached_, code_.float_build);
    save_simulation(p_, lfsr_state_, unif_state_, curr_frame, max_point_comp_, min_point_, c_, code_.float_build);
    write_operation_block(results_file_.get(), p_.max_point, op_per_iter_);
    if (stats_) stats_->write_statistics_block(results_file_.get());
    results_file_.reset();
}

}  // namespace vardek
