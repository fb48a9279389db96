#!/usr/bin/env bash
# Builds the Debian package of this build with CPack, lists it with
# dpkg-deb and checks its files (installed-files.txt under /usr, owned by
# root), its name, version (the one vyx's banner shows), maintainer (the one
# the build was configured with), section, priority, architecture and
# dependencies, and the files Debian asks for: the copyright file in the
# machine-readable format with LICENSE's notice and text, the changelog
# of this version, and the manual pages compressed. Skips (77) where cpack
# or dpkg-deb is missing.
# Usage: deb_test.sh <build-dir> <cpack> <built vyx>
set -euo pipefail
build=$1
cpack=$2
vyx=$3
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)

if ! command -v dpkg-deb >/dev/null 2>&1 || ! [ -x "$cpack" ]; then
  echo "cpack or dpkg-deb not found: skipped"
  exit 77
fi

# The maintainer the build was configured with (-DVYX_PACKAGE_MAINTAINER).
maintainer=$(sed -n 's/^VYX_PACKAGE_MAINTAINER:STRING=//p' "$build/CMakeCache.txt")
[ -n "$maintainer" ] || { echo "FAIL: no VYX_PACKAGE_MAINTAINER in $build/CMakeCache.txt" >&2; exit 1; }

work=$(mktemp -d /tmp/vyx-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/make_package.sh"
make_package "$build" "$cpack" "$work"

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
[ "$(field Maintainer)" = "$maintainer" ] ||
  fail "Maintainer $(field Maintainer), configured $maintainer"
[ "$(field Section)" = mail ] || fail "Section"
[ "$(field Priority)" = optional ] || fail "Priority"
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
# Under /usr but for the configuration, which is in /etc/vyx.
expected=$(sed '/^etc\/vyx\//!s|^|usr/|' "$here/installed-files.txt" | LC_ALL=C sort)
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
# A header of zeros alone is a statistics file of no nodes: as
# tab-separated values, the header line, the totals and the period.
head -c 56 /dev/zero >"$work/empty.sta"
"$work/root/usr/bin/vyx-rpt" --tsv "$work/empty.sta" >"$work/empty.tsv" ||
  fail "the packaged vyx-rpt --tsv on a header of zeros"
kinds=$(cut -f 1 "$work/empty.tsv" | tr '\n' ' ')
[ "$kinds" = "kind total period " ] || fail "the packaged vyx-rpt --tsv gave rows: $kinds"

# The copyright file: machine-readable, one paragraph for all files, the
# holder and the licence's text those of LICENSE (the text without its
# title and notice, each line indented by one space, "." for an empty one).
doc=$work/root/usr/share/doc/vyx
copyright=$doc/copyright
[ "$(head -n 1 "$copyright")" = \
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ] ||
  fail "copyright: not the machine-readable format"
holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
[ -n "$holder" ] || fail "LICENSE has no \"Copyright (c)\" line"
grep -qxF "Files: *" "$copyright" || fail "copyright: no Files: *"
grep -qxF "Copyright: $holder" "$copyright" || fail "copyright: not Copyright: $holder"
diff -u <(sed '1,/^Copyright (c) /d' "$source/LICENSE" | sed '/./,$!d') \
  <(sed '1,/^License: Expat$/d' "$copyright" | sed 's/^ //; s/^\.$//') ||
  fail "copyright: the licence's text is not that of LICENSE"

# A native package (no Debian revision): its changelog is changelog.gz, in
# Debian's format, its last entry this version's, signed by the maintainer.
gzip -t "$doc/changelog.gz" || fail "changelog.gz is not gzip"
zcat "$doc/changelog.gz" >"$work/changelog"
head -n 1 "$work/changelog" | grep -E "^vyx \($version\) [a-z]+; urgency=[a-z]+$" >/dev/null ||
  fail "changelog: the last entry is not vyx ($version): $(head -n 1 "$work/changelog")"
trailer=$(grep -m 1 '^ -- ' "$work/changelog")
[ "${trailer%%  *}" = " -- $maintainer" ] || fail "changelog: $trailer"
date -d "${trailer#*  }" >/dev/null || fail "changelog: no date in $trailer"

# The manual pages, compressed, are the pages of the sources.
for page in man1/vyx.1 man1/vyx-sort.1 man1/vyx-rpt.1 man5/vyx.cfg.5; do
  cmp <(zcat "$work/root/usr/share/man/$page.gz") "$source/man/${page#*/}" ||
    fail "$page.gz is not man/${page#*/}"
done
# The configuration in /etc/vyx: the package's configuration files, and
# the example with the paths of a Debian node, its templates beside it.
etc=$(sed -n 's/^VYX_SYSTEM_CONFIG_DIR:PATH=//p' "$build/CMakeCache.txt")
[ "$etc" = /etc/vyx ] || fail "VYX_SYSTEM_CONFIG_DIR is $etc, not /etc/vyx"
dpkg-deb --ctrl-tarfile "$deb" | tar -tf - | grep -x './conffiles' >/dev/null ||
  fail "the package has no conffiles"
diff -u <(printf '%s\n' /etc/vyx/Vyx.Cfg /etc/vyx/Pass.Tpl /etc/vyx/Delete.Tpl) \
  <(dpkg-deb -I "$deb" conffiles) || fail "conffiles"
dpkg-deb --ctrl-tarfile "$deb" | tar -tvf - ./conffiles | grep "^-rw-r--r-- " >/dev/null ||
  fail "conffiles is not of mode 0644"
cfg=$work/root/etc/vyx/Vyx.Cfg
cmp "$work/root/etc/vyx/Pass.Tpl" "$source/examples/Pass.Tpl" || fail "Pass.Tpl"
cmp "$work/root/etc/vyx/Delete.Tpl" "$source/examples/Delete.Tpl" || fail "Delete.Tpl"
for line in "Log.File *= */var/log/binkd/vyx.log" "Mail.Inbound *= */var/spool/ftn/inb" \
    "Stat.File *= */var/spool/ftn/vyx/Vyx.Sta" \
    "Info_Message.Pass_File *= */etc/vyx/Pass.Tpl" \
    "Info_Message.Delete_File *= */etc/vyx/Delete.Tpl"; do
  grep -q "^$line\( \|$\)" "$cfg" || fail "$cfg has no line $line"
done
# But for those and its opening note, it is the example.
diff <(grep -v -e '^Log.File ' -e '^Mail.Inbound ' -e '^Stat.File ' \
         -e '^Info_Message.Pass_File ' -e '^Info_Message.Delete_File ' \
         "$source/examples/Vyx.Cfg" | sed '1,/configuration\.md\./d') \
     <(grep -v -e '^Log.File ' -e '^Mail.Inbound ' -e '^Stat.File ' \
         -e '^Info_Message.Pass_File ' -e '^Info_Message.Delete_File ' \
         "$cfg" | sed '1,/configuration\.md\./d') ||
  fail "$cfg is not the example but for its paths"
# The packaged vyx runs on it as a node would, its paths moved into a
# scratch root: the inbound binkd fills, the statistics directory the
# operator makes, the log beside binkd's.
node=$work/node
mkdir -p "$node/var/spool/ftn/inb" "$node/var/spool/ftn/vyx" "$node/var/log/binkd"
cp -R "$work/root/etc" "$node/etc"
sed -i "s|= /var/|= $node/var/|; s|= /etc/vyx/|= $node/etc/vyx/|" "$node/etc/vyx/Vyx.Cfg"
set +e
(cd "$work" && "$work/root/usr/bin/vyx" "-c$node/etc/vyx/Vyx.Cfg") >"$work/node.out" 2>&1
code=$?
set -e
[ "$code" -eq 0 ] && grep -q "Vyx ended successfully." "$node/var/log/binkd/vyx.log" &&
  [ -s "$node/var/spool/ftn/vyx/Vyx.Sta" ] ||
  { cat "$work/node.out" >&2; fail "the packaged vyx on the packaged configuration ended with $code"; }
echo "The package holds what cmake --install installs, under /usr, the configuration in /etc/vyx."
