#!/usr/bin/env bash
# Measures how much of the product code the test suite runs: builds Vyx with
# gcc's coverage counters in a tree of its own (build-coverage/: Debug,
# --coverage -O0), runs the whole ctest suite there, gathers the counters
# with lcov and prints line and branch coverage per folder of product code
# (common/, each folder of vyx/, vyx/ itself for vyx_main.cc, vyx-sort/,
# vyx-rpt/), and the total. Tests, their support code, the fuzz targets,
# the tools, generated files and the system's headers are not counted.
# Branches are the source's own: the hidden ones gcc adds for the cleanup
# when an exception passes are left out, as no test could take them all.
#
# Usage: tools/coverage.sh [--html]
#   --html  also writes an HTML report to build-coverage/html/index.html
#
# A developer's tool: too slow for every run, so neither tools/run-tests.sh
# nor the CI runs it. Installs lcov first when missing. The figures are
# printed even when a test fails (so that a run is never wasted), but the
# exit status is then non-zero, as it is when the build or lcov fails.
set -euo pipefail

cd "$(dirname "$0")/.."
src=$(pwd -P)  # the physical path, as gcc names the counter files
dir=build-coverage
html=0
for arg in "$@"; do
  case $arg in
    --html) html=1 ;;
    -h|--help)
      sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//'
      exit 0 ;;
    *) echo "coverage.sh: unknown argument \"$arg\" (see --help)" >&2; exit 2 ;;
  esac
done

if ! command -v lcov >/dev/null 2>&1 || ! command -v genhtml >/dev/null 2>&1; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: lcov"
  $sudo apt-get update
  $sudo apt-get install -y lcov
fi
command -v gcov >/dev/null 2>&1 || { echo "coverage.sh: no gcov (it comes with gcc)" >&2; exit 1; }

jobs=$(nproc)
# Branch counting is off in lcov by default; exception branches, see above.
# The branch of an assert is no branch of the product (a Release build has
# none), so its line counts for its lines only.
rc=(--rc lcov_branch_coverage=1 --rc geninfo_no_exception_branch=1
    --rc 'lcov_excl_br_line=LCOV_EXCL_BR_LINE|assert\(')
# lcov as Debian has it warns of its own subroutines on every call.
lcov() {
  command lcov "$@" 2> >(grep -v '^Subroutine .* redefined at' >&2)
}
genhtml() {
  command genhtml "$@" 2> >(grep -v '^Subroutine .* redefined at' >&2)
}

echo "=== Building $dir"
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DVYX_TESTS=ON \
  -DCMAKE_CXX_FLAGS="--coverage -O0" \
  -DCMAKE_EXE_LINKER_FLAGS="--coverage" \
  -DCMAKE_SHARED_LINKER_FLAGS="--coverage" >/dev/null
# The tests' preloaded libraries carry counters too: linked with gcov's
# runtime, they load into programs that have none (a tosser, a shell).
cmake --build "$dir" -j"$jobs"

# CMake's probe of the compiler was built with the flags too: not Vyx.
find "$dir/CMakeFiles" -name '*.gcno' -path '*CompilerId*' -delete
# Counters of an earlier run would add to this one's.
lcov --quiet --zerocounters --directory "$dir"
# Some tests run the programs as nobody, and a program writes its counters
# when it ends: into a tree of counter files outside the build (gcov's
# runtime puts them under GCOV_PREFIX), which nobody can reach also when
# the build lies in a private directory. Each file is made beforehand,
# empty (gcov's runtime takes that for no counts yet), for everyone to
# write: made by the first run as root, it would be 0644, nobody's counts
# would be lost and gcov's complaint would change what those tests see on
# the standard error.
counters=$(mktemp -d /tmp/vyx-coverage.XXXXXX)  # /tmp: anyone passes
trap 'rm -rf "$counters"' EXIT
find "$src/$dir" -name '*.gcno' -print0 |
  while IFS= read -r -d '' note; do
    data=$counters${note%.gcno}.gcda
    mkdir -p "$(dirname "$data")"
    : >"$data"
  done
chmod -R a+rX "$counters"
find "$counters" -name '*.gcda' -exec chmod a+rw {} +
export GCOV_PREFIX=$counters GCOV_PREFIX_STRIP=0

echo "=== Running the tests"
tests_failed=0
ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs" ||
  tests_failed=1

unset GCOV_PREFIX GCOV_PREFIX_STRIP

echo "=== Gathering the counters"
# Back beside their notes files, where lcov reads them; what no program
# ran is still empty, which gcov would take for no data file.
(cd "$counters$src/$dir" &&
  find . -name '*.gcda' -size +0 -exec cp --parents {} "$src/$dir/" \;)
info=$dir/coverage
# A baseline of every compiled file, so that a file no test reaches counts
# with all its lines unrun instead of not at all.
lcov --quiet "${rc[@]}" --capture --initial --directory "$dir" \
  --base-directory "$src" --output-file "$info.base"
lcov --quiet "${rc[@]}" --capture --directory "$dir" \
  --base-directory "$src" --output-file "$info.run"
lcov --quiet "${rc[@]}" --add-tracefile "$info.base" \
  --add-tracefile "$info.run" --output-file "$info.all"
# Product code only: its four source folders (the build tree, which lies in
# the source tree, is not among them), less the tests kept beside the code.
lcov --quiet "${rc[@]}" --extract "$info.all" \
  "$src/common/*" "$src/vyx/*" "$src/vyx-sort/*" "$src/vyx-rpt/*" \
  --output-file "$info.product"
lcov --quiet "${rc[@]}" --remove "$info.product" \
  '*_test.cc' \
  --output-file "$info.info"

echo "=== Coverage of the product code, per folder"
# Lines and branches hit and found, summed per folder from the trace file.
awk -v src="$src/" '
  function pct(hit, found) {
    return found ? sprintf("%.1f%%", 100 * hit / found) : "-"
  }
  /^SF:/ {
    path = substr($0, 4)
    if (index(path, src) == 1) path = substr(path, length(src) + 1)
    n = split(path, part, "/")
    folder = part[1] "/"
    if (part[1] == "vyx" && n > 2) folder = "vyx/" part[2] "/"
    if (!(folder in seen)) { seen[folder] = 1; order[++folders] = folder }
    files[folder]++
  }
  /^LF:/ { lf[folder] += substr($0, 4) }
  /^LH:/ { lh[folder] += substr($0, 4) }
  /^BRF:/ { bf[folder] += substr($0, 5) }
  /^BRH:/ { bh[folder] += substr($0, 5) }
  END {
    # Sorted by name, so that runs compare line by line.
    for (i = 1; i <= folders; i++)
      for (j = i + 1; j <= folders; j++)
        if (order[j] < order[i]) { t = order[i]; order[i] = order[j]; order[j] = t }
    printf "| %-14s | %5s | %20s | %20s |\n", "Folder", "Files", "Lines", "Branches"
    printf "|%s|%s:|%s:|%s:|\n", "----------------", "------", "---------------------", "---------------------"
    for (i = 1; i <= folders; i++) {
      f = order[i]
      printf "| %-14s | %5d | %13s %6s | %13s %6s |\n", f, files[f],
             lh[f] + 0 "/" lf[f] + 0, pct(lh[f], lf[f]), bh[f] + 0 "/" bf[f] + 0, pct(bh[f], bf[f])
      tf += files[f]; tlf += lf[f]; tlh += lh[f]; tbf += bf[f]; tbh += bh[f]
    }
    printf "| %-14s | %5d | %13s %6s | %13s %6s |\n", "total", tf,
           tlh + 0 "/" tlf + 0, pct(tlh, tlf), tbh + 0 "/" tbf + 0, pct(tbh, tbf)
  }' "$info.info"

if [ "$html" -eq 1 ]; then
  genhtml --quiet "${rc[@]}" --branch-coverage --prefix "$src" \
    --title "Vyx" --output-directory "$dir/html" "$info.info"
  echo "HTML report: $dir/html/index.html"
fi

if [ "$tests_failed" -ne 0 ]; then
  echo "FAILED: a test failed (see above); the figures are of that run." >&2
  exit 1
fi
