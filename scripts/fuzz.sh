#!/usr/bin/env bash
# Builds the libFuzzer programs with clang into build-fuzz/ (or the directory
# given first) and runs each target for the given seconds (default 60), all at
# once, from its seed corpus in fuzz/corpus/<target>; new inputs go to
# <build dir>/fuzz-corpus/<target>, a finding to <build dir>/fuzz-findings/.
# Ends with a non-zero status when any target found something.
# Every target mutates with the values of fuzz/values.dict (counters at their
# ceiling, non-finite reals). Further arguments go to every libFuzzer run (e.g. -runs=1000000 instead of a time).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-fuzz}"
seconds="${2:-60}"
shift 2 || shift $#
bash scripts/install-deps.sh fuzz
CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVARDEK_FUZZ=ON \
  -DBUILD_TESTING=OFF -DVARDEK_BENCH=OFF >/dev/null
cmake --build "$dir" --target fuzz_params fuzz_tables fuzz_resume fuzz_run
mkdir -p "$dir/fuzz-findings"
pids=()
for t in params tables resume run; do
  mkdir -p "$dir/fuzz-corpus/$t"
  "$dir/fuzz_$t" -max_total_time="$seconds" -max_len=4096 -timeout=20 -print_final_stats=1 -dict=fuzz/values.dict \
    -artifact_prefix="$dir/fuzz-findings/$t-" "$@" "$dir/fuzz-corpus/$t" "fuzz/corpus/$t" >"$dir/fuzz-$t.log" 2>&1 &
  pids+=($!)
done
failed=0
i=0
for t in params tables resume run; do
  if wait "${pids[$i]}"; then
    echo "fuzz_$t: no finding, $(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/fuzz-$t.log") executions"
  else
    echo "fuzz_$t: FINDING (log: $dir/fuzz-$t.log)"
    grep -E "ERROR|runtime error|SUMMARY|fuzz target:|deadly signal|Test unit written" "$dir/fuzz-$t.log" | head -20
    failed=1
  fi
  i=$((i + 1))
done
exit "$failed"
