#!/usr/bin/env bash
# The viewer on a real (virtual) screen: starts lumivu under Xvfb with no
# file, finds its window, and checks from screenshots that the window is
# titled "LUMIVU" with a black client, that Alt+F drops the File menu (with
# Save greyed by the program's menu rules) and Escape closes it, that Options > Progress Options opens a dialog that
# answers to the keyboard, and that File > Exit ends the process with 0.
# Then starts it again with a BMP on the command line: the title names the
# picture and its size, its pixels sit at the client's top-left corner; File >
# Open, driven by the keyboard alone, loads a second picture the same way.
# Usage: screen_test.sh LUMIVU_BINARY [--keep DIR]  (re-runs itself under xvfb-run)
set -uo pipefail
bin=$(realpath "$1")
keep=""
[ "${2:-}" = --keep ] && keep="${3:-}"
. "$(dirname "$0")/screen_lib.sh"

trap 'rm -rf "$work"' EXIT

cd "$work"
cp "$bin" "$work/lumivu"  # beside its own (fresh) options file
cp "$(dirname "$bin")/LUMIVU.HLP" "$work/"  # and its help library
"$work/lumivu" >"$work/out.txt" 2>&1 &
pid=$!

check "a window titled LUMIVU appears" wait_for 20 has_window LUMIVU
wid=$(window_named LUMIVU)
if [ -z "$wid" ]; then
  echo "the viewer's output:"
  cat "$work/out.txt"
  kill "$pid" 2>/dev/null
  echo "$passes passed, $((failures + 5)) failed"
  exit 1
fi
# The client is drawn black once the window is up.
client_black() {
  eval "$(xdotool getwindowgeometry --shell "$wid")"  # X Y WIDTH HEIGHT
  shot start
  [ "$(pixel start $((X + WIDTH / 2)) $((Y + HEIGHT / 2)))" = "0,0,0" ]
}
check "its client area is black" wait_for 20 client_black
check "the client is black near its top-left corner" test "$(pixel start $((X + 30)) $((Y + 60)))" = "0,0,0"

# Menus drop below the menu bar, over the client (menu_dropped_from).
focus_viewer() {
  xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid" 2>/dev/null
  wait_for 5 focused "$wid"
}
focus_viewer
xdotool key --clearmodifiers alt+f
check "Alt+F drops the File menu over the client" wait_for 10 menu_dropped_from start
# With no picture, WM_INITMENU greys Save (second row) while Save All Options
# (third row) stays black on the menu's light background.
dark() {  # dark SHOT X Y W H: pixels darker than 30 % in the rectangle
  "$im" "$work/$1.png" -crop "$4x$5+$2+$3" +repage -colorspace Gray -threshold 30% -format '%[fx:int(w*h*(1-mean)+0.5)]' info: 2>/dev/null
}
save_greyed() {  # the menu drawn whole: Save greyed, Save All Options black
  shot menu
  save_dark=$(dark menu $((X + 30)) $((Y + 45)) 150 14)
  all_dark=$(dark menu $((X + 30)) $((Y + 66)) 150 14)
  [ "${save_dark:-1}" -eq 0 ] && [ "${all_dark:-0}" -gt 20 ]
}
check "the program's rules grey Save in the open menu" wait_for 10 save_greyed ||
  echo "  dark pixels: Save ${save_dark:-?}, Save All ${all_dark:-?}"
# The first Escape closes the menu, the second leaves the menu bar.
xdotool key Escape Escape
check "Escape closes it" wait_for 10 menu_closed_as start

# Options > Progress Options, once the Options menu has dropped.
open_progress_options() {
  focus_viewer
  wait_for 10 menu_closed_as start
  xdotool key --clearmodifiers alt+o
  wait_for 10 menu_dropped_from start && xdotool key p
}
open_progress_options
check "Options > Progress Options opens its dialog" wait_for 10 has_window "Progress Options"
dlg=$(window_named "Progress Options")
if [ -n "$dlg" ]; then
  # Tab to Cancel and press it with the space bar: the dialog answers and goes.
  xdotool windowfocus --sync "$dlg" 2>/dev/null
  wait_for 5 focused "$dlg"
  shot dialog
  xdotool key Tab space
  check "the dialog answers to the keyboard and closes" wait_for 10 no_window "Progress Options"
  # Once more: Escape cancels it.
  open_progress_options
  if wait_for 10 has_window "Progress Options"; then
    dlg=$(window_named "Progress Options")
    wait_for 5 focused "$dlg"
    xdotool key Escape
    check "Escape cancels the dialog" wait_for 10 no_window "Progress Options"
  else
    check "the dialog opens a second time" false
  fi
else
  check "the dialog answers to the keyboard and closes" false
fi

focus_viewer
wait_for 10 menu_closed_as start
xdotool key --clearmodifiers alt+f
wait_for 10 menu_dropped_from start && xdotool key e
status=124
for _ in $(seq 1 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    status=$?
    break
  fi
  sleep 0.1
done
check "File > Exit ends the process with status 0 (was $status)" test "$status" -eq 0
if [ "$status" -eq 124 ]; then
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
fi

# ---------------------------------------------------------------- a picture
# Two small palette BMPs with colours that cannot be mistaken: quadrants of
# red, green, blue and yellow with a magenta pel at the top-left corner and a
# cyan one at the bottom-right; then orange over navy.
"$im" -size 180x90 xc:red xc:lime +append \( -size 180x90 xc:blue xc:yellow +append \) -append \
  -fill magenta -draw 'point 0,0' -fill cyan -draw 'point 359,179' -type Palette "BMP3:$work/quad.bmp"
"$im" -size 240x60 xc:orange xc:navy -append -type Palette "BMP3:$work/second.bmp"
title_is() { [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$2" ]; }
picture_shown() {  # picture_shown W H "EXPECTED CORNERS": a fresh shot shows them
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  shot picture
  got=$(corners picture "$1" "$2")
  [ "$got" = "$3" ]
}

quad_corners="FF00FF FF0000 FF0000 00FF00 0000FF 00FFFF"
second_corners="FFA500 FFA500 FFA500 FFA500 000080 000080"
"$work/lumivu" "$work/quad.bmp" >"$work/out2.txt" 2>&1 &
pid=$!
want=$(bmp_title "$work/quad.bmp" 360 180)
check "with quad.bmp on the command line the title is '$want'" wait_for 30 has_window "$want"
wid=$(window_named "$want")
if [ -n "$wid" ]; then
  check "its pixels sit at the client's top-left corner" wait_for 20 picture_shown 360 180 "$quad_corners" ||
    echo "  corners seen: ${got:-none}, wanted: $quad_corners"
  check "File > Open opens the file dialog from the keyboard" choose_file_item o has_window "Select File to Display"
  dlg=$(window_named "Select File to Display")
  if [ -n "$dlg" ]; then
    xdotool windowfocus --sync "$dlg" 2>/dev/null
    # The file name field has the focus when the dialog opens.
    xdotool type --delay 30 "$work/second.bmp"
    xdotool key Return
    want=$(bmp_title "$work/second.bmp" 240 120)
    check "typing a path and Enter loads it: the title becomes '$want'" wait_for 30 title_is "$wid" "$want"
    check "and its pixels replace the first picture's" wait_for 20 picture_shown 240 120 "$second_corners" ||
      echo "  corners seen: ${got:-none}, wanted: $second_corners"
  fi
fi
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null

if [ $failures -gt 0 ]; then
  echo "the viewer's output:"
  cat "$work/out.txt"
  [ -f "$work/out2.txt" ] && cat "$work/out2.txt"
fi
echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
