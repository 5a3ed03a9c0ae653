#!/usr/bin/env bash
# Times lumivu-convert loading TIFF files and writing an uncompressed TIFF
# against libtiff's own tiffcp doing the same copy, with hyperfine (medians,
# ratio lumivu / tiffcp).
# A second pair per file (A') runs lumivu-convert with the save's closing fsync
# turned into a no-op (a preloaded stub built here): tiffcp never syncs its
# output, so A' shows what the load and save cost apart from waiting for the
# disk. (Interleaving A and B run by run would not be fairer: A's fsync would
# then wait behind the writeback of tiffcp's unsynced files.)
# Usage: bench/tiff.sh [RUNS]   (default 10)
# Needs: cmake, g++, ImageMagick (convert-im6.q16), libtiff-tools (tiffcp), hyperfine, coreutils
# 8.24 or later (sync FILE).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-10}"

build_converter

# Test images, made once: a 4000 x 3000 photo-like picture in several layouts.
base="$images/photo24_none.tif"
make_image photo24_none.tif -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -depth 8 -type TrueColor \
  -compress none
make_copy() {  # name, tiffcp arguments...
  local name="$1"; shift
  [ -s "$images/$name" ] || { echo "making $name" >&2; tiffcp "$@" "$base" "$images/$name"; }
}
make_copy photo24_lzw.tif -c lzw
make_copy photo24_lzw_tiles.tif -c lzw -t -w 256 -l 256
make_copy photo24_planes.tif -p separate -c packbits
make_image gray8_lzw.tif "$base" -colorspace gray -depth 8 -compress lzw
make_image fax_g4.tif "$base" -colorspace gray -threshold 50% -compress group4

# The fsync stub for the A' runs (diagnostic only).
nosync="$build/nofsync.so"
[ -s "$nosync" ] || printf 'int fsync(int fd) { (void)fd; return 0; }\n' |
  cc -shared -fPIC -O2 -x c -o "$nosync" -

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); $(tiffcp 2>&1 | head -1 || true)"
for f in photo24_none photo24_lzw photo24_lzw_tiles photo24_planes gray8_lzw fax_g4; do
  pair "$f.tif -> uncompressed TIFF (A lumivu, B tiffcp)" "$runs" \
    "$lc --quiet --type tiff $images/$f.tif $out/lumivu.tif" \
    "tiffcp -c none $images/$f.tif $out/tiffcp.tif"
  # The same durable result on both sides: tiffcp's output synced as the
  # save path syncs its own.
  if [ "$f" = photo24_none ]; then
    pair "$f.tif, B followed by sync of its output" "$runs" \
      "$lc --quiet --type tiff $images/$f.tif $out/lumivu.tif" \
      "sh -c 'tiffcp -c none $images/$f.tif $out/tiffcp.tif && sync $out/tiffcp.tif'"
  fi
  pair "$f.tif, A' without the fsync" "$runs" \
    "env LD_PRELOAD=$nosync $lc --quiet --type tiff $images/$f.tif $out/lumivu.tif" \
    "tiffcp -c none $images/$f.tif $out/tiffcp.tif"
done
