#!/usr/bin/env bash
# The GUI thread's longest wait for the core's lock while a program thread
# draws a 4000x3000 picture into a client window, under Xvfb.
# Usage: bench/screen_lock.sh [DRAWS] [RUNS]   (defaults 20 draws, 3 runs)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMIVU_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target lumivu-screen-bench >"$build/build-screen.log" 2>&1 ||
  { cat "$build/build-screen.log"; exit 1; }
for _ in $(seq 1 "${2:-3}"); do
  xvfb-run -a -s "-screen 0 4096x3200x24" "$build/lumivu-screen-bench" "${1:-20}"
done
