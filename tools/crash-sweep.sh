#!/usr/bin/env bash
# A longer crash-consistency sweep than the test suite's: the built vyx is
# killed at every file operation of a run over a larger inbound (PACKETS
# generated packets of MESSAGES messages, plus the test's damaged and
# special ones), and over the same packets in mail bundles (each kill
# followed by the next run, and by a tosser and then the next run), and
# after each kill the test checks that nothing is lost, that the next run
# completes, and for the bundles that no message is there twice.
#
#   tools/crash-sweep.sh [PACKETS [MESSAGES]]     (default 40 and 12)
#
# Uses the normal build (build/), made when needed.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j"${JOBS:-4}" --target crash_consistency_test >/dev/null
VYX_CRASH_PACKETS=${1:-40} VYX_CRASH_MESSAGES=${2:-12} \
  build/tests/e2e/crash_consistency_test
