#include <cstdio>

#include "engine/run.hpp"

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);  // every line at once, also into a file or a pipe
    return vardek::run_main(argc, argv, vardek::trace_build());
}
