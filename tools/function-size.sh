#!/usr/bin/env bash
# Measures every function of the product code (common/, vyx/, vyx-sort/,
# vyx-rpt/; not the tests, fuzz targets or tools) with pmccabe and prints
# each one longer than 80 lines or of a cyclomatic complexity above 25: a
# step that does not fit on a screen, or has more paths than a reader can
# hold, is split into named steps. Exits 1 when any function is over a
# bound, 0 when all fit.
#
#   tools/function-size.sh [ROOT]
#
# pmccabe is Debian's; it is installed when missing (as root). Its parser
# predates C++17: a nested namespace name (`namespace a::b {`) is rewritten
# to one word in a copy first, or the file's functions go unseen.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"
max_lines=80
max_complexity=25

if ! command -v pmccabe >/dev/null; then
  apt-get install -y pmccabe >/dev/null 2>&1 ||
    { apt-get update >/dev/null 2>&1 && apt-get install -y pmccabe >/dev/null; }
fi

copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
while IFS= read -r -d '' file; do
  mkdir -p "$copy/$(dirname "$file")"
  sed -E 's/^namespace ([A-Za-z_]+)::([A-Za-z_:]+) \{/namespace \1__\2 {/' \
    "$file" >"$copy/$file"
done < <(find common vyx vyx-sort vyx-rpt -type f \
           \( -name '*.cc' -o -name '*.h' \) ! -name '*_test.cc' \
           ! -name '*test_support*' ! -name 'test_*' -print0 2>/dev/null | sort -z)

# pmccabe's columns: modified and traditional complexity, statements, first
# line, lines, file(line): function. The traditional figure counts each
# case of a switch, as the usual definition does.
cd "$copy"
over=$(find . -type f -printf '%P\n' | sort | xargs pmccabe 2>/dev/null |
  awk -F'\t' -v l="$max_lines" -v c="$max_complexity" '
    $2 > c || $5 > l {
      name = $6; sub(/__/, "::", name)
      printf "%4d lines, complexity %3d  %s\n", $5, $2, name
    }' | sort -rn)
if [ -n "$over" ]; then
  echo "Functions over $max_lines lines or complexity $max_complexity:"
  echo "$over"
  exit 1
fi
echo "Every function fits: at most $max_lines lines and complexity $max_complexity."
