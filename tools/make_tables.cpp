// Writes the reliability tables the code construction reads:
//   make_tables <dir> <n>...
// writes <dir>/Z/PE_<n>_PAM2_L1_0dB.m for every n given (1 to 24), for example
//   make_tables examples $(seq 1 16)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "construction/reliability_tables.hpp"
#include "common/myservs.hpp"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("Use: %s <dir> <n>...\n", argv[0]);
        return 1;
    }
    try {
        for (int a = 2; a < argc; ++a) {
            char* end = nullptr;
            const long n = std::strtol(argv[a], &end, 10);
            if (end == argv[a] || *end != '\0' || n < 1 || n > 24) {
                std::printf("Error in make_tables: n = %s, allowed: an integer from 1 to 24\n", argv[a]);
                return 6;
            }
            vardek::write_reliability_table(argv[1], static_cast<int>(n));
        }
    } catch (const vardek::vardek_error& e) {
        std::fputs(e.message().c_str(), stdout);
        return e.status();
    }
    return 0;
}
