#!/usr/bin/env bash
# The floor figures of the BMP path: 24-bit BMP to BMP against cp of the same
# file, peak memory of an 8-bit load of a 24-bit file and of an RLE24 save,
# and the dithering quantiser's row walk. Needs hyperfine, GNU time and ImageMagick.
# Usage: bench/spine.sh [RUNS]   (default 15)
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-15}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMIVU_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target lumivu-convert >/dev/null
mkdir -p "$build/images" "$build/out"
photo="$build/images/photo24.bmp"
[ -s "$photo" ] || convert-im6.q16 -seed 7 -size 4000x3000 plasma:fractal -blur 0x1 -type TrueColor "BMP3:$photo"
lc="$build/lumivu-convert"
cd "$build"
# The save path syncs the new file before renaming it over the old one, so
# the copy it compares with is synced too; a plain cp is shown beside it.
pair "24-bit BMP -> BMP (A lumivu, B cp + sync)" "$runs" "$lc --quiet $photo out/l.bmp" \
  "sh -c 'cp $photo out/cp.bmp && sync out/cp.bmp'"
pair "24-bit BMP -> BMP (A lumivu, B cp)" "$runs" "$lc --quiet $photo out/l.bmp" "cp $photo out/cp.bmp"
peak "--8bit load of the 24-bit file (picture 36,000,000 bytes)" "$lc --quiet --8bit $photo out/l8.bmp"
peak "OS/2 2.0 RLE24 save" "$lc --quiet --type os2v2-bmp-rle $photo out/rle24.bmp"
peak "process floor (--info of a small file)" "$lc --info $build/sample.bmp"
echo "== dithering quantiser, 4000 x 3000"
g++ -O2 -std=c++20 -I"$root" "$root/bench/quantize/quantize_bench.cpp" "$root/codec/quantize.cpp" -o out/quantize_bench
for i in 1 2 3 4 5; do out/quantize_bench; done
