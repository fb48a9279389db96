#!/usr/bin/env bash
# Benchmark of vyx against the floor of reading and writing every byte once.
#
#   bash bench/run.sh [MIB ...]        (default: 64)
#
# For each inbound size it generates realistic traffic (2% defective echo
# mail) once, then alternates, ROUNDS times (default 5), each command on a
# fresh copy of the same inbound:
#   floor  cat of each packet into a new file in the same directory
#   on     vyx with every check on (letters IS), Log.Level 1, a statistics file
#   off    vyx with every check off
# and prints the median wall time, its ratio to the floor, MB/s, messages/s
# and the peak RSS. Needs only the machine's own tools and the project.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${ROUNDS:-5}
sizes=("$@")
((${#sizes[@]})) || sizes=(64)

cmake -S . -B build-bench -DVYX_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)" >/dev/null
vyx=$root/build-bench/vyx/vyx
gen=$root/build-bench/tools/vyx-make-packets

work=$(mktemp -d /tmp/vyx-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The example configuration with every check's letters set to IS (on) or
# removed (off); Body.Alphabet takes I and S too.
make_config() {
  local letters=$1 out=$2
  awk -v L="$letters" '
    /^[A-Za-z_]+\.[A-Za-z_]+ *=/ && $0 ~ / (IS|I|S|IDS)( |;|$)/ {
      sub(/ (IS|I|S|IDS)( +;.*)?$/, (L == "" ? "" : " " L))
    }
    /^Log.Level/ { $0 = "Log.Level = 1" }
    /^Log.Screen_Level/ { $0 = "Log.Screen_Level = 0" }
    /^Mail.Inbound/ { $0 = "Mail.Inbound = inbound" }
    /^Ignore_Pkt_To|^Ignore_Pkt_From/ { next }
    { print }' "$root/examples/Vyx.Cfg" >"$out"
  # Every check key of the default section that the example leaves off.
  if [ -n "$letters" ]; then
    sed -i -e 's/^Subject.Empty *= *n.*/Subject.Empty = y IS/' \
      -e 's/^Date.Old .*/Date.Old = 30 IS/' -e 's/^Date.New .*/Date.New = y IS/' \
      -e 's/^Body.Alphabet .*/Body.Alphabet = Text IS/' "$out"
  fi
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for mib in "${sizes[@]}"; do
  src=$work/src-$mib
  mkdir -p "$src"
  summary=$("$gen" "$src" --packets "$((mib < 64 ? 64 : mib))" --messages 100000 \
    --mib "$mib" --bad 20 --seed 7)
  messages=$(sed -E 's/^[0-9]+ packets, ([0-9]+) messages.*/\1/' <<<"$summary")
  bytes=$(sed -E 's/.* ([0-9]+) bytes$/\1/' <<<"$summary")
  echo "== $mib MiB: $summary"
  for mode in floor on off; do : >"$work/times-$mode" >"$work/rss-$mode"; done
  for ((round = 1; round <= rounds; round++)); do
    for mode in floor on off; do
      run=$work/run
      rm -rf "$run"
      mkdir -p "$run"
      cp -R "$src" "$run/inbound"
      sync
      if [ "$mode" = floor ]; then
        cmd=(bash -c 'for f in inbound/*.pkt; do cat "$f" >"$f.copy"; done')
      else
        make_config "$([ "$mode" = on ] && echo IS)" "$run/Vyx.Cfg"
        cp "$root/examples/Pass.Tpl" "$root/examples/Delete.Tpl" "$run/"
        cmd=("$vyx" -cVyx.Cfg)
      fi
      (cd "$run" && /usr/bin/time -f '%e %M' -o "$work/t" "${cmd[@]}" >/dev/null 2>&1) || true
      read -r secs rss <"$work/t"
      echo "$secs" >>"$work/times-$mode"
      echo "$rss" >>"$work/rss-$mode"
    done
  done
  floor=$(median <"$work/times-floor")
  printf '%-6s %9s %7s %9s %12s %10s\n' mode seconds ratio MB/s messages/s "peak RSS"
  for mode in floor on off; do
    t=$(median <"$work/times-$mode")
    rss=$(median <"$work/rss-$mode")
    awk -v m="$mode" -v t="$t" -v f="$floor" -v b="$bytes" -v n="$messages" -v r="$rss" \
      'BEGIN { tt = (t > 0 ? t : 0.001); ff = (f > 0 ? f : 0.001);
               printf "%-6s %9.2f %7.2f %9.1f %12.0f %8d kB\n", m, t, tt / ff,
                 b / 1e6 / tt, n / tt, r }'
  done
  rm -rf "$src"
done
