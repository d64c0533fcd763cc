// The optional hardware test-vector files of the fixed-point build and the
// detailed results file: which files a run opens, and what each decoding writes
// into them. Every file here is enabled by a build-time switch (off by default).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "driver/build_config.hpp"
#include "driver/myservs.hpp"
#include "driver/params.hpp"

namespace vardek {

class test_vector_files {
public:
    // Opens, in this order, the run input and output files, the set-up file and the
    // detailed results file, as the switches ask.
    test_vector_files(const build_config& config, const params_t& sim_par, int decoding_type, int n);

    // Right after the message memories of a decoding are initialised.
    void after_init(int curr_point, int curr_frame, std::span<const int> llr_in, std::span<const int> right);
    // After each iteration's message passing.
    void after_iteration(std::span<const int> left, std::span<const int> right);
    // The set-up file: right memory after the first pass of the first decoding.
    void setup_point(std::span<const int> right);
    // After the iteration loop: final output block, frame output file closed, detailed results.
    void after_decoding(std::span<const int> left, std::span<const int> right, int curr_iter,
                        std::span<const int> decodedK, std::span<const int> uncodedK, int curr_point,
                        int curr_frame, int min_point);

private:
    const build_config& config_;
    const params_t& sim_par_;
    int type_;
    int n_;
    int nN_;
    bool reduced_;
    bool message_dumps_;  // types 4 to 22
    file_ptr run_input_;
    file_ptr run_output_;
    file_ptr setup_file_;
    file_ptr details_;
    file_ptr frame_output_;
    std::vector<int> tmp_;
};

}  // namespace vardek
