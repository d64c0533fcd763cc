// The optional hardware test-vector files of the fixed-point build and the
// detailed results file: which files a run opens, and what each decoding's
// captures write into them, in frame and point order. Every file here is
// enabled by a build-time switch (off by default).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "common/build_config.hpp"
#include "common/myservs.hpp"
#include "common/records.hpp"
#include "decoders/registry.hpp"
#include "driver/decoding.hpp"

namespace vardek {

class test_vector_files {
public:
    // Opens, in this order, the run input and output files, the set-up file and the
    // detailed results file, as the switches ask.
    test_vector_files(const build_config& config, const params_t& sim_par, const decoding_type_row& type, int n);

    // What a decoding writes up to its last iteration: the per-frame input and
    // output files, the run input file and the set-up file (first decoding only).
    void write_iterations(const decoding_outcome& o, int curr_frame);

    // What it writes after the loop: the run output file and the detailed results.
    void write_final(const decoding_outcome& o, std::span<const int> uncodedK, int curr_frame, int min_point);

private:
    const build_config& config_;
    const params_t& sim_par_;
    decoding_type_row type_;
    int n_;
    file_ptr run_input_;
    file_ptr run_output_;
    file_ptr setup_file_;
    file_ptr details_;
    std::vector<int> tmp_;
};

}  // namespace vardek
