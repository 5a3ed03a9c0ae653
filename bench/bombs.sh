#!/usr/bin/env bash
# Times lumivu-convert on tiny files whose headers claim far more memory or
# work than they hold (bench/make_bombs.py): wall seconds and peak resident
# memory (GNU time) of each, 24-bit and 8-bit. Each must end in its message
# within a second and 64 MiB.
# Usage: bench/bombs.sh [CONVERTER]   (default: a Release build in build-bench)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
if [ $# -ge 1 ]; then lc=$1; mkdir -p "$images" "$out"; else build_converter; fi
bombs="$images/bombs"
mkdir -p "$bombs"
python3 "$root/bench/make_bombs.py" "$bombs"
printf '%-34s %-7s %8s %10s  %s\n' file depth seconds 'peak MiB' 'last message'
for f in "$bombs"/*; do
  for depth in --24bit --8bit; do
    # The load fails (exit status 1) with its message on stderr.
    /usr/bin/time -o "$out/bomb.time" -f '%e %M' "$lc" --yes "$depth" "$f" "$out/bomb.bmp" \
      2>"$out/bomb.err" || true
    # GNU time puts "Command exited with non-zero status 1" before its figures.
    read -r seconds kib < <(tail -1 "$out/bomb.time")
    printf '%-34s %-7s %8s %10.1f  %s\n' "$(basename "$f")" "$depth" "$seconds" \
      "$(awk -v k="$kib" 'BEGIN { print k / 1024 }')" "$(tail -1 "$out/bomb.err" | sed 's/^[^:]*: [^:]*: //')"
  done
done
