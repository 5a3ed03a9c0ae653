#!/usr/bin/env bash
# Times lumivu-convert against ImageMagick's convert reading PCX files
# (run-length decoding) and writing the same uncompressed BMP, in the same
# run, and prints the ratios.
# Usage: bench/pcx.sh [RUNS]   (default 10 timed runs after 2 warm-ups)
# Needs: cmake, g++, ImageMagick (convert-im6.q16), netpbm, hyperfine, python3.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-10}"

build_converter

# Test images, made once.
# 8-bit, one plane: a photo-like plasma posterised to 64 colours (runs of a
# few pixels) and a drawing-like gradient of 48 colours (long runs).
make_image PCX:plasma8.pcx -seed 7 -size 4000x3000 plasma:fractal -blur 0x2 +dither -colors 64 \
  -type Palette
make_image PCX:drawing8.pcx -size 3000x4000 gradient:navy-orange -rotate 90 +dither -colors 48 \
  -type Palette
# 24-bit, three planes of 8 bits.
make_image PCX:photo24.pcx -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -type TrueColor
# 16 colours in 4 planes of 1 bit (ImageMagick does not write planar files).
if [ ! -s "$images/planes4.pcx" ]; then
  echo "making planes4.pcx" >&2
  "$im" -seed 7 -size 4000x3000 plasma:fractal -blur 0x2 +dither -colors 16 ppm:- |
    ppmtopcx -planes=4 >"$images/planes4.pcx" 2>/dev/null
fi

cases=(
  "8-bit PCX (posterised plasma) -> BMP|plasma8.pcx|-type Palette"
  "8-bit PCX (drawing) -> BMP|drawing8.pcx|-type Palette"
  "24-bit PCX (3 planes) -> BMP|photo24.pcx|-type TrueColor"
  "16-colour PCX (4 planes) -> BMP|planes4.pcx|-type Palette"
)

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); $("$im" -version | head -1)"
echo "median of $runs runs; ratio = convert / lumivu"
printf '%-40s %11s %11s %7s\n' "case" "lumivu ms" "convert ms" "ratio"
for c in "${cases[@]}"; do
  IFS='|' read -r title file im_type <<<"$c"
  json="$out/${file%.pcx}.json"
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$json" \
    "$lc --quiet $images/$file $out/lumivu.bmp" \
    "$im $images/$file $im_type -compress None BMP3:$out/convert.bmp" >/dev/null
  python3 - "$json" "$title" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
lumivu, convert = (statistics.median(r["times"]) * 1000 for r in results)
print(f"{sys.argv[2]:<40} {lumivu:11.1f} {convert:11.1f} {convert / lumivu:6.1f}x")
PY
done
