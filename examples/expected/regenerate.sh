#!/usr/bin/env bash
# Writes the expected results of every example in cases.txt (standard output,
# exit status, result tables, machine-readable table and checkpoint) by running
# the programs of the build directory given as first argument (default build/).
# The results do not depend on the thread count or the machine's instruction set.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
examples="$(cd "$here/.." && pwd)"
bin="$(cd "${1:-$examples/../build}" && pwd)"
grep -v '^#' "$here/cases.txt" | while read -r name program file; do
  work="$(mktemp -d)"
  ln -s "$examples/Z" "$work/Z"
  status=0
  (cd "$work" && "$bin/$program" --quiet "$examples/$file" > stdout.txt) || status=$?
  echo "$status" > "$work/status.txt"
  rm -rf "${here:?}/$name"
  mkdir "$here/$name"
  cp "$work/stdout.txt" "$work/status.txt" "$work"/*results_K*.txt "$work"/*results_K*.csv "$work/resumed.txt" "$here/$name/"
  rm -rf "$work"
done
