#!/usr/bin/env bash
# The Debian package: cpack builds it from the build tree, it holds the
# installed files under /usr, its dependencies are the runtime libraries the
# programs link (computed by dpkg-shlibdeps), lintian reports no error, and
# the programs unpacked from it run.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$src/tests/install/install_lib.sh"
cd "$work"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.txt" 2>&1
debs=("$work"/out/*.deb)
check "cpack -G DEB builds one package" [ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] ||
  { cat "$work/cpack.txt"; finish; exit 1; }
deb=${debs[0]}

dpkg-deb -c "$deb" | awk '{ print $NF }' | sed 's:^\./:/:' >"$work/contents.txt"
files=(/usr/bin/lumivu /usr/bin/lumivu-convert /usr/share/applications/lumivu.desktop
       /usr/share/icons/hicolor/scalable/apps/lumivu.svg /usr/share/icons/hicolor/48x48/apps/lumivu.png
       /usr/share/icons/hicolor/128x128/apps/lumivu.png /usr/share/icons/hicolor/256x256/apps/lumivu.png
       /usr/share/man/man1/lumivu.1.gz /usr/share/man/man1/lumivu-convert.1.gz
       /usr/share/doc/lumivu/copyright /usr/share/doc/lumivu/changelog.gz /usr/share/lumivu/)
[ -f "$src/resources/LUMIVU.HLP" ] && files+=(/usr/share/lumivu/LUMIVU.HLP)
missing=()
for f in "${files[@]}"; do grep -qxF "$f" "$work/contents.txt" || missing+=("$f"); done
check "dpkg-deb -c lists every installed file (missing: ${missing[*]:-none})" [ ${#missing[@]} -eq 0 ]
check "  and the AppStream data" grep -q '^/usr/share/metainfo/.*\.metainfo\.xml$' "$work/contents.txt"
outside=$(grep -v '^/usr/' "$work/contents.txt" | grep -vx '/')
check "  all of it under /usr (${outside:-nothing else})" [ -z "$outside" ]

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
missing=()
for lib in libqt6widgets6 libjpeg62-turbo libtiff6 libpng16-16 libwebp7 libwebpdemux2 libc6; do
  grep -qE "(^|, )$lib( |,|$)" <<<"$depends" || missing+=("$lib")
done
check "the dependencies are the linked runtime libraries (missing: ${missing[*]:-none})" [ ${#missing[@]} -eq 0 ]
check "  with the versions dpkg-shlibdeps found" grep -qE 'libjpeg62-turbo \(>= [0-9]' <<<"$depends"

lintian --display-info "$deb" >"$work/lintian.txt" 2>/dev/null
status=$?
sed 's/^/  lintian: /' "$work/lintian.txt"
check "lintian reports no error" [ $status -eq 0 ]
check "  nor a warning" bash -c '! grep -qE "^[EW]:" "$1"' _ "$work/lintian.txt"

dpkg-deb -x "$deb" "$work/root"
check "the packaged lumivu-convert runs" "$work/root/usr/bin/lumivu-convert" --version
check "the packaged lumivu answers --version" env -u DISPLAY "$work/root/usr/bin/lumivu" --version
finish
