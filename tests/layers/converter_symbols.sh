#!/usr/bin/env bash
# Checks that the converter holds no code of the viewer: none of the viewer's
# well-known procedures, and no global symbol that the shell's or the file
# commands' library defines.
# Usage: converter_symbols.sh LUMIVU_CONVERT LIBSHELL.a LIBFILES.a
set -euo pipefail
convert="$1"
shift
status=0
if nm -C "$convert" | grep -Ew 'WINPROC|OPENDLGPROC|SAVEASDLGPROC|lumivu_main|slideshow_step'; then
  echo "the converter holds the viewer's procedures above" >&2
  status=1
fi
# Strong definitions only (text, data, bss): inline functions and template
# instances are weak and may be in both.
strong() { nm --defined-only -g "$@" 2>/dev/null | awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u; }
shared=$(comm -12 <(strong "$convert") <(strong "$@"))
if [ -n "$shared" ]; then
  echo "the converter defines symbols of the viewer's libraries:" >&2
  echo "$shared" | c++filt >&2
  status=1
fi
exit "$status"
