#!/usr/bin/env bash
# The screen layer with a small program of its own (screen_probe) under Xvfb:
# a message box asked by a thread without a message queue, owned by the
# window; mouse buttons, clicks and a captured drag with coordinates from the
# bottom-left; the pointer's position on the desktop; a user resize as WM_SIZE; a scroll bar detached from the frame; timers on the real clock; a bitmap
# through the system clipboard to another process; a dialog of every control
# kind with a title set at run time, typing, focus changes, Tab, Enter, Escape;
# its drop-down list and list box from the keyboard, with their notifications.
# Usage: probe_test.sh SCREEN_PROBE_BINARY   (re-runs itself under xvfb-run)
set -uo pipefail
bin=$(realpath "$1")
. "$(dirname "$0")/screen_lib.sh"
trap 'rm -rf "$work"' EXIT
out="$work/out.txt"
keep=""
said() { grep -qx -- "$1" "$out"; }
said_like() { grep -qE -- "$1" "$out"; }

"$bin" >"$out" 2>"$work/err.txt" &
pid=$!
check "the probe's window appears" wait_for 20 has_window Probe
check "a worker thread's question appears as a box" wait_for 10 has_window "Probe question"
box=$(window_named "Probe question")
wid=$(window_named Probe)
if command -v xprop >/dev/null 2>&1 && [ -n "$box" ]; then
  check "the box is owned by the main window" bash -c "xprop -id $box WM_TRANSIENT_FOR | grep -q 'window id'"
fi
if [ -n "$box" ]; then
  xdotool windowfocus --sync "$box" 2>/dev/null
  wait_for 5 focused "$box"
  xdotool key Return
fi
check "Enter answers Yes (MBID_YES 6)" wait_for 10 said "BOX 6"

check "the picture went to the clipboard" wait_for 10 said "COPIED"
"$bin" paste >"$work/paste.txt" 2>>"$work/err.txt"
check "another process pastes it as a 3x2 bitmap" grep -qx "PASTE 3x2" "$work/paste.txt"
check "with its top-left pel red" grep -qx "PASTE TOPLEFT ff0000" "$work/paste.txt"

check "three 200 ms timers fire" wait_for 10 said_like "^TIMERS 3 IN [0-9]+ MS$"
ms=$(sed -n 's/^TIMERS 3 IN \([0-9]*\) MS$/\1/p' "$out")
check "on time (600 ms, was ${ms:-none})" test "${ms:-0}" -ge 550 -a "${ms:-0}" -le 1500

if [ -n "$wid" ]; then
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  size=$(sed -n 's/^CLIENT \([0-9]*\)x\([0-9]*\)$/\1 \2/p' "$out")
  read -r cx cy <<<"$size"
  xdotool mousemove $((X + 10)) $((Y + HEIGHT - 10)) click 1
  check "button 1 down and click from the bottom-left" wait_for 5 said "B1CLICK 10 9"
  check "button 1 down came first" said "B1DOWN 10 9"
  want="POINTER $((X + 10)) $((768 - 1 - (Y + HEIGHT - 10)))"
  check "WinQueryPointerPos gives the pointer on the desktop, from the bottom-left ('$want')" said "$want"
  # Each step once the probe has seen the one before.
  xdotool mousemove $((X + 20)) $((Y + HEIGHT - 20)) mousedown 1
  wait_for 5 said "B1DOWN 20 19"
  xdotool mousemove $((X + WIDTH + 30)) $((Y + HEIGHT + 30))
  wait_for 5 said "MOVE $((WIDTH + 30)) -31"
  xdotool mousemove $((X + WIDTH + 40)) $((Y + HEIGHT + 40))
  wait_for 5 said "MOVE $((WIDTH + 40)) -41"
  xdotool mouseup 1
  check "a captured drag keeps reporting outside the window" wait_for 5 said "MOVE $((WIDTH + 40)) -41"
  check "and its button-up" wait_for 5 said "B1UP $((WIDTH + 40)) -41"
  bar=$((WIDTH - cx))  # the vertical scroll bar beside the client
  xdotool windowsize "$wid" 500 350
  check "a resize on the screen gives WM_SIZE" wait_for 5 said "SIZE $((500 - bar))x350"
  check "the detached scroll bar gives its room to the client" wait_for 5 said "SIZE 500x350"
  bar_gone() {
    import -window root "$work/detached.png" 2>/dev/null
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    px=$("$im" "$work/detached.png" -format '%[fx:int(255*p{'"$((X + WIDTH - 4)),$((Y + 100))"'}.r)]' info: 2>/dev/null)
    [ "${px:-1}" = 0 ]
  }
  check "the client shows where the scroll bar was (black)" wait_for 5 bar_gone || echo "  red there: ${px:-?}"
  wait_for 5 settled "$wid"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  xdotool mousemove $((X + 30)) $((Y + HEIGHT - 40)) click 3
  check "button 2 click" wait_for 5 said "B2CLICK 30 39"
fi
# The dialog: opens with the title its procedure set, the entry field has the
# focus, typing reaches the core, Tab moves on, Enter presses the default.
"$bin" dialog >"$work/dialog.txt" 2>>"$work/err.txt" &
dpid=$!
dsaid() { grep -qx -- "$1" "$work/dialog.txt"; }
check "the dialog shows the title set at run time" wait_for 20 has_window "Probe dialog .run time."
dlg=$(window_named "Probe dialog .run time.")
if [ -n "$dlg" ]; then
  xdotool windowfocus --sync "$dlg" 2>/dev/null
  wait_for 5 focused "$dlg"
  check "the entry field takes the focus (EN_SETFOCUS)" wait_for 5 dsaid "EN_SETFOCUS 301"
  xdotool type --delay 50 abc
  check "typing gives EN_CHANGE" wait_for 5 dsaid "EN_CHANGE 301"
  xdotool key Tab
  check "Tab moves the focus on (EN_KILLFOCUS, EN_SETFOCUS)" wait_for 5 dsaid "EN_SETFOCUS 310"
  check "the first field lost it" dsaid "EN_KILLFOCUS 301"
  xdotool key Return
  check "Enter presses the default button (DID_OK)" wait_for 5 dsaid "RESULT 1"
fi
wait "$dpid" 2>/dev/null
"$bin" dialog >"$work/dialog.txt" 2>>"$work/err.txt" &
dpid=$!
if wait_for 20 has_window "Probe dialog .run time."; then
  dlg=$(window_named "Probe dialog .run time.")
  xdotool windowfocus --sync "$dlg" 2>/dev/null
  wait_for 5 focused "$dlg"
  wait_for 5 dsaid "EN_SETFOCUS 301"
  xdotool key Escape
  check "Escape cancels the dialog (DID_CANCEL)" wait_for 5 dsaid "RESULT 2"
fi
kill "$dpid" 2>/dev/null
wait "$dpid" 2>/dev/null
# The lists from the keyboard: the drop-down list (304, "beta" selected by the
# program) tells a choice as a selection and its confirmation; the list box
# (302) selects nothing when it only takes the focus, follows the cursor, and
# keeps Enter to itself (LN_ENTER) instead of pressing the default button.
"$bin" dialog >"$work/dialog.txt" 2>>"$work/err.txt" &
dpid=$!
more_windows_than() { [ "$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)" -gt "$1" ]; }
after() {  # after FIRST SECOND: both said, FIRST before SECOND
  local a b
  a=$(grep -nx -- "$1" "$work/dialog.txt" | head -1 | cut -d: -f1)
  b=$(grep -nx -- "$2" "$work/dialog.txt" | tail -1 | cut -d: -f1)
  [ -n "$a" ] && [ -n "$b" ] && [ "$a" -lt "$b" ]
}
if wait_for 20 has_window "Probe dialog .run time."; then
  xdotool windowfocus --sync "$(window_named "Probe dialog .run time.")" 2>/dev/null
  wait_for 5 dsaid "EN_SETFOCUS 301"
  xdotool key Tab
  wait_for 5 dsaid "EN_SETFOCUS 310"
  # Past the first radio button and the check box to the drop-down list.
  xdotool key Tab Tab Tab Down
  check "Down in the closed drop-down list selects the next item (CBN_LBSELECT)" wait_for 5 dsaid "CBN_LBSELECT 304 2"
  check "and confirms it (CBN_ENTER)" wait_for 5 after "CBN_LBSELECT 304 2" "CBN_ENTER 304 2"
  shown=$(xdotool search --onlyvisible --name '' 2>/dev/null | wc -l)
  xdotool key alt+Down
  wait_for 5 more_windows_than "$shown"  # the list drops as a window of its own
  xdotool key Up Up Return
  check "a choice in the dropped list is selected and confirmed" wait_for 5 after "CBN_LBSELECT 304 0" "CBN_ENTER 304 0"
  check "Enter there does not end the dialog" bash -c "! grep -q RESULT '$work/dialog.txt'"
  # On to the first list box; End moves the cursor to its last item.
  xdotool key Tab End
  check "End in a list box selects its last item (LN_SELECT)" wait_for 5 dsaid "LN_SELECT 302 2"
  check "taking the focus selected nothing before it" bash -c "! grep -qE '^LN_SELECT 302 [01]$' '$work/dialog.txt'"
  xdotool key Up Return
  check "Enter on an item is the list's (LN_ENTER)" wait_for 5 after "LN_SELECT 302 1" "LN_ENTER 302 1"
  xdotool key Escape
  check "and leaves the dialog open: Escape still cancels it" wait_for 5 dsaid "RESULT 2"
else
  check "the dialog opens a third time" false
fi
kill "$dpid" 2>/dev/null
wait "$dpid" 2>/dev/null

status=124
for _ in $(seq 1 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    status=$?
    break
  fi
  sleep 0.1
done
[ $status -eq 124 ] && kill "$pid" 2>/dev/null
check "the probe ends with status 0 (was $status)" test "$status" -eq 0
if [ $failures -gt 0 ]; then
  echo "--- probe output"; cat "$out"; echo "--- stderr"; tail -20 "$work/err.txt"
fi
echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
