#!/usr/bin/env bash
# The event script docs/operations.md shows (examples/fido-toss.sh) on a real
# inbound: vyx runs first, the tosser after it and only then; a run that
# went well says only what it set aside, a vyx that fails is reported
# with all it showed and the mail still goes on (also when its log could
# not be written), and while another vyx holds the inbound nothing is
# tossed. The document's copy of the script is
# the script itself.
# Usage: toss_example_test.sh <source-dir> <vyx> <vyx-example-packets>
set -euo pipefail
src=$1
vyx=$2
make_packets=$3
script=$src/examples/fido-toss.sh

work=$(mktemp -d /tmp/vyx-toss-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

node=$work/node
cp -R "$src/examples" "$node"
mkdir "$node/inbound"
"$make_packets" "$node/inbound" >/dev/null
# The tosser notes what it finds; vyx must be done by then.
cat >"$work/toss" <<'TOSS'
grep -q "^Vyx ended" Vyx.Log || { echo "tossed before vyx ended" >&2; exit 9; }
ls -A inbound >tossed.txt
TOSS

# run [command...]: the script, under the command when one is given. The
# file it keeps vyx's output in is gone after it, whatever the end.
mkdir "$work/tmp"
run() {
  "$@" env VYX="$vyx" FIDO_DIR="$node" TOSS="sh $work/toss" LOCK="$work/lock" \
    TMPDIR="$work/tmp" sh "$script" >"$work/out" 2>"$work/err"
  local code=$?
  [ -z "$(ls -A "$work/tmp")" ] || fail "left behind: $(ls -A "$work/tmp")"
  return $code
}

set +e
VYX_CFG=$node/Vyx.Cfg run
code=$?
set -e
[ "$code" -eq 0 ] || { cat "$work/err" >&2; fail "a good run ended with $code"; }
[ -f "$node/tossed.txt" ] || fail "the tosser did not run"
# The example's damaged packet is the one thing a good run tells of.
[ "$(cat "$work/err")" = "fido-toss: set aside: $node/inbound/0000C004.Bad, a \
damaged packet from 2:280/10: ask 2:280/10 to send it again" ] ||
  fail "a good run complained: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "a good run printed: $(cat "$work/out")"
grep -qi '\.pkt$' "$node/tossed.txt" || fail "no packet for the tosser"
grep -q '\.Tmp$' "$node/tossed.txt" && fail "a .Tmp file was left for the tosser"
# The example's bundle was unpacked and checked: the tosser finds its
# packets, never the bundle, nor a work file of its unpacking.
grep -qi '\.mo0$' "$node/tossed.txt" && fail "a bundle was left for the tosser"
grep -q '^\.vyx\.' "$node/tossed.txt" && fail "a work file was left for the tosser"
grep -q '\.Bad$' "$node/tossed.txt" || fail "the damaged example packet was not set aside"

# A configuration that cannot be opened: reported with vyx's code, and the
# packets still go to the tosser.
rm "$node/tossed.txt" "$node/Vyx.Log"
echo "Vyx ended" >"$node/Vyx.Log"  # what the fake tosser looks for
set +e
VYX_CFG=$work/no-such.cfg run
code=$?
set -e
[ "$code" -eq 1 ] || fail "a missing configuration ended the script with $code"
# It says what the code means: no packet was checked.
grep -q 'fido-toss: vyx ended with code 1: the configuration could not be read (see the log); no packet was checked' "$work/err" ||
  fail "no complaint, or one that does not fit the code: $(cat "$work/err")"
# What vyx showed comes with the complaint, for the mail cron sends.
grep -qF "Could not open the configuration file \"$work/no-such.cfg\"." "$work/err" ||
  fail "vyx's own message is not in the complaint: $(cat "$work/err")"
grep -q '^Vyx ended UNSUCCESSFULLY\.$' "$work/err" ||
  fail "vyx's summary is not in the complaint: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "a failed run printed on the output: $(cat "$work/out")"
[ -f "$node/tossed.txt" ] || fail "the tosser did not run after a failed vyx"

# Another vyx holds the inbound: code 36 with what vyx showed, and no toss.
rm "$node/tossed.txt"
set +e
VYX_CFG=$node/Vyx.Cfg run flock "$node/inbound"
code=$?
set -e
[ "$code" -eq 36 ] || fail "a held inbound ended the script with $code"
grep -q 'fido-toss: another vyx is at work on the inbound: not tossed now' \
  "$work/err" || fail "no complaint: $(cat "$work/err")"
grep -q '^Another run of Vyx holds the inbound directory' "$work/err" ||
  fail "vyx's own message is not in the complaint: $(cat "$work/err")"
[ ! -f "$node/tossed.txt" ] || fail "tossed while another vyx held the inbound"

# A log that cannot be written (here at a file-size limit of 64 KiB from
# the start): code 38 is named with what vyx showed, and the mail goes on.
{ echo "Vyx ended"; head -c $((65536 - 10)) /dev/zero | tr '\0' '='; } >"$node/Vyx.Log"
set +e
VYX_CFG=$node/Vyx.Cfg run bash -c 'ulimit -f 64 && exec "$@"' limited
code=$?
set -e
[ "$code" -eq 38 ] || fail "a log that could not be written ended the script with $code"
grep -q 'fido-toss: vyx could not write its log' "$work/err" ||
  fail "no complaint: $(cat "$work/err")"
grep -qF 'Could not write log file "Vyx.Log": File too large.' "$work/err" ||
  fail "vyx's own message is not in the complaint: $(cat "$work/err")"
[ -f "$node/tossed.txt" ] || fail "the tosser did not run after a log that could not be written"

# The operations document shows the script whole, after the line naming it.
readme_copy=$(awk '/^<!-- examples\/fido-toss.sh -->$/ { found = 1; next }
                   found && /^```sh$/ { inside = 1; next }
                   inside && /^```$/ { exit }
                   inside { print }' "$src/docs/operations.md")
diff -u "$script" <(printf '%s\n' "$readme_copy") ||
  fail "the copy of examples/fido-toss.sh in docs/operations.md differs from the script"
echo "fido-toss.sh checked the inbound, then tossed, told only what was set" \
  "aside; a failed vyx" \
  "was reported with its output; a held inbound was not tossed."
