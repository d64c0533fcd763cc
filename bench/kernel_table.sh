#!/usr/bin/env bash
# The kernel tables of bench_kernels, for the README: per family and code
# length, ns per butterfly-stage of the straightforward, scalar and vector forms
# at every lane width the plan offers, with their ratios to the straightforward
# form; then several frames in the lanes of one vector against the one-frame
# forms. Google Benchmark's own report is left out.
#
#   bash bench/kernel_table.sh [build dir] [cpu]
#
# With a cpu number the program runs pinned to that core (taskset); extra
# environment (VARDEK_VECTOR_TARGET, VARDEK_SCALAR) is passed on.
set -euo pipefail
build=${1:-build}
cpu=${2:-}
cmd=("$build/bench_kernels" --benchmark_min_time=0.3)
if [[ -n $cpu ]]; then cmd=(taskset -c "$cpu" "${cmd[@]}"); fi
"${cmd[@]}" 2> /dev/null | sed -n '/^Kernels, /,$p'
