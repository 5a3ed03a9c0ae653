#!/usr/bin/env bash
# Start-up of the installed viewer beside the build tree's: the same Release
# build, once run from its build folder and once installed into a prefix
# (cmake --install), each started on a small picture up to the window's
# picture title, side by side under one virtual X server.
# Usage: bench/startup.sh [RUNS]   Needs: cmake, g++, Xvfb, xdotool, hyperfine.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
runs="${1:-15}"
if [ -z "${LUMIVU_BENCH_INNER:-}" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMIVU_TESTS=OFF >/dev/null
  cmake --build "$build" -j8 --target lumivu lumivu-convert lumivu_install_docs >"$build/build.log" 2>&1 ||
    { cat "$build/build.log"; exit 1; }
  rm -rf "$build/prefix"
  cmake --install "$build" --prefix "$build/prefix" >/dev/null
  export LUMIVU_BENCH_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$0" "$@"
fi
# Both read the same (absent) options: a fresh configuration folder, and no
# options file beside the build tree's program.
export XDG_CONFIG_HOME="$build/startup-config"
rm -rf "$XDG_CONFIG_HOME" "$build/LUMIVU.SAV"
mkdir -p "$XDG_CONFIG_HOME"
pic="$root/resources/sample.bmp"
once="$root/bench/first_title.sh"
echo "== start-up to the picture's title, $pic (A installed, B build tree)"
hyperfine -N --warmup 2 --runs "$runs" "$once $build/prefix/bin/lumivu $pic" "$once $build/lumivu $pic"
