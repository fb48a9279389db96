#!/usr/bin/env bash
# The README and the documents beside it as an operator finds them, in the
# sources or where they are installed: every relative link leads to a file
# of the same tree (and, with a #fragment, to a heading of that file), so a
# document moved, renamed or left uninstalled shows as a broken link; each
# document links back to the README; no command is given with sudo (the
# commands meant for root say so); and the README opens with its title and
# then, as its first code block, the two commands it promises.
# Usage: links_test.sh <dir holding README.md and docs/>
set -uo pipefail
# grep reads its input whole below (no -q): a grep that stops at the first
# match leaves the writer before it killed by SIGPIPE, which pipefail
# would take for a failure.
top=$1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

[ -f "$top/README.md" ] || { echo "FAIL: no README.md in $top"; exit 1; }
docs=("$top/README.md")
for d in "$top"/docs/*.md; do [ -f "$d" ] && docs+=("$d"); done
[ ${#docs[@]} -gt 1 ] || fail "no documents in $top/docs"

# The text outside fenced code blocks, where a link is a link.
prose() { awk '/^```/ { fenced = !fenced; next } !fenced' "$1"; }

# The anchors of a file's headings, as the Markdown renderers of code hosts
# make them: lower case, spaces to hyphens, other punctuation dropped.
anchors() {
  prose "$1" | sed -n 's/^#\{1,6\} \{1,\}//p' |
    tr 'A-Z' 'a-z' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}

links=0
for doc in "${docs[@]}"; do
  name=${doc#"$top"/}
  dir=$(dirname "$doc")
  while IFS= read -r target; do
    [ -n "$target" ] || continue
    case $target in
      *://* | mailto:*) continue ;;
    esac
    links=$((links + 1))
    file=${target%%#*}
    fragment=
    [ "$file" = "$target" ] || fragment=${target#*#}
    if [ -z "$file" ]; then
      path=$doc
    else
      path=$dir/$file
    fi
    if [ ! -e "$path" ]; then
      fail "$name links to $target: no such file"
      continue
    fi
    # A link that leaves the tree works in the sources only.
    real=$(realpath -m "$path")
    case $real in
      "$(realpath "$top")"/*) ;;
      *) fail "$name links to $target, outside the documents' tree" ;;
    esac
    if [ -n "$fragment" ] && ! anchors "$path" | grep -xF "$fragment" >/dev/null; then
      fail "$name links to $target: no heading of ${path#"$top"/} has that anchor"
    fi
  done < <(prose "$doc" | grep -o '\](\([^)[:space:]]*\))' | sed 's/^](//; s/)$//')

  if [ "$doc" != "$top/README.md" ] &&
     ! prose "$doc" | grep -F '](../README.md)' >/dev/null; then
    fail "$name does not link back to the README"
  fi
  if grep -nw 'sudo' "$doc"; then
    fail "$name gives a command with sudo (say \"as root\" instead)"
  fi
done
echo "followed $links relative links in ${#docs[@]} documents"

# The README opens with its title, then the two commands of its promise.
[ "$(head -n 1 "$top/README.md")" = "# Vyx" ] ||
  fail "the README does not open with its title: $(head -n 1 "$top/README.md")"
first_block=$(awk '/^```/ { if (inside) exit; inside = 1; next } inside' "$top/README.md")
[ "$first_block" = "bash tools/run-example.sh
bash tools/run-tests.sh" ] || fail "the README's first code block is not its two commands: $first_block"
lines=$(wc -l <"$top/README.md")
[ "$lines" -le 300 ] || fail "the README has $lines lines; it guides in 300 at most"

exit $failed
