# Shared by the scaling scripts, which set root, bin, work and frames and write
# the parameter file to $work/params.txt first.

# Frames per second of P one-thread vardek runs side by side, each in its own
# directory and each of frames / P frames (the same work and the same set-up
# per process as one run on P threads): what the machine really gives P
# independent runs of this work.
independent() {  # P
  local start end i share
  share=$(((frames + $1 - 1) / $1))
  for ((i = 0; i < $1; i++)); do
    mkdir -p "$work/p$i"
    ln -sfn "$root/examples/Z" "$work/p$i/Z"
    awk -v f="$share" 'after { print f; after = 0; next } $0 == "frames" { after = 1 } { print }' \
      "$work/params.txt" > "$work/p$i/params.txt"
  done
  start=$(date +%s%N)
  for ((i = 0; i < $1; i++)); do (cd "$work/p$i" && "$bin/vardek" --threads 1 params.txt > /dev/null) & done
  wait
  end=$(date +%s%N)
  awk -v p="$1" -v f="$share" -v ns="$((end - start))" 'BEGIN { printf "%.0f", p * f / (ns / 1e9) }'
}

seconds() {  # command...: wall-clock seconds of it in $work
  local start end
  start=$(date +%s%N)
  (cd "$work" && "$@" > /dev/null)
  end=$(date +%s%N)
  awk -v ns="$((end - start))" 'BEGIN { printf "%.3f", ns / 1e9 }'
}
