#!/usr/bin/env bash
# The viewer and the probe under a real window manager (openbox) on Xvfb, as
# users have them: frames with title bars, borders and a resize handle. The
# probe's decoration values are the window manager's, its question box is
# centred over it, its frame and the pointer are where the screen shows them
# after the window manager moved it, and a resize there gives its client the
# new size.
# The viewer's frame fitted to a small picture is on the screen with the
# picture whole at the client's top-left, a dialog centred over it; a resize
# by the window manager gives the client its new size and a repaint, a move
# keeps the picture drawn; a picture larger than the screen gets a frame that
# fits the screen, its title bar on it, with scroll bars, which follow a resize.
# Usage: wm_test.sh LUMIVU_BINARY SCREEN_PROBE_BINARY [--keep DIR]
#        (re-runs itself under xvfb-run)
set -uo pipefail
bin=$(realpath "$1")
probe=$(realpath "$2")
keep=""
[ "${3:-}" = --keep ] && keep="${4:-}"
. "$(dirname "$0")/screen_lib.sh"

screen_cx=1024
screen_cy=768
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

if ! check "openbox manages the screen" start_openbox; then
  cat "$work/openbox.txt"
  echo "$passes passed, $failures failed"
  exit 1
fi

# The frame the window manager drew around a window: left right top bottom.
extents() {  # extents WID: sets FL FR FT FB
  local e
  e=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\1 \2 \3 \4/p')
  [ -n "$e" ] || return 1
  read -r FL FR FT FB <<<"$e"
}
on_screen() {  # on_screen: the frame around X Y WIDTH HEIGHT lies within the screen
  [ $((X - FL)) -ge 0 ] && [ $((Y - FT)) -ge 0 ] &&
    [ $((X + WIDTH + FR)) -le $screen_cx ] && [ $((Y + HEIGHT + FB)) -le $screen_cy ]
}
moved_from() {  # moved_from WID X Y: its content is elsewhere now
  content_geometry "$1"
  [ "$X" != "$2" ] || [ "$Y" != "$3" ]
}
where() { echo "content ${WIDTH}x${HEIGHT} at $X,$Y, frame $FL $FR $FT $FB"; }

# ---------------------------------------------------------------- the probe
out="$work/probe.txt"
said() { grep -qx -- "$1" "$out"; }
"$probe" >"$out" 2>"$work/probe_err.txt" &
pids+=($!)
check "the probe's window appears" wait_for 20 has_window Probe
pwid=$(window_named Probe)
# The question box first: while it is up the probe's window takes no input.
answer() {
  local box
  box=$(window_named "Probe question")
  xdotool windowactivate --sync "$box" 2>/dev/null
  wait_for 2 focused "$box" || return 1
  xdotool key Return
  wait_for 5 said "BOX 6"
}
# The box is centred over the probe's frame: centre_of WID sets CX CY, its frame's.
centre_of() { content_geometry "$1"; extents "$1" && CX=$(((X - FL + X + WIDTH + FR) / 2)) CY=$(((Y - FT + Y + HEIGHT + FB) / 2)); }
box_centred() {  # box_centred: within 3 pels, the offset in off
  centre_of "$pwid" || return 1
  local px=$CX py=$CY
  centre_of "$(window_named "Probe question")" || return 1
  off="$((CX - px)),$((CY - py))"
  [ $(((CX - px) * (CX - px) + (CY - py) * (CY - py))) -le 9 ]
}
if wait_for 20 has_window "Probe question"; then
  off=unknown
  check "the question box is centred over the probe's frame" wait_for 10 box_centred || echo "  off by $off"
  check "Enter answers the probe's question" wait_for 20 answer
fi
if [ -n "$pwid" ] && wait_for 10 extents "$pwid"; then
  # The core counts the border on every side and the rest of the height as
  # title, so that its frame is as large as the one on the screen.
  want="DECORATION $FL $((FT + FB - 2 * FL))"
  check "the core's SV_CXSIZEBORDER and SV_CYTITLEBAR are the window manager's (frame $FL $FR $FT $FB: '$want')" \
    said "$want"
  check "and both are non-zero" test "$FL" -gt 0 -a $((FT + FB - 2 * FL)) -gt 0
  content_geometry "$pwid"
  xdotool windowmove "$pwid" 250 180
  check "the window manager moves the probe" wait_for 5 moved_from "$pwid" "$X" "$Y"
  wait_for 5 settled "$pwid"
  content_geometry "$pwid"
  xdotool mousemove $((X + 10)) $((Y + HEIGHT - 10)) click 1
  check "after a move by the window manager a click reaches the client from its bottom-left" wait_for 5 said "B1CLICK 10 9"
  want="POINTER $((X + 10)) $((screen_cy - 1 - (Y + HEIGHT - 10)))"
  check "WinQueryPointerPos gives the pointer on the desktop ('$want')" said "$want"
  want="FRAME AT $((X - FL)) $((screen_cy - (Y + HEIGHT + FB)))"
  check "the core has the frame where the screen shows it ('$want', $(where))" said "$want"
  want="FRAME SIZE $((WIDTH + FL + FR))x$((HEIGHT + FT + FB))"
  check "and as large ('$want')" said "$want"
  # A resize by the window manager: the client gets what the content's new
  # width leaves beside the scroll bar.
  bar=$((WIDTH - $(sed -n 's/^CLIENT \([0-9]*\)x[0-9]*$/\1/p' "$out")))
  xdotool windowsize "$pwid" 420 320
  check "a resize by the window manager gives WM_SIZE with the new client size" wait_for 5 said "SIZE $((420 - bar))x320"
  content_geometry "$pwid"
  [ $failures -gt 0 ] && { echo "--- probe output"; cat "$out"; }
  xdotool mousemove $((X + 30)) $((Y + HEIGHT - 40)) click 3  # ends the probe
else
  check "the probe's frame has the window manager's decoration" false
fi

# ---------------------------------------------------------------- the viewer
"$im" -size 180x90 xc:red xc:lime +append \( -size 180x90 xc:blue xc:yellow +append \) -append \
  -fill magenta -draw 'point 0,0' -fill cyan -draw 'point 359,179' -type Palette "BMP3:$work/quad.bmp"
"$im" -size 1500x1000 xc:red -fill magenta -draw 'point 0,0' -type Palette "BMP3:$work/big.bmp"
cp "$bin" "$work/lumivu"  # beside its own (fresh) options file
cp "$(dirname "$bin")/LUMIVU.HLP" "$work/"  # and its help library
quad_corners="FF00FF FF0000 FF0000 00FF00 0000FF 00FFFF"
picture_shown() {  # picture_shown W H "EXPECTED CORNERS": a fresh shot shows them
  content_geometry "$wid"
  shot picture
  got=$(corners picture "$1" "$2")
  [ "$got" = "$3" ]
}
sized() { content_geometry "$wid"; [ "$WIDTH" = "$1" ] && [ "$HEIGHT" = "$2" ]; }
# The client's origin in the last shot: sets OX OY.
origin() { local o; o=$(client_origin picture) || return 1; read -r OX OY <<<"$o"; }

"$work/lumivu" "$work/quad.bmp" >"$work/viewer.txt" 2>&1 &
vpid=$!
pids+=($vpid)
want=$(bmp_title "$work/quad.bmp" 360 180)
check "the viewer shows quad.bmp ('$want')" wait_for 30 has_window "$want"
wid=$(window_named "$want")
if [ -n "$wid" ]; then
  check "its pixels sit at the client's top-left corner" wait_for 20 picture_shown 360 180 "$quad_corners" ||
    echo "  corners seen: ${got:-none}, wanted: $quad_corners"
  extents "$wid"
  check "the window manager gives it a title bar (frame $FL $FR $FT $FB)" test "${FT:-0}" -gt "${FL:-0}"
  check "the frame fitted to the picture is on the screen ($(where))" on_screen
  origin
  client_cy=$((Y + HEIGHT - ${OY:-0}))
  # The fit leaves the client two rows taller than the picture, no wider.
  check "the client shows the whole picture and no scroll bar (client ${WIDTH}x$client_cy)" \
    test "$WIDTH" -eq 360 -a "$client_cy" -ge 180 -a "$client_cy" -le 182

  # A dialog the program centres over the client: its frame is where the core
  # put it (within the few pels of the handle openbox gives frames only).
  cx_client=$(((OX + X + WIDTH) / 2))
  cy_client=$(((OY + Y + HEIGHT) / 2))
  if choose_menu_item o p has_window "Progress Options"; then
    dlg=$(window_named "Progress Options")
    dialog_centred() {
      extents "$dlg" || return 1
      content_geometry "$dlg"
      dx=$(((X - FL + X + WIDTH + FR) / 2 - cx_client))
      dy=$(((Y - FT + Y + HEIGHT + FB) / 2 - cy_client))
      [ "${dx#-}" -le 3 ] && [ "${dy#-}" -le 3 ]
    }
    dx=? dy=?
    check "the Progress Options dialog is centred over the client" wait_for 10 dialog_centred ||
      echo "  its frame's centre off by $dx,$dy"
    xdotool key Escape
    wait_for 10 no_window "Progress Options"
  else
    check "Options > Progress Options opens its dialog" false
  fi
  content_geometry "$wid"
  extents "$wid"

  # A resize by the window manager: smaller, then larger than the picture.
  # The larger client can only show the picture's far corners if the program
  # drew it again at the client's new size.
  xdotool windowsize "$wid" 200 150
  check "the window manager makes it smaller" wait_for 5 sized 200 150
  xdotool windowsize "$wid" 500 400
  check "and larger" wait_for 5 sized 500 400
  check "the larger client is painted again with the whole picture" wait_for 10 picture_shown 360 180 "$quad_corners" ||
    echo "  corners seen: ${got:-none}, wanted: $quad_corners"
  origin
  check "and black beside and below it" test "$(rgb picture $((OX + 420)) $((OY + 50)))" = 000000 -a \
    "$(rgb picture $((OX + 100)) $((OY + 250)))" = 000000
  content_geometry "$wid"
  xdotool windowmove "$wid" 150 120
  check "the window manager moves it" wait_for 5 moved_from "$wid" "$X" "$Y"
  wait_for 5 settled "$wid"
  check "the moved window still shows the picture at its client's top-left" wait_for 10 picture_shown 360 180 "$quad_corners" ||
    echo "  corners seen: ${got:-none}, wanted: $quad_corners"
  check "the moved frame is still on the screen ($(where))" on_screen
fi
kill "$vpid" 2>/dev/null
wait "$vpid" 2>/dev/null

# A picture larger than the screen: the frame fits the screen, scroll bars in it.
red=FF0000
bars_at() {  # bars_at: scroll bars along the content's right and bottom edges, picture inside them
  shot picture
  [ "$(rgb picture $((X + WIDTH - 6)) $((Y + HEIGHT / 2)))" != $red ] &&
    [ "$(rgb picture $((X + WIDTH / 2)) $((Y + HEIGHT - 6)))" != $red ] &&
    [ "$(rgb picture $((X + WIDTH - 40)) $((Y + HEIGHT / 2)))" = $red ] &&
    [ "$(rgb picture $((X + WIDTH / 2)) $((Y + HEIGHT - 40)))" = $red ]
}
"$work/lumivu" "$work/big.bmp" >"$work/viewer_big.txt" 2>&1 &
vpid=$!
pids+=($vpid)
want=$(bmp_title "$work/big.bmp" 1500 1000)
check "the viewer shows big.bmp ('$want')" wait_for 30 has_window "$want"
wid=$(window_named "$want")
if [ -n "$wid" ]; then
  fitted() { content_geometry "$wid"; extents "$wid" && on_screen; }
  check "the frame of a picture larger than the screen fits the screen" wait_for 10 fitted || echo "  $(where)"
  check "its title bar is on the screen, not above it ($(where))" test $((Y - FT)) -ge 0
  check "it fills most of the screen" test $((WIDTH + FL + FR)) -ge $((screen_cx - 8)) -a $((HEIGHT + FT + FB)) -ge $((screen_cy - 8))
  top_left_shown() {
    shot picture
    origin || return 1
    [ "$(rgb picture "$OX" "$OY")" = FF00FF ] && [ "$(rgb picture $((OX + 1)) $((OY + 1)))" = $red ]
  }
  check "the picture's top-left pel is at the client's top-left" wait_for 20 top_left_shown
  check "it has both scroll bars" wait_for 10 bars_at
  xdotool windowsize "$wid" 600 400
  check "a resize by the window manager" wait_for 5 sized 600 400
  check "moves the scroll bars to the new client's edges" wait_for 10 bars_at
fi
kill "$vpid" 2>/dev/null
wait "$vpid" 2>/dev/null

if [ $failures -gt 0 ]; then
  echo "--- the viewer's output"
  cat "$work/viewer.txt" "$work/viewer_big.txt" 2>/dev/null
  echo "--- probe errors"
  tail -20 "$work/probe_err.txt"
fi
echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
