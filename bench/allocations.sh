#!/usr/bin/env bash
# Counts the heap allocations of vyx runs (malloc, calloc, realloc and the
# aligned kinds, from the start of main) with the preloaded allocator of
# tests/support/malloc_shim.cc, to show what a message costs in allocations:
#
#   bash bench/allocations.sh
#
# One packet of 100, 1000 and 10000 messages of realistic traffic, all good
# or with 2% defective echo mail, each through vyx with every check on and
# with every check off (the configurations of bench/run.sh). The count of a
# run without bad messages must not grow with the messages; a bad message
# may add the record of a node not yet in the node table and the opening of
# the template of an information message, nothing else. A run with
# Stat.Max_Nr_To_Node 1 tells the information messages apart.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

cmake -S . -B build-bench -DVYX_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)" >/dev/null
vyx=$root/build-bench/vyx/vyx
gen=$root/build-bench/tools/vyx-make-packets

work=$(mktemp -d /tmp/vyx-allocations-XXXXXX)
trap 'rm -rf "$work"' EXIT
g++ -O2 -shared -fPIC tests/support/malloc_shim.cc -o "$work/shim.so" -ldl

# The configurations of bench/run.sh.
eval "$(sed -n '/^make_config()/,/^}/p' bench/run.sh)"
make_config IS "$work/on.cfg"
make_config "" "$work/off.cfg"
sed 's/^Stat.Max_Nr_To_Node .*/Stat.Max_Nr_To_Node = 1/' "$work/on.cfg" >"$work/on-max1.cfg"

# allocations CONFIG: runs vyx on $work/src with CONFIG; prints the count and
# the log's summary and error counts.
allocations() {
  local run=$work/run
  rm -rf "$run"
  mkdir -p "$run"
  cp -R "$work/src" "$run/inbound"
  cp "$1" "$run/Vyx.Cfg"
  cp examples/Pass.Tpl examples/Delete.Tpl "$run/"
  (cd "$run" && LD_PRELOAD=$work/shim.so VYX_ALLOCATION_COUNT=$work/count \
    "$vyx" -cVyx.Cfg >/dev/null 2>&1)
  local info nodes
  info=$(grep -oE '^ *[0-9]+ : Information messages' "$run/Vyx.Log" | grep -oE '[0-9]+' || echo 0)
  # The statistics file: a 56-byte header and a 36-byte record a node.
  nodes=$((("$(stat -c %s "$run/Vyx.Sta" 2>/dev/null || echo 56)" - 56) / 36))
  printf '%8s allocations  %s  %s information, %s nodes\n' "$(cat "$work/count")" \
    "$(grep -oE '[0-9]+ messages? \([0-9]+ bad\)' "$run/Vyx.Log")" "$info" "$nodes"
}

for bad in 0 20; do
  for messages in 100 1000 10000; do
    rm -rf "$work/src"
    mkdir -p "$work/src"
    "$gen" "$work/src" --packets 1 --messages "$messages" --bad "$bad" --seed 7 >/dev/null
    echo "== $messages messages, $bad per mille defective"
    printf '  %-10s' on; allocations "$work/on.cfg"
    printf '  %-10s' off; allocations "$work/off.cfg"
    if ((bad)); then printf '  %-10s' "on, max 1"; allocations "$work/on-max1.cfg"; fi
  done
done
