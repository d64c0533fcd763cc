#!/usr/bin/env bash
# vardek-mpi on P = 1, 2, 4, 8, 15 processes of one thread each: frames per
# second of (1024, 512), type 7, 40 iterations, one point at 2.5 dB, rule 3;
# the efficiency T1 / (P * TP) against vardek --threads 1 in the block layout
# (blocks of 64 frames); what P independent one-thread vardek runs achieve
# together on the same machine (its real capacity) and the share of it reached;
# then the one-stream layout both ways (every rank replays the stream, or rank 0
# draws and sends every frame); last, the rate at which rank 0 takes outcomes
# and accounts when decoding costs next to nothing (N = 32, one iteration).
#
#   bash bench/mpi_scaling.sh [build dir, default build] [frames, default 3000]
#
# Wall-clock times of whole runs, MPI start-up and set-up included.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "${1:-$root/build}" && pwd)"
frames="${2:-3000}"
. "$root/bench/common.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
ln -s "$root/examples/Z" "$work/Z"
mpirun=(mpirun --oversubscribe --bind-to none)
[ "$(id -u)" -eq 0 ] && mpirun+=(--allow-run-as-root)

params() {  # frames, N, K, iterations, type, block (0: one stream)
  printf 'Output\n./\nCheck period\n1000000\nK\n%s\nN\n%s\nepsilon\n0.5\niterations\n1,%s\nframes\n%s\n' "$3" "$2" "$4" "$1"
  printf 'errors\n2000000000\nEb/N0\n2.5,0.5,1\nlfsr\n1, 1\nunif\n12345, 1\nfrac\n2,-31,31\next\n-31,31\nR init\n31\n'
  printf 'scaling\n0.9375,0.9375\nstart\n1\ntype\n%s\nQAM\n0, 0\nstopping\n3\n' "$5"
  [ "$6" -gt 0 ] && printf 'Random streams (blocks)\n%s\n' "$6"
  return 0
}


echo "$(nproc) CPUs; $frames frames per run"
echo
echo "Block layout (B = 64):"
echo
echo "| processes | frames/s | efficiency | P one-thread runs, frames/s | reached |"
echo "|---|---|---|---|---|"
params "$frames" 1024 512 40 7 64 > "$work/params.txt"
t1="$(seconds "$bin/vardek" --threads 1 params.txt)"
for p in 1 2 4 8 15; do
  tp="$(seconds "${mpirun[@]}" -np "$p" "$bin/vardek-mpi" params.txt)"
  c="$(independent "$p")"
  awk -v p="$p" -v tp="$tp" -v t1="$t1" -v f="$frames" -v c="$c" 'BEGIN {
    printf "| %d | %.0f | %.2f | %.0f | %.2f |\n", p, f / tp, t1 / (p * tp), c, f / tp / c }'
done

echo
echo "One stream: every rank replays it, or rank 0 draws and sends every frame (efficiency against vardek --threads 1):"
echo
echo "| processes | replay, frames/s | efficiency | send, frames/s | efficiency |"
echo "|---|---|---|---|---|"
params "$frames" 1024 512 40 7 0 > "$work/params.txt"
t1="$(seconds "$bin/vardek" --threads 1 params.txt)"
for p in 1 2 4 8 15; do
  tr="$(seconds "${mpirun[@]}" -np "$p" "$bin/vardek-mpi" --draws=replay params.txt)"
  ts="$(seconds "${mpirun[@]}" -np "$p" "$bin/vardek-mpi" --draws=send params.txt)"
  awk -v p="$p" -v tr="$tr" -v ts="$ts" -v t1="$t1" -v f="$frames" 'BEGIN {
    printf "| %d | %.0f | %.2f | %.0f | %.2f |\n", p, f / tr, t1 / (p * tr), f / ts, t1 / (p * ts) }'
done

echo
echo "Rank 0's accounting rate, decoding next to free (N = 32, K = 16, one iteration, type 1, blocks of 64):"
fast=200000
params "$fast" 32 16 1 1 64 > "$work/params.txt"
for p in 2 4 8; do
  t="$(seconds "${mpirun[@]}" -np "$p" "$bin/vardek-mpi" params.txt)"
  awk -v p="$p" -v t="$t" -v f="$fast" 'BEGIN { printf "  %d processes: %.0f frames/s\n", p, f / t }'
done
