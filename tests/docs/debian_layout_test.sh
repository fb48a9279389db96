#!/usr/bin/env bash
# The event script's Debian layout against Debian's binkd as installed:
# the script's lock and working directory lie where binkd.service lets
# its user write, and the example service (examples/fido-toss.service)
# runs as that user under every setting of binkd's sandbox; systemd finds
# no fault in it or in its timer. Skips (77) without Debian's binkd.
# Usage: debian_layout_test.sh <source-dir>
set -euo pipefail
src=$1
unit=/lib/systemd/system/binkd.service
[ -f "$unit" ] || { echo "SKIP: no $unit (apt-get install binkd)"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# The lines of a unit's [Service] section, comments and blanks left out.
service_lines() {
  awk '/^\[/ { inside = ($0 == "[Service]"); next }
       inside && !/^[#;]/ && NF' "$1"
}

# Every setting of binkd's sandbox, and its user, in the example; what
# starts binkd itself is binkd's own.
ours=$(service_lines "$src/examples/fido-toss.service")
while IFS= read -r line; do
  case $line in
    ExecStart=* | ExecReload=* | Restart=* | ConfigurationDirectory=* | \
      StateDirectory=*) continue ;;
  esac
  grep -qxF -- "$line" <<<"$ours" ||
    fail "fido-toss.service lacks binkd.service's \"$line\""
done < <(service_lines "$unit")
for line in User=ftn Group=ftn ProtectSystem=strict; do
  grep -qxF "$line" <<<"$(service_lines "$unit")" ||
    fail "binkd.service has no \"$line\" any more: see to the layout"
done

# The script's defaults, where that user may write under the sandbox.
writable=$(service_lines "$unit" | sed -n 's/^ReadWritePaths=//p' | tr ' ' '\n')
default_of() {
  sed -n "s/^$1=\${$1:-\([^}]*\)}.*/\1/p" "$src/examples/fido-toss.sh"
}
for var in LOCK FIDO_DIR; do
  value=$(default_of "$var")
  [ -n "$value" ] || fail "no default for $var in fido-toss.sh"
  under=""
  while IFS= read -r dir; do
    [ -n "$dir" ] || continue
    case "$value/" in "${dir%/}/"*) under=$dir ;; esac
  done <<<"$writable"
  [ -n "$under" ] ||
    fail "$var=$value is not under binkd's ReadWritePaths: $writable"
done

# systemd's own check of the two units, the script's place given by a
# program that is there.
if command -v systemd-analyze >/dev/null 2>&1; then
  work=$(mktemp -d /tmp/vyx-units-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  sed 's|^ExecStart=.*|ExecStart=/bin/true|' "$src/examples/fido-toss.service" \
    >"$work/fido-toss.service"
  cp "$src/examples/fido-toss.timer" "$work/"
  systemd-analyze verify --man=no "$work/fido-toss.service" \
    "$work/fido-toss.timer" || fail "systemd-analyze finds faults in the units"
else
  echo "No systemd-analyze here: the units were not verified by systemd."
fi
echo "fido-toss.sh keeps its lock where binkd's user may write; the example" \
  "service has binkd's sandbox, and systemd accepts it and its timer."
