#!/usr/bin/env bash
# Map to System Colors on a 4000x3000 photo-like 24-bit picture beside
# ImageMagick's nearest-colour remap to the same 256-colour palette, both as
# whole commands (read the PPM, map, write an 8-bit BMP); first checks that
# every mapped pixel is the nearest entry by a plain search.
# Usage: bench/map_colors.sh [RUNS]   Needs: cmake, g++, ImageMagick, farm-bench.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-7}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMIVU_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target lumivu_program lumivu_headless lumivu_platform >"$build/build.log" 2>&1 ||
  { cat "$build/build.log"; exit 1; }
libs=(-Wl,--start-group "$build/liblumivu_program.a" "$build/liblumivu_headless.a" "$build/liblumivu_platform.a" -Wl,--end-group -lpthread)
for extra in -ljpeg -ltiff; do echo 'int main(){}' | g++ -x c++ - -o /dev/null "$extra" 2>/dev/null && libs+=("$extra"); done
g++ -std=c++20 -O2 -I"$root" "$root/bench/map_colors.cpp" "${libs[@]}" -o "$build/map_colors"

mkdir -p "$images" "$out"
[ -s "$images/photo.ppm" ] ||
  "$im" -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -depth 8 "PPM:$images/photo.ppm"
"$build/map_colors" --palette "$images/palette.ppm"
"$build/map_colors" --check "$images/photo.ppm"
farm-bench -n "$runs" --timeout 600 --vs "$im $images/photo.ppm +dither -remap $images/palette.ppm BMP3:$out/im.bmp" \
  -- "$build/map_colors" "$images/photo.ppm" "$out/lumivu.bmp"
