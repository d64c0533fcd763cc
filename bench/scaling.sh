#!/usr/bin/env bash
# Whole runs on 1, 2, 4, ... worker threads up to every CPU the process may use:
# frames per second of (1024, 512), types 1 and 7, 40 iterations, one point at
# 2.5 dB, with the G-matrix rule (3) and with the always-on CRC check alone
# (rule 0); the parallel efficiency T1 / (P * TP); what P independent
# one-thread runs achieve together on the same machine (its real capacity for
# this work: shared or hyper-threaded CPUs give less than P times one) and the
# share of it the threads reach; and the share of the wall time that the
# drawing stage takes (frames times the drawing time of one frame, measured
# alone by bench_simulation's BM_DrawStage).
#
#   bash bench/scaling.sh [build dir, default build] [frames, default 3000]
#
# Wall-clock times of whole runs, set-up included, on a machine that may be
# shared: run it on an otherwise idle machine and read the ratios.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "${1:-$root/build}" && pwd)"
frames="${2:-3000}"
. "$root/bench/common.sh"
cpus="$(nproc)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ln -s "$root/examples/Z" "$work/Z"

draw_us="$("$bin/bench_simulation" --benchmark_filter='BM_DrawStage$' --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_DrawStage/ { print $3 / 1000 }')"  # real time per frame, ns to us

params() {  # type, stopping rule
  printf 'Output\n./\nCheck period\n1000000\nK\n512\nN\n1024\nepsilon\n0.5\niterations\n1,40\nframes\n%s\n' "$frames"
  printf 'errors\n2000000000\nEb/N0\n2.5,0.5,1\nlfsr\n1, 1\nunif\n12345, 1\nfrac\n2,-31,31\next\n-31,31\nR init\n31\n'
  printf 'scaling\n0.9375,0.9375\nstart\n1\ntype\n%s\nQAM\n0, 0\nstopping\n%s\n' "$1" "$2"
}

counts=()
for ((p = 1; p < cpus; p *= 2)); do counts+=("$p"); done
counts+=("$cpus")

echo "Drawing stage alone: ${draw_us} us per frame; ${cpus} CPUs; ${frames} frames per run"
echo

echo "| type | rule | threads | frames/s | efficiency | P one-thread runs, frames/s | reached | drawing share |"
echo "|---|---|---|---|---|---|---|---|"
for type in 1 7; do
  for rule in 3 0; do
    params "$type" "$rule" > "$work/params.txt"
    t1=""
    for p in "${counts[@]}"; do
      start=$(date +%s%N)
      (cd "$work" && "$bin/vardek" --threads "$p" params.txt > /dev/null)
      end=$(date +%s%N)
      ns=$((end - start))
      [ -z "$t1" ] && t1=$ns
      side_by_side="$(independent "$p")"
      awk -v t="$type" -v r="$rule" -v p="$p" -v ns="$ns" -v t1="$t1" -v f="$frames" -v d="$draw_us" \
          -v c="$side_by_side" 'BEGIN {
        fps = f / (ns / 1e9)
        printf "| %d | %d | %d | %.0f | %.2f | %.0f | %.2f | %.1f %% |\n", t, r, p, fps, t1 / (p * ns), c, fps / c,
               100 * f * d / (ns / 1e3) }'
    done
  done
done
