#!/usr/bin/env bash
# The editing operations on a 4000 x 3000 24-bit picture beside a memcpy of
# the same bytes (in-process, bench/edit.cpp).
# Usage: bench/edit.sh [RUNS]   Needs: cmake, g++, ImageMagick (the picture: the plasma photo of
# bench/viewer.sh).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-9}"

build_tools edit

make_image BMP3:photo24.bmp -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -type TrueColor
"$build/edit" "$runs" "$images/photo24.bmp"
