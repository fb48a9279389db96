#!/bin/sh
# fido-toss: check the inbound with vyx, then toss. Run it from the
# mailer's after-session event or from cron; set the names below to your
# own (or give them in the environment).
VYX=${VYX:-vyx}
VYX_CFG=${VYX_CFG:-/etc/vyx/Vyx.Cfg}
FIDO_DIR=${FIDO_DIR:-/var/spool/ftn} # relative names in Vyx.Cfg start here
TOSS=${TOSS:-"your-tosser toss"}     # the tosser's own command
# Where the user binkd runs as (ftn) may write, also under its sandbox.
LOCK=${LOCK:-/var/spool/ftn/fido-toss.lock}

complain() { echo "fido-toss: $*" >&2; } # cron mails it to you

# One run at a time: vyx locks the inbound against another vyx, but the
# tosser must not take packets while vyx works on them either.
exec 9>"$LOCK" || exit 1
flock 9 || exit 1
cd "$FIDO_DIR" || exit 1

# What vyx shows is kept aside: a run that went well says only what it set
# aside (else cron mails nothing), one that did not comes with all vyx
# showed.
out=$(mktemp "${TMPDIR:-/tmp}/fido-toss.XXXXXX") || exit 1
trap 'rm -f "$out"' EXIT
trap 'exit 1' HUP INT TERM
"$VYX" "-c$VYX_CFG" >"$out" 2>&1 # no blank after -c
code=$?
case $code in
  0) ;;
  34 | 35) complain "vyx ended with code $code: a packet or the statistics" \
    "could not be handled (see the log); the rest was checked" ;;
  36) complain "another vyx is at work on the inbound: not tossed now" ;;
  38) complain "vyx could not write its log; the rest was checked" \
    "(what vyx showed follows)" ;;
  [1-9] | [12][0-9] | 30 | 31) complain "vyx ended with code $code: the" \
    "configuration could not be read (see the log); no packet was checked" ;;
  32 | 37) complain "vyx ended with code $code before any packet (see the" \
    "log); no packet was checked" ;;
  *) complain "vyx stopped with code $code: not every packet was checked" \
    "(see the log)" ;;
esac
if [ "$code" -ne 0 ]; then
  cat "$out" >&2
  [ "$code" -ne 36 ] || exit "$code"
fi

# Mail set aside (a damaged packet, a bundle that cannot be unpacked) is
# withheld even when vyx ends with 0: each file this run set aside is
# named, from the lines vyx showed of it, with the link to ask for it again.
# The packet's link is the sender in its header; a bundle's is not known.
awk -v dir="$FIDO_DIR" '
  /^Processing "/ {
    p = $0; sub(/^Processing "/, "", p); f = p
    sub(/" \(Id=[0-9A-F]*\) from .*$/, "", p)
    sub(/^.*" \(Id=[0-9A-F]*\) from /, "", f); sub(/ to .*$/, "", f)
    from[p] = f; next
  }
  /^Packet  ".*" is grunged at offset / {
    what = $0; sub(/^Packet  "/, "", what)
    sub(/" is grunged at offset .*$/, "", what); kind = "packet"; next
  }
  /^Bundle  ".*" (\([^)]*\) )?cannot be unpacked: / {
    what = $0; sub(/^Bundle  "/, "", what)
    sub(/" (\([^)]*\) )?cannot be unpacked: .*$/, "", what)
    kind = "bundle"; next
  }
  /^Renamed to ".*"\.$/ && kind != "" {
    to = $0; sub(/^Renamed to "/, "", to); sub(/"\.$/, "", to)
    if (to !~ /^\//) to = dir "/" to
    if (kind == "packet" && (what in from))
      print "set aside: " to ", a damaged packet from " from[what] ": ask " \
        from[what] " to send it again"
    else if (kind == "packet")
      print "set aside: " to ", a damaged packet: ask the link that sent it" \
        " to send it again"
    else
      print "set aside: " to ", a bundle that cannot be unpacked: ask the" \
        " link that sent it to send it again"
    kind = ""; named++; next
  }
  /^[0-9]+ packets? and [0-9]+ bundles? set aside: / {
    told = $0; split($0, w, " "); due = w[1] + w[4]
  }
  END {
    # Vyx showed too little to name them all (Log.Screen_Level 0): its count.
    if (named < due) print told " Vyx'"'"'s log names them."
  }' "$out" | while IFS= read -r line; do complain "$line"; done

# Whatever the code (but 36), every *.pkt in the inbound is complete and no
# message was lost: the mail goes on.
$TOSS || exit
exit "$code"
