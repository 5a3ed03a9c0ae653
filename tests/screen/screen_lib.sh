# Helpers the screen tests share: checks, waiting, screenshots and their pels,
# windows by name, the client's origin and a picture's corners seen there.
# A test sources this right after reading its arguments (bin, keep: a folder
# to copy shots to, or empty): the test then re-runs itself under xvfb-run,
# and finds im (ImageMagick's convert) and work (the shots' folder, which the
# test's own EXIT trap removes) set. X Y WIDTH HEIGHT are the window's
# content as the caller read it last, wid the viewer's window.
if [ -z "${LUMIVU_SCREEN_INNER:-}" ]; then
  export LUMIVU_SCREEN_INNER=1
  # A white root window, so that a black client stands out from it.
  # -noreset: the programs run one after another, and a client that connects
  # while the server resets after the last one left is refused.
  exec xvfb-run -a -s "-screen 0 1024x768x24 -wr -noreset" "$0" "$@"
fi
im=convert-im6.q16
command -v "$im" >/dev/null 2>&1 || im=convert
work=$(mktemp -d)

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
    return 1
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

# The window with the keyboard focus is WID.
focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }

# WID's content is where it was at the last look (0.2 s before, through
# wait_for): a move has settled.
settled() {  # settled WID
  local g
  g=$(xdotool getwindowgeometry "$1" 2>/dev/null | tr '\n' ' ')
  [ -n "$g" ] && [ "$g" = "${settled_last:-}" ] && return 0
  settled_last=$g
  return 1
}

# A fresh shot differs from SHOT under the menu bar of the window last looked
# at (X Y): a menu has dropped there; the same again: it has closed.
menu_dropped_from() {  # menu_dropped_from SHOT
  shot now
  differs "$1" now "$X" $((Y + 30)) 300 120
}
menu_closed_as() { shot now; same "$1" now "$X" $((Y + 30)) 300 120; }

window_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1; }

has_window() { [ -n "$(window_named "$1")" ]; }

no_window() { [ -z "$(window_named "$1")" ]; }

# The title's colour count: 2 to the power of the file's bits a pel.
bmp_title() {  # bmp_title FILE W H
  local bits
  bits=$(od -A n -t u2 -j 28 -N 2 "$1" | tr -d ' ')
  echo "LUMIVU - $(basename "$1")  $2x$3x$((1 << bits))"
}

rgb() {  # rgb SHOT X Y -> RRGGBB
  "$im" "$work/$1.png" -crop "1x1+$2+$3" +repage -depth 8 txt:- 2>/dev/null | sed -n 's/.*#\([0-9A-Fa-f]\{6\}\).*/\1/p' | head -1
}

# The client's top-left corner: the first pel below the menu bar (light grey)
# in the window's left column, and in that row the first from the left.
client_origin() {  # client_origin SHOT -> "X Y"
  local top left
  top=$("$im" "$work/$1.png" -crop "1x$HEIGHT+$X+$Y" +repage -depth 8 txt:- 2>/dev/null |
    awk -F'[:,() ]+' 'NR > 1 && !($3 == $4 && $4 == $5 && $3 >= 160) { print $2; exit }')
  [ -n "$top" ] || return 1
  left=$("$im" "$work/$1.png" -crop "${WIDTH}x1+$X+$((Y + top))" +repage -depth 8 txt:- 2>/dev/null |
    awk -F'[:,() ]+' 'NR > 1 && !($3 == $4 && $4 == $5 && $3 >= 160) { print $1; exit }')
  [ -n "$left" ] || return 1
  echo "$((X + left)) $((Y + top))"
}

# The picture's corners at the client's origin, as "TL TL+1 TL-below TR BL BR".
corners() {  # corners SHOT W H
  local o ox oy
  o=$(client_origin "$1") || return 1
  read -r ox oy <<<"$o"
  echo "$(rgb "$1" "$ox" "$oy") $(rgb "$1" $((ox + 1)) "$oy") $(rgb "$1" "$ox" $((oy + 1)))" \
    "$(rgb "$1" $((ox + $2 - 1)) "$oy") $(rgb "$1" "$ox" $((oy + $3 - 1))) $(rgb "$1" $((ox + $2 - 1)) $((oy + $3 - 1)))"
}

# The window's content on the root window, from the X server itself (a
# window manager's frame around it does not count).
content_geometry() {  # content_geometry WID: sets X Y WIDTH HEIGHT
  eval "$(xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ { print "X=" $NF }
    /Absolute upper-left Y/ { print "Y=" $NF } /^  Width:/ { print "WIDTH=" $NF } /^  Height:/ { print "HEIGHT=" $NF }')"
}

focus_viewer() { xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid" 2>/dev/null; }
menu_dropped() { shot menu_now; differs before_menu menu_now "$X" $((Y + 30)) 150 100; }
# Alt+MENU until that drop-down shows over the client, then the item's
# mnemonic, until CONDITION holds (a key can be lost while focus settles).
choose_menu_item() {  # choose_menu_item MENU_KEY KEY CONDITION...
  local try menu=$1 key=$2
  shift 2
  for try in 1 2 3; do
    focus_viewer
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    shot before_menu
    xdotool key --clearmodifiers "alt+$menu"
    if wait_for 10 menu_dropped; then
      xdotool key "$key"
      wait_for 20 "$@" && return 0
    fi
    xdotool key Escape Escape
  done
  return 1
}
choose_file_item() { choose_menu_item f "$@"; }  # choose_file_item KEY CONDITION...

# openbox in a fresh home (no user's settings change its decoration), its
# process id added to pids; true once it manages the screen.
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
start_openbox() {
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
  mkdir -p "$XDG_CONFIG_HOME"
  openbox --sm-disable >"$work/openbox.txt" 2>&1 &
  pids+=($!)
  wait_for 20 wm_running
}
