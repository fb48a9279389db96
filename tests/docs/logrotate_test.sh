#!/usr/bin/env bash
# The logrotate snippet of docs/operations.md, run by logrotate itself between runs of
# vyx on the example node: the log is rotated whole, the next run makes a
# new one, and a second rotation compresses the first. Skips (77) where
# logrotate is missing.
# Usage: logrotate_test.sh <source-dir> <vyx> <vyx-example-packets>
set -euo pipefail
src=$1
vyx=$2
make_packets=$3

logrotate=$(command -v logrotate || echo /usr/sbin/logrotate)
if [ ! -x "$logrotate" ]; then
  echo "logrotate not found: skipped"
  exit 77
fi

work=$(mktemp -d /tmp/vyx-logrotate-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The snippet, for this node's log and run as this user.
snippet=$(awk '/^<!-- logrotate -->$/ { found = 1; next }
               found && /^```$/ && !inside { inside = 1; next }
               inside && /^```$/ { exit }
               inside { print }' "$src/docs/operations.md")
[ -n "$snippet" ] || fail "no logrotate snippet after <!-- logrotate --> in docs/operations.md"
grep -q '^/var/spool/fido/Vyx.Log {$' <<<"$snippet" ||
  fail "the snippet is not for /var/spool/fido/Vyx.Log: $snippet"
grep -q '^    su fido fido$' <<<"$snippet" ||
  fail "the snippet does not rotate as the user that runs Vyx: $snippet"

node=$work/node
cp -R "$src/examples" "$node"
mkdir "$node/inbound"
"$make_packets" "$node/inbound" >/dev/null
printf '%s\n' "$snippet" |
  sed -e "s|^/var/spool/fido/Vyx.Log {|$node/Vyx.Log {|" \
      -e "s|^    su fido fido\$|    su $(id -un) $(id -gn)|" >"$work/vyx.conf"
# logrotate ignores a configuration that group or others may write, as a
# umask of 002 would leave it.
chmod 0644 "$work/vyx.conf"

run_vyx() { (cd "$node" && "$vyx" -cVyx.Cfg >/dev/null 2>&1) || true; }
rotate() {
  "$logrotate" -f -s "$work/state" "$work/vyx.conf" 2>"$work/err" ||
    fail "logrotate failed: $(cat "$work/err")"
  [ ! -s "$work/err" ] || fail "logrotate complained: $(cat "$work/err")"
}
runs_in() { grep -c '^Vyx started on ' "$1" || true; }

run_vyx
[ "$(runs_in "$node/Vyx.Log")" -eq 1 ] || fail "the first run made no log"
cp "$node/Vyx.Log" "$work/first.log"

rotate
[ ! -e "$node/Vyx.Log" ] || fail "a new log was made before the next run"
cmp -s "$node/Vyx.Log.1" "$work/first.log" ||
  fail "the rotated log is not the first run's log, uncompressed"

run_vyx
[ "$(runs_in "$node/Vyx.Log")" -eq 1 ] ||
  fail "the next run did not make a log of its own"
[ "$(stat -c %U "$node/Vyx.Log")" = "$(id -un)" ] ||
  fail "the new log is not the user's"
cmp -s "$node/Vyx.Log.1" "$work/first.log" || fail "the next run wrote into the rotated log"
cp "$node/Vyx.Log" "$work/second.log"

rotate
cmp -s "$node/Vyx.Log.1" "$work/second.log" || fail "the second rotation lost the second run"
gzip -dc "$node/Vyx.Log.2.gz" | cmp -s - "$work/first.log" ||
  fail "the first run's log is not kept compressed"
echo "The logrotate snippet of docs/operations.md rotated the log between runs; each run made its own."
