#!/usr/bin/env bash
# Times lumivu-convert against ImageMagick's convert on the same input files,
# to the same output format, in the same run, and prints the ratios.
# Usage: bench/run.sh [RUNS]   (default 10 timed runs after 2 warm-ups)
# Needs: cmake, g++, ImageMagick (convert-im6.q16), hyperfine, python3.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-10}"

build_converter

# Test images, made once.
# A 4000x3000 photo-like picture: plasma fractal, 24-bit.
make_image BMP3:photo24.bmp -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -type TrueColor
# RLE8: the same kind of picture posterised to 64 colours (runs of a few pixels) ...
make_image BMP3:plasma_rle8.bmp -seed 7 -size 4000x3000 plasma:fractal -blur 0x2 +dither -colors 64 \
  -compress RLE
# ... and a drawing-like one (long runs): a gradient reduced to 48 colours.
make_image BMP3:drawing_rle8.bmp -size 3000x4000 gradient:navy-orange -rotate 90 +dither -colors 48 \
  -type Palette -compress RLE

cases=(
  "24-bit BMP -> BMP|photo24.bmp|-type TrueColor"
  "RLE8 (posterised plasma) -> BMP|plasma_rle8.bmp|-type Palette"
  "RLE8 (drawing) -> BMP|drawing_rle8.bmp|-type Palette"
)

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); $("$im" -version | head -1)"
echo "median of $runs runs; ratio = convert / lumivu; 'copy' is dd copying the input file, the bare I/O"
echo "of reading it and writing as many bytes (for the uncompressed case the floor of any converter)"
printf '%-36s %11s %11s %9s %7s\n' "case" "lumivu ms" "convert ms" "copy ms" "ratio"
for c in "${cases[@]}"; do
  IFS='|' read -r title file im_type <<<"$c"
  json="$out/${file%.bmp}.json"
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$json" \
    "$lc --quiet $images/$file $out/lumivu.bmp" \
    "$im $images/$file $im_type -compress None BMP3:$out/convert.bmp" \
    "dd if=$images/$file of=$out/copy.bmp bs=16M status=none" >/dev/null
  python3 - "$json" "$title" <<'PY'
import json, statistics, sys
results = json.load(open(sys.argv[1]))["results"]
lumivu, convert, copy = (statistics.median(r["times"]) * 1000 for r in results)
print(f"{sys.argv[2]:<36} {lumivu:11.1f} {convert:11.1f} {copy:9.1f} {convert / lumivu:6.1f}x")
PY
done
