#!/usr/bin/env bash
# Differential check of two vyx binaries: both run on the same inbounds with
# the same configurations and a fixed clock, and everything they leave must
# be byte for byte the same: exit code, screen output, the log file, the
# statistics file and every file of the inbound (rewritten, error and .Bad
# packets). For a change meant to make vyx faster without changing what it
# does:
#
#   tools/differential-check.sh OLD_VYX NEW_VYX [SEEDS] [RANDOM_CONFIGS]
#
# Either binary may be a sanitizer build. SEEDS (default 4) generator seeds,
# each at the defect rates 0, 20, 200 and 1000 per mille, and each of those
# once more with scrambled text (bytes the checks react to put in at random:
# see scramble_text.cc); the fuzz seed corpus as one more inbound. Every
# inbound runs with every check on, every check off, and RANDOM_CONFIGS
# (default 6) configurations with each key's letters, values and sets drawn
# at random. Prints one line per difference and a summary; exits 1 on any
# difference.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
[ $# -ge 2 ] || {
  echo "usage: tools/differential-check.sh OLD_VYX NEW_VYX [SEEDS] [RANDOM_CONFIGS]" >&2
  exit 2
}
old=$(realpath "$1")
new=$(realpath "$2")
seeds=${3:-4}
random_configs=${4:-6}

work=$(mktemp -d "${TMPDIR:-/tmp}/vyx-diff-XXXXXX")
[ -n "${VYX_DIFF_KEEP:-}" ] || trap 'rm -rf "$work"' EXIT

cmake -S . -B build-diff -DVYX_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-diff -j8 --target vyx-make-packets >/dev/null
gen=$root/build-diff/tools/vyx-make-packets
g++ -std=c++20 -O2 -Wall -Wextra -Werror -I. tools/scramble_text.cc -o "$work/scramble"

# The clock of both runs: every name, date and time they write is the same.
cat >"$work/clock.c" <<'EOF'
#include <stdlib.h>
#include <time.h>
static time_t fixed(void) { return (time_t)atoll(getenv("VYX_DIFF_TIME")); }
time_t time(time_t* t) {
  time_t v = fixed();
  if (t) *t = v;
  return v;
}
int clock_gettime(clockid_t c, struct timespec* ts) {
  (void)c;
  ts->tv_sec = fixed();
  ts->tv_nsec = 0;
  return 0;
}
EOF
gcc -shared -fPIC -O2 "$work/clock.c" -o "$work/clock.so"
today=2026-12-23
export VYX_DIFF_TIME
VYX_DIFF_TIME=$(TZ=UTC date -d "$today 12:00:00" +%s)

# The example configuration with every check's letters set (on) or removed
# (off), as the benchmark makes them.
eval "$(sed -n '/^make_config() {/,/^}/p' bench/run.sh)"

# A configuration with each check key drawn at random: letters, yes/no
# values, limits within their bounds, sets; and some general settings.
random_config() {
  local seed=$1 out=$2
  awk -v seed="$seed" '
    function pick(n) { return int(rand() * n) }
    function letters() { return substr("    I   S   IS  IS  IS  ", pick(6) * 4 + 1, 4) }
    function yn(p) { return rand() < p ? "y" : "n" }
    function set() { return set_name[pick(4) + 1] }
    function between(lo, hi) { return lo + pick(hi - lo + 1) }
    BEGIN {
      srand(seed)
      split("Names Text Zones Europe", set_name)
      split("From.Empty From.Length To.Empty To.Length Subject.Empty " \
            "Subject.Length Date.Bad Date.New Gated_Origin.Sequence " \
            "Origin.Exist Origin.Sequence Origin.Node Origin.Ending " \
            "Seen_By.Exist Seen_By.Sequence Seen_By.Node Seen_By.Empty " \
            "Path.Exist Path.Sequence Path.Node Path.Empty End.Sequence", a)
      for (i in a) yes_no[a[i]] = 1
      split("From.Alphabet To.Alphabet Subject.Alphabet Body.Alphabet " \
            "Gated_Origin.Alphabet Origin.Alphabet Origin.Zones", a)
      for (i in a) sets[a[i]] = 1
      split("Date.One_Space_OK Origin.Default_Zone Origin.Default_MsgId " \
            "Seen_By.Node_Dupes_OK Seen_By.Node_Sort_OK Path.Node_4D_OK " \
            "Ignore_Illegal_Packet_Ending", a)
      for (i in a) modifier[a[i]] = 1
      lo["Message.Length"] = 8192; hi["Message.Length"] = 60000
      lo["Gated_Origin.Max_Len"] = 79; hi["Gated_Origin.Max_Len"] = 255
      lo["Origin.Max_Nr"] = 1; hi["Origin.Max_Nr"] = 10
      lo["Origin.Max_Len"] = 79; hi["Origin.Max_Len"] = 255
      lo["Seen_By.Max_Len"] = 80; hi["Seen_By.Max_Len"] = 255
      lo["Seen_By.Max_Nodes"] = 300; hi["Seen_By.Max_Nodes"] = 2000
      lo["Path.Max_Len"] = 80; hi["Path.Max_Len"] = 255
      lo["Path.Max_Nodes"] = 100; hi["Path.Max_Nodes"] = 200
    }
    /^[A-Za-z_]+\.[A-Za-z_]+ *=|^Ignore_Illegal_Packet_Ending *=/ {
      key = $1
      if (key in yes_no) { print key " = " yn(0.8) " " letters(); next }
      if (key in sets) {
        l = letters()
        if (key == "Body.Alphabet") gsub(/D/, "", l)
        print key " = " set() " " l; next
      }
      if (key in modifier) { print key " = " yn(0.5); next }
      if (key in lo) { print key " = " between(lo[key], hi[key]) " " letters(); next }
      if (key == "Date.Old") {
        print key " = " (rand() < 0.2 ? 0 : between(15, 255)) " " letters(); next
      }
      if (key == "Log.Level") { print key " = " between(1, 4); next }
      if (key == "Log.Screen_Level") { print key " = " between(0, 4); next }
      if (key == "Mail.Inbound") { print key " = inbound"; next }
      if (key == "Stat.Max_Nr_To_Node") { print key " = " between(0, 5); next }
    }
    { print }' "$root/examples/Vyx.Cfg" >"$out"
}

# run BINARY DIR: vyx in DIR on its inbound and Vyx.Cfg, screen and exit
# code kept in DIR/out.
run() {
  local bin=$1 dir=$2 code=0 asan
  # A sanitizer build (to look for reads outside a buffer on hostile
  # text) needs its runtime first among the preloaded libraries.
  asan=$(ldd "$bin" | awk '/libasan/ {print $3}')
  (cd "$dir" && LD_PRELOAD=${asan:+$asan:}$work/clock.so TZ=UTC "$bin" \
    -cVyx.Cfg >stdout 2>stderr) || code=$?
  echo "$code" >"$dir/code"
  # The start and end lines carry the time of the run; the fixed clock makes
  # them equal, but they are left out of the comparison all the same.
  [ -f "$dir/Vyx.Log" ] && grep -av -e '^Vyx started on' -e '^Vyx ended on' \
    "$dir/Vyx.Log" >"$dir/log" && rm "$dir/Vyx.Log"
  # The record of own packets names files by their inodes and times of last
  # change, which differ between any two copies: its sizes and names are
  # compared, in order.
  [ -f "$dir/Vyx.Own" ] && awk '{ n = $2; sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ /, ""); print n, $0 }' "$dir/Vyx.Own" | sort \
    >"$dir/own" && rm "$dir/Vyx.Own"
  return 0
}

runs=0
differences=0
# compare NAME INBOUND CONFIG
compare() {
  local name=$1 inbound=$2 config=$3 side
  for side in old new; do
    rm -rf "$work/$side"
    mkdir -p "$work/$side"
    cp -R "$inbound" "$work/$side/inbound"
    cp "$config" "$work/$side/Vyx.Cfg"
    cp examples/Pass.Tpl examples/Delete.Tpl "$work/$side/"
  done
  run "$old" "$work/old"
  run "$new" "$work/new"
  runs=$((runs + 1))
  cat "$work/old/code" >>"$work/codes"
  if ! diff -r "$work/old" "$work/new" >"$work/diff" 2>&1; then
    differences=$((differences + 1))
    echo "DIFFERENT: $name"
    head -20 "$work/diff" | sed 's/^/    /'
    mkdir -p "$root/build-diff/failed"
    rm -rf "$root/build-diff/failed/$differences"
    mkdir -p "$root/build-diff/failed/$differences"
    cp -R "$inbound" "$config" "$root/build-diff/failed/$differences/"
  fi
}

make_config IS "$work/on.cfg"
make_config "" "$work/off.cfg"
configs=("$work/on.cfg" "$work/off.cfg")
for ((c = 1; c <= random_configs; c++)); do
  random_config "$c" "$work/random-$c.cfg"
  configs+=("$work/random-$c.cfg")
done
# The bundle keys are newer than many a reference build; the inbounds here
# hold bare packets only, so the keys change nothing but the key table.
sed -i -E '/^Mail\.(Unpack_Bundles|Max_Bundle_Size) *=/d' "${configs[@]}"

check_inbound() {
  local name=$1 inbound=$2 config
  for config in "${configs[@]}"; do
    compare "$name with $(basename "$config" .cfg)" "$inbound" "$config"
  done
}

for ((seed = 1; seed <= seeds; seed++)); do
  for bad in 0 20 200 1000; do
    src=$work/src-$seed-$bad
    mkdir -p "$src"
    "$gen" "$src" --packets 6 --messages 40 --bad "$bad" --seed "$seed" \
      --today "$today" >/dev/null
    check_inbound "seed $seed, bad $bad" "$src"
    noisy=$work/noisy-$seed-$bad
    mkdir -p "$noisy"
    for p in "$src"/*.pkt; do
      "$work/scramble" "$p" "$noisy/$(basename "$p")" $((seed * 5)) "$seed$bad"
    done
    check_inbound "seed $seed, bad $bad, scrambled" "$noisy"
    rm -rf "$src" "$noisy"
  done
done
mkdir -p "$work/corpus"
cp fuzz/corpus/packet/*.pkt "$work/corpus/"
check_inbound "fuzz seed corpus" "$work/corpus"

echo "$runs runs compared, $differences different; exit codes (count, code):"
sort -n "$work/codes" | uniq -c | sed 's/^/   /'

[ "$differences" -eq 0 ]
