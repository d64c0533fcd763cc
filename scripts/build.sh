#!/usr/bin/env bash
# Configures and builds into build/ (or the directory given as first argument);
# further arguments go to CMake. Without -DBUILD_TESTING=OFF it builds the tests
# and benchmarks too, and installs what they need.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
group=test
for a in "$@"; do [ "$a" = "-DBUILD_TESTING=OFF" ] && group=build; done
bash scripts/install-deps.sh "$group"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$dir"
