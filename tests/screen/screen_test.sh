#!/usr/bin/env bash
# The viewer on a real (virtual) screen: starts lumivu under Xvfb with no
# file, finds its window, and checks from screenshots that the window is
# titled "LUMIVU" with a black client, that Alt+F drops the File menu (with
# Save greyed by the program's menu rules) and Escape closes it, that Options > Progress Options opens a dialog that
# answers to the keyboard, and that File > Exit ends the process with 0.
# Usage: screen_test.sh LUMIVU_BINARY [--keep DIR]  (re-runs itself under xvfb-run)
set -uo pipefail
bin=$(realpath "$1")
keep=""
[ "${2:-}" = --keep ] && keep="${3:-}"
if [ -z "${LUMIVU_SCREEN_INNER:-}" ]; then
  export LUMIVU_SCREEN_INNER=1
  # A white root window, so that the black client stands out from it.
  exec xvfb-run -a -s "-screen 0 1024x768x24 -wr" "$0" "$@"
fi

im=convert-im6.q16
command -v "$im" >/dev/null 2>&1 || im=convert
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
passes=0
check() {  # check NAME CONDITION...
  local name=$1
  shift
  if "$@"; then
    echo "ok: $name"
    passes=$((passes + 1))
  else
    echo "FAIL: $name"
    failures=$((failures + 1))
  fi
}
shot() { import -window root "$work/$1.png" 2>/dev/null; [ -n "$keep" ] && cp "$work/$1.png" "$keep/"; return 0; }
pixel() {  # pixel SHOT X Y -> r,g,b
  "$im" "$work/$1.png" -format '%[fx:int(255*p{'"$2,$3"'}.r)],%[fx:int(255*p{'"$2,$3"'}.g)],%[fx:int(255*p{'"$2,$3"'}.b)]' info: 2>/dev/null
}
differs() {  # differs SHOT_A SHOT_B X Y W H: some pixel in the rectangle changed
  local n
  n=$(compare -metric AE -extract "$5x$6+$3+$4" "$work/$1.png" "$work/$2.png" null: 2>&1 | cut -d' ' -f1)
  [ "${n%%.*}" -gt 50 ] 2>/dev/null
}
same() { ! differs "$@"; }
wait_for() {  # wait_for SECONDS COMMAND...
  local end=$((SECONDS + $1))
  shift
  while [ $SECONDS -lt $end ]; do
    "$@" && return 0
    sleep 0.2
  done
  return 1
}
window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }
has_window() { [ -n "$(window_named "$1")" ]; }
no_window() { [ -z "$(window_named "$1")" ]; }

cd "$work"
cp "$bin" "$work/lumivu"  # beside its own (fresh) options file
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
sleep 1
eval "$(xdotool getwindowgeometry --shell "$wid")"  # X Y WIDTH HEIGHT
shot start
cx=$((X + WIDTH / 2))
cy=$((Y + HEIGHT / 2))
check "its client area is black" test "$(pixel start $cx $cy)" = "0,0,0"
check "the client is black near its top-left corner" test "$(pixel start $((X + 30)) $((Y + 60)))" = "0,0,0"

# The drop-down hangs below the menu bar, over the client.
menu_x=$X
menu_y=$((Y + 30))
xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid" 2>/dev/null
sleep 0.3
xdotool key --clearmodifiers alt+f
sleep 1
shot menu
check "Alt+F drops the File menu over the client" differs start menu $menu_x $menu_y 150 120
# With no picture, WM_INITMENU greys Save (second row) while Save All Options
# (third row) stays black on the menu's light background.
dark() {  # dark SHOT X Y W H: pixels darker than 30 % in the rectangle
  "$im" "$work/$1.png" -crop "$4x$5+$2+$3" +repage -colorspace Gray -threshold 30% -format '%[fx:int(w*h*(1-mean)+0.5)]' info: 2>/dev/null
}
save_dark=$(dark menu $((X + 30)) $((Y + 45)) 150 14)
all_dark=$(dark menu $((X + 30)) $((Y + 66)) 150 14)
check "the program's rules grey Save in the open menu (dark pixels: Save ${save_dark:-?}, Save All ${all_dark:-?})" \
  test "${save_dark:-1}" -eq 0 -a "${all_dark:-0}" -gt 20
xdotool key Escape
sleep 0.3
xdotool key Escape
sleep 0.8
shot closed
check "Escape closes it" same start closed $menu_x $menu_y 150 120

xdotool key --clearmodifiers alt+o
sleep 0.8
xdotool key p
check "Options > Progress Options opens its dialog" wait_for 10 has_window "Progress Options"
dlg=$(window_named "Progress Options")
if [ -n "$dlg" ]; then
  sleep 0.5
  shot dialog
  # Tab to Cancel and press it with the space bar: the dialog answers and goes.
  xdotool windowfocus --sync "$dlg" 2>/dev/null
  xdotool key Tab
  sleep 0.3
  xdotool key space
  check "the dialog answers to the keyboard and closes" wait_for 10 no_window "Progress Options"
  # Once more: Escape cancels it.
  xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid" 2>/dev/null
  xdotool key --clearmodifiers alt+o
  sleep 0.8
  xdotool key p
  if wait_for 10 has_window "Progress Options"; then
    sleep 0.5
    xdotool key Escape
    check "Escape cancels the dialog" wait_for 10 no_window "Progress Options"
  else
    check "the dialog opens a second time" false
  fi
else
  check "the dialog answers to the keyboard and closes" false
fi

xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid" 2>/dev/null
sleep 0.3
xdotool key --clearmodifiers alt+f
sleep 0.8
xdotool key e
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
if [ $failures -gt 0 ]; then
  echo "the viewer's output:"
  cat "$work/out.txt"
fi
echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
