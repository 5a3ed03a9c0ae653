#!/usr/bin/env bash
# The readers against their peers and against an earlier build, at 12 MP:
#   - uncompressed TIFF to TIFF beside `tiffcp -c none` (time and peak memory;
#     also with the save's closing fsync stubbed out, as tiffcp never syncs);
#   - the 2-pass 8-bit JPEG load beside `djpeg -colors 256 -bmp` (the same
#     pixels);
#   - the RLE8 BMP load alone (bench/load.cpp) at 12 and 48 MP of the same
#     content (the 12 MP picture four times);
#   - with BASE (a folder holding an earlier build's lumivu-convert and,
#     optionally, its load), every format's conversion paired with BASE's.
# Usage: bench/readers.sh [RUNS] [BASE]   (default 11 runs)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-11}"
base="${2:-}"
build_converter
build_tools load

# 12 MP pictures, and one of 48 MP made of four copies of the 12 MP RLE8 one.
make_image photo24_none.tif -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -depth 8 -type TrueColor \
  -compress none
make_image PPM:photo.ppm -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -depth 8
[ -s "$images/photo.jpg" ] || cjpeg -quality 90 "$images/photo.ppm" >"$images/photo.jpg"
make_image BMP3:plasma_rle8.bmp -seed 7 -size 4000x3000 plasma:fractal -blur 0x2 +dither -colors 64 \
  -compress RLE
make_image BMP3:plasma_rle8_x4.bmp "$images/plasma_rle8.bmp" \( +clone \) +append \( +clone \) -append \
  -type Palette -compress RLE
nosync="$build/nofsync.so"
[ -s "$nosync" ] || printf 'int fsync(int fd) { (void)fd; return 0; }\n' |
  cc -shared -fPIC -O2 -x c -o "$nosync" -

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
cd "$build"
tif="$images/photo24_none.tif"
pair "TIFF none -> TIFF (A lumivu, B tiffcp -c none)" "$runs" \
  "$lc --quiet --type tiff $tif $out/l.tif" "tiffcp -c none $tif $out/t.tif"
pair "TIFF none -> TIFF, A without fsync" "$runs" \
  "env LD_PRELOAD=$nosync $lc --quiet --type tiff $tif $out/l.tif" "tiffcp -c none $tif $out/t.tif"
peak "TIFF none -> TIFF, lumivu" "$lc --quiet --type tiff $tif $out/l.tif"
peak "TIFF none -> TIFF, tiffcp -c none" "tiffcp -c none $tif $out/t.tif"
jpg="$images/photo.jpg"
pair "JPEG 2-pass 8-bit -> BMP (A lumivu, B djpeg)" "$runs" \
  "$lc --quiet --8bit --2pass $jpg $out/l8.bmp" "djpeg -colors 256 -bmp -outfile $out/d8.bmp $jpg"
pair "JPEG 2-pass 8-bit -> BMP, A without fsync" "$runs" \
  "env LD_PRELOAD=$nosync $lc --quiet --8bit --2pass $jpg $out/l8.bmp" \
  "djpeg -colors 256 -bmp -outfile $out/d8.bmp $jpg"
peak "JPEG 2-pass 8-bit -> BMP, lumivu" "$lc --quiet --8bit --2pass $jpg $out/l8.bmp"
peak "JPEG 2-pass 8-bit -> BMP, djpeg" "djpeg -colors 256 -bmp -outfile $out/d8.bmp $jpg"

# The load alone, one per process (a load's fresh pages are part of it).
loads() {
  local title=$1 file=$2 tool=$3 ms=()
  for _ in $(seq "$runs"); do ms+=("$("$tool" "$file")"); done
  printf '%s\n' "${ms[@]}" | sort -n | awk -v t="$title" '{ v[NR] = $1 } END { printf "%-52s median %8.2f ms\n", t, v[int((NR + 1) / 2)] }'
}
for tool in "$build/load" ${base:+"$base/load"}; do
  [ -x "$tool" ] || continue
  echo "== RLE8 load alone: $tool"
  loads "RLE8 12 MP" "$images/plasma_rle8.bmp" "$tool"
  loads "RLE8 48 MP (the 12 MP picture four times)" "$images/plasma_rle8_x4.bmp" "$tool"
done

[ -n "$base" ] || exit 0
# Every format's conversions, this build (A) beside BASE's (B).
blc="$base/lumivu-convert"
make_image BMP3:photo24.bmp -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -type TrueColor
make_image TGA:photo24.tga -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -flip -compress None
make_image TGA:plasma_rle.tga -seed 7 -size 4000x3000 plasma:fractal -blur 0x2 +dither -colors 64 \
  -type Palette -compress RLE
make_image PCX:plasma8.pcx -seed 7 -size 4000x3000 plasma:fractal -blur 0x2 +dither -colors 64 -type Palette
make_image PCX:photo24.pcx -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -type TrueColor
make_image photo.gif -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -colors 256
make_image photo_interlaced.gif "$images/photo.gif" -interlace GIF
for f in photo24_lzw.tif photo24_lzw_tiles.tif photo24_planes.tif; do
  [ -s "$images/$f" ] || case $f in
    photo24_lzw.tif) tiffcp -c lzw "$tif" "$images/$f" ;;
    photo24_lzw_tiles.tif) tiffcp -c lzw -t -w 256 -l 256 "$tif" "$images/$f" ;;
    photo24_planes.tif) tiffcp -p separate -c packbits "$tif" "$images/$f" ;;
  esac
done
cases=(
  "24-bit BMP -> BMP|photo24.bmp|"
  "24-bit BMP, --8bit -> BMP|photo24.bmp|--8bit"
  "RLE8 BMP -> BMP|plasma_rle8.bmp|"
  "24-bit BMP -> OS/2 2.0 RLE24|photo24.bmp|--type os2v2-bmp-rle"
  "Targa 24-bit -> BMP|photo24.tga|"
  "Targa RLE mapped -> BMP|plasma_rle.tga|"
  "PCX 8-bit -> BMP|plasma8.pcx|"
  "PCX 24-bit -> BMP|photo24.pcx|"
  "GIF -> BMP|photo.gif|"
  "GIF interlaced -> BMP|photo_interlaced.gif|"
  "24-bit BMP -> GIF|photo24.bmp|--type gif"
  "JPEG baseline -> BMP|photo.jpg|"
  "JPEG, --8bit 1-pass -> BMP|photo.jpg|--8bit --1pass"
  "24-bit BMP -> JPEG|photo24.bmp|--type jpeg"
  "TIFF none -> TIFF|photo24_none.tif|--type tiff"
  "TIFF LZW strips -> TIFF|photo24_lzw.tif|--type tiff"
  "TIFF LZW tiles -> TIFF|photo24_lzw_tiles.tif|--type tiff"
  "TIFF planes -> TIFF|photo24_planes.tif|--type tiff"
  "TIFF, --8bit -> BMP|photo24_lzw.tif|--8bit"
)
echo "== this build (A) beside $blc (B), the save's fsync stubbed out in both"
for c in "${cases[@]}"; do
  IFS='|' read -r title file args <<<"$c"
  ext=bmp
  case "$args" in *tiff*) ext=tif ;; *gif*) ext=gif ;; *jpeg*) ext=jpg ;; esac
  pair "$title" "$runs" \
    "env LD_PRELOAD=$nosync $lc --quiet $args $images/$file $out/a.$ext" \
    "env LD_PRELOAD=$nosync $blc --quiet $args $images/$file $out/b.$ext"
  cmp -s "$out/a.$ext" "$out/b.$ext" || echo "  (the two outputs differ)"
  peak "  peak, A" "$lc --quiet $args $images/$file $out/a.$ext"
  peak "  peak, B" "$blc --quiet $args $images/$file $out/b.$ext"
done
