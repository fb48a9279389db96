#!/usr/bin/env bash
# Builds the Debian package of this build with CPack and runs lintian, the
# checker a distribution runs on every package, on it: every tag it reports
# is shown (errors, warnings, and the informational and pedantic ones), and
# any error fails. Skips (77) where lintian, cpack or dpkg-deb is missing.
# Usage: lintian_test.sh <build-dir> <cpack>
set -euo pipefail
build=$1
cpack=$2

if ! command -v lintian >/dev/null 2>&1; then
  echo "lintian not found (tools/run-tests.sh installs it): skipped"
  exit 77
fi
if ! command -v dpkg-deb >/dev/null 2>&1 || ! [ -x "$cpack" ]; then
  echo "cpack or dpkg-deb not found: skipped"
  exit 77
fi

work=$(mktemp -d /tmp/vyx-lintian-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/make_package.sh"
make_package "$build" "$cpack" "$work"

# No configuration file of the machine's user changes what is checked; the
# exit code is read from the tags, not from lintian's own --fail-on.
set +e
lintian --no-cfg --display-info --pedantic --fail-on none "$deb" \
  >"$work/tags" 2>"$work/stderr"
code=$?
set -e
cat "$work/tags"
if [ "$code" -ne 0 ]; then
  cat "$work/stderr" >&2
  fail "lintian ended with $code"
fi
errors=$(grep -c '^E: ' "$work/tags" || true)
warnings=$(grep -c '^W: ' "$work/tags" || true)
[ "$errors" -eq 0 ] || fail "lintian: $errors errors"
echo "lintian: no error, $warnings warnings on $(basename "$deb")."
