#!/usr/bin/env bash
# Times lumivu-convert's JPEG reader and writer against djpeg/cjpeg (the same
# library with the same settings) and ImageMagick, on a 4000x3000 photo-like
# picture, with hyperfine (medians and ratios) and GNU time (peak memory).
# Usage: bench/jpeg.sh [RUNS]   (default 9)
# Needs: cmake, g++, ImageMagick (convert-im6.q16), libjpeg-turbo-progs, hyperfine.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-9}"

build_converter

# Inputs, made once: the picture as PPM and 24-bit BMP, and a baseline JPEG of it.
make_image photo.ppm -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -type TrueColor
make_image BMP3:photo24.bmp "$images/photo.ppm" -type TrueColor
[ -s "$images/photo.jpg" ] || cjpeg -quality 90 -outfile "$images/photo.jpg" "$images/photo.ppm"

# Load: decode to a 24-bit picture and write it as a BMP, as djpeg -bmp does.
pair "load JPEG -> BMP (A lumivu, B djpeg -bmp)" "$runs" \
  "$lc --quiet $images/photo.jpg $out/lumivu.bmp" "djpeg -bmp -outfile $out/djpeg.bmp $images/photo.jpg"
pair "load JPEG -> BMP (A lumivu, B ImageMagick)" "$runs" \
  "$lc --quiet $images/photo.jpg $out/lumivu.bmp" "$im $images/photo.jpg -type TrueColor BMP3:$out/im.bmp"
# Peak memory of the load against the picture's pixel buffer (36,000,000 bytes).
peak "load JPEG -> BMP: lumivu" "$lc --quiet $images/photo.jpg $out/lumivu.bmp"

# Save: quality 75, optimised Huffman tables, 2x2 sampling, as cjpeg -optimize.
pair "save BMP -> JPEG (A lumivu, B cjpeg -optimize)" "$runs" \
  "$lc --quiet $images/photo24.bmp $out/lumivu.jpg" \
  "cjpeg -quality 75 -optimize -outfile $out/cjpeg.jpg $images/photo24.bmp"
pair "save BMP -> JPEG (A lumivu, B ImageMagick)" "$runs" \
  "$lc --quiet $images/photo24.bmp $out/lumivu.jpg" \
  "$im $images/photo24.bmp -quality 75 -sampling-factor 2x2 $out/im.jpg"
cmp "$out/lumivu.jpg" "$out/cjpeg.jpg" && echo "lumivu's and cjpeg's JPEG files are identical"
