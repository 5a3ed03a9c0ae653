# Shared helpers of the bench scripts (sourced): paired timings with
# hyperfine and peak memory with GNU time, both public tools.
#   pair TITLE RUNS "COMMAND A" "COMMAND B"   medians of both and the ratio A / B
#   peak TITLE "COMMAND"                      the largest resident size of five runs, in MiB
#   build_converter                           a Release lumivu-convert in $build (sets lc)
#   build_tools NAME...                       bench/NAME.cpp (target bench_NAME) against the Release
#                                             libraries, as $build/NAME
#   make_image [CODER:]NAME ARGS...           $images/NAME made once by ImageMagick from ARGS,
#                                             written with CODER (BMP3, TGA ...) when given
"$(dirname "${BASH_SOURCE[0]}")/../tools/setup.sh" bench
# Where every script builds and keeps its pictures and outputs, and the peer.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-bench"
images="$build/images"
out="$build/out"
im=convert-im6.q16
pair() {
  local title=$1 runs=$2 a=$3 b=$4 json
  json=$(mktemp)
  hyperfine -N --warmup 2 --runs "$runs" --export-json "$json" "$a" "$b" >/dev/null
  python3 - "$json" "$title" <<'PY'
import json, statistics, sys
a, b = (statistics.median(r["times"]) * 1000 for r in json.load(open(sys.argv[1]))["results"])
print(f"{sys.argv[2]:<52} A {a:9.1f} ms  B {b:9.1f} ms  A/B {a / b:5.2f}")
PY
  rm -f "$json"
}
peak() {
  local title=$1 cmd=$2 kb best=0
  for _ in 1 2 3 4 5; do
    # shellcheck disable=SC2086
    kb=$(/usr/bin/time -f '%M' $cmd 2>&1 >/dev/null | tail -1)
    [ "$kb" -gt "$best" ] && best=$kb
  done
  awk -v t="$title" -v kb="$best" 'BEGIN { printf "%-52s peak %8.1f MiB\n", t, kb / 1024 }'
}
make_image() {
  local target=$1 coder="" name
  shift
  name=${target#*:}
  [ "$name" != "$target" ] && coder="${target%%:*}:"
  mkdir -p "$images"
  [ -s "$images/$name" ] || { echo "making $name" >&2; "$im" "$@" "$coder$images/$name"; }
}
build_converter() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMIVU_TESTS=OFF >/dev/null
  cmake --build "$build" -j8 --target lumivu-convert >"$build/build.log" 2>&1 ||
    { cat "$build/build.log"; exit 1; }
  lc="$build/lumivu-convert"
  mkdir -p "$build/images" "$build/out"
}
build_tools() {
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMIVU_TESTS=OFF >/dev/null
  local targets=() prog
  for prog in "$@"; do targets+=("bench_$prog"); done
  cmake --build "$build" -j8 --target "${targets[@]}" >"$build/build.log" 2>&1 ||
    { cat "$build/build.log"; exit 1; }
}
