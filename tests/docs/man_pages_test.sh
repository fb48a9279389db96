#!/usr/bin/env bash
# Every manual page renders without a single groff warning (all warnings
# on): typeset as groff does by default, and for the terminal as man shows
# it; and each names the version of the build in its footer. Skips (77)
# where groff is missing.
# Usage: man_pages_test.sh <man-dir> <version>
set -uo pipefail
dir=$1
version=$2
if ! command -v groff >/dev/null 2>&1; then
  echo "groff not found: skipped"
  exit 77
fi
failed=0
for page in vyx.1 vyx-sort.1 vyx-rpt.1 vyx.cfg.5; do
  if [ ! -f "$dir/$page" ]; then
    echo "FAIL: $page is missing"
    failed=1
    continue
  fi
  for device in "" -Tutf8; do
    warnings=$(groff -man -ww -z $device "$dir/$page" 2>&1)
    status=$?
    if [ $status -ne 0 ] || [ -n "$warnings" ]; then
      echo "FAIL: $page (groff -man -ww -z $device):"
      echo "$warnings"
      failed=1
    fi
  done
  echo "$page renders without warnings"
  footer=$(sed -n 's/^\.TH [^ ]* [0-9] "[^"]*" "\([^"]*\)".*/\1/p' "$dir/$page")
  if [ "$footer" != "Vyx $version" ]; then
    echo "FAIL: $page names \"$footer\" in its .TH line, the build is Vyx $version"
    failed=1
  fi
done
exit $failed
