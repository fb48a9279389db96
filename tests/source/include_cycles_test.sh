#!/usr/bin/env bash
# The include cycle finder on small trees: each case writes a few files
# (path and the headers it includes), runs the finder and compares its exit
# code and the units it names with what the case expects.
set -euo pipefail
finder=$1
. "$(dirname "$0")/cases.sh" cycles

# A file of the case: "path:header header ...".
write_tree() {
  local dir=$1 spec
  shift
  for spec in "$@"; do
    local path=${spec%%:*} includes=${spec#*:} h
    mkdir -p "$dir/$(dirname "$path")"
    : >"$dir/$path"
    for h in $includes; do printf '#include "%s"\n' "$h" >>"$dir/$path"; done
    printf '#include <vector>\n' >>"$dir/$path"
  done
}

# case NAME EXPECTED_CODE "UNITS NAMED (all must appear)" FILES...
check_case() {
  local name=$1 want=$2 named=$3
  shift 3
  local dir=$work/$name out code unit
  write_tree "$dir" "$@"
  code=0
  out=$(bash "$finder" "$dir" 2>&1) || code=$?
  if [ "$code" != "$want" ]; then
    fail_case "$name: exit $code, expected $want" "$out"
    return
  fi
  for unit in $named; do
    if ! grep -qx "  $unit" <<<"$out"; then
      fail_case "$name: $unit not named" "$out"
    fi
  done
  echo "ok $name"
}

# A source including its own header, and one-way includes, are no cycle.
check_case own_header 0 "" \
  "vyx/a/a.h:" "vyx/a/a.cc:vyx/a/a.h vyx/a/b.h" "vyx/a/b.h:" "vyx/a/b.cc:vyx/a/b.h"
# The cycle the checks had: the driver's source includes a check's header,
# whose header includes the driver's.
check_case source_and_header 1 "vyx/a/a vyx/a/b" \
  "vyx/a/a.h:" "vyx/a/a.cc:vyx/a/a.h vyx/a/b.h" "vyx/a/b.h:vyx/a/a.h" "vyx/a/b.cc:vyx/a/b.h"
# Two sources including each other's headers.
check_case two_sources 1 "vyx/a/a vyx/a/b" \
  "vyx/a/a.h:" "vyx/a/a.cc:vyx/a/b.h" "vyx/a/b.h:" "vyx/a/b.cc:vyx/a/a.h"
# A ring of three, across folders.
check_case ring_of_three 1 "vyx/a/a vyx/b/b common/c" \
  "vyx/a/a.h:vyx/b/b.h" "vyx/b/b.cc:common/c.h" "common/c.cc:vyx/a/a.h" \
  "vyx/b/b.h:" "common/c.h:"
# A header alone (no source) in a cycle with a pair.
check_case header_only 1 "vyx/a/a vyx/a/t" \
  "vyx/a/t.h:vyx/a/a.h" "vyx/a/a.h:" "vyx/a/a.cc:vyx/a/t.h"
# Includes of headers that are not in the tree, or not headers, are not
# followed: the system's, a table, a name that only shares a stem.
check_case not_followed 0 "" \
  "vyx/a/a.h:vyx/a/table.def" "vyx/a/a.cc:vyx/a/b.h vyx/missing.h" \
  "vyx/a/table.def:" "vyx/a/b.h:vyx/a/a.def" "vyx/a/b.cc:"

[ "$failures" -eq 0 ]
