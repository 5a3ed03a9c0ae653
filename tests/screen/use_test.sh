#!/usr/bin/env bash
# The viewer as people use it, under a window manager (openbox) on Xvfb: a
# name outside ASCII in the title, a narrow picture's frame with its whole
# menu bar, no scroll bars after a cancelled first load, files dropped on the
# window (XDND), the wheel, the scroll keys and a dragged thumb moving the
# picture, a message box that is a dialog window transient for its owner,
# the focus back in the file dialog's field after it, and thirty starts and
# exits that each end the process soon after the window went.
# Usage: use_test.sh LUMIVU_BINARY XDND_DROP_BINARY [--keep DIR]  (re-runs itself under xvfb-run)
set -uo pipefail
bin=$(realpath "$1")
dropper=$(realpath "$2")
keep=""
[ "${3:-}" = --keep ] && keep="${4:-}"
. "$(dirname "$0")/screen_lib.sh"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
check "openbox manages the screen" start_openbox || exit 1

cp "$bin" "$work/lumivu"  # beside its own (fresh) options file
cp "$(dirname "$bin")/LUMIVU.HLP" "$work/"  # and its help library
# A 160 x 120 picture under a name outside ASCII; a gradient larger than the
# screen (red falls downwards, green grows to the right); a second picture.
"$im" -size 160x120 gradient:yellow-navy -type Palette "BMP3:$work/été ü photo.bmp"
"$im" -size 1500x1000 gradient:red-black \( -size 1000x1500 gradient:black-lime -rotate 90 \) \
  -compose plus -composite +dither -colors 200 -type Palette "BMP3:$work/big.bmp"
"$im" -size 240x60 xc:orange -type Palette "BMP3:$work/second.bmp"
"$im" -seed 3 -size 4000x3000 plasma:fractal "$work/slow.jpg"

active_is() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
activate() { xdotool windowactivate "$1" 2>/dev/null; wait_for 5 active_is "$1"; }
fixed_size() {  # fixed_size WID: its minimum and maximum size hints are the same
  local hints low
  hints=$(xprop -id "$1" WM_NORMAL_HINTS 2>/dev/null)
  low=$(sed -n 's/.*minimum size: //p' <<<"$hints")
  [ -n "$low" ] && [ "$low" = "$(sed -n 's/.*maximum size: //p' <<<"$hints")" ]
}
title_is() { [ "$(xdotool getwindowname "$1" 2>/dev/null)" = "$2" ]; }
start_viewer() {  # start_viewer FILE...: sets vpid
  "$work/lumivu" "$@" >>"$work/viewer.txt" 2>&1 &
  vpid=$!
  pids+=($vpid)
}
stop_viewer() { kill "$vpid" 2>/dev/null; wait "$vpid" 2>/dev/null; }
# The menu of the viewer's process is open: it has one more visible window.
names_of() { local w; for w in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do printf "'%s' " "$(xdotool getwindowname "$w")"; done; }
windows_of() { xdotool search --onlyvisible --pid "$1" 2>/dev/null | wc -l; }
more_windows() { [ "$(windows_of "$1")" -gt "$2" ]; }
file_menu() {  # file_menu WID KEY: File, then the item's key
  local before
  activate "$1" || return 1
  before=$(windows_of "$vpid")
  xdotool key --clearmodifiers alt+f
  wait_for 5 more_windows "$vpid" "$before" || return 1
  xdotool key "$2"
}

# ---------------------------------------------------------------- title, menu bar
name="été ü photo.bmp"
want="LUMIVU - $name  160x120x256"
start_viewer "$work/$name"
check "a name outside ASCII reads back whole in the title ('$want')" wait_for 30 has_window "$want"
wid=$(window_named "$want")
if [ -n "$wid" ]; then
  content_geometry "$wid"
  check "the narrow picture's frame is wider than the picture (content ${WIDTH}x$HEIGHT)" test "$WIDTH" -gt 170
  shot menu_bar
  # "Help", the last item, in dark text at the bar's right end (an overflow
  # marker would take a few pels at the very end only).
  help_dark=$("$im" "$work/menu_bar.png" -crop "60x16+$((X + WIDTH - 70))+$((Y + 4))" +repage -colorspace Gray \
    -threshold 40% -format '%[fx:int(w*h*(1-mean)+0.5)]' info: 2>/dev/null)
  check "the menu bar shows its last item whole (dark pels near its end: ${help_dark:-?})" test "${help_dark:-0}" -gt 25
  # ------------------------------------------------------------ a dropped file
  content_geometry "$wid"
  "$dropper" "$wid" $((X + 60)) $((Y + 80)) "$work/second.bmp"
  want=$(bmp_title "$work/second.bmp" 240 60)
  check "a file dropped on the window opens" wait_for 20 title_is "$wid" "$want"
  # ------------------------------------------------------------ message box and focus
  if file_menu "$wid" o && wait_for 20 has_window "Select File to Display"; then
    dlg=$(window_named "Select File to Display")
    # A dialog is of fixed size: the window manager offers no maximise.
    actions=$(xprop -id "$dlg" _NET_WM_ALLOWED_ACTIONS 2>/dev/null)
    check "the file dialog cannot be maximised or resized" \
      test -n "$actions" -a -z "$(grep -o 'MAXIMIZE\|ACTION_RESIZE' <<<"$actions")"
    activate "$dlg"
    xdotool type --delay 20 "$work/missing.bmp"
    xdotool key Return
    if check "a missing name gives a message box" wait_for 10 has_window "$work/missing.bmp"; then
      box=$(window_named "$work/missing.bmp")
      props=$(xprop -id "$box" _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR _NET_WM_ALLOWED_ACTIONS _MOTIF_WM_HINTS 2>/dev/null)
      check "the box is a dialog window" grep -q '_NET_WM_WINDOW_TYPE_DIALOG' <<<"$props"
      check "transient for its owner" grep -q 'WM_TRANSIENT_FOR(WINDOW): window id' <<<"$props"
      # The Motif decorations it asks for: title, border and menu, no
      # minimise (0x20) or maximise (0x40) button. (openbox keeps the
      # minimise action of every dialog whatever the hints say.)
      deco=$(sed -n 's/.*_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = [^,]*, [^,]*, \([^,]*\),.*/\1/p' <<<"$props")
      check "and asks for no minimise or maximise button (decorations ${deco:-?})" \
        test -n "$deco" -a $((deco & 0x60)) -eq 0
      # What the window manager honours: a box of fixed size (minimum and
      # maximum size hints alike) cannot be maximised or resized.
      check "the box cannot be maximised or resized" \
        test -z "$(grep '_NET_WM_ALLOWED_ACTIONS' <<<"$props" | grep -o 'MAXIMIZE\|ACTION_RESIZE')"
      check "its size hints fix its size" fixed_size "$box"
      activate "$box"
      xdotool key Return
      check "Enter answers the box" wait_for 10 no_window "$work/missing.bmp"
      check "the file dialog is active again" wait_for 5 active_is "$dlg"
      # Typing goes to the name field again: select all, the new name, Enter.
      xdotool key ctrl+a
      xdotool type --delay 20 "$work/été ü photo.bmp"
      xdotool key Return
      check "after the box, typing goes to the field and Enter opens the file" \
        wait_for 20 title_is "$wid" "LUMIVU - $name  160x120x256"
    fi
  else
    check "File > Open opens the file dialog" false
  fi
fi
stop_viewer

# ---------------------------------------------------------------- wheel, keys, thumb
start_viewer "$work/big.bmp"
want=$(bmp_title "$work/big.bmp" 1500 1000)
check "the large picture is shown ('$want')" wait_for 30 has_window "$want"
wid=$(window_named "$want")
if [ -n "$wid" ] && activate "$wid"; then
  content_geometry "$wid"
  xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
  # The picture in the client's top-left 200 x 200 pels, against a shot.
  region() { echo "$((X + 10)) $((Y + 60)) 200 200"; }
  moved_from() { shot now; differs "$1" now $(region); }
  back_at() { shot now; same "$1" now $(region); }
  painted() { shot top; [ "$(pixel top $((X + 20)) $((Y + 80)))" != "0,0,0" ]; }
  wait_for 10 painted
  xdotool click 5
  check "the wheel scrolls the picture" wait_for 10 moved_from top
  shot wheeled
  xdotool key End
  check "End goes to the bottom" wait_for 10 moved_from wheeled
  xdotool key Home
  check "Home back to the top" wait_for 10 back_at top
  xdotool key ctrl+End
  check "Ctrl+End to the right end" wait_for 10 moved_from top
  xdotool key ctrl+Home
  check "Ctrl+Home back to the left end" wait_for 10 back_at top
  # The vertical bar's thumb, dragged and held: the picture follows before
  # the button is let go.
  xdotool mousemove $((X + WIDTH - 6)) $((Y + 60)) mousedown 1
  xdotool mousemove $((X + WIDTH - 6)) $((Y + 200))
  check "a dragged thumb moves the picture while held" wait_for 10 moved_from top
  xdotool mouseup 1
fi
stop_viewer

# ---------------------------------------------------------------- cancelled first load
start_viewer "$work/slow.jpg"
if check "a slow first load shows the Progress dialog" wait_for 30 has_window Progress; then
  activate "$(window_named Progress)"
  xdotool key Escape
  check "Escape cancels it" wait_for 20 no_window Progress
  wid=$(window_named LUMIVU)
  if [ -n "$wid" ]; then
    content_geometry "$wid"
    no_bars() {
      shot cancelled
      [ "$(pixel cancelled $((X + WIDTH - 5)) $((Y + HEIGHT / 2)))" = "0,0,0" ] &&
        [ "$(pixel cancelled $((X + WIDTH / 2)) $((Y + HEIGHT - 5)))" = "0,0,0" ]
    }
    check "the window is titled LUMIVU and has no scroll bars: black to its edges" wait_for 10 no_bars
  fi
fi
stop_viewer

# ---------------------------------------------------------------- thirty exits
# Each round starts the viewer, waits for its picture and ends it, by the
# window manager's close (Alt+F4) or by File > Exit in turn; the process must
# be gone within half a second of the window.
slow=0
unmapped() { ! xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
gone() { ! kill -0 "$1" 2>/dev/null; }
want=$(bmp_title "$work/second.bmp" 240 60)
for round in $(seq 1 30); do
  start_viewer "$work/second.bmp"
  if ! wait_for 30 has_window "$want"; then
    echo "  round $round: no window; the viewer's windows: $(names_of "$vpid")"
    slow=$((slow + 1))
    stop_viewer
    continue
  fi
  wid=$(window_named "$want")
  if [ $((round % 2)) -eq 0 ]; then
    activate "$wid"
    xdotool key --clearmodifiers alt+F4
  else
    file_menu "$wid" e
  fi
  if ! wait_for 10 unmapped "$wid"; then
    echo "  round $round: the window stayed"
    slow=$((slow + 1))
    stop_viewer
    continue
  fi
  t0=$(date +%s%N)
  while ! gone "$vpid" && [ $((($(date +%s%N) - t0) / 1000000)) -lt 3000 ]; do sleep 0.005; done
  ms=$((($(date +%s%N) - t0) / 1000000))
  if ! gone "$vpid" || [ "$ms" -gt 500 ]; then
    echo "  round $round: the process ended $ms ms after its window"
    slow=$((slow + 1))
  fi
  stop_viewer
done
check "thirty starts and exits each end within 0.5 s of the window ($slow did not)" test "$slow" -eq 0

if [ $failures -gt 0 ]; then
  echo "--- the viewer's output"
  tail -30 "$work/viewer.txt"
fi
echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
