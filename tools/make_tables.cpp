// Writes the reliability tables the code construction reads:
//   make_tables [--esn0 <dB>] <dir> <n>...
// writes <dir>/Z/PE_<n>_PAM2_L1_0dB.m for every n given (1 to 26, every code
// length the simulator accepts), for the design Es/N0 given (default 0 dB), e.g.
//   make_tables examples $(seq 1 16)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/myservs.hpp"
#include "construction/reliability_tables.hpp"

int main(int argc, char** argv) {
    int first = 1;
    double esn0_db = 0.0;
    if (argc > 1 && std::string_view(argv[1]) == "--esn0") {
        char* end = nullptr;
        esn0_db = argc > 2 ? std::strtod(argv[2], &end) : 0.0;
        if (argc < 3 || end == argv[2] || *end != '\0' || !std::isfinite(esn0_db) || esn0_db < -30.0 ||
            esn0_db > 30.0) {
            std::printf("Error in make_tables: --esn0 %s, allowed: a design Es/N0 from -30 to 30 dB\n",
                        argc > 2 ? argv[2] : "");
            return 6;
        }
        first = 3;
    }
    if (argc < first + 2) {
        std::printf("Use: %s [--esn0 <dB>] <dir> <n>...\n", argv[0]);
        return 1;
    }
    try {
        for (int a = first + 1; a < argc; ++a) {
            char* end = nullptr;
            const long n = std::strtol(argv[a], &end, 10);
            if (end == argv[a] || *end != '\0' || n < 1 || n > 26) {
                std::printf("Error in make_tables: n = %s, allowed: an integer from 1 to 26\n", argv[a]);
                return 6;
            }
            vardek::write_reliability_table(argv[first], static_cast<int>(n), esn0_db);
        }
    } catch (const vardek::vardek_error& e) {
        e.print(stdout);
        return e.status();
    }
    return 0;
}
