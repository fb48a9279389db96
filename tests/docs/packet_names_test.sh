#!/usr/bin/env bash
# The documents name the packets Vyx makes as it names them: a run on the
# example inbound leaves error packets (and the packets of its bundle)
# under new names, and wherever the README, docs/ or a manual page writes
# such a name as XXXXXXXX.pkt, in whatever case, it is written the way the
# run wrote it (operators match these names in scripts).
# Usage: packet_names_test.sh <source-dir> <vyx> <vyx-example-packets>
set -euo pipefail
src=$1
vyx=$2
make_packets=$3

work=$(mktemp -d /tmp/vyx-names-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

node=$work/node
cp -R "$src/examples" "$node"
mkdir "$node/inbound"
"$make_packets" "$node/inbound" >/dev/null
ls "$node/inbound" >"$work/before"
(cd "$node" && "$vyx" -cVyx.Cfg >/dev/null 2>&1) ||
  fail "vyx on the example inbound ended with $?"

# The names this run gave: eight hexadecimal digits and a packet extension.
made=$(ls "$node/inbound" | grep -vxF -f "$work/before" |
  grep -iE '^[0-9a-f]{8}\.pkt$' || true)
[ -n "$made" ] || fail "the run made no packet: $(ls "$node/inbound")"
forms=$(sed -E 's/^[0-9A-F]{8}\./XXXXXXXX./; s/^[0-9a-fA-F]{8}\./(mixed-case digits)./' \
  <<<"$made" | sort -u)
[ "$(wc -l <<<"$forms")" -eq 1 ] || fail "names of more than one form: $made"
case $forms in
  XXXXXXXX.*) ;;
  *) fail "new packet names not in upper-case hexadecimal: $made" ;;
esac
echo "the run names new packets $forms ($(wc -l <<<"$made") of them)"

docs=("$src/README.md" "$src"/docs/*.md "$src"/man/*.[1-8])
named=$(grep -oiH 'XXXXXXXX\.pkt' "${docs[@]}" || true)
for doc in "$src/docs/operations.md" "$src/man/vyx.1"; do
  grep -qF "$doc:" <<<"$named" || fail "$doc names no new packet"
done
wrong=$(grep -vF ":$forms" <<<"$named" || true)
[ -z "$wrong" ] || fail "written otherwise than the run names them ($forms):
$wrong"
echo "every name of a new packet in the documents is $forms"
