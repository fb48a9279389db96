#!/usr/bin/env bash
# Builds the Debian package of this build with CPack, lists it with
# dpkg-deb and checks its files (installed-files.txt under /usr, owned by
# root), its name, version (the one vyx's banner shows), maintainer,
# architecture and dependencies. Skips (77) where cpack or dpkg-deb is
# missing.
# Usage: deb_test.sh <build-dir> <cpack> <built vyx>
set -euo pipefail
build=$1
cpack=$2
vyx=$3
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v dpkg-deb >/dev/null 2>&1 || ! [ -x "$cpack" ]; then
  echo "cpack or dpkg-deb not found: skipped"
  exit 77
fi

work=$(mktemp -d /tmp/vyx-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" \
  >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "not one package: ${debs[*]}"
deb=${debs[0]}

version=$("$vyx" '?' 2>&1 | sed -n 's/^Vyx - .*, version \([0-9.]*\)$/\1/p')
[ -n "$version" ] || fail "no version in the banner of $vyx"
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "vyx_${version}_${arch}.deb" ] ||
  fail "package file $(basename "$deb"), expected vyx_${version}_${arch}.deb"

echo "$(basename "$deb"):"
dpkg-deb -f "$deb" Package Version Architecture Maintainer Depends Section \
  Priority Description | tee "$work/fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = vyx ] || fail "Package"
[ "$(field Version)" = "$version" ] || fail "Version $(field Version), banner $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
depends=$(field Depends)
# The package names, without their versions.
names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
for lib in libc6 libstdc++6 libarchive13; do
  grep -qxF "$lib" <<<"$names" || fail "Depends lacks $lib: $depends"
done

echo "dpkg-deb -c:"
dpkg-deb -c "$deb" | tee "$work/contents"
# Regular files and links, their paths without the leading "./".
listing=$(awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$work/contents" |
  LC_ALL=C sort)
expected=$(sed 's|^|usr/|' "$here/installed-files.txt")
diff -u <(printf '%s\n' "$expected") <(printf '%s\n' "$listing") ||
  fail "the package's files differ from installed-files.txt under /usr"
awk '$2 != "root/root" { bad = 1; print "not root/root: " $0 } END { exit bad }' \
  "$work/contents" || fail "owners"
awk '$6 == "./usr/bin/vyx" || $6 == "./usr/bin/vyx-sort" || $6 == "./usr/bin/vyx-rpt" {
       if ($1 != "-rwxr-xr-x") { bad = 1; print "mode: " $0 } } END { exit bad }' \
  "$work/contents" || fail "program modes"
# The stripped programs of the package still run.
dpkg-deb -x "$deb" "$work/root"
"$work/root/usr/bin/vyx" '?' >/dev/null 2>&1 || fail "the packaged vyx does not run"
"$work/root/usr/bin/vyx-rpt" >/dev/null 2>&1 && fail "the packaged vyx-rpt took no argument"
echo "The package holds what cmake --install installs, under /usr."
