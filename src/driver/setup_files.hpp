// The informative files of the set-up, written in the working directory by the
// process that outputs: the bit-channel figures and the frozen-prior column.
// Each is informative only: one that cannot be created is reported on standard
// output and the run goes on; one created but not written ends the run like any other.
#pragma once

#include <span>
#include <string>

#include "construction/channels.hpp"

namespace vardek {

// "canali.txt": one "%d\t\t%e\n" line per channel, its number from 1 and its figure.
// prefix: empty, or a paired run's configuration's oname.
void write_canali(std::span<const channel_t> w, const std::string& prefix = {});

// "column.txt": one "%d\n" line per value of the column.
void write_column_file(std::span<const int> column, const std::string& prefix = {});

}  // namespace vardek
