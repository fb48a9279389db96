#!/usr/bin/env bash
# The function-size measure on small trees: each case writes one source
# file with a function of a given length and number of decisions, runs the
# measure and compares its exit code, and whether it names the function,
# with what the case expects.
set -euo pipefail
measure=$1
. "$(dirname "$0")/cases.sh" size

# write_function FILE OPENING LINES DECISIONS: a function `f` of LINES lines
# in all (its braces too), DECISIONS of them an if, inside OPENING (the
# namespace line), closed after it.
write_function() {
  local file=$1 opening=$2 lines=$3 decisions=$4 i
  mkdir -p "$(dirname "$file")"
  {
    echo "$opening"
    echo "int f(int x) {"
    for ((i = 0; i < decisions; i++)); do echo "  if (x == $i) ++x;"; done
    for ((i = decisions; i < lines - 3; i++)); do echo "  x += $i;"; done
    echo "  return x;"
    echo "}"
    echo "}"
  } >"$file"
}

# check_case NAME EXPECTED_CODE PATH OPENING LINES DECISIONS
check_case() {
  local name=$1 want=$2 path=$3 opening=$4 lines=$5 decisions=$6
  local dir=$work/$name out code
  write_function "$dir/$path" "$opening" "$lines" "$decisions"
  code=0
  out=$(bash "$measure" "$dir" 2>&1) || code=$?
  if [ "$code" != "$want" ]; then
    fail_case "$name: exit $code, expected $want" "$out"
    return
  fi
  if [ "$want" = 1 ] && ! grep -q "$path([0-9]*): .*f$" <<<"$out"; then
    fail_case "$name: f not named" "$out"
    return
  fi
  echo "ok $name"
}

# The bounds themselves fit; one line or one decision more does not.
check_case at_the_bounds 0 vyx/a/a.cc "namespace vyx {" 80 24
check_case one_line_over 1 vyx/a/a.cc "namespace vyx {" 81 0
check_case one_decision_over 1 vyx/a/a.cc "namespace vyx {" 20 25
# A nested namespace name must not hide the file's functions.
check_case nested_namespace 1 vyx/bundle/b.cc "namespace vyx::bundle {" 120 0
# Headers, the other programs and common/ are product code too.
check_case in_a_header 1 common/c.h "namespace vyx {" 90 0
check_case in_the_sort_tool 1 vyx-sort/s.cc "namespace vyx {" 90 0
# Tests are not measured.
check_case a_test_file 0 vyx/a/a_test.cc "namespace vyx {" 200 40
check_case under_tests 0 tests/e2e/t.cc "namespace vyx {" 200 40

[ "$failures" -eq 0 ]
