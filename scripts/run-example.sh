#!/usr/bin/env bash
# Builds the programs (no tests, no benchmarks) and runs the default example
# simulation in run/ (a working directory of its own, with the shipped
# reliability tables linked in).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh build -DBUILD_TESTING=OFF -DVARDEK_BENCH=OFF
mkdir -p run
ln -sfn ../examples/Z run/Z
cd run
../build/vardek ../examples/default.txt
echo "Result tables: run/results_K512.txt"
