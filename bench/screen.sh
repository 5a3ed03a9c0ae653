#!/usr/bin/env bash
# The viewer on an X screen (Xvfb, no window manager) against feh: launch to
# the first frame of a 4000 x 3000 JPEG and BMP named on the command line, and
# one scroll step against an XPutImage of the visible area (bench/scroll_step.c).
# Usage: bench/screen.sh [RUNS]   Needs what tools/setup.sh bench installs.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-9}"
if [ -z "${LUMIVU_BENCH_SCREEN:-}" ]; then
  export LUMIVU_BENCH_SCREEN=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMIVU_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target lumivu >"$build/build.log" 2>&1 || { cat "$build/build.log"; exit 1; }
gcc -O2 -o "$build/first_paint" "$root/bench/first_paint.c" -lX11 -lXdamage
gcc -O2 -o "$build/scroll_step" "$root/bench/scroll_step.c" -lX11 -lXdamage -lXtst
export XDG_RUNTIME_DIR="$build/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$images" "$build/viewer8" "$build/viewer24"
# The pictures: photo-like, with magenta blocks that first_paint looks for:
# at the top-left (the viewer shows it first, 1:1) and in the middle (feh
# centres a picture larger than the screen).
for ext in jpg bmp; do
  [ -s "$images/marked.$ext" ] && continue
  "$im" -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -fill magenta -draw 'rectangle 0,0 255,255' -draw 'rectangle 1872,1372 2127,1627' \
    -type TrueColor "$images/marked.$ext"
done
# Two copies of the viewer beside their own options: the defaults (8-bit,
# dithered), and the 8-bit Bitmap option off (byte 6 of the options file).
for dir in viewer8 viewer24; do
  cp "$build/lumivu" "$root/resources/LUMIVU.HLP" "$build/$dir/"
done
rm -f "$build/viewer8/LUMIVU.SAV"
printf '\023\001\001\001\113\000\000\000\000\000\000\000\000\000\000\005\001' >"$build/viewer24/LUMIVU.SAV"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Paired runs, A and B in turn; the viewer's figure less the 250 ms it waits
# before the first slideshow step.
launch() {  # launch TITLE VIEWER_DIR FILE
  local a=() b=() i t
  for i in $(seq 1 $((runs + 1))); do
    t=$("$build/first_paint" "$2/lumivu" "$3")
    [ "$i" -gt 1 ] && a+=("$(awk -v t="$t" 'BEGIN { print t - 250 }')")
    t=$("$build/first_paint" feh "$3")
    [ "$i" -gt 1 ] && b+=("$t")
  done
  local ma mb
  ma=$(printf '%s\n' "${a[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  awk -v t="$1" -v a="$ma" -v b="$mb" 'BEGIN { printf "%-44s viewer %7.1f ms  feh %7.1f ms  ratio %5.2f\n", t, a, b, a / b }'
}
echo "== launch to first frame (medians of $runs pairs; the viewer less 250 ms)"
launch "JPEG, 8-bit Bitmap off" "$build/viewer24" "$images/marked.jpg"
launch "JPEG, defaults (8-bit, dithered)" "$build/viewer8" "$images/marked.jpg"
launch "BMP, 8-bit Bitmap off" "$build/viewer24" "$images/marked.bmp"
launch "BMP, defaults (8-bit, dithered)" "$build/viewer8" "$images/marked.bmp"

# One scroll step: the viewer (defaults) showing the BMP, line steps (Down)
# and page steps (Page Down and Up), each from the key to the repainted
# client on the screen, against XPutImage of a picture of the client's size
# into a window on the same server (medians).
echo "== one scroll step (medians of $((runs * 4)) steps; the client's size is the damage seen)"
for i in 1 2 3; do
  "$build/viewer8/lumivu" "$images/marked.bmp" 2>/dev/null &
  viewer=$!
  for _ in $(seq 1 100); do xdotool search --name "^LUMIVU - marked" >/dev/null 2>&1 && break; sleep 0.1; done
  sleep 0.5
  line=$("$build/scroll_step" viewer "LUMIVU - marked" line $((runs * 4)))
  page=$("$build/scroll_step" viewer "LUMIVU - marked" page $((runs * 4)))
  kill "$viewer"
  wait "$viewer" 2>/dev/null || true
  size=${page#* }
  put=$("$build/scroll_step" put "${size%x*}" "${size#*x}" $((runs * 4)))
  awk -v l="${line% *}" -v p="${page% *}" -v x="$put" -v s="$size" 'BEGIN {
    printf "round %d: line %5.2f ms  page %5.2f ms  XPutImage %s %5.2f ms  ratio %4.2f / %4.2f\n", '"$i"', l, p, s, x, l / x, p / x }'
done
