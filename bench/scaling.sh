#!/usr/bin/env bash
# Whole runs of vardek on 1, 2, 4, ... decoding threads up to every CPU and on
# the default thread count, in both stream layouts (one stream; blocks of 64
# frames): frames per second of (1024, 512), types 1 and 7, 40 iterations, one
# point at 2.5 dB, G-matrix rule (3); the parallel efficiency T1 / (P * TP);
# what P independent one-thread runs (each of frames / P frames) achieve
# together on the same machine (its real capacity for this work: shared or
# hyper-threaded CPUs give less than P times one) and the share of it reached.
# Then a short code, (128, 64), type 1, four points, blocks of 64, on threads
# and on as many MPI processes (when vardek-mpi is built).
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

params() {  # frames, N, K, type, rule, Eb/N0 points, block (0: one stream)
  printf 'Output\n./\nCheck period\n1000000\nK\n%s\nN\n%s\nepsilon\n0.5\niterations\n1,40\nframes\n%s\n' "$3" "$2" "$1"
  printf 'errors\n2000000000\nEb/N0\n%s\nlfsr\n1, 1\nunif\n12345, 1\nfrac\n2,-31,31\next\n-63,63\nR init\n31\n' "$6"
  printf 'scaling\n0.9375,0.9375\nstart\n1\ntype\n%s\nQAM\n0, 0\nstopping\n%s\n' "$4" "$5"
  [ "$7" -gt 0 ] && printf 'Random streams (blocks)\n%s\n' "$7"
  return 0
}

counts=()
for ((p = 1; p < cpus; p *= 2)); do counts+=("$p"); done
counts+=("$cpus")

echo "${cpus} CPUs; ${frames} frames per run"
echo
echo "| layout | type | threads | frames/s | efficiency | P one-thread runs, frames/s | reached |"
echo "|---|---|---|---|---|---|---|"
for block in 0 64; do
  layout="one stream"
  [ "$block" -gt 0 ] && layout="blocks of $block"
  for type in 1 7; do
    params "$frames" 1024 512 "$type" 3 2.5,0.5,1 "$block" > "$work/params.txt"
    t1=""
    for p in "${counts[@]}" default; do
      if [ "$p" = default ]; then
        tp="$(seconds "$bin/vardek" params.txt)"
        n="$cpus"
      else
        tp="$(seconds "$bin/vardek" --threads "$p" params.txt)"
        n="$p"
      fi
      [ -z "$t1" ] && t1=$tp
      c="$(independent "$n")"
      awk -v l="$layout" -v t="$type" -v p="$p" -v n="$n" -v tp="$tp" -v t1="$t1" -v f="$frames" -v c="$c" 'BEGIN {
        printf "| %s | %d | %s | %.0f | %.2f | %.0f | %.2f |\n", l, t, p, f / tp, t1 / (n * tp), c, f / tp / c }'
    done
  done
done

if [ -x "$bin/vardek-mpi" ]; then
  p=$((cpus > 1 ? cpus - 1 : 1))
  short=$((frames * 20))
  params "$short" 128 64 1 3 1.0,0.5,4 64 > "$work/params.txt"
  mpirun=(mpirun --oversubscribe --bind-to none)
  [ "$(id -u)" -eq 0 ] && mpirun+=(--allow-run-as-root)
  echo
  echo "(128, 64), type 1, rule 3, 40 iterations, four points, blocks of 64, $short frames, $p threads or processes:"
  echo
  echo "| vardek --threads $p, s | vardek-mpi -np $p, s | threads against processes |"
  echo "|---|---|---|"
  tt="$(seconds "$bin/vardek" --threads "$p" params.txt)"
  tm="$(seconds "${mpirun[@]}" -np "$p" "$bin/vardek-mpi" params.txt)"
  awk -v tt="$tt" -v tm="$tm" 'BEGIN { printf "| %.2f | %.2f | %.2f |\n", tt, tm, tm / tt }'
fi
