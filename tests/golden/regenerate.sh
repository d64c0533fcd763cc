#!/usr/bin/env bash
# Writes the expected outputs of every case in cases.txt by running the
# programs of the build directory given as first argument (default: build/).
# The expected outputs committed here were made by the single-threaded build
# of the program before its driver was split into drawing, decoding and
# accounting; every later build must reproduce them byte for byte.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bin="$(cd "${1:-$here/../../build}" && pwd)"
grep -v '^#' "$here/cases.txt" | while read -r name program; do
  work="$(mktemp -d)"
  ln -s "$here/../../examples/Z" "$work/Z"
  cp "$here/$name/params.txt" "$work/params.txt"
  status=0
  (cd "$work" && "$bin/$program" params.txt > stdout.txt) || status=$?
  echo "$status" > "$work/status.txt"
  rm -rf "$here/$name/expected"
  mkdir "$here/$name/expected"
  for f in "$work"/*; do
    case "$(basename "$f")" in Z|params.txt) ;; *) cp "$f" "$here/$name/expected/" ;; esac
  done
  rm -rf "$work"
done
