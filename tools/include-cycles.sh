#!/usr/bin/env bash
# Finds include cycles between the files of the source tree, a header and
# its source taken as one: a.h and a.cc stand for a, and a includes b when
# either of a's files includes b.h. A cycle (a includes b, b includes a, or
# a longer ring) means neither can be understood, tested or moved without
# the other. Prints each cycle found and exits 1; exits 0 when there is none.
#
#   tools/include-cycles.sh [ROOT]
#
# ROOT (default: the tree this script is in) is searched in its folders of
# code; an include is followed when it names a header of ROOT.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"

edges=$(mktemp)
trap 'rm -f "$edges"' EXIT

while IFS= read -r -d '' file; do
  from=${file%.*}
  # Every unit is a node, also one that includes nothing.
  printf '%s %s\n' "$from" "$from" >>"$edges"
  sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\.h\)".*/\1/p' \
    "$file" | while IFS= read -r header; do
    [ -f "$header" ] || continue
    to=${header%.h}
    [ "$to" = "$from" ] || printf '%s %s\n' "$from" "$to" >>"$edges"
  done
done < <(find common vyx tests tools bench fuzz -type f \
           \( -name '*.h' -o -name '*.cc' \) -print0 2>/dev/null)

if ! tsort "$edges" >/dev/null 2>"$edges.loops"; then
  echo "include cycles (a header and its source taken as one):"
  sed -n 's/^tsort: \([^:]*\)$/  \1/p; s/^tsort: .*loop.*$/cycle:/p' \
    "$edges.loops"
  rm -f "$edges.loops"
  exit 1
fi
rm -f "$edges.loops"
echo "no include cycles"
