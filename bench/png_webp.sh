#!/usr/bin/env bash
# Times lumivu-convert on PNG and WebP files against their own libraries'
# tools and ImageMagick, on one 12-megapixel photo-like picture, with
# hyperfine (medians, ratio A / B), and prints the sizes of the PNG files
# each writer makes; and the 32-bit BMP load against the 24-bit one.
#   PNG decode:  A lumivu-convert photo.png -> BMP, B pngtopnm photo.png > PPM
#                (netpbm on libpng), and B ImageMagick photo.png -> BMP
#   PNG encode:  A lumivu-convert photo24.bmp -> PNG, B ImageMagick's and PIL's
#                defaults (the writer's size against theirs is printed after)
#   WebP decode: A lumivu-convert photo.webp -> BMP, B dwebp -bmp
#   BMP:         A the 32-bit file with alpha -> BMP, B the 24-bit one -> BMP
# Usage: bench/png_webp.sh [RUNS]   (default 10)
# Needs: cmake, g++, ImageMagick (convert-im6.q16), netpbm, webp, python3 with PIL, hyperfine.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-10}"

build_converter

photo=(-seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -depth 8 -type TrueColor)
make_image BMP3:photo24.bmp "${photo[@]}"
make_image PNG24:photo.png "${photo[@]}"
[ -s "$images/photo.webp" ] || cwebp -quiet -q 80 "$images/photo.png" -o "$images/photo.webp"
# The same picture with an alpha channel, as a 32-bit BMP (BITFIELDS, V5 header).
make_image BMP:photo32.bmp "${photo[@]}" \( +clone -channel R -separate +channel \) \
  -alpha off -compose copy_opacity -composite -define bmp:format=bmp4

python=/usr/bin/python3
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); $("$im" -version | head -1)"
pair "PNG decode (A lumivu, B pngtopnm)" "$runs" \
  "$lc --quiet $images/photo.png $out/png.bmp" \
  "sh -c 'pngtopnm $images/photo.png > $out/pngtopnm.ppm'"
pair "PNG decode (A lumivu, B ImageMagick)" "$runs" \
  "$lc --quiet $images/photo.png $out/png.bmp" \
  "$im $images/photo.png -compress None BMP3:$out/convert.bmp"
pair "PNG encode (A lumivu, B ImageMagick)" "$runs" \
  "$lc --quiet $images/photo24.bmp $out/lumivu.png" \
  "$im $images/photo24.bmp $out/convert.png"
pair "PNG encode (A lumivu, B PIL)" "$runs" \
  "$lc --quiet $images/photo24.bmp $out/lumivu.png" \
  "$python -c \"from PIL import Image; Image.open('$images/photo24.bmp').save('$out/pil.png')\""
for f in lumivu convert pil; do
  printf '%-52s %12d bytes\n' "PNG written by $f" "$(stat -c %s "$out/$f.png")"
done
pair "WebP decode (A lumivu, B dwebp -bmp)" "$runs" \
  "$lc --quiet $images/photo.webp $out/webp.bmp" \
  "dwebp -quiet -bmp $images/photo.webp -o $out/dwebp.bmp"
pair "32-bit BMP load (A) against 24-bit (B)" "$runs" \
  "$lc --quiet $images/photo32.bmp $out/from32.bmp" \
  "$lc --quiet $images/photo24.bmp $out/from24.bmp"
