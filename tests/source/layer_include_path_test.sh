#!/usr/bin/env bash
# What the build lets a folder's code include: for each case a one-line
# source including a header is compiled with the include path of a
# library as the build gives it, and must compile, or be refused because
# the header is not to be found there (gcc's words or clang's).
#
#   layer_include_path_test.sh COMPILER LIBRARY=DIR:DIR... ...
set -euo pipefail
compiler=$1
shift
declare -A path=()
for arg in "$@"; do path[${arg%%=*}]=${arg#*=}; done
. "$(dirname "$0")/cases.sh" layer-path
# Nothing beside the source to find a header by.
cd "$work"

# check_case LIBRARY HEADER builds|refused
check_case() {
  local library=$1 header=$2 want=$3 flags=() dirs dir out code=0
  IFS=: read -ra dirs <<<"${path[$library]}"
  for dir in "${dirs[@]}"; do flags+=("-I$dir"); done
  out=$(printf '#include "%s"\n' "$header" |
        "$compiler" -std=c++20 -fsyntax-only "${flags[@]}" -x c++ - 2>&1) ||
    code=$?
  if [ "$want" = builds ] && [ "$code" -ne 0 ]; then
    fail_case "$library: $header does not compile" "$out"
  elif [ "$want" = refused ] &&
       ! grep -qE "$header: No such file|'$header' file not found" <<<"$out"; then
    fail_case "$library: $header is not refused (exit $code)" "$out"
  else
    echo "ok $library $header $want"
  fi
}

# The pass above the inbound, and the statistics beside it, are out of its
# reach; its settings and, through them, the log below are in it.
check_case vyxinbound vyx/run/pass.h refused
check_case vyxinbound vyx/stats/tally.h refused
check_case vyxinbound vyx/config/settings.h builds
check_case vyxinbound vyx/log/log.h builds
check_case vyxinbound common/version.h builds
# The checks know nothing of what composes with them; the composers know
# the checks.
check_case vyxcheck vyx/compose/sink.h refused
check_case vyxcompose vyx/check/check.h builds
# The bottom and the trial's machine see nothing above common/.
check_case vyxlog vyx/memory/memory.h refused
check_case vyxtrial vyx/log/log.h refused
# Only main() takes the trial: the run does not reach it, vyx itself
# reaches both.
check_case vyxrun vyx/trial/trial_env.h refused
check_case vyx vyx/trial/trial_env.h builds
check_case vyx vyx/run/driver.h builds

[ "$failures" -eq 0 ]
