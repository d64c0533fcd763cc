#include "driver/test_vectors.hpp"

#include "results/results.hpp"

namespace vardek {

test_vector_files::test_vector_files(const build_config& config, const params_t& sim_par, int decoding_type, int n)
    : config_(config),
      sim_par_(sim_par),
      type_(decoding_type),
      n_(n),
      nN_(n * sim_par.N),
      reduced_(decoding_type == 5 || decoding_type == 8),
      message_dumps_(decoding_type >= 4 && decoding_type <= 22) {
    const char* prefix = sim_par.oname.c_str();
    if (config.hw_autotest_file) {
        run_input_ = myfopen(strprintf("%sinput_test.txt", prefix), "w", "main");
        run_output_ = myfopen(strprintf("%soutput_test.txt", prefix), "w", "main");
    }
    if (config.save_hw_initial) setup_file_ = myfopen(strprintf("%ssetup.txt", prefix), "w", "main");
    if (config.save_details_en) {
        details_ = myfopen(strprintf("%sresults_detailed_K%d.txt", prefix, sim_par.K), "w", "main");
        tmp_ = myalloc<int>(sim_par.K, "main", "copy_uncodedK");
    }
}

void test_vector_files::after_init(int curr_point, int curr_frame, std::span<const int> llr_in,
                                   std::span<const int> right) {
    if (!message_dumps_) return;
    const int N = sim_par_.N;
    if (config_.frame_by_frame && !config_.hw_autotest_file) {
        const char* prefix = sim_par_.oname.c_str();
        {
            file_ptr input = myfopen(
                strprintf("%sinput_point_%d_frame_%d_K%d.txt", prefix, curr_point, curr_frame, sim_par_.K), "w", "main");
            save_hw_check_llr<int>(input.get(), llr_in, right, N);
        }
        frame_output_ = myfopen(
            strprintf("%soutput_point_%d_frame_%d_K%d.txt", prefix, curr_point, curr_frame, sim_par_.K), "w", "main");
    }
    if (config_.hw_autotest_file) save_hw_check_llr<int>(run_input_.get(), llr_in, right, N);
}

void test_vector_files::after_iteration(std::span<const int> left, std::span<const int> right) {
    if (!message_dumps_ || !frame_output_) return;
    if (reduced_)
        save_hw_check_out_reduced<int>(frame_output_.get(), left, right, nN_, sim_par_.N);
    else
        save_hw_check_out<int>(frame_output_.get(), left, right, nN_, sim_par_.N);
}

void test_vector_files::setup_point(std::span<const int> right) {
    if (!setup_file_) return;
    save_hw_left_or_right<int>(setup_file_.get(), right, n_, sim_par_.N);
    setup_file_.reset();
}

void test_vector_files::after_decoding(std::span<const int> left, std::span<const int> right, int curr_iter,
                                       std::span<const int> decodedK, std::span<const int> uncodedK,
                                       int curr_point, int curr_frame, int min_point) {
    const bool fixed_point_type = type_ == 1 || message_dumps_;
    if (config_.hw_autotest_file && fixed_point_type) {
        if (reduced_)
            save_hw_check_out_reduced<int>(run_output_.get(), left, right, nN_, sim_par_.N);
        else
            save_hw_check_out<int>(run_output_.get(), left, right, nN_, sim_par_.N);
    }
    frame_output_.reset();
    if (details_)
        save_details(details_.get(), curr_iter, sim_par_.K, decodedK, uncodedK, curr_point, sim_par_.max_point,
                     sim_par_.ebn0_min, sim_par_.ebn0_step, curr_frame, tmp_, min_point);
}

}  // namespace vardek
