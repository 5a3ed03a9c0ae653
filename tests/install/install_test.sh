#!/usr/bin/env bash
# The build installed into a scratch prefix as a user would: every file in its
# place, the installed programs run from there (the viewer's --help and
# --version without a display), the desktop entry and the AppStream data pass
# their validators, the manual pages render without a warning and name every
# option the programs' --help lists.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$src/tests/install/install_lib.sh"
prefix="$work/prefix"
cd "$work"

check "cmake --install puts the build into a scratch prefix" install_into "$build" "$prefix" || { finish; exit 1; }

files=(bin/lumivu bin/lumivu-convert share/applications/lumivu.desktop
       share/icons/hicolor/scalable/apps/lumivu.svg
       share/man/man1/lumivu.1.gz share/man/man1/lumivu-convert.1.gz
       share/doc/lumivu/copyright share/doc/lumivu/changelog.gz)
[ -f "$src/resources/LUMIVU.HLP" ] && files+=(share/lumivu/LUMIVU.HLP)
missing=()
for f in "${files[@]}"; do [ -s "$prefix/$f" ] || missing+=("$f"); done
check "every file is installed (missing: ${missing[*]:-none})" [ ${#missing[@]} -eq 0 ]
check "the programs are executable" [ -x "$prefix/bin/lumivu" ] && [ -x "$prefix/bin/lumivu-convert" ]
check "the data folder the viewer looks for exists" [ -d "$prefix/share/lumivu" ]
metainfo=("$prefix"/share/metainfo/*.metainfo.xml)
check "one AppStream file" [ ${#metainfo[@]} -eq 1 ] && [ -s "${metainfo[0]}" ]
png_size() { file -b "$1" | sed -n 's/^PNG image data, \([0-9]*\) x \([0-9]*\),.*/\1x\2/p'; }
for size in 48 128 256; do
  f="$prefix/share/icons/hicolor/${size}x${size}/apps/lumivu.png"
  check "the ${size}x${size} icon is a PNG of that size" [ "$(png_size "$f" 2>/dev/null)" = "${size}x${size}" ]
done
check "the scalable icon is SVG" grep -q '<svg' "$prefix/share/icons/hicolor/scalable/apps/lumivu.svg"
runpath=$(readelf -d "$prefix/bin/lumivu" "$prefix/bin/lumivu-convert" 2>/dev/null | grep -E 'RPATH|RUNPATH')
check "the installed programs do not look into the build tree for libraries" [ -z "$runpath" ]

# ---------------------------------------------------------------- the programs
nodisplay=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
version=$("${nodisplay[@]}" "$prefix/bin/lumivu" --version 2>"$work/err.txt")
is_version() { [[ "$1" =~ ^lumivu\ [0-9]+\.[0-9]+$ ]]; }
check "lumivu --version prints without a display ('$version')" is_version "$version"
check "  and says nothing else" [ ! -s "$work/err.txt" ]
cversion=$("$prefix/bin/lumivu-convert" --version)
check "lumivu-convert --version gives the same version" [ "$cversion" = "lumivu-convert ${version#lumivu }" ]
"${nodisplay[@]}" "$prefix/bin/lumivu" --help >"$work/viewer_help.txt" 2>"$work/err.txt"
check "lumivu --help prints the usage without a display" grep -q '^Usage: lumivu ' "$work/viewer_help.txt"
"$prefix/bin/lumivu-convert" --help >"$work/convert_help.txt"
"$prefix/bin/lumivu-convert" --quiet "$src/tests/fixtures/jpeg/baseline.jpg" "$work/out.tga"
check "the installed lumivu-convert converts a JPEG file to Targa" \
  [ "$("$prefix/bin/lumivu-convert" --info "$work/out.tga")" = "$work/out.tga: Targa 97x61 24-bit" ]

# ---------------------------------------------------------------- validators
desktop="$prefix/share/applications/lumivu.desktop"
check "desktop-file-validate passes the desktop entry without a remark" \
  [ -z "$(desktop-file-validate "$desktop" 2>&1)" ]
check "the desktop entry starts the installed program with the chosen files" grep -qx 'Exec=lumivu %F' "$desktop"
check "appstreamcli validate passes the AppStream data" appstreamcli validate --no-net "${metainfo[0]}" >"$work/appstream.txt" ||
  cat "$work/appstream.txt"
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "${metainfo[0]}")
check "the AppStream data names the installed desktop entry" [ -f "$prefix/share/applications/$launchable" ]
# Every type the desktop entry claims is listed in the AppStream data, and back.
types_desktop=$(sed -n 's/^MimeType=//p' "$desktop" | tr ';' '\n' | sed '/^$/d' | sort)
types_meta=$(sed -n 's:.*<mediatype>\(.*\)</mediatype>.*:\1:p' "${metainfo[0]}" | sort)
check "the desktop entry and the AppStream data list the same media types" \
  [ -n "$types_desktop" ] && [ "$types_desktop" = "$types_meta" ]

# ---------------------------------------------------------------- manual pages
for page in lumivu lumivu-convert; do
  f="$prefix/share/man/man1/$page.1.gz"
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$f" 2>&1 >"$work/$page.txt")
  check "man --warnings renders $page.1 without a warning${warnings:+: $warnings}" [ -z "$warnings" ]
  warnings=$(zcat "$f" | groff -ww -man -z 2>&1)
  check "groff -ww finds nothing in $page.1${warnings:+: $warnings}" [ -z "$warnings" ]
  for section in SYNOPSIS OPTIONS FILES "EXIT STATUS"; do
    check "$page.1 has its $section section" grep -q "^$section" "$work/$page.txt"
  done
done
# Each option of a program's --help, as the manual page prints it.
options_of() { grep -oE '(^|[ ,])--?[a-z0-9][a-z0-9-]*' "$1" | sed 's/^[ ,]*//' | sort -u; }
for pair in "lumivu viewer_help" "lumivu-convert convert_help"; do
  read -r page help <<<"$pair"
  missing=()
  while read -r opt; do
    grep -qE "(^|[^a-z0-9-])$opt([^a-z0-9-]|$)" "$work/$page.txt" || missing+=("$opt")
  done < <(options_of "$work/$help.txt")
  check "$page.1 names every option of $page --help (missing: ${missing[*]:-none})" [ ${#missing[@]} -eq 0 ]
done

finish
