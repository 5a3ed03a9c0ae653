#!/usr/bin/env bash
# clang-tidy (Debian's clang-tidy 14, the checks of .clang-tidy) over the
# tree's sources, or over the files given, compared with the findings
# recorded in tools/tidy_baseline.txt: fails on any finding not recorded.
# Compiler warnings are left to the compiler (the build's -Werror).
#   tools/tidy.sh BUILD_DIR [FILE...]    check (BUILD_DIR has compile_commands.json)
#   tools/tidy.sh --update BUILD_DIR     record the tree's findings as the baseline
set -euo pipefail
cd "$(dirname "$0")/.."
update=0
if [ "${1:-}" = --update ]; then update=1; shift; fi
build="${1:?usage: tools/tidy.sh [--update] BUILD_DIR [FILE...]}"
shift
baseline=tools/tidy_baseline.txt
sources='(picture|codec|formats|work|shell|files|cli|resources|platform|tests|bench)/.*\.cpp$'

raw=$(mktemp)
trap 'rm -f "$raw"' EXIT
if [ $# -gt 0 ]; then
  clang-tidy-14 -p "$build" --quiet --extra-arg=-Wno-everything "$@" >"$raw" 2>/dev/null || true
else
  run-clang-tidy-14 -p "$build" -j "$(nproc)" -quiet -extra-arg=-Wno-everything "$PWD/$sources" \
    >"$raw" 2>/dev/null || true
fi

# One line per finding: "path: message [check]", paths relative to the tree,
# each finding once however many files include its header.
findings() {
  sed 's/\x1b\[[0-9;]*m//g' "$raw" |
    { grep -E '^/[^:]+:[0-9]+:[0-9]+: (warning|error): .* \[[a-z0-9.,-]+\]$' || true; } | sort -u |
    while IFS= read -r line; do
      file=${line%%:*}
      rest=${line#*:}
      where=${rest%%: *}
      text=${rest#*: }
      text=${text#* }
      printf '%s:%s %s\n' "$(realpath -m --relative-to=. "$file")" "$where" "$text"
    done | sort -u | sed -E 's/^([^:]+):[0-9]+:[0-9]+ /\1: /' | sort
}

if [ "$update" = 1 ]; then
  findings >"$baseline"
  echo "tools/tidy.sh: $(wc -l <"$baseline") findings recorded in $baseline"
  exit 0
fi
current=$(findings)
new=$(awk 'NR == FNR { seen[$0]++; next } seen[$0]-- <= 0' "$baseline" <(printf '%s\n' "$current" | sed '/^$/d'))
if [ -n "$new" ]; then
  echo "tools/tidy.sh: clang-tidy findings that $baseline does not hold:" >&2
  printf '%s\n' "$new" >&2
  exit 1
fi
echo "tools/tidy.sh: no new findings ($(printf '%s\n' "$current" | sed '/^$/d' | wc -l) known ones)"
