// Simulation parameters: the positional parameter file (nineteen comment/value
// pairs, seventeen in the floating-point message build), the resume block of a
// checkpoint, the resumable error counters and the parameter report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "common/records.hpp"

namespace vardek {

struct build_config;

// Reads the whole parameter file (and, when f_num > 1, the resume block) from fp,
// allocates the counters and restores them from the resume block.
// With quiet set, "Resuming simulation" is not printed. With a file name, a
// missing or short line adds a line after the message naming the file, the line,
// the value being read and the text found (or the earlier value line whose
// left-over text shifted the reading).
void get_params(std::FILE* fp, params_t& sim_par, counters_t& counters, bool float_build, bool quiet = false,
                std::string_view file_name = {});

// Prints the parameter report on standard output.
void show_params(const params_t& sim_par, double rate, bool float_build);

// Refuses values that would make a later stage crash, hang or read out of bounds
// (status 6, one line naming the parameter, its value and what is allowed).
void check_params(const params_t& sim_par, const build_config& config);

// The ceiling of every counter and of every product formed from them: 2^62.
inline constexpr std::int64_t counter_ceiling = std::int64_t{1} << 62;

// The frames the run still decodes of each point: max_frame - f_num + 1, or 0.
std::int64_t frames_to_decode(const params_t& sim_par);

// Refuses counters of a resume block that are negative, or such that a counter
// plus the most the frames still to decode can add to it (K bit errors, one
// frame error, max_iter iterations a frame; one stop of every point) exceeds
// 2^62, or that (tot_frames + frames to decode) * K does (status 6, as check_params).
void check_counters(const counters_t& counters, const params_t& sim_par);

// Refuses per-frame sums of squares of a checkpoint that frames of K bits
// cannot give beside the bit-error and frame-error counts (status 6, as
// check_params). Runs after check_params and check_counters, which bound K and the counts.
void check_square_sums(const params_t& sim_par, const counters_t& counters);

// Refuses stop iterations of a checkpoint whose frames do not add up to the
// point's frame count, or whose iterations (t for a stop after iteration t,
// max_iter for a decoding that ran them all) to its iteration sum (status 6, as
// check_params). Runs after check_counters, which bounds the counts.
void check_stop_iterations(const params_t& sim_par, const counters_t& counters);

[[noreturn]] void param_error(const char* name, const std::string& value, const char* allowed);

}  // namespace vardek
