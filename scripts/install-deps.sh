#!/usr/bin/env bash
# Installs the Debian packages the build needs: "build" (the default) the
# compiler, CMake and Ninja; "test" also GoogleTest, Google Benchmark and Python 3
# with matplotlib (vardek-plot and its test) and Open MPI (vardek-mpi); "fuzz"
# the build group and clang with libFuzzer (scripts/fuzz.sh).
# Does nothing when they are all present already.
set -euo pipefail
packages=(g++ cmake ninja-build libhwy-dev)
[ "${1:-build}" = "test" ] && packages+=(libgtest-dev libgmock-dev libbenchmark-dev python3 python3-matplotlib)
# Open MPI: vardek-mpi and its tests (without it everything else builds).
[ "${1:-build}" = "test" ] && packages+=(libopenmpi-dev openmpi-bin)
[ "${1:-build}" = "fuzz" ] && packages+=(clang libclang-rt-14-dev libfuzzer-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
