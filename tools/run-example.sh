#!/usr/bin/env bash
# Builds Vyx and runs it once on a small example inbound: a clean packet, a
# packet without an origin zone, one that looks like an error packet Vyx
# made (examined all the same), a damaged one, a packet of bad echo mail, a
# bad message from a node that is never answered, and a ZIP bundle of two
# packets, which Vyx unpacks first. The scratch copy of examples/Vyx.Cfg
# also reads an example nodelist (NODELIST.<today's day number>, with one
# damaged line) that lists every sender but 2:280/30: the bundle's message
# from there fails Origin.Unlisted and its notice is withheld, and the
# notice to a listed node goes to the sysop the nodelist names. Shows
# the exit code, the log, what is left in the inbound, the messages of the
# packets Vyx created (the information message, the saved copies, the
# error statistics) and the statistics file. A trial run (-n) goes first
# and must leave the inbound as it was. Running it again starts from
# the same example, so it gives the same result. Installs cmake, g++, make
# and libarchive-dev first when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v make >/dev/null 2>&1 || missing+=(make)
# libarchive reads the mail bundles.
[ -f /usr/include/archive.h ] || missing+=(libarchive-dev)
if ((${#missing[@]})); then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; fi
  $sudo apt-get update
  $sudo apt-get install -y "${missing[@]}"
fi

cmake -S . -B build-example -DVYX_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
cmake --build build-example -j"$(nproc 2>/dev/null || echo 2)"

if [ ! -f examples/Vyx.Cfg ]; then
  echo "examples/Vyx.Cfg is missing: the example configuration is not here." >&2
  exit 1
fi
rm -rf scratch/example
mkdir -p scratch
cp -R examples scratch/example
mkdir -p scratch/example/inbound
build-example/tools/vyx-example-packets scratch/example/inbound
before=$(ls scratch/example/inbound)
# The nodelist, dated today, and the keys that use it; the installed
# example leaves them commented out.
build-example/tools/vyx-example-packets --nodelist \
  "scratch/example/NODELIST.$(date +%j)"
sed -i -e 's|^; \(Nodelist\.File *= *\)/var/lib/fido/|\1|' \
  -e 's|^; \(Info\.To_Sysop *=\)|\1|' \
  -e 's|^; \(Origin\.Unlisted *=\)|\1|' scratch/example/Vyx.Cfg
if [ "$(grep -cE '^(Nodelist\.File|Info\.To_Sysop|Origin\.Unlisted) ' \
  scratch/example/Vyx.Cfg)" -ne 3 ]; then
  echo "examples/Vyx.Cfg no longer has the nodelist's keys commented out." >&2
  exit 1
fi

cd scratch/example
# First a trial (-n), which must leave the inbound exactly as it was; its
# log is kept aside as Trial.Log, so that Vyx.Log shows the real run.
state() { find inbound -printf '%p %s %T@ %C@\n' | sort; cat inbound/*; }
trial_before=$(state | md5sum)
set +e
"$root/build-example/vyx/vyx" -n -cVyx.Cfg >/dev/null 2>&1
trial_code=$?
set -e
mv Vyx.Log Trial.Log 2>/dev/null || true
if [ "$(state | md5sum)" = "$trial_before" ]; then
  echo "Trial run (vyx -n): exit code $trial_code, the inbound unchanged" \
    "(its log: scratch/example/Trial.Log)."
else
  echo "Trial run (vyx -n): exit code $trial_code, THE INBOUND CHANGED." >&2
  exit 1
fi
set +e
"$root/build-example/vyx/vyx" -cVyx.Cfg
code=$?
set -e
echo
echo "Exit code: $code"
echo "----- Vyx.Log"
cat Vyx.Log 2>/dev/null || echo "(no log)"
echo "----- inbound"
created=()
# The packets a bundle gave, as the log names them.
unpacked=$(sed -n 's/^  Member ".*" ([0-9]*b) became "inbound\/\(.*\)"\.$/\1/p' Vyx.Log 2>/dev/null || true)
for f in inbound/*; do
  name=${f#inbound/}
  if grep -qxF -- "$name" <<<"$before"; then
    note=""
  elif [[ $name == *.Bad ]]; then
    note="  (damaged, set aside)"
  elif grep -qxF -- "$name" <<<"$unpacked"; then
    note="  (unpacked from a bundle, then examined)"
  else
    note="  (created by Vyx)"
    created+=("$f")
  fi
  printf '%8s  %s%s\n' "$(wc -c <"$f")" "$name" "$note"
done
if ((${#created[@]})); then
  echo "----- messages Vyx created"
  "$root/build-example/tools/vyx-example-packets" --show "${created[@]}"
fi
echo "----- Vyx.Sta (vyx-rpt)"
if [ -f Vyx.Sta ]; then
  "$root/build-example/vyx-rpt/vyx-rpt" Vyx.Sta || true
else
  echo "(no statistics file)"
fi
