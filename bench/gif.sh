#!/usr/bin/env bash
# Times GIF decoding and encoding of lumivu-convert against giflib's gif2rgb
# and ImageMagick's convert on the same files, in the same run, and prints
# the ratios (peer time / lumivu time).
# Usage: bench/gif.sh [RUNS]   (default 10 timed runs after 2 warm-ups)
# Needs: cmake, g++, ImageMagick (convert-im6.q16), giflib-tools (gif2rgb),
# hyperfine, python3.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-10}"

build_converter

# 4000 x 3000 (12 Mpixel) pictures of three kinds, as GIF and as the 8-bit
# BMP the encoders start from.
# Photo-like: 256 colours of a blurred plasma; a code every 2.2 pixels.
make_image photo.gif -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -colors 256
make_image photo_interlaced.gif "$images/photo.gif" -interlace GIF
# Posterised: 64 colours without dithering (runs of a few pixels).
make_image poster.gif -seed 7 -size 4000x3000 plasma:fractal -blur 0x2 +dither -colors 64
# Drawing-like: a gradient in 48 flat bands (long runs).
make_image drawing.gif -size 3000x4000 gradient:navy-orange -rotate 90 +dither -colors 48
for g in photo poster drawing; do
  make_image "BMP3:$g.bmp" "$images/$g.gif" -type Palette -compress None
done

median_ms() {  # hyperfine json, command index
  python3 - "$@" <<'PY'
import json, statistics, sys
r = json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]
print(f"{statistics.median(r['times']) * 1000:.1f}")
PY
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); $("$im" -version | head -1)"
echo "median of $runs runs in ms; ratio = peer / lumivu"
echo
echo "Decoding: lumivu-convert IN.gif OUT.bmp (8-bit BMP) vs gif2rgb -1 -o OUT.rgb IN.gif"
echo "(24-bit RGB, three times the bytes) and vs convert IN.gif BMP3:OUT.bmp (8-bit BMP)"
printf '%-22s %9s %9s %9s %8s %8s\n' "file" "lumivu" "gif2rgb" "convert" "giflib" "IM"
for g in photo photo_interlaced poster drawing; do
  json="$out/decode_$g.json"
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$json" \
    "$lc --quiet $images/$g.gif $out/lumivu.bmp" \
    "gif2rgb -1 -o $out/giflib.rgb $images/$g.gif" \
    "$im $images/$g.gif BMP3:$out/convert.bmp" >/dev/null
  a=$(median_ms "$json" 0); b=$(median_ms "$json" 1); c=$(median_ms "$json" 2)
  python3 -c 'import sys; a,b,c=map(float,sys.argv[2:]); print(f"{sys.argv[1]:<22} {a:9.1f} {b:9.1f} {c:9.1f} {b/a:7.2f}x {c/a:7.2f}x")' \
    "$g.gif" "$a" "$b" "$c"
done
echo
echo "Encoding: lumivu-convert IN.bmp OUT.gif vs convert IN.bmp OUT.gif (8-bit BMP in,"
echo "so neither side reduces colours)"
printf '%-22s %9s %9s %8s\n' "file" "lumivu" "convert" "IM"
for g in photo poster drawing; do
  json="$out/encode_$g.json"
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$json" \
    "$lc --quiet $images/$g.bmp $out/lumivu.gif" \
    "$im $images/$g.bmp $out/convert.gif" >/dev/null
  a=$(median_ms "$json" 0); c=$(median_ms "$json" 1)
  python3 -c 'import sys; a,c=map(float,sys.argv[2:]); print(f"{sys.argv[1]:<22} {a:9.1f} {c:9.1f} {c/a:7.2f}x")' \
    "$g.bmp" "$a" "$c"
done
