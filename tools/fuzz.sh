#!/usr/bin/env bash
# Runs one fuzz target under libFuzzer for a given time:
#
#   tools/fuzz.sh TARGET SECONDS      TARGET: packet, config, template, statfile,
#                                             bundle, nodelist
#
# Builds the fuzz build (build-fuzz/, clang with AddressSanitizer,
# UndefinedBehaviorSanitizer and libFuzzer; VYX_FUZZ_BUILD names another
# directory) when needed; several runs may start at once, one builds while
# the others wait. The inputs found go into build-fuzz/corpus/TARGET, which
# grows from run to run; the committed seeds (fuzz/corpus/TARGET) and
# findings (fuzz/regression/TARGET) are read, never written. A crash, leak,
# sanitizer report or failed property stops the run with a non-zero code
# and leaves the input in build-fuzz/findings/TARGET/: fix the fault, then
# copy the input into fuzz/regression/TARGET/ so the normal tests keep it.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: tools/fuzz.sh packet|config|template|statfile|bundle|nodelist SECONDS" >&2
  exit 2
}
[ $# -eq 2 ] || usage
target=$1
seconds=$2
case $target in
  packet) max_len=131072 ;;  # two buffer loads and more
  config) max_len=16384 ;;
  template) max_len=70000 ;;  # a message as long as a buffer
  statfile) max_len=8192 ;;  # fast; the corpus test runs larger seeds whole
  bundle) max_len=65536 ;;  # several members, and a bomb's few kilobytes
  nodelist) max_len=16384 ;;  # lines past the bytes kept of one
  *) usage ;;
esac
[[ $seconds =~ ^[0-9]+$ ]] || usage

cxx=${VYX_FUZZ_CXX:-$(command -v clang++-14 || command -v clang++ || true)}
cc=${VYX_FUZZ_CC:-$(command -v clang-14 || command -v clang || true)}
if [ -z "$cxx" ] || [ -z "$cc" ]; then
  echo "fuzz.sh: clang is needed (apt-get install clang-14)" >&2
  exit 2
fi

build=${VYX_FUZZ_BUILD:-build-fuzz}
mkdir -p "$build"
(
  flock 9
  # Configured each time (at once when nothing changed), so that a build
  # tree made before a target was added learns of it.
  CC=$cc CXX=$cxx cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_CXX_FLAGS="-O1 -g" -DVYX_FUZZ=ON -DVYX_TESTS=OFF >/dev/null
  cmake --build "$build" -j"${VYX_FUZZ_JOBS:-4}" --target "fuzz-$target" >/dev/null
) 9>"$build/.build-lock"

work=$build/corpus/$target
findings=$build/findings/$target
mkdir -p "$work" "$findings"
inputs=("$work" "fuzz/corpus/$target")
[ -d "fuzz/regression/$target" ] && inputs+=("fuzz/regression/$target")

export TZ=UTC
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# VYX_FUZZ_SEED fixes libFuzzer's random seed, so that a short run (the CI
# smoke) tries the same inputs on every machine.
seed=()
[ -n "${VYX_FUZZ_SEED:-}" ] && seed=(-seed="$VYX_FUZZ_SEED")

echo "fuzz.sh: $target for $seconds s"
exec "$build/fuzz/fuzz-$target" -max_total_time="$seconds" -timeout=30 \
  -rss_limit_mb=2048 -max_len="$max_len" -print_final_stats=1 "${seed[@]}" \
  -artifact_prefix="$findings/" "${inputs[@]}"
