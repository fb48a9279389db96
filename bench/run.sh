#!/usr/bin/env bash
# Benchmark of vyx against the floor of reading and writing every byte once.
#
#   bash bench/run.sh [MIB ...]        (default: 64)
#
# For each inbound size it generates realistic traffic (packets of about
# 256 KiB, 2% defective echo mail) once, then alternates, ROUNDS times
# (default 5), each command on a fresh copy of the same inbound:
#   floor  one cat of every packet into a new file in the same directory
#   on     vyx with every check on (letters IS), Log.Level 1, a statistics file
#   off    vyx with every check off
# and prints the median wall time, its ratio to the floor, MB/s, messages/s
# and the peak RSS, and what vyx counted. A vyx run that fails stops the
# benchmark. Needs only the machine's own tools (bash 5) and the project.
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
  # --messages is per packet: about 120 messages of some 2 KiB each make a
  # packet of 256 KiB, and --mib ends the inbound at the size asked for.
  summary=$("$gen" "$src" --packets "$((mib * 8 + 8))" --messages 120 \
    --mib "$mib" --bad 20 --seed 7)
  messages=$(sed -E 's/^[0-9]+ packets, ([0-9]+) messages.*/\1/' <<<"$summary")
  bytes=$(sed -E 's/.* ([0-9]+) bytes$/\1/' <<<"$summary")
  echo "== $mib MiB: $summary"
  for mode in floor on off; do : >"$work/times-$mode" >"$work/rss-$mode"; done
  : >"$work/counted"
  for ((round = 1; round <= rounds; round++)); do
    for mode in floor on off; do
      run=$work/run
      rm -rf "$run"
      mkdir -p "$run"
      cp -R "$src" "$run/inbound"
      sync
      if [ "$mode" = floor ]; then
        # One process, so that the floor holds no process start per packet.
        cmd=(bash -c 'cat inbound/*.pkt >inbound/all.copy')
      else
        make_config "$([ "$mode" = on ] && echo IS)" "$run/Vyx.Cfg"
        cp "$root/examples/Pass.Tpl" "$root/examples/Delete.Tpl" "$run/"
        cmd=("$vyx" -cVyx.Cfg)
      fi
      # /usr/bin/time gives the peak RSS; its wall time has only two
      # decimals, so the shell's clock measures instead.
      start=$EPOCHREALTIME
      code=0
      (cd "$run" && /usr/bin/time -f '%M' -o "$work/t" "${cmd[@]}" >/dev/null 2>&1) || code=$?
      end=$EPOCHREALTIME
      if ((code != 0)); then
        echo "$mode run failed with exit code $code" >&2
        [ -f "$run/Vyx.Log" ] && tail -20 "$run/Vyx.Log" >&2
        exit 1
      fi
      awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }' >>"$work/times-$mode"
      tail -1 "$work/t" >>"$work/rss-$mode"
      if [ "$mode" != floor ] && ((round == 1)); then
        echo "$mode: $(grep -E '^[0-9]+ messages? \(' "$run/Vyx.Log")" >>"$work/counted"
      fi
    done
  done
  floor=$(median <"$work/times-floor")
  printf '%-6s %9s %7s %9s %12s %10s\n' mode seconds ratio MB/s messages/s "peak RSS"
  for mode in floor on off; do
    t=$(median <"$work/times-$mode")
    rss=$(median <"$work/rss-$mode")
    awk -v m="$mode" -v t="$t" -v f="$floor" -v b="$bytes" -v n="$messages" -v r="$rss" \
      'BEGIN { tt = (t > 0 ? t : 0.001); ff = (f > 0 ? f : 0.001);
               printf "%-6s %9.3f %7.2f %9.1f %12.0f %8d kB\n", m, t, tt / ff,
                 b / 1e6 / tt, n / tt, r }'
  done
  cat "$work/counted"
  rm -rf "$src"
done
