#!/usr/bin/env bash
# Editing on a real (virtual) screen: a button-1 drag with xdotool draws the
# rubber band (an inverted outline with its size in the middle) while the
# button is held; Edit > Crop from the keyboard gives a window and title of
# the cropped size; the HSV dialog's Hue slider moved from the keyboard
# recolours the picture behind the dialog and Cancel puts it back (after
# Edit > Resize, 640 x 480 chosen with the keyboard, resized the picture).
# Usage: edit_test.sh LUMIVU_BINARY [--keep DIR]  (re-runs itself under xvfb-run)
set -uo pipefail
bin=$(realpath "$1")
keep=""
[ "${2:-}" = --keep ] && keep="${3:-}"
. "$(dirname "$0")/screen_lib.sh"

pid=""
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
cp "$bin" "$work/lumivu"  # beside its own (fresh) options file
cp "$(dirname "$bin")/LUMIVU.HLP" "$work/"  # and its help library

# Red, green, blue and yellow quadrants in a palette BMP, which loads as it is.
"$im" -size 180x90 xc:red xc:lime +append \( -size 180x90 xc:blue xc:yellow +append \) -append \
  -type Palette "BMP3:$work/quad.bmp"
"$work/lumivu" "$work/quad.bmp" >"$work/out.txt" 2>&1 &
pid=$!
title=$(bmp_title "$work/quad.bmp" 360 180)
colours=${title##*x}
check "the picture opens: '$title'" wait_for 30 has_window "$title"
wid=$(window_named "$title")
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

geometry() { eval "$(xdotool getwindowgeometry --shell "$wid")"; }
title_is() { [ "$(xdotool getwindowname "$wid" 2>/dev/null)" = "$1" ]; }
# The client's top-left corner on the screen, once the picture is painted.
origin() {
  geometry
  shot now
  local o
  o=$(client_origin now) || return 1
  read -r ox oy <<<"$o"
  [ "$(rgb now "$ox" "$oy")" = FF0000 ]
}
colour_at() {  # colour_at X Y RRGGBB: a fresh shot shows that colour there
  shot now
  [ "$(rgb now "$1" "$2")" = "$3" ]
}
edit_item() { choose_menu_item e "$@"; }  # edit_item KEY CONDITION...

check "the picture is painted at the client's top-left" wait_for 20 origin || finish

# ---------------------------------------------------------------- the rubber band
# (From the red quadrant into the green one: the cropped picture is wider
# than the menu bar, so the fitted window is exactly as wide as it.)
shot before_drag
x0=$((ox + 20)) y0=$((oy + 20)) x1=$((ox + 300)) y1=$((oy + 100))
xdotool mousemove "$x0" "$y0" mousedown 1
for step in 1 2 3 4; do xdotool mousemove $((x0 + 70 * step)) $((y0 + 20 * step)); done
band_shown() {  # the outline's corners inverted (red shows cyan, green magenta), the label in the middle
  shot band
  [ "$(rgb band "$x0" "$y0")" = 00FFFF ] && [ "$(rgb band "$x1" "$y0")" = FF00FF ] &&
    [ "$(rgb band "$x0" $((y0 + 30)))" = 00FFFF ] && [ "$(rgb band $((x0 + 30)) "$y0")" = 00FFFF ] &&
    [ "$(rgb band $((x0 + 1)) $((y0 + 1)))" = FF0000 ] && differs before_drag band $((x0 + 120)) $((y0 + 34)) 40 12
}
check "a held drag shows the inverted outline and its size label" wait_for 10 band_shown
xdotool mouseup 1
# The label says 280x82: the box is 280 wide and 80 rows high (plus the two
# rows the crop arithmetic adds).
cropped="LUMIVU - quad.bmp  280x82x$colours"
check "Edit > Crop gives the title '$cropped'" edit_item o title_is "$cropped"
cropped_window() { geometry; [ "$WIDTH" -eq 280 ]; }
check "and a window 280 pels wide" wait_for 10 cropped_window
check "the cropped picture starts with the red it was cut from" wait_for 10 origin

# ---------------------------------------------------------------- Resize from the keyboard
check "Edit > Resize opens its dialog" edit_item s has_window "Resize"
dlg=$(window_named "Resize")
if [ -n "$dlg" ]; then
  xdotool windowfocus --sync "$dlg" 2>/dev/null
  # The first radio button has the focus: Space chooses 640 x 480, Enter is OK.
  resized="LUMIVU - quad.bmp  640x480x$colours"
  choose() { xdotool key space Return; wait_for 5 title_is "$resized"; }
  check "Space on '640 x 480' and Enter resize to '$resized'" wait_for 20 choose
  check "and the resized picture is painted" wait_for 10 origin
fi
# ---------------------------------------------------------------- HSV from the keyboard
# (On the resized picture, whose window is larger than the dialog over it.)
check "Edit > HSV Adjustment opens its dialog" edit_item a has_window "HSV Adjustment"
dlg=$(window_named "HSV Adjustment")
if [ -n "$dlg" ]; then
  xdotool windowfocus --sync "$dlg" 2>/dev/null
  # The Hue slider has the focus: End puts it at +180, which turns red cyan.
  recoloured() { xdotool key End; colour_at $((ox + 5)) $((oy + 5)) 00FFFF; }
  check "End on the Hue slider recolours the picture behind the dialog" wait_for 15 recoloured
  xdotool key Escape
  check "Cancel closes the dialog" wait_for 10 no_window "HSV Adjustment"
  check "and the picture is red again" wait_for 10 colour_at $((ox + 5)) $((oy + 5)) FF0000
fi

kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
pid=""
finish
