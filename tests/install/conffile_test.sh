#!/usr/bin/env bash
# The configuration the package installs in /etc/vyx, as dpkg treats it on
# a machine: the package is installed with dpkg into a scratch root (its
# own database, the machine's untouched), the operator edits Vyx.Cfg and
# deletes Delete.Tpl, and an upgrade (the same package under a later
# version, its Pass.Tpl changed, the README too) keeps the operator's
# Vyx.Cfg and the deletion, while it replaces Pass.Tpl, which the operator
# left alone, and the README, which is no configuration file. Skips (77)
# where cpack, dpkg or dpkg-deb is missing.
# Usage: conffile_test.sh <build-dir> <cpack>
set -euo pipefail
build=$1
cpack=$2

for tool in dpkg dpkg-deb dpkg-query; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool not found: skipped"
    exit 77
  fi
done
[ -x "$cpack" ] || { echo "cpack not found: skipped"; exit 77; }
etc=$(sed -n 's/^VYX_SYSTEM_CONFIG_DIR:PATH=//p' "$build/CMakeCache.txt")
[ -n "$etc" ] || { echo "FAIL: no VYX_SYSTEM_CONFIG_DIR in $build/CMakeCache.txt" >&2; exit 1; }

work=$(mktemp -d /tmp/vyx-conffile-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/make_package.sh"
make_package "$build" "$cpack" "$work"

# The later version: the same files but for Pass.Tpl and the README.
dpkg-deb -R "$deb" "$work/next"
version=$(dpkg-deb -f "$deb" Version)
sed -i "s/^Version: .*/Version: $version+1/" "$work/next/DEBIAN/control"
echo "A line the new version adds." >>"$work/next$etc/Pass.Tpl"
echo "A line the new version adds." >>"$work/next/usr/share/doc/vyx/README.md"
(cd "$work/next" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' |
  xargs -0 md5sum >DEBIAN/md5sums)
dpkg-deb --root-owner-group -b "$work/next" "$work/next.deb" >/dev/null

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
# The libraries are the machine's; the scratch root has no record of them.
dpkg_in_root() {
  dpkg --root="$root" --force-depends --log=/dev/null "$@" </dev/null \
    >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg $*"; }
}

dpkg_in_root -i "$deb"
conffiles=$(dpkg-query --root="$root" -W -f='${Conffiles}\n' vyx |
  awk 'NF { print $1 }' | LC_ALL=C sort)
[ "$conffiles" = "$(printf '%s\n' "$etc/Delete.Tpl" "$etc/Pass.Tpl" "$etc/Vyx.Cfg")" ] ||
  fail "dpkg records as the package's configuration files: $conffiles"
for name in Vyx.Cfg Pass.Tpl Delete.Tpl; do
  cmp "$root$etc/$name" <(dpkg-deb --fsys-tarfile "$deb" |
    tar -xOf - ".$etc/$name") || fail "$etc/$name is not the package's"
done

# The operator's changes.
echo "; the operator's own line" >>"$root$etc/Vyx.Cfg"
edited=$(cat "$root$etc/Vyx.Cfg")
rm "$root$etc/Delete.Tpl"

dpkg_in_root -i "$work/next.deb"
[ "$(dpkg-query --root="$root" -W -f='${Version}' vyx)" = "$version+1" ] ||
  fail "the upgrade did not take place"
[ "$(cat "$root$etc/Vyx.Cfg")" = "$edited" ] ||
  fail "the upgrade did not keep the operator's $etc/Vyx.Cfg"
[ ! -e "$root$etc/Delete.Tpl" ] ||
  fail "the upgrade brought back the $etc/Delete.Tpl the operator deleted"
grep -qx "A line the new version adds." "$root$etc/Pass.Tpl" ||
  fail "the upgrade did not install the new $etc/Pass.Tpl, left as it was"
grep -qx "A line the new version adds." "$root/usr/share/doc/vyx/README.md" ||
  fail "the upgrade did not install the new README"
! grep -qi "configuration file" "$work/dpkg.log" ||
  { cat "$work/dpkg.log"; fail "dpkg asked about a configuration file"; }
echo "dpkg keeps the operator's changes to $etc on upgrade."
