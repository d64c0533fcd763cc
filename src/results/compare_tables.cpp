#include "results/compare_tables.hpp"

namespace vardek {

// Placeholder until the paired tables are written.
void write_compare_tables(const compare_run&) {}

std::string compare_summary(const compare_run&) { return {}; }

}  // namespace vardek
