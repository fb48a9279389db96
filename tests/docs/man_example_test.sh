#!/usr/bin/env bash
# The example of vyx(1), EXAMPLES, run as the shell script an operator
# copies from it, with a vyx that ends with each kind of code: the mail goes
# on to the tosser after every code but 36 (another run holds the inbound,
# whose packets are not finished yet), a code of the configuration says that
# no packet was checked, and a run that went well says nothing.
# Usage: man_example_test.sh <vyx.1>
set -uo pipefail
page=$1
work=$(mktemp -d /tmp/vyx-man-example-XXXXXX)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# The lines between .RS and .RE after .SH EXAMPLES, as man shows them.
awk '/^\.SH EXAMPLES/ { found = 1; next }
     found && /^\.RS$/ { inside = 1; next }
     inside && /^\.RE$/ { exit }
     inside { print }' "$page" |
  sed 's/\\-/-/g; s/\\\\/\\/g' >"$work/example.sh"
grep -q '^vyx ' "$work/example.sh" || { echo "FAIL: no example in $page"; exit 1; }
cd_line=$(grep -m 1 '^cd ' "$work/example.sh")
[ -n "$cd_line" ] || fail "the example runs vyx in no directory of its own"

# The node's directory here, a vyx that ends as told, a tosser that notes
# that it ran.
mkdir "$work/node" "$work/bin"
sed -i "s|^cd [^ ]*|cd $work/node|" "$work/example.sh"
printf '#!/bin/sh\nexit "$VYX_CODE"\n' >"$work/bin/vyx"
printf '#!/bin/sh\necho tossed >>"%s/tossed"\n' "$work" >"$work/bin/your-tosser"
chmod +x "$work/bin/vyx" "$work/bin/your-tosser"

# code, whether the tosser runs, what the complaint says (- for none; "its
# code" for the code itself).
cases=(
  "0 yes -"
  "1 yes the configuration"
  "7 yes the configuration"
  "24 yes the configuration"
  "31 yes the configuration"
  "33 yes its code"
  "34 yes its code"
  "36 no another vyx"
  "37 yes its code"
  "38 yes its code"
)
for c in "${cases[@]}"; do
  read -r code tosses said <<<"$c"
  rm -f "$work/tossed"
  PATH=$work/bin:$PATH VYX_CODE=$code sh "$work/example.sh" \
    </dev/null >"$work/out" 2>"$work/err"
  status=$?
  if [ "$tosses" = yes ]; then
    [ -f "$work/tossed" ] || fail "code $code: the mail was not tossed"
  else
    [ ! -f "$work/tossed" ] || fail "code $code: tossed although another run holds the inbound"
    [ "$status" -eq "$code" ] || fail "code $code: the example ended with $status"
  fi
  if [ "$said" = - ]; then
    [ ! -s "$work/err" ] || fail "code $code: a complaint after a run that went well: $(cat "$work/err")"
  elif [ "$said" = "its code" ]; then
    grep -qF "code $code" "$work/err" || fail "code $code: the complaint does not name the code: $(cat "$work/err")"
  else
    grep -qF "$said" "$work/err" || fail "code $code: the complaint does not say \"$said\": $(cat "$work/err")"
  fi
  case $said in
    "the configuration")
      grep -qF "no packet was checked" "$work/err" ||
        fail "code $code: the complaint does not say no packet was checked: $(cat "$work/err")" ;;
    *)
      ! grep -qF "configuration" "$work/err" ||
        fail "code $code: blamed on the configuration: $(cat "$work/err")" ;;
  esac
done
[ "$failed" -ne 0 ] ||
  echo "vyx(1)'s example tossed after every code but 36 and said what each meant"
exit $failed
