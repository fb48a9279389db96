#!/usr/bin/env bash
# Benchmark of vyx against the floors of reading every byte once and of
# reading and writing every byte once, and of vyx-sort and vyx-rpt on a
# large statistics file:
#
#   taskset -c 0-7 bash bench/run.sh [MIB ...]      (default: 64 512)
#
# For each inbound size it generates realistic traffic (packets of about
# 256 KiB, 2% defective echo mail of every kind) once, then alternates,
# ROUNDS times (default 5), each command on a fresh copy of the same inbound:
#   read       every packet read once, in one process (bench/floors.cc)
#   floor      every packet copied into a new file beside it, in one
#              process (bench/floors.cc): each byte read and written once
#   one-file   one cat of every packet into one new file in the same
#              directory: the same bytes, but a single file created
#   floor+sync that cat, and its file synced to disk
#   durable    the durable copy floor: every packet copied into a new file
#              beside it, the copies synced with one sync of the file
#              system, each renamed over its packet, and the directory
#              synced after the last rename (bench/floors.cc): the least a
#              crash-safe rewrite costs, the replacement vyx makes for a
#              packet whose copy differs from it, here for every packet and
#              without reading a message
#   on         vyx with every check on (letters IS), Log.Level 1, a statistics
#              file
#   off        vyx with every check off
#   trial      vyx -n with every check on, as "on": its peak RSS beside the
#              real run's (a trial holds what it writes in a scratch file)
#   crashmail  where it is installed: its toss of the same inbound into JAM
#              areas, as operators run it today; its ROUNDS runs come after
#              the others' (see below)
#   on-base, off-base
#              with VYX_BASELINE set to another vyx binary (an earlier build,
#              say): the same two runs of that binary, alternated with the
#              others, for a side-by-side measure of a change
# Then the same packets in ZIP bundles of four (deflated, as a mailer
# receives them, made by bench/bundles.cc with libarchive), each command
# again on a fresh copy:
#   unzip        where it is installed: unzip of every bundle into the
#                inbound and the bundle removed, one process a bundle, as a
#                tosser unpacks them
#   unzip+floor  that, and the floor's copy of the packets it gave: the
#                least a checker that unpacks and then reads and writes
#                every byte once could cost
#   bundles-on   vyx with Mail.Unpack_Bundles and every check on
#   bundles-off  the same with every check off
#   bundles-trial  vyx -n as bundles-on: its peak RSS beside the real run's
# and prints the median wall time, its ratios to the floor, to one-file, to
# the read floor and to the durable copy floor, the time per MiB,
# MB/s, messages/s and the peak RSS, and what each program counted (for the
# bundles against unzip+floor, the bytes and messages those of the packets
# they hold); then the per-MiB time of the largest size against the
# smallest. Then the inbounds of SHAPES (default "255x256 2779x10 250x10
# 5000x10": packets x KiB), made by bench/traffic.cc, apart from the
# project's generator: echo mail with SEEN-BY lines of 20 to 120 nodes and
# 10 to 60 body lines, 2% of the messages defective and once more none
# (clean); each with read, floor, durable, on and off as above (the ratios
# to the floor, the read floor and the durable copy floor), and the time per
# packet of the last two shapes against each other (many small packets, a
# hub's poll from many links, cost what they cost per packet whatever
# their number). Last, vyx-sort (by
# address, and by two other keys) and vyx-rpt on a statistics file of 65 535
# records: median time, comparisons and peak RSS; and the load of a
# nodelist of 30 000 nodes (bench/nodelist.cc). A run that fails stops the
# benchmark. Needs only the machine's own tools (bash 5, coreutils, GNU
# time) and the project (with libarchive); crashmail and unzip are
# optional.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
rounds=${ROUNDS:-5}
sizes=("$@")
((${#sizes[@]})) || sizes=(64 512)

cmake -S . -B build-bench -DVYX_TESTS=OFF -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)" >/dev/null
vyx=$root/build-bench/vyx/vyx
gen=$root/build-bench/tools/vyx-make-packets
crashmail=$(command -v crashmail || true)
unzip_bin=$(command -v unzip || true)

work=$(mktemp -d /tmp/vyx-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -Wall -Wextra -Werror bench/floors.cc -o "$work/floors"
g++ -std=c++20 -O2 -Wall -Wextra -Werror bench/bundles.cc -larchive -o "$work/bundles"
g++ -std=c++20 -O2 -Wall -Wextra -Werror bench/traffic.cc -o "$work/traffic"
g++ -std=c++20 -O2 -Wall -Wextra -Werror -I. bench/nodelist.cc \
  vyx/nodelist/nodelist.cc vyx/nodelist/reader.cc common/env.cc \
  common/format.cc -pthread -o "$work/nodelist"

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

# crashmail's settings for a scratch folder W holding the inbound inb: the
# generator's areas and net mail in JAM message bases, no security, no
# routing, duplicates and loops not looked for.
crashmail_prefs() {
  local w=$1
  mkdir -p "$w"/{outb,tmp,msg,pkt}
  {
    echo 'SYSOP "Bench"'
    echo "LOGFILE \"$w/cm.log\""
    echo 'LOGLEVEL 2'
    echo "DUPEFILE \"$w/dupes\" 2000"
    echo 'DUPEMODE IGNORE'
    echo 'LOOPMODE IGNORE'
    echo 'DEFAULTZONE 2'
    echo "INBOUND \"$w/inb\""
    echo "OUTBOUND \"$w/outb\""
    echo "TEMPDIR \"$w/tmp\""
    echo "CREATEPKTDIR \"$w/tmp\""
    echo "PACKETDIR \"$w/pkt\""
    echo "STATSFILE \"$w/stats\""
    echo 'NOROUTE'
    echo 'AKA 2:280/5'
    echo "NETMAIL \"NETMAIL\" 2:280/5 JAM \"$w/msg/NETMAIL\""
    echo "AREA \"BAD\" 2:280/5 JAM \"$w/msg/BAD\""
    for a in FIDO_SYSOP FIDONEWS R24_LOCAL LINUX.GENERAL BBS_CARNIVAL NET_DEV \
      MODEMS RETRO.COMPUTING; do
      echo "AREA \"$a\" 2:280/5 JAM \"$w/msg/$a\""
    done
  } >"$w/crashmail.prefs"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# timed FILE-PREFIX CMD...: runs CMD in the current directory, appends its
# wall time (the shell's clock: /usr/bin/time has only two decimals) to
# FILE-PREFIX.t and its peak RSS in kB to FILE-PREFIX.rss; returns its code.
timed() {
  local out=$1 start end code=0
  shift
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>"$work/stderr" || code=$?
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }' >>"$out.t"
  tail -1 "$work/rss" >>"$out.rss"
  return $code
}

alternated=(read floor one-file floor+sync durable on off trial)
baseline=${VYX_BASELINE:-}
[ -n "$baseline" ] && alternated+=(on-base off-base)
modes=("${alternated[@]}")
[ -n "$crashmail" ] && modes+=(crashmail)
bundle_modes=(bundles-on bundles-off bundles-trial)
[ -n "$unzip_bin" ] && bundle_modes=(unzip unzip+floor "${bundle_modes[@]}")
declare -A per_mib

# run_mode MODE ROUND: one timed run of MODE on a fresh copy of the inbound
# $src; what it counted is noted in round 1.
run_mode() {
  local mode=$1 round=$2 run code
  run=$work/run
  rm -rf "$run"
  mkdir -p "$run"
  cp -R "$src" "$run/inbound"
  code=0
  case $mode in
    read)
      sync
      (cd "$run" && timed "$work/$mode" "$work/floors" read inbound) || code=$?
      ;;
    floor)
      sync
      (cd "$run" && timed "$work/$mode" "$work/floors" copy inbound) || code=$?
      ;;
    one-file | floor+sync)
      # One process, so that the floor holds no process start per
      # packet (a cat per packet would cost more than the copying).
      if [ "$mode" = one-file ]; then
        cmd=(bash -c 'cat inbound/*.pkt >inbound/all.copy')
      else
        cmd=(bash -c 'cat inbound/*.pkt >inbound/all.copy && sync inbound/all.copy')
      fi
      sync
      (cd "$run" && timed "$work/$mode" "${cmd[@]}") || code=$?
      ;;
    durable)
      sync
      (cd "$run" && timed "$work/$mode" "$work/floors" durable inbound) || code=$?
      ;;
    unzip | unzip+floor)
      # Every file of the bundle inbound is a bundle.
      cmd=(bash -c 'for b in inbound/*; do "$0" -qq -d inbound "$b" && rm "$b" || exit 1; done' "$unzip_bin")
      if [ "$mode" = unzip+floor ]; then
        cmd[2]="${cmd[2]}"' && "$1" copy inbound'
        cmd+=("$work/floors")
      fi
      sync
      (cd "$run" && timed "$work/$mode" "${cmd[@]}") || code=$?
      ;;
    on | off | on-base | off-base | bundles-on | bundles-off | trial | bundles-trial)
      make_config "$([ "${mode%-base}" = on ] || [ "$mode" = bundles-on ] || [ "${mode#bundles-}" = trial ] && echo IS)" "$run/Vyx.Cfg"
      sed -i 's/^Mail.Unpack_Bundles .*/Mail.Unpack_Bundles = y/' "$run/Vyx.Cfg"
      cp "$root/examples/Pass.Tpl" "$root/examples/Delete.Tpl" "$run/"
      bin=$vyx
      if [ "${mode#*-}" = base ]; then
        bin=$baseline
        # A build from before the bundles does not know their keys.
        sed -i '/^Mail.Unpack_Bundles\|^Mail.Max_Bundle_Size/d' "$run/Vyx.Cfg"
      fi
      args=(-cVyx.Cfg)
      [ "${mode#bundles-}" = trial ] && args+=(-n)
      sync
      (cd "$run" && timed "$work/$mode" "$bin" "${args[@]}") || code=$?
      if ((round == 1 && code == 0)); then
        echo "$mode: $(grep -E '^[0-9]+ messages? \(|^[0-9]+ bundles?: ' "$run/Vyx.Log" | paste -sd ' ')" >>"$work/counted"
      fi
      ;;
    crashmail)
      mv "$run/inbound" "$run/inb"
      crashmail_prefs "$run"
      sync
      (cd "$run" && timed "$work/$mode" "$crashmail" SETTINGS "$run/crashmail.prefs" \
        TOSSDIR "$run/inb" NOSECURITY) || code=$?
      read_count=$(grep -oE 'Read messages: +[0-9]+' "$run/cm.log" | grep -oE '[0-9]+$' | tail -1)
      echo "$read_count" >"$work/crashmail-read"
      if ((round == 1)); then
        echo "crashmail: read $read_count messages; $(ls "$run/inb" | grep -c '\.bad$' || true) packets set aside as bad" >>"$work/counted"
      fi
      ;;
  esac
  if ((code != 0)); then
    echo "$mode run failed with exit code $code" >&2
    cat "$work/stderr" >&2
    [ -f "$run/Vyx.Log" ] && tail -20 "$run/Vyx.Log" >&2
    exit 1
  fi
}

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
  for mode in "${modes[@]}"; do rm -f "$work/$mode.t" "$work/$mode.rss"; done
  : >"$work/counted"
  for ((round = 1; round <= rounds; round++)); do
    for mode in "${alternated[@]}"; do run_mode "$mode" "$round"; done
  done
  # crashmail after all the others: the removal of its message bases keeps
  # the disk busy after sync has returned (ext4 mounted with discard) and
  # slowed whichever command came next, the floor most.
  if [ -n "$crashmail" ]; then
    for ((round = 1; round <= rounds; round++)); do run_mode crashmail "$round"; done
    rm -rf "$work/run"
    sync
    sleep 5
  fi
  floor=$(median <"$work/floor.t")
  one_file=$(median <"$work/one-file.t")
  read_floor=$(median <"$work/read.t")
  durable_floor=$(median <"$work/durable.t")
  printf '%-10s %8s %7s %7s %7s %9s %8s %8s %11s %10s\n' mode seconds "x copy" "1 file" "x read" "x durable" ms/MiB MB/s messages/s "peak RSS"
  for mode in "${modes[@]}"; do
    t=$(median <"$work/$mode.t")
    rss=$(median <"$work/$mode.rss")
    n=$messages
    # crashmail sets aside a packet at its first message it cannot read,
    # and reads fewer.
    [ "$mode" = crashmail ] && n=$(cat "$work/crashmail-read")
    line=$(awk -v m="$mode" -v t="$t" -v f="$floor" -v o="$one_file" -v b="$bytes" \
      -v n="$n" -v r="$rss" -v mib="$mib" -v rf="$read_floor" -v df="$durable_floor" \
      'BEGIN { tt = (t > 0 ? t : 0.001); ff = (f > 0 ? f : 0.001);
               oo = (o > 0 ? o : 0.001); rr = (rf > 0 ? rf : 0.001);
               dd = (df > 0 ? df : 0.001);
               printf "%-10s %8.3f %7.2f %7.2f %7.2f %9.2f %8.2f %8.1f %11.0f %7d kB", m, t,
                 tt / ff, tt / oo, tt / rr, tt / dd, t * 1000 / mib, b / 1e6 / tt, n / tt, r }')
    echo "$line"
    per_mib[$mode,$mib]=$(awk -v t="$t" -v mib="$mib" 'BEGIN { print t / mib }')
  done
  cat "$work/counted"

  # The same packets in bundles.
  srcb=$work/bundles-$mib
  cp -R "$src" "$srcb"
  "$work/bundles" "$srcb" 4
  nbundles=$(ls "$srcb" | wc -l)
  bundled=$(du -sb "$srcb" | cut -f1)
  echo "== $mib MiB in $nbundles ZIP bundles, $bundled bytes in all"
  keep_src=$src
  src=$srcb
  for mode in "${bundle_modes[@]}"; do rm -f "$work/$mode.t" "$work/$mode.rss"; done
  : >"$work/counted"
  for ((round = 1; round <= rounds; round++)); do
    for mode in "${bundle_modes[@]}"; do run_mode "$mode" "$round"; done
  done
  src=$keep_src
  base=bundles-on
  [ -n "$unzip_bin" ] && base=unzip+floor
  basetime=$(median <"$work/$base.t")
  printf '%-12s %8s %13s %8s %8s %11s %10s\n' mode seconds "x $base" ms/MiB MB/s messages/s "peak RSS"
  for mode in "${bundle_modes[@]}"; do
    t=$(median <"$work/$mode.t")
    rss=$(median <"$work/$mode.rss")
    awk -v m="$mode" -v t="$t" -v f="$basetime" -v b="$bytes" -v n="$messages" \
      -v r="$rss" -v mib="$mib" \
      'BEGIN { tt = (t > 0 ? t : 0.001); ff = (f > 0 ? f : 0.001);
               printf "%-12s %8.3f %13.2f %8.2f %8.1f %11.0f %7d kB\n", m, t,
                 tt / ff, t * 1000 / mib, b / 1e6 / tt, n / tt, r }'
  done
  cat "$work/counted"
  rm -rf "$src" "$srcb" "$work/run"
done

if ((${#sizes[@]} > 1)); then
  first=${sizes[0]}
  last=${sizes[${#sizes[@]} - 1]}
  echo "== per-MiB time at $last MiB against $first MiB"
  for mode in on off; do
    awk -v m="$mode" -v a="${per_mib[$mode,$first]}" -v b="${per_mib[$mode,$last]}" \
      'BEGIN { printf "%-10s %.2f\n", m, b / a }'
  done
fi

# The inbounds of bench/traffic.cc: PACKETSxKIB, 2% defective and clean.
read -r -a shapes <<<"${SHAPES:-255x256 2779x10 250x10 5000x10}"
shape_modes=(read floor durable on off)
[ -n "$baseline" ] && shape_modes+=(on-base off-base)
declare -A per_packet
for shape in "${shapes[@]}"; do
  for defective in 2 0; do
    src=$work/shape
    rm -rf "$src"
    summary=$("$work/traffic" "$src" --packets "${shape%x*}" --kib "${shape#*x}" \
      --defective "$defective" --seed 7)
    packets=${summary%% packets*}
    messages=$(sed -E 's/^[0-9]+ packets, ([0-9]+) messages.*/\1/' <<<"$summary")
    bytes=$(sed -E 's/.* ([0-9]+) bytes$/\1/' <<<"$summary")
    mib=$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')
    echo "== $shape, $defective% defective: $summary"
    for mode in "${shape_modes[@]}"; do rm -f "$work/$mode.t" "$work/$mode.rss"; done
    : >"$work/counted"
    for ((round = 1; round <= rounds; round++)); do
      for mode in "${shape_modes[@]}"; do run_mode "$mode" "$round"; done
    done
    floor=$(median <"$work/floor.t")
    read_floor=$(median <"$work/read.t")
    durable_floor=$(median <"$work/durable.t")
    printf '%-10s %8s %7s %7s %9s %8s %10s %11s %10s\n' mode seconds "x read" "x copy" "x durable" ms/MiB us/packet messages/s "peak RSS"
    for mode in "${shape_modes[@]}"; do
      t=$(median <"$work/$mode.t")
      rss=$(median <"$work/$mode.rss")
      awk -v m="$mode" -v t="$t" -v f="$floor" -v rf="$read_floor" -v df="$durable_floor" \
        -v p="$packets" -v n="$messages" -v r="$rss" -v mib="$mib" \
        'BEGIN { tt = (t > 0 ? t : 0.001); ff = (f > 0 ? f : 0.001);
                 rr = (rf > 0 ? rf : 0.001); dd = (df > 0 ? df : 0.001);
                 printf "%-10s %8.3f %7.2f %7.2f %9.2f %8.2f %10.1f %11.0f %7d kB\n", m, t,
                   tt / rr, tt / ff, tt / dd, t * 1000 / mib, t * 1e6 / p, n / tt, r }'
      per_packet[$mode,$shape,$defective]=$(awk -v t="$t" -v p="$packets" 'BEGIN { print t / p }')
    done
    cat "$work/counted"
  done
done
rm -rf "$work/shape" "$work/run"
if ((${#shapes[@]} > 1)); then
  first=${shapes[${#shapes[@]} - 2]}
  last=${shapes[${#shapes[@]} - 1]}
  echo "== per-packet time at $last against $first, 2% defective"
  for mode in on off; do
    awk -v m="$mode" -v a="${per_packet[$mode,$first,2]}" -v b="${per_packet[$mode,$last,2]}" \
      'BEGIN { printf "%-10s %.2f\n", m, b / a }'
  done
fi

# vyx-sort and vyx-rpt on 65 535 records, each round on a fresh copy (the
# sort rewrites its file, and sorted input would take other comparisons).
sort_bin=$root/build-bench/vyx-sort/vyx-sort
rpt_bin=$root/build-bench/vyx-rpt/vyx-rpt
"$root/build-bench/tools/vyx-make-stats" "$work/src.sta" --records 65535 --seed 7 >/dev/null
echo "== statistics file of 65535 records"
printf '%-28s %8s %12s %10s\n' command seconds comparisons "peak RSS"
jobs=("vyx-sort" "vyx-sort -info +zone" "vyx-sort -seenby -path +net" "vyx-rpt")
for ((j = 0; j < ${#jobs[@]}; j++)); do rm -f "$work/job$j.t" "$work/job$j.rss"; done
for ((round = 1; round <= rounds; round++)); do
  for ((j = 0; j < ${#jobs[@]}; j++)); do
    read -r -a words <<<"${jobs[$j]}"
    cp "$work/src.sta" "$work/Vyx.Sta"
    sync
    bin=$sort_bin
    [ "${words[0]}" = vyx-rpt ] && bin=$rpt_bin
    code=0
    (cd "$work" && timed "$work/job$j" "$bin" Vyx.Sta "${words[@]:1}") || code=$?
    if ((code != 0)); then
      echo "${jobs[$j]} failed with exit code $code" >&2
      cat "$work/stderr" >&2
      exit 1
    fi
    grep -oE 'using [0-9]+ comparision' "$work/stderr" | grep -oE '[0-9]+' >"$work/job$j.cmp" || echo - >"$work/job$j.cmp"
  done
done
for ((j = 0; j < ${#jobs[@]}; j++)); do
  printf '%-28s %8.3f %12s %7d kB\n' "${jobs[$j]}" "$(median <"$work/job$j.t")" \
    "$(cat "$work/job$j.cmp")" "$(median <"$work/job$j.rss")"
done

# The nodelist's load at start-up: 30 000 nodes read as a run reads them.
echo "== nodelist of 30000 nodes"
"$work/nodelist" "$work" 30000 "$((rounds * 4 + 1))"
