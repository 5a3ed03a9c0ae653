#!/usr/bin/env bash
# The viewer's display bitmap against a memcpy of the picture, and the time
# from starting the viewer with a 4000x3000 24-bit BMP to its first painted
# frame beside ImageMagick reading the same file (convert-im6.q16 FILE null:).
# Usage: bench/viewer.sh [RUNS]   Needs: cmake, g++, ImageMagick, hyperfine.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-9}"

build_tools display_bitmap first_frame

make_image BMP3:photo24.bmp -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -type TrueColor

echo "== display bitmap (medians of $runs)"
"$build/display_bitmap" "$runs"
echo "== a scroll step (Page Down / Page Up) of the 24-bit picture, repainted"
"$build/first_frame" "$images/photo24.bmp" --24bit --scroll 41 2>/dev/null
pair "first painted frame, 24-bit (A viewer, B convert null:)" "$runs" \
  "$build/first_frame $images/photo24.bmp --24bit" "$im $images/photo24.bmp null:"
pair "first painted frame, 8-bit dithered default (A viewer, B convert)" "$runs" \
  "$build/first_frame $images/photo24.bmp" "$im $images/photo24.bmp null:"
peak "first painted frame, 24-bit: viewer" "$build/first_frame $images/photo24.bmp --24bit"
peak "convert-im6.q16 FILE null:" "$im $images/photo24.bmp null:"
