#!/usr/bin/env bash
# The layer-order checker on small trees: each case writes a table of
# layers and a few files (path and the headers it includes), runs the
# checker and compares its exit code, and the files it names, with what the
# case expects.
set -euo pipefail
checker=$1
. "$(dirname "$0")/cases.sh" layers

# The layers of most cases: a chain with a side branch, and a main folder
# holding the others.
layers='common
vyx/log common
vyx/config vyx/log
vyx/stats vyx/config
vyx/inbound vyx/config
vyx/run vyx/inbound vyx/stats
vyx vyx/run'

# A file of the case: "path:header header ...".
write_tree() {
  local dir=$1 spec
  shift
  for spec in "$@"; do
    local path=${spec%%:*} includes=${spec#*:} h
    mkdir -p "$dir/$(dirname "$path")"
    printf '#include <vector>\n' >"$dir/$path"
    # A header written ~name is included with blanks around the hash.
    for h in $includes; do
      case $h in
        '~'*) printf '  #  include "%s"\n' "${h#\~}" ;;
        *) printf '#include "%s"\n' "$h" ;;
      esac >>"$dir/$path"
    done
  done
}

# check_case NAME EXPECTED_CODE "FILES NAMED (all must appear)" TABLE FILES...
check_case() {
  local name=$1 want=$2 named=$3 table=$4
  shift 4
  local dir=$work/$name out code file
  mkdir -p "$dir/cmake"
  printf '%s\n' "$table" >"$dir/cmake/layers.txt"
  write_tree "$dir" "$@"
  code=0
  out=$(bash "$checker" "$dir" 2>&1) || code=$?
  if [ "$code" != "$want" ]; then
    fail_case "$name: exit $code, expected $want" "$out"
    return
  fi
  for file in $named; do
    if ! grep -q "^$file: " <<<"$out"; then
      fail_case "$name: $file not named" "$out"
      return
    fi
  done
  echo "ok $name"
}

# Its own folder, the folders of its row and theirs down to the bottom, a
# name beside the file, and the system's headers are all in order.
check_case in_order 0 "" "$layers" \
  "common/env.h:" "vyx/log/log.h:common/env.h" \
  "vyx/config/settings.h:vyx/log/log.h" \
  "vyx/inbound/buffer.cc:vyx/inbound/buffer.h vyx/config/settings.h common/env.h local.def" \
  "vyx/inbound/buffer.h:" \
  "vyx/run/pass.h:vyx/inbound/buffer.h vyx/stats/tally.h vyx/log/log.h" \
  "vyx/stats/tally.h:" "vyx/main.cc:vyx/run/pass.h common/env.h"
# Upward: the inbound reaching for the pass above it.
check_case upward 1 "vyx/inbound/buffer.cc" "$layers" \
  "vyx/inbound/buffer.cc:vyx/inbound/buffer.h vyx/run/pass.h" \
  "vyx/inbound/buffer.h:" "vyx/run/pass.h:"
# Sideways: two folders over the same one know nothing of each other, and
# the bottom nothing of the main folder; a header is checked as a source.
check_case sideways 1 "vyx/stats/tally.h vyx/inbound/buffer.h common/env.h" "$layers" \
  "vyx/stats/tally.h:vyx/inbound/buffer.h" "vyx/inbound/buffer.h:vyx/stats/tally.h" \
  "common/env.h:vyx/log/log.h"
# The include written with blanks around its hash, and one in a table file.
check_case spaced 1 "vyx/log/log.cc vyx/log/table.def" "$layers" \
  "vyx/log/log.cc:~vyx/run/pass.h" "vyx/log/table.def:vyx/config/settings.h"
# A folder of code with no row (a new one nobody placed), and product code
# including the tests' support.
check_case no_row 1 "vyx/nodelist/list.cc vyx/run/pass.cc" "$layers" \
  "vyx/nodelist/list.cc:common/env.h" "vyx/run/pass.cc:tests/support/fake.h"
# The tests beside the code may reach above it.
check_case tests_left_out 0 "" "$layers" \
  "vyx/inbound/buffer_test.cc:vyx/run/pass.h tests/support/fake.h"
# A row naming one below it, or none at all, is refused, not taken as
# reaching nothing.
check_case row_below 1 "cmake/layers.txt" 'common
vyx/log vyx/config
vyx/config common' "vyx/log/log.h:"
[ "$failures" -eq 0 ]
