#!/usr/bin/env bash
# Checks every include of the code against the layers of cmake/layers.txt:
# a file may include the headers of its own folder, of the folders its
# folder's row names and, through those, of theirs, down to the bottom.
# Prints each include against the order, and each file of a folder that
# has no row, and exits 1; exits 0 when every include keeps to the order.
# The tests beside the code (*_test.cc) are left out: a test may build the
# run around the part it tests, and links the whole program.
#
#   tools/layer-order.sh [ROOT]
#
# ROOT (default: the tree this script is in) holds cmake/layers.txt; the
# files checked are those under the top folders its rows name.
set -euo pipefail
root=${1:-"$(dirname "$0")/.."}
cd "$root"
table=cmake/layers.txt

declare -A deps=() reach=()
folders=()
while read -r folder rest; do
  case $folder in '' | '#'*) continue ;; esac
  for dep in $rest; do
    if ! [[ -v deps[$dep] ]]; then
      echo "$table: $folder may include $dep, which is no row above it"
      exit 1
    fi
  done
  deps[$folder]=$rest
  folders+=("$folder")
done <"$table"

# A row names only rows above it, so theirs are known by then.
for folder in "${folders[@]}"; do
  r=" $folder "
  for dep in ${deps[$folder]}; do r+="${reach[$dep]} "; done
  reach[$folder]=$r
done

declare -A tops=()
for folder in "${folders[@]}"; do tops[${folder%%/*}]=1; done

against=0
while IFS= read -r -d '' file; do
  case $file in *_test.cc) continue ;; esac
  from=$(dirname "$file")
  if ! [[ -v deps[$from] ]]; then
    echo "$file: its folder $from has no row in $table"
    against=$((against + 1))
    continue
  fi
  while IFS= read -r header; do
    to=$(dirname "$header")
    # A name without a folder is one beside the file.
    [ "$to" = . ] && continue
    [[ "${reach[$from]}" == *" $to "* ]] && continue
    echo "$file: #include \"$header\": $from may not include $to"
    against=$((against + 1))
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "${!tops[@]}" -type f \( -name '*.h' -o -name '*.cc' -o -name '*.def' \) \
           -print0 2>/dev/null | sort -z)

if [ "$against" -gt 0 ]; then
  echo "includes against the order of the layers ($table): $against"
  exit 1
fi
echo "every include keeps to the order of the layers"
