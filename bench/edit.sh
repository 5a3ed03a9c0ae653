#!/usr/bin/env bash
# The editing operations on a 4000 x 3000 24-bit picture beside a memcpy of
# the same bytes (in-process, bench/edit.cpp).
# Usage: bench/edit.sh [RUNS]   Needs: cmake, g++, ImageMagick (the picture: the plasma photo of
# bench/viewer.sh).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-9}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMIVU_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target lumivu_program lumivu_headless lumivu_platform >"$build/build.log" 2>&1 ||
  { cat "$build/build.log"; exit 1; }
libs=(-Wl,--start-group "$build/liblumivu_program.a" "$build/liblumivu_headless.a" "$build/liblumivu_platform.a" -Wl,--end-group -lpthread)
for extra in -ljpeg -ltiff; do echo 'int main(){}' | g++ -x c++ - -o /dev/null "$extra" 2>/dev/null && libs+=("$extra"); done
g++ -std=c++20 -O2 -I"$root" "$root/bench/edit.cpp" "${libs[@]}" -o "$build/edit"
mkdir -p "$images"
[ -s "$images/photo24.bmp" ] ||
  "$im" -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -type TrueColor "BMP3:$images/photo24.bmp"
"$build/edit" "$runs" "$images/photo24.bmp"
