#!/usr/bin/env bash
# Writes the PNG and WebP seed corpora (corpus/png, corpus/webp): small files
# of every PNG colour type and depth, interlaced or not, and WebP files
# lossy, lossless, with alpha and animated, made by ImageMagick and cwebp.
set -euo pipefail
cd "$(dirname "$0")/corpus"
im=convert-im6.q16
src="$(mktemp -d)"
trap 'rm -rf "$src"' EXIT
"$im" -size 16x12 gradient:red-blue -swirl 90 "$src/rgb.png"
"$im" "$src/rgb.png" \( -size 16x12 gradient:white-black \) -alpha off -compose copy_opacity -composite "$src/rgba.png"
"$im" "$src/rgb.png" -depth 8 PNG24:png/rgb8.png
"$im" "$src/rgb.png" -depth 16 PNG48:png/rgb16.png
"$im" "$src/rgba.png" PNG32:png/rgba8.png
"$im" "$src/rgba.png" -depth 16 PNG64:png/rgba16.png
"$im" "$src/rgb.png" -interlace PNG PNG24:png/rgb8_adam7.png
"$im" "$src/rgba.png" -interlace PNG -depth 16 PNG64:png/rgba16_adam7.png
for d in 1 2 4 8 16; do
  "$im" "$src/rgb.png" -colorspace Gray -depth $d -define png:color-type=0 -define png:bit-depth=$d png/gray$d.png
done
"$im" "$src/rgba.png" -colorspace Gray -define png:color-type=4 png/gray_alpha.png
"$im" "$src/rgb.png" -colors 14 -define png:color-type=3 -define png:bit-depth=4 png/palette4.png
"$im" "$src/rgb.png" -colors 3 -define png:color-type=3 -define png:bit-depth=2 png/palette2.png
"$im" "$src/rgba.png" PNG8:png/palette8_trns.png
"$im" "$src/rgb.png" -colors 14 -interlace PNG -define png:color-type=3 png/palette_adam7.png
"$im" "$src/rgb.png" -depth 8 "$src/rgb.ppm"
cwebp -quiet -q 50 "$src/rgb.ppm" -o webp/lossy.webp
cwebp -quiet -lossless "$src/rgb.ppm" -o webp/lossless.webp
cwebp -quiet -q 50 "$src/rgba.png" -o webp/lossy_alpha.webp
cwebp -quiet -lossless -exact "$src/rgba.png" -o webp/lossless_alpha.webp
img2webp -q 50 webp/lossy.webp webp/lossless_alpha.webp -o webp/animated.webp >/dev/null 2>&1 ||
  "$im" -delay 10 "$src/rgb.png" "$src/rgba.png" webp/animated.webp
