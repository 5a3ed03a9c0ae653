#!/usr/bin/env bash
# Times lumivu-convert's JPEG reader and writer against djpeg/cjpeg (the same
# library with the same settings) and ImageMagick, on a 4000x3000 photo-like
# picture, with farm-bench (pairs run in turn, medians quoted).
# Usage: bench/jpeg.sh [RUNS]   (default 9)
# Needs: cmake, g++, ImageMagick (convert-im6.q16), libjpeg-turbo-progs, farm-bench.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-9}"
build="$root/build-bench"
images="$build/images"
out="$build/out"
im=convert-im6.q16

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMIVU_TESTS=OFF >/dev/null
cmake --build "$build" -j8 --target lumivu-convert >"$build/build.log" 2>&1 ||
  { cat "$build/build.log"; exit 1; }
lc="$build/lumivu-convert"
mkdir -p "$images" "$out"

# Inputs, made once: the picture as PPM and 24-bit BMP, and a baseline JPEG of it.
[ -s "$images/photo.ppm" ] ||
  "$im" -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -type TrueColor "$images/photo.ppm"
[ -s "$images/photo24.bmp" ] || "$im" "$images/photo.ppm" -type TrueColor "BMP3:$images/photo24.bmp"
[ -s "$images/photo.jpg" ] || cjpeg -quality 90 -outfile "$images/photo.jpg" "$images/photo.ppm"

fb() { echo "== $1"; shift; farm-bench -n "$runs" --warmup 2 --timeout 600 "$@"; echo; }

# Load: decode to a 24-bit picture and write it as a BMP, as djpeg -bmp does.
fb "load JPEG -> BMP: lumivu vs djpeg -bmp" \
  --vs "djpeg -bmp -outfile $out/djpeg.bmp $images/photo.jpg" \
  -- "$lc" --quiet "$images/photo.jpg" "$out/lumivu.bmp"
fb "load JPEG -> BMP: lumivu vs ImageMagick" \
  --vs "$im $images/photo.jpg -type TrueColor BMP3:$out/im.bmp" \
  -- "$lc" --quiet "$images/photo.jpg" "$out/lumivu.bmp"
# The load alone (--info loads and prints a line): its peak memory against
# the picture's pixel buffer (4000 x 3000 x 3 = 36,000,000 bytes).
fb "load only (lumivu-convert --info)" -- "$lc" --info "$images/photo.jpg"

# Save: quality 75, optimised Huffman tables, 2x2 sampling, as cjpeg -optimize.
fb "save BMP -> JPEG: lumivu vs cjpeg -optimize" \
  --vs "cjpeg -quality 75 -optimize -outfile $out/cjpeg.jpg $images/photo24.bmp" \
  -- "$lc" --quiet "$images/photo24.bmp" "$out/lumivu.jpg"
fb "save BMP -> JPEG: lumivu vs ImageMagick" \
  --vs "$im $images/photo24.bmp -quality 75 -sampling-factor 2x2 $out/im.jpg" \
  -- "$lc" --quiet "$images/photo24.bmp" "$out/lumivu.jpg"
cmp "$out/lumivu.jpg" "$out/cjpeg.jpg" && echo "lumivu's and cjpeg's JPEG files are identical"
