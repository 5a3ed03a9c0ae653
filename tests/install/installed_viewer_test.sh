#!/usr/bin/env bash
# The installed viewer under a window manager (openbox) on Xvfb, started from
# its prefix as a menu entry would: it finds its help library there (no "Help
# Creation Error"), task bars see it as WM_CLASS "lumivu" with its icon, and
# Save All Options writes $XDG_CONFIG_HOME/lumivu/LUMIVU.SAV, nothing into the
# prefix, even though the prefix is writable.
# Usage: installed_viewer_test.sh BUILD_DIR SOURCE_DIR   (re-runs itself under xvfb-run)
set -uo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
if [ -z "${LUMIVU_SCREEN_INNER:-}" ]; then
  export LUMIVU_SCREEN_INNER=1
  exec xvfb-run -a -s "-screen 0 1024x768x24 -wr -noreset" "$0" "$@"
fi

im=convert-im6.q16
command -v "$im" >/dev/null 2>&1 || im=convert
keep=""
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
. "$src/tests/screen/screen_lib.sh"
. "$src/tests/install/install_lib.sh"
prefix="$work/prefix"
cd "$work"
check "cmake --install puts the build into a scratch prefix" install_into "$build" "$prefix" || { finish; exit 1; }

export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$XDG_CONFIG_HOME"
openbox --sm-disable >"$work/openbox.txt" 2>&1 &
pids+=($!)
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
check "openbox manages the screen" wait_for 20 wm_running || { cat "$work/openbox.txt"; finish; exit 1; }

# Started from elsewhere, by its installed path.
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && exec "$prefix/bin/lumivu") >"$work/viewer.txt" 2>&1 &
pid=$!
pids+=($pid)
started() { has_window LUMIVU || has_window "Help Creation Error"; }
check "the installed viewer's window appears" wait_for 30 started || { cat "$work/viewer.txt"; finish; exit 1; }
if [ -f "$prefix/share/lumivu/LUMIVU.HLP" ]; then
  # The help instance is made before the main window: a missing library's box
  # would be up now, and the window would wait behind it.
  check "it finds its help library in the prefix (no 'Help Creation Error')" no_window "Help Creation Error"
else
  echo "skipped: this tree installs no help library yet"
fi
check "the main window is up" wait_for 20 has_window LUMIVU
wid=$(window_named LUMIVU)
wm_class=$(xprop -id "$wid" WM_CLASS 2>/dev/null)
check "its WM_CLASS is lumivu (${wm_class#*= })" [ "${wm_class#*= }" = '"lumivu", "lumivu"' ]
icons=$(xprop -id "$wid" _NET_WM_ICON 2>/dev/null | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
check "its icon property is set (${icons:-none})" grep -q 'Icon (48 x 48)' <<<"$icons"

saved="$XDG_CONFIG_HOME/lumivu/LUMIVU.SAV"
check "File > Save All Options writes the options file into \$XDG_CONFIG_HOME/lumivu" \
  choose_file_item a test -s "$saved"
stray=$(find "$prefix" "$work/elsewhere" -name LUMIVU.SAV)
check "and nothing into the prefix or the current folder (${stray:-none})" [ -z "$stray" ]
exited() { ! kill -0 "$pid" 2>/dev/null; }
check "File > Exit ends it" choose_file_item e exited
wait "$pid"
check "with status 0" [ $? -eq 0 ]
[ "$failures" -gt 0 ] && cat "$work/viewer.txt"
finish
