// Build-time choices of one executable: message type, tracing, the optional
// test-vector switches and the construction method. Fixed per executable and
// handed to the driver, so tests can run the driver with any switch on.
#pragma once

namespace vardek {

struct build_config {
    bool float_messages = false;  // floating-point message build ("vardek-float")
    bool tracing = false;         // tracing configuration of early stopping ("vardek-trace")

    // Optional test-vector files and random test words; off in every delivered executable.
    bool frame_by_frame = false;    // per frame and point input/output dump files
    bool hw_check_en = false;       // information bits drawn from the generator, redrawn while all zero
    bool save_details_en = false;   // detailed per-frame results file
    bool hw_autotest_file = false;  // one input and one output test-vector file for the whole run
    bool save_hw_initial = false;   // set-up file with the right messages after the first pass

    // Code construction: 0 Bhattacharyya recursion, 1 reliability table file.
    int BEC_AWGN_choice = 1;

    // The two-sweep decoders' right sweep reads R at port D (the element's own
    // previous output) instead of port B. Kept only to reproduce old results.
    bool right_sweep_port_d = false;

    // Width of the always-active CRC check: 32 or 16.
    int crc_case = 32;

    // The MPI programs: one decoding thread per process unless --threads says otherwise.
    bool one_thread_per_process = false;
};

// The name of a build in reports and result files.
inline const char* build_name(const build_config& config) {
    if (config.float_messages) return "floating-point message build";
    return config.tracing ? "fixed-point build, tracing configuration" : "fixed-point build";
}

inline build_config fixed_point_build() { return {}; }
inline build_config float_build() {
    build_config c;
    c.float_messages = true;
    return c;
}
inline build_config trace_build() {
    build_config c;
    c.tracing = true;
    return c;
}

}  // namespace vardek
