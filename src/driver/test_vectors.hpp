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

// An output file kept open for the run, with the name its failures give.
struct named_file {
    file_ptr fp;
    std::string name;

    explicit operator bool() const { return fp != nullptr; }
    std::FILE* get() const { return fp.get(); }
    // Ends the run (status 2) unless what function wrote has reached the file.
    void check(const char* function) const;
};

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

    // Closes the files still open; one that was not completely written ends the run (status 2).
    void close();

private:
    const build_config& config_;
    const params_t& sim_par_;
    decoding_type_row type_;
    int n_;
    named_file run_input_;
    named_file run_output_;
    named_file setup_file_;
    named_file details_;
    std::vector<int> tmp_;
};

}  // namespace vardek
