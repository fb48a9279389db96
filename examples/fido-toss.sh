#!/bin/sh
# fido-toss: check the inbound with vyx, then toss. Run it from the
# mailer's after-session event or from cron; set the names below to your
# own (or give them in the environment).
VYX=${VYX:-vyx}
VYX_CFG=${VYX_CFG:-/etc/fido/Vyx.Cfg}
FIDO_DIR=${FIDO_DIR:-/var/spool/fido} # relative names in Vyx.Cfg start here
TOSS=${TOSS:-"your-tosser toss"}      # the tosser's own command
LOCK=${LOCK:-/run/lock/fido-toss.lock}

complain() { echo "fido-toss: $*" >&2; } # cron mails it to you

# One run at a time: vyx locks the inbound against another vyx, but the
# tosser must not take packets while vyx works on them either.
exec 9>"$LOCK" || exit 1
flock 9 || exit 1
cd "$FIDO_DIR" || exit 1

# What vyx shows is kept aside: a run that went well says nothing (cron
# mails nothing), one that did not comes with all vyx showed.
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
  *) complain "vyx stopped with code $code: not every packet was checked" \
    "(see the log)" ;;
esac
if [ "$code" -ne 0 ]; then
  cat "$out" >&2
  [ "$code" -ne 36 ] || exit "$code"
fi

# Whatever the code (but 36), every *.pkt in the inbound is complete and no
# message was lost: the mail goes on.
$TOSS || exit
exit "$code"
