#!/usr/bin/env bash
# Makes the committed seed corpus of the fuzz targets afresh, from the
# project's own generators: vyx-fuzz-seeds (the test builders) and
# vyx-make-packets (realistic traffic, good and defective mail).
#
#   fuzz/make-corpus.sh [BUILD_DIR]     (default build/)
#
# The seeds are deterministic, so a re-run changes nothing unless the
# generators changed. Findings under fuzz/regression are not touched.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$build" -j"$(nproc)" --target vyx-fuzz-seeds vyx-make-packets >/dev/null

corpus=fuzz/corpus
rm -rf "$corpus"
"$build/fuzz/vyx-fuzz-seeds" "$corpus" .

traffic=$(mktemp -d)
trap 'rm -rf "$traffic"' EXIT
# Two small inbounds of the day the fuzz machine's clock shows: one of
# ordinary traffic, one where every echo message has a defect.
"$build/tools/vyx-make-packets" "$traffic" --packets 3 --messages 3 --seed 11 \
  --bad 200 --netmail 20 --today 2026-01-01 >/dev/null
"$build/tools/vyx-make-packets" "$traffic" --packets 3 --messages 2 --seed 12 \
  --bad 1000 --netmail 0 --today 2026-01-01 >/dev/null
for f in "$traffic"/*.pkt; do
  cp "$f" "$corpus/packet/traffic-$(basename "$f")"
done
du -sh "$corpus"/*
