#!/usr/bin/env bash
# Map to System Colors on a 4000x3000 photo-like 24-bit picture beside
# ImageMagick's nearest-colour remap to the same 256-colour palette, both as
# whole commands (read the PPM, map, write an 8-bit BMP); first checks that
# every mapped pixel is the nearest entry by a plain search.
# Usage: bench/map_colors.sh [RUNS]   Needs: cmake, g++, ImageMagick, hyperfine, GNU time.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-7}"

build_tools map_colors

mkdir -p "$out"
make_image PPM:photo.ppm -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -depth 8
"$build/map_colors" --palette "$images/palette.ppm"
"$build/map_colors" --check "$images/photo.ppm"
ours=("$build/map_colors" "$images/photo.ppm" "$out/lumivu.bmp")
theirs=("$im" "$images/photo.ppm" +dither -remap "$images/palette.ppm" "BMP3:$out/im.bmp")
hyperfine -N --warmup 1 --runs "$runs" "${ours[*]}" "${theirs[*]}"
for cmd in ours theirs; do
  declare -n c=$cmd
  /usr/bin/time -f "$cmd: peak %M KiB" "${c[@]}" >/dev/null
done
