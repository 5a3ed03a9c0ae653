#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang in build-fuzz and runs each one
# for a bounded time on a copy of its seed corpus; exits non-zero on a crash.
# Usage: tests/fuzz/run_fuzz.sh [SECONDS]   (default: $FUZZ_SECONDS, else 20)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${1:-${FUZZ_SECONDS:-20}}"
build="$root/build-fuzz"

# The harnesses live under tests/, so the tests' directory is configured
# (LUMIVU_TESTS=ON) but only the fuzz targets are built.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLUMIVU_FUZZ=ON -DLUMIVU_TESTS=ON >/dev/null

harnesses=()
for src in "$root"/tests/fuzz/fuzz_*.cpp; do
  harnesses+=("$(basename "$src" .cpp)")
done
mkdir -p "$build"
cmake --build "$build" -j"$(nproc)" --target "${harnesses[@]}" >"$build/fuzz-build.log" 2>&1 ||
  { cat "$build/fuzz-build.log"; exit 1; }

failed=0
for h in "${harnesses[@]}"; do
  format="${h#fuzz_}"
  seeds="$root/tests/fuzz/corpus/$format"
  work="$(mktemp -d)"
  [ -d "$seeds" ] && cp "$seeds"/* "$work"/ 2>/dev/null || true
  artifacts="$build/fuzz-artifacts/$format"
  mkdir -p "$artifacts"
  log="$build/fuzz-$format.log"
  # One allocation above the size policy's cap on working buffers (256 MiB,
  # the same as the program's) is a buffer the policy did not account for.
  if "$build/tests/fuzz/$h" "$work" -max_total_time="$seconds" -timeout=10 -max_len=70000 \
       -rss_limit_mb=2048 -malloc_limit_mb=300 -artifact_prefix="$artifacts/" \
       -print_final_stats=1 >"$log" 2>&1; then
    runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')"
    echo "$h: $runs runs in ${seconds}s, no crash"
  else
    echo "$h: CRASH (log $log, input in $artifacts/)"
    tail -n 40 "$log"
    failed=1
  fi
  rm -rf "$work"
done
exit "$failed"
