// The tables of a paired run, where several decoder configurations decode the
// same frames: per point, for every configuration against the first, at every
// iteration column and at the delivered word, the paired outcome table with its
// exact McNemar p-value, the intervals of the FER difference and ratio, and the
// mean iteration difference with its interval. "<oname>compare_K<K>.csv" and
// ".json" (oname of the first configuration), replaced whole at every store.
#pragma once

#include <string>
#include <vector>

#include "results/paired.hpp"

namespace vardek {

// One configuration of a paired run as its tables name it.
struct compare_configuration {
    std::string param_file;  // as given on the command line
    std::string oname;       // its own file-name prefix
    int decoding_type = 0;
};

// Everything the paired tables show. Columns 0 .. max_iter - 1 are the
// iteration columns (the word after iteration t + 1, or the stopped word), column
// max_iter the delivered word.
struct compare_run {
    std::vector<compare_configuration> configurations;  // [0]: the configuration every other is compared with
    int K = 0;
    int max_iter = 0;
    std::vector<double> ebn0;  // [point] dB, every point of the run
    int points_decoded = 0;    // points 0 .. points_decoded - 1 have rows
    // counts[c][point][column] for configuration c >= 1 against configuration 0
    // (counts[0] is empty): the frames decoded by both. In each record A is
    // configuration 0 and B configuration c: add(wrong under 0, wrong under c,
    // iterations under 0, iterations under c). The tables turn it round and
    // show c against 0 (FER of c minus, and over, the FER of 0).
    std::vector<std::vector<std::vector<paired_counts>>> counts;
};

// The two files, written to a temporary file and renamed over the old one
// (as the other result tables); a failure raises the usual file error.
void write_compare_tables(const compare_run& run);

// The end-of-run lines naming, per point, the configurations whose delivered-word
// FER differs significantly from the first's (exact McNemar p below
// paired_significance_level), with the ratio and its interval; a line saying
// none does where none does.
std::string compare_summary(const compare_run& run);

}  // namespace vardek
