#!/usr/bin/env bash
# The event script (examples/fido-toss.sh) as cron runs it: in a session of
# its own with no terminal, no standard input and almost no environment,
# all it prints captured. Mail vyx set aside in the run is told even when
# vyx ends with 0, each file with the link to ask for it again; what an
# earlier run set aside is not told again, and a clean inbound prints
# nothing. One row a case.
# Usage: toss_set_aside_test.sh <source-dir> <vyx> <vyx-example-packets>
set -euo pipefail
src=$1
vyx=$2
make_packets=$3
script=$src/examples/fido-toss.sh

work=$(mktemp -d /tmp/vyx-toss-aside-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $case: $*" >&2; failures=$((failures + 1)); }

# The example inbound, once: 0000C001.pkt is a clean packet, 0000C004.pkt
# one damaged in its second message, both from 2:280/10.
mkdir "$work/example"
"$make_packets" "$work/example" >/dev/null

# node SCREEN_LEVEL FILE...: a fresh node of the example configuration at
# that screen level, its inbound holding these files (of the example
# inbound, or "name=bytes", the bytes with printf's escapes).
node() {
  local level=$1
  shift
  rm -rf "$work/node" "$work/tossed"
  cp -R "$src/examples" "$work/node"
  sed -i "s/^Log.Screen_Level *= *[0-9]*/Log.Screen_Level = $level/" \
    "$work/node/Vyx.Cfg"
  mkdir "$work/node/inbound"
  local f
  for f in "$@"; do
    case $f in
      *=*) printf '%b' "${f#*=}" >"$work/node/inbound/${f%%=*}" ;;
      *) cp "$work/example/$f" "$work/node/inbound/" ;;
    esac
  done
}

# cron_run: the script as cron starts it; its output in $work/out, its
# exit code in $code. The tosser notes that it ran.
cron_run() {
  set +e
  setsid -w env -i PATH=/usr/bin:/bin HOME="$work" LOGNAME=root SHELL=/bin/sh \
    VYX="$vyx" VYX_CFG="$work/node/Vyx.Cfg" FIDO_DIR="$work/node" \
    TOSS="touch $work/tossed" LOCK="$work/lock" \
    /bin/sh "$script" </dev/null >"$work/out" 2>&1
  code=$?
  set -e
  [ -f "$work/tossed" ] || fail "the tosser did not run (code $code)"
}

# expect TEXT...: the output is these lines, in this order, and no other.
expect() {
  local want
  want=$(printf '%s\n' "$@")
  [ "$code" -eq 0 ] || fail "ended with $code"
  [ "$(cat "$work/out")" = "$want" ] ||
    fail "printed:
$(cat "$work/out")
instead of:
$want"
}

# The lines each file set aside gets.
in=$work/node/inbound
told_c004="fido-toss: set aside: $in/0000C004.Bad, a damaged packet from"
told_c004+=" 2:280/10: ask 2:280/10 to send it again"
told_c008="fido-toss: set aside: $in/0000C008.Bad, a damaged packet: ask"
told_c008+=" the link that sent it to send it again"
told_fe02="fido-toss: set aside: $in/0000fe02.tu0.Bad, a bundle that cannot"
told_fe02+=" be unpacked: ask the link that sent it to send it again"

case="a damaged packet and a good one"
node 1 0000C001.pkt 0000C004.pkt
cron_run
expect "$told_c004"
[ -f "$in/0000C004.Bad" ] || fail "no 0000C004.Bad"

case="an earlier run's .Bad beside a damaged packet of this run"
node 1 0000C001.pkt 0000C004.pkt 0000C009.Bad=old
cron_run
expect "$told_c004"

case="a packet too short for its header, whose sender is not known"
node 1 0000C001.pkt 0000C008.pkt=garbage
cron_run
expect "$told_c008"

case="a bundle that cannot be unpacked and a damaged packet"
node 1 0000C004.pkt '0000fe02.tu0=PK\003\004junk'
cron_run
expect "$told_fe02" "$told_c004"

case="at screen level 0, where vyx names only the bundle"
node 0 0000C004.pkt '0000fe02.tu0=PK\003\004junk'
cron_run
expect "$told_fe02" "fido-toss: 1 packet and 1 bundle set aside: ask the \
links that sent them to send them again. Vyx's log names them."

case="a clean inbound"
node 1 0000C001.pkt 0000C002.PKT
cron_run
expect

case="a clean inbound after an earlier run's .Bad"
node 0 0000C001.pkt 0000C009.Bad=old
cron_run
expect

[ "$failures" -eq 0 ] || exit 1
echo "fido-toss.sh, run as cron runs it, named each file this run set aside" \
  "with its link and what to do, and printed nothing for a clean inbound."
