#!/usr/bin/env bash
# Builds everything (programs, tests, benchmarks) and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build -DBUILD_TESTING=ON -DVARDEK_BENCH=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"
