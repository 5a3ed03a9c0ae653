#!/usr/bin/env bash
# Times lumivu-convert converting Targa files to uncompressed BMP against
# ImageMagick's convert doing the same, and against a plain cp of the input.
# Usage: bench/targa.sh [RUNS]   (default 10 timed runs after 2 warm-ups)
# Needs: cmake, g++, ImageMagick (convert-im6.q16), hyperfine, python3.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-10}"

build_converter

# A 4000x3000 photo-like picture, 24-bit uncompressed (36 MB), bottom-up and top-down.
make_image TGA:photo24.tga -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -flip -compress None
make_image TGA:photo24_top.tga -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -orient TopLeft \
  -compress None
# Run-length: the photo posterised to 64 colours (short runs), and a drawing (long runs).
make_image TGA:plasma_rle.tga -seed 7 -size 4000x3000 plasma:fractal -blur 0x2 +dither -colors 64 \
  -type TrueColor -flip -compress RLE
make_image TGA:drawing_rle.tga -size 3000x4000 gradient:navy-orange -rotate 90 +dither -colors 48 \
  -type TrueColor -flip -compress RLE

cases=(
  "24-bit Targa, bottom-up|photo24.tga"
  "24-bit Targa, top-down|photo24_top.tga"
  "RLE Targa (posterised plasma)|plasma_rle.tga"
  "RLE Targa (drawing)|drawing_rle.tga"
)

# Each file is converted to an uncompressed BMP. lumivu-convert's save is durable (the temporary
# file is synced before it is renamed over OUT), so convert and cp are followed by a sync of their
# output to do the same work.
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); $("$im" -version | head -1)"
echo "median of $runs runs in ms; x = how many times faster lumivu is than convert; /cp = lumivu's"
echo "time over cp's"
printf '%-32s %8s %9s %7s %8s %7s\n' "file -> BMP" "lumivu" "convert" "cp" "x" "/cp"
for c in "${cases[@]}"; do
  IFS='|' read -r title file <<<"$c"
  in="$images/$file"
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$out/targa.json" \
    "$lc --quiet $in $out/lumivu.bmp" \
    "sh -c '$im $in -type TrueColor -compress None BMP3:$out/convert.bmp && sync $out/convert.bmp'" \
    "sh -c 'cp $in $out/copy.tga && sync $out/copy.tga'" >/dev/null
  python3 - "$out/targa.json" "$title" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
lumivu, convert, copy = (statistics.median(r["times"]) * 1000 for r in results)
print(f"{sys.argv[2]:<32} {lumivu:8.1f} {convert:9.1f} {copy:7.1f}"
      f" {convert / lumivu:7.1f}x {lumivu / copy:6.2f}x")
PY
done
