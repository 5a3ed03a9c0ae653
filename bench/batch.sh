#!/usr/bin/env bash
# Times lumivu-convert --batch (the viewer's batch compression) on 100
# photo-like 1-Mpixel GIF files against ImageMagick's mogrify on copies of the
# same files, both to JPEG at quality 75: one thread each, then --jobs 8
# against --jobs 1.
# Usage: bench/batch.sh [RUNS]   (default 5 timed runs after 2 warm-ups)
# Needs: cmake, g++, ImageMagick (convert-im6.q16, mogrify-im6.q16),
# hyperfine, python3.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-5}"
mogrify=mogrify-im6.q16
command -v "$mogrify" >/dev/null 2>&1 || mogrify=mogrify

build_converter

# 100 different 1000 x 1000 pictures: blurred plasma of 256 colours, the
# kind of GIF a photo becomes (each seed its own picture).
for i in $(seq -w 1 100); do
  make_image "batch_$i.gif" -seed "$((10#$i))" -size 1000x1000 plasma:fractal -blur 0x1 -colors 256
done
# Each side converts its own copies, so neither meets the other's JPEG files.
rm -rf "$out/batch_lumivu" "$out/batch_mogrify"
mkdir -p "$out/batch_lumivu" "$out/batch_mogrify"
cp "$images"/batch_*.gif "$out/batch_lumivu/"
cp "$images"/batch_*.gif "$out/batch_mogrify/"
lumivu_files=$(printf '%s ' "$out"/batch_lumivu/*.gif)
mogrify_files=$(printf '%s ' "$out"/batch_mogrify/*.gif)

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
echo "date: $(date -u '+%Y-%m-%d %H:%M UTC'); $("$im" -version | head -1)"
echo "median of $runs runs; A/B below one means A is faster"
echo
# --yes --quiet: the JPEG files of the run before are replaced without a word.
pair "lumivu --batch --jobs 1 (A) vs mogrify, 1 thread (B)" "$runs" \
  "$lc --batch --jobs 1 --quiet --yes --quality 75 $lumivu_files" \
  "env MAGICK_THREAD_LIMIT=1 $mogrify -format jpg -quality 75 $mogrify_files"
pair "lumivu --batch --jobs 8 (A) vs --jobs 1 (B)" "$runs" \
  "$lc --batch --jobs 8 --quiet --yes --quality 75 $lumivu_files" \
  "$lc --batch --jobs 1 --quiet --yes --quality 75 $lumivu_files"
