#!/usr/bin/env bash
# Clipboard, help and About on a real (virtual) screen: a picture LUMIVU
# copies is read back by xclip with the same pixels and pastes back into
# LUMIVU; one xclip puts on the clipboard pastes with its pixels; F1 on
# File > Open shows the help window with the Open panel's title (read from
# the screenshot); Help > About shows its dialog centred on the screen with
# its text in a large face, and Enter closes it.
# Usage: clipboard_help_test.sh LUMIVU_BINARY [--keep DIR]  (re-runs itself under xvfb-run)
set -uo pipefail
bin=$(realpath "$1")
keep=""
[ "${2:-}" = --keep ] && keep="${3:-}"
. "$(dirname "$0")/screen_lib.sh"

xclip_pids=()
trap 'for p in "${xclip_pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$work"' EXIT

cd "$work"
cp "$bin" "$work/lumivu"
cp "$(dirname "$bin")/LUMIVU.HLP" "$work/"

# A palette BMP (it loads with exactly its colours): quadrants with a marked
# corner; and a true-colour PNG another program offers.
"$im" -size 40x20 xc:red xc:lime +append \( -size 40x20 xc:blue xc:yellow +append \) -append \
  -fill magenta -draw 'point 0,0' -type Palette "BMP3:$work/quad.bmp"
"$im" "$work/quad.bmp" "PNG24:$work/quad.png"
"$im" -size 50x30 xc:'#ff8000' -fill '#102080' -draw 'rectangle 0,15 49,29' -fill '#20c040' -draw 'point 49,29' \
  "PNG24:$work/theirs.png"
quad_corners="FF00FF FF0000 FF0000 00FF00 0000FF FFFF00"
theirs_corners="FF8000 FF8000 FF8000 FF8000 102080 20C040"

same_pixels() {  # same_pixels A B: no pixel differs
  local n
  n=$(compare -metric AE "$1" "$2" null: 2>&1 | cut -d' ' -f1)
  [ "$n" = 0 ]
}
clip_png() { xclip -selection clipboard -t image/png -o >"$work/clip.png" 2>/dev/null && [ -s "$work/clip.png" ]; }
clip_is() { clip_png && same_pixels "$work/clip.png" "$1"; }
title_is() { [ "$(xdotool getwindowname "$wid" 2>/dev/null)" = "$1" ]; }
focus_viewer() { xdotool windowactivate --sync "$wid" 2>/dev/null || xdotool windowfocus --sync "$wid" 2>/dev/null; }
picture_shown() {  # picture_shown W H "CORNERS"
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  shot picture
  got=$(corners picture "$1" "$2")
  [ "$got" = "$3" ]
}
# Alt+KEY drops a menu; ITEM chooses in it; until CONDITION holds.
menu_item() {  # menu_item ALT_KEY ITEM_KEY CONDITION...
  local a=$1 i=$2 try
  shift 2
  for try in 1 2 3; do
    focus_viewer
    wait_for 5 focused "$wid"
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    shot before_menu
    xdotool key --clearmodifiers "alt+$a"
    if wait_for 10 menu_dropped_from before_menu; then
      xdotool key "$i"
      wait_for 10 "$@" && return 0
    fi
    xdotool key Escape Escape
  done
  return 1
}
ocr() {  # ocr SHOT X Y W H: the text tesseract reads there, enlarged for it
  "$im" "$work/$1.png" -crop "$4x$5+$2+$3" +repage -resize 300% "$work/ocr.png" 2>/dev/null
  tesseract "$work/ocr.png" - 2>/dev/null | tr '\n' ' '
}

"$work/lumivu" "$work/quad.bmp" >"$work/out.txt" 2>&1 &
pid=$!
want=$(bmp_title "$work/quad.bmp" 80 40)
colours=${want##*x}
check "the viewer shows quad.bmp" wait_for 30 has_window "$want"
wid=$(window_named "$want")
if [ -z "$wid" ]; then
  cat "$work/out.txt"
  kill "$pid" 2>/dev/null
  echo "$passes passed, $((failures + 1)) failed"
  exit 1
fi
wait_for 20 picture_shown 80 40 "$quad_corners"

# ---------------------------------------------------------------- clipboard
check "Edit > Copy: xclip reads the picture back with the same pixels" menu_item e c clip_is "$work/quad.png"
check "Edit > Paste of LUMIVU's own copy shows it as clipbrd.bmp" \
  menu_item e p title_is "LUMIVU - clipbrd.bmp  80x40x256"
# (a 4-bit file shows as x16, and its copy comes back as an 8-bit bitmap: x256)
check "with the copied pixels" wait_for 20 picture_shown 80 40 "$quad_corners" || echo "  corners seen: ${got:-none}"

xclip -selection clipboard -t image/png -i "$work/theirs.png" &
xclip_pids+=($!)
check "a picture xclip offers pastes" menu_item e p title_is "LUMIVU - clipbrd.bmp  50x30x16.7 Million"
check "with its pixels" wait_for 20 picture_shown 50 30 "$theirs_corners" || echo "  corners seen: ${got:-none}"
check "copied again, xclip reads those pixels" menu_item e c clip_is "$work/theirs.png"

# ---------------------------------------------------------------- help
# Alt+F drops the File menu with Open highlighted; F1 asks for its panel.
check "F1 on File > Open opens the help window" menu_item f F1 has_window "LUMIVU Help Window"
help=$(window_named "LUMIVU Help Window")
# A fresh shot of window WID reads TEXT (in its top PERCENT).
reads() {  # reads WID PERCENT TEXT
  eval "$(xdotool getwindowgeometry --shell "$1")"
  shot window
  text=$(ocr window "$X" "$Y" "$WIDTH" $((HEIGHT * $2 / 100)))
  grep -qF "$3" <<<"$text"
}
if [ -n "$help" ]; then
  check "the help window shows the Open panel" wait_for 15 reads "$help" 100 "Open shows the dialog" || echo "  read: $text"
  xdotool windowactivate --sync "$help" 2>/dev/null
  xdotool key Escape
  check "Escape closes the help window" wait_for 10 no_window "LUMIVU Help Window"
fi

# ---------------------------------------------------------------- About
check "Help > About opens its dialog" menu_item h a has_window LUMIVU
about=$(window_named LUMIVU)
if [ -n "$about" ]; then
  check "it reads LUMIVU v.1.31" wait_for 15 reads "$about" 55 "LUMIVU v.1.31" || echo "  read: $text"
  eval "$(xdotool getwindowgeometry --shell "$about")"
  cx=$((X + WIDTH / 2 - 512))
  cy=$((Y + HEIGHT / 2 - 384))
  check "centred on the screen (off by $cx, $cy)" test "${cx#-}" -le 2 -a "${cy#-}" -le 2
  shot about
  # The text line above the button: the height of its dark pels.
  top_h=$((HEIGHT * 55 / 100))
  bbox=$("$im" "$work/about.png" -crop "${WIDTH}x${top_h}+$X+$Y" +repage -colorspace Gray -threshold 50% -negate \
    -trim -format '%w %h' info: 2>/dev/null)
  read -r text_w text_h <<<"$bbox"
  check "its text is set large (${text_w:-?} x ${text_h:-?} pels)" test "${text_h:-0}" -ge 13 -a "${text_w:-0}" -ge 120
  xdotool windowactivate --sync "$about" 2>/dev/null
  xdotool key Return
  check "Enter presses its button and closes it" wait_for 10 no_window LUMIVU
fi

kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
if [ $failures -gt 0 ]; then
  echo "the viewer's output:"
  cat "$work/out.txt"
fi
echo "$passes passed, $failures failed"
[ $failures -eq 0 ]
