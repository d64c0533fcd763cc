// The result tables for programs: "<oname>results_K<K>.csv", one row per point
// and iteration with exact counts, rates and their 95 % bounds (Clopper-Pearson
// for the FER; for the BER the frame-level interval, or the bit-level one where
// the run lacks the per-frame sums of squares, as the last column says), and
// "<oname>results_K<K>.json" with the run's parameters, build and the same
// rows. Both are written to a temporary file and renamed over the old one.
#pragma once

#include <span>
#include <string>

#include "common/records.hpp"
#include "results/interval.hpp"

namespace vardek {

// The build the results come from. The instruction set of the vector kernels is
// left out on purpose: the results do not depend on it, and neither does any file;
// nor do the thread count, the executor or the number of processes.
struct run_identity {
    std::string build;            // "fixed-point build", ...
    bool float_messages = false;  // the build has no R_init, stopping rule or genie CRC switch
    std::string switches;         // the build-time choices that change results, as text ("" if none)
};

// The run identifier: 64-bit FNV-1a over run_id_text, as 16 lower-case hex digits.
std::string run_id(const params_t& p, const run_identity& id);

// The canonical text the identifier is taken over: one "name=value" line per
// setting that determines the results, then the program version and the build.
// The file name prefix, the checkpoint period and where a resume stands (the
// starting frame, its block) are left out, so that a resume keeps the identifier
// of the run it continues; so are the seeds in the one-stream layout, where a
// checkpoint holds the generators' running states: there the seeds the run
// started from (kept by its checkpoints) stand in for them.
std::string run_id_text(const params_t& p, const run_identity& id);

// The rows for points 0 .. max_point_comp and iterations 1 .. max_iter; cache
// (the run's, when given) remembers the bounds from one store to the next.
void store_machine_readable(const params_t& p, const counters_t& c, std::span<const int> itReach, int max_point_comp,
                            const run_identity& id, interval_cache* cache = nullptr);

// Es/N0 of a point, dB: BPSK carries K/N information bits per symbol, square
// QAM log2 M coded bits (whose Eb/N0 is per coded bit).
double point_esn0(const params_t& p, int point);

// A real as the CSV writes it, reading back exactly: 17 significant digits,
// "nan" for no data, C's "inf" and "-inf".
std::string csv_real(double v);

// Writes text to name through a synced temporary file renamed over it (a pipe
// or a device is written in place); a file that cannot be written ends the run
// with the usual file error naming function.
void store_atomically(const std::string& name, const std::string& text, const char* function = "store_results");

// A real as a JSON value that reads back exactly: null for not-a-number, the
// string "inf" or "-inf" for an infinity (JSON has no such number).
std::string json_real(double v);

// A JSON string of s: always valid UTF-8, with each byte that is not part of
// well-formed UTF-8 escaped as \u00XX, control characters as \u00XX, and '"'
// and '\' escaped.
std::string json_string(const std::string& s);

}  // namespace vardek
