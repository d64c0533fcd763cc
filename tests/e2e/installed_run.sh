#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed vardek on the
# installed default example in an empty directory, without VARDEK_TABLES: the
# installed tables are found and the results are the expected ones installed
# beside the example.
# Usage: installed_run.sh <cmake> <build directory>
set -euo pipefail
cmake="$1"
build="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$cmake" --install "$build" --prefix "$tmp/prefix" > "$tmp/install.log"
share="$tmp/prefix/share/vardek"
for program in vardek vardek-float vardek-trace make_tables vardek-plot; do
  test -x "$tmp/prefix/bin/$program" || { echo "not installed: bin/$program"; exit 1; }
done
mkdir "$tmp/run"
cd "$tmp/run"
status=0
env -u VARDEK_TABLES "$tmp/prefix/bin/vardek" --quiet "$share/examples/default.txt" > stdout.txt || status=$?
expected="$share/examples/expected/default"
test "$status" = "$(cat "$expected/status.txt")" || { echo "status $status"; cat stdout.txt; exit 1; }
for f in "$expected"/*; do
  name="$(basename "$f")"
  test "$name" = status.txt && continue
  cmp "$name" "$f"
done
echo "installed run: identical to $expected"
