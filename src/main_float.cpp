/*
 * Runs the program with the float_build configuration and returns its status.
 */
#include "driver/entry.hpp"

int main(int argc, char** argv) { return vardek::run_main(argc, argv, vardek::float_build()); }
