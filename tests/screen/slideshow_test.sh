#!/usr/bin/env bash
# The slideshow on a real (virtual) screen: File > Slideshow... from the
# keyboard, both files of the folder chosen with Select All and Add, OK; the
# first picture shows, and the second follows after the delay (1 second,
# from the options file beside the program).
# Usage: slideshow_test.sh LUMIVU_BINARY [--keep DIR]  (re-runs itself under xvfb-run)
set -uo pipefail
bin=$(realpath "$1")
keep=""
[ "${2:-}" = --keep ] && keep="${3:-}"
. "$(dirname "$0")/screen_lib.sh"

pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
cp "$bin" "$work/lumivu"
cp "$(dirname "$bin")/LUMIVU.HLP" "$work/"

# Two JPEG files (the dialog's first type), red and blue.
"$im" -size 80x60 xc:red -quality 95 "$work/a.jpg"
"$im" -size 70x50 xc:blue -quality 95 "$work/b.jpg"
# The options file: the defaults with a delay of 1 second, the frame's top
# edge at 700 (version 19, sixteen fields, left and top edges, temp_dir).
printf '\023\001\001\001\113\000\001\000\000\000\000\000\000\000\000\001\001' >"$work/LUMIVU.SAV"
printf '\000\000\000\000\274\002\000\000.\n\000' >>"$work/LUMIVU.SAV"

"$work/lumivu" >"$work/out.txt" 2>&1 &
pid=$!
check "the viewer starts" wait_for 30 has_window "LUMIVU"
wid=$(window_named "LUMIVU")
finish() {
  if [ $failures -gt 0 ]; then
    echo "the viewer's output:"
    cat "$work/out.txt"
  fi
  echo "$passes passed, $failures failed"
  [ $failures -eq 0 ]
  exit
}
[ -n "$wid" ] || finish

title_is() { [ "$(xdotool getwindowname "$wid" 2>/dev/null)" = "$1" ]; }
check "File > Slideshow... opens 'Select Files to Display'" choose_file_item l has_window "Select Files to Display"
dlg=$(window_named "Select Files to Display")
[ -n "$dlg" ] || finish
xdotool windowfocus --sync "$dlg" 2>/dev/null
eval "$(xdotool getwindowgeometry --shell "$dlg")"
dx=$X dy=$Y dw=$WIDTH dh=$HEIGHT
# Each key waits until the dialog shows its effect.
key_changes_dialog() {  # key_changes_dialog KEY...
  shot dialog_before
  xdotool key --clearmodifiers "$@"
  changed() { shot dialog_after; differs dialog_before dialog_after "$dx" "$dy" "$dw" "$dh"; }
  wait_for 10 changed
}
first="LUMIVU - a.jpg  80x60x256"
second="LUMIVU - b.jpg  70x50x256"
# Select All and Add by their mnemonics; then Tab past the collected list
# and Remove to OK, and Space presses it.
check "Alt+S selects both files" key_changes_dialog alt+s
check "Alt+A adds them" key_changes_dialog alt+a
xdotool key Tab Tab Tab space
check "OK takes the two files" wait_for 10 no_window "Select Files to Display"
check "the first picture shows: '$first'" wait_for 20 title_is "$first"
blue_shown() {
  title_is "$second" || return 1
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  content_geometry "$wid"
  shot now
  local o ox oy
  o=$(client_origin now) || return 1
  read -r ox oy <<<"$o"
  # Blue as JPEG gives it back: the other two near 0.
  local c
  c=$(rgb now $((ox + 5)) $((oy + 5)))
  [ -n "$c" ] && [ $((16#${c:0:2})) -lt 16 ] && [ $((16#${c:2:2})) -lt 16 ] && [ $((16#${c:4:2})) -gt 240 ]
}
check "after the delay the second picture is painted: '$second'" wait_for 20 blue_shown

kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=""
finish
