#!/usr/bin/env bash
# Installs this build into a fresh prefix, lists what was installed and
# compares it with installed-files.txt, then runs the installed programs on
# the installed example configuration (the report both as the table and as
# tab-separated values), and follows the links of the installed documents:
# what an operator does first.
# Usage: install_test.sh <build-dir> <cmake>
set -euo pipefail
build=$1
cmake=$2
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/vyx-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" ||
  { cat "$work/install.log"; exit 1; }

echo "Installed under a fresh prefix:"
listing=$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)
(cd "$prefix" && find . ! -type d -printf '  %M %8s  %P\n' | LC_ALL=C sort -k3)
if ! diff -u "$here/installed-files.txt" <(printf '%s\n' "$listing"); then
  echo "FAIL: the installed files differ from installed-files.txt" >&2
  exit 1
fi
for p in vyx vyx-sort vyx-rpt; do
  [ -x "$prefix/bin/$p" ] || { echo "FAIL: bin/$p is not executable" >&2; exit 1; }
done

# The example configuration as installed is complete: copied into a node's
# directory with an empty inbound, it runs and keeps statistics.
node=$work/node
cp -R "$prefix/share/doc/vyx/examples" "$node"
mkdir "$node/inbound"
set +e
(cd "$node" && "$prefix/bin/vyx" -cVyx.Cfg) >"$work/vyx.out" 2>&1
code=$?
set -e
if [ "$code" -ne 0 ] || ! grep -q "Vyx ended successfully." "$node/Vyx.Log"; then
  echo "FAIL: the installed vyx on the installed example ended with $code" >&2
  cat "$work/vyx.out" >&2
  exit 1
fi
(cd "$node" && "$prefix/bin/vyx-sort" Vyx.Sta -info) >/dev/null 2>&1 ||
  { echo "FAIL: the installed vyx-sort" >&2; exit 1; }
(cd "$node" && "$prefix/bin/vyx-rpt" Vyx.Sta) >"$work/report.txt" ||
  { echo "FAIL: the installed vyx-rpt" >&2; exit 1; }
grep -q "In that time, Vyx was executed 1 time and failed 0 times." \
  "$work/report.txt" || { echo "FAIL: the report" >&2; cat "$work/report.txt" >&2; exit 1; }
# The same figures for a spreadsheet: the header line names the columns,
# the period's row holds the run.
(cd "$node" && "$prefix/bin/vyx-rpt" --tsv Vyx.Sta) >"$work/report.tsv" ||
  { echo "FAIL: the installed vyx-rpt --tsv" >&2; exit 1; }
awk -F '\t' 'NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
     $1 == "period" { ok = $col["runs"] == 1 && $col["failed_runs"] == 0 }
     END { exit !ok }' "$work/report.tsv" ||
  { echo "FAIL: the tab-separated report" >&2; cat "$work/report.tsv" >&2; exit 1; }
echo "The installed programs ran on the installed example configuration."

# The README and the documents as installed link to each other there.
bash "$here/../docs/links_test.sh" "$prefix/share/doc/vyx" ||
  { echo "FAIL: the installed documents' links" >&2; exit 1; }
