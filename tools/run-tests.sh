#!/usr/bin/env bash
# Builds Vyx three times, a Debug build (build/), an AddressSanitizer plus
# UndefinedBehaviorSanitizer build (build-asan/) and a Release build
# (build-release/, optimised, which the compiler warns about differently),
# and, where dpkg-buildflags is installed, a fourth time as a Debian package
# build makes it (build-deb/: build type None, the hardened flags of
# dpkg-buildflags); runs every test of each with ctest.
# Installs cmake, g++, libarchive-dev (the mail bundles), GoogleTest,
# groff and pmccabe (the function-size measure) first when missing, and
# crashmail, which the interoperability tests toss vyx's packets with,
# lintian, which judges the Debian package (it brings dpkg-buildflags),
# logrotate, which runs the README's snippet for the log, and binkd,
# Debian's mailer, whose exec runs the event script in a test.
# Exits non-zero when a build or any test fails.
set -euo pipefail

cd "$(dirname "$0")/.."

missing=()
command -v cmake >/dev/null 2>&1 || missing+=(cmake)
command -v g++ >/dev/null 2>&1 || missing+=(g++)
command -v make >/dev/null 2>&1 || missing+=(make)
# libarchive reads the mail bundles (and the tests write theirs with it).
[ -f /usr/include/archive.h ] || missing+=(libarchive-dev)
# groff renders the manual pages in their test (skipped without it).
command -v groff >/dev/null 2>&1 || missing+=(groff-base)
# pmccabe measures the size and complexity of every function in a test.
command -v pmccabe >/dev/null 2>&1 || missing+=(pmccabe)
if ! [ -f /usr/include/gtest/gtest.h ] && ! [ -f /usr/local/include/gtest/gtest.h ]; then
  missing+=(libgtest-dev)
fi
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
updated=0
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $sudo apt-get update
  updated=1
  $sudo apt-get install -y "${missing[@]}"
fi
# crashmail, a tosser of its own, reads back what vyx writes. The build does
# not need it: where it cannot be installed its tests skip, and say so.
if ! command -v crashmail >/dev/null 2>&1; then
  echo "Installing: crashmail"
  if ! { [ "$updated" -eq 1 ] || $sudo apt-get update; } ||
     ! $sudo apt-get install -y crashmail; then
    echo "WARNING: crashmail could not be installed; its tests will be skipped." >&2
  fi
  updated=1
fi
# binkd, likewise: without it the test of its exec running the event
# script skips (in /usr/sbin, which a user's PATH may lack).
if ! command -v binkd >/dev/null 2>&1 && ! [ -x /usr/sbin/binkd ]; then
  echo "Installing: binkd"
  if ! { [ "$updated" -eq 1 ] || $sudo apt-get update; } ||
     ! $sudo apt-get install -y binkd; then
    echo "WARNING: binkd could not be installed; its test will be skipped." >&2
  fi
  updated=1
fi
# lintian, likewise: without it the package's lintian test skips.
if ! command -v lintian >/dev/null 2>&1; then
  echo "Installing: lintian"
  if ! { [ "$updated" -eq 1 ] || $sudo apt-get update; } ||
     ! $sudo apt-get install -y lintian; then
    echo "WARNING: lintian could not be installed; its test will be skipped." >&2
  fi
  updated=1
fi
# logrotate, likewise (in /usr/sbin, which a user's PATH may lack).
if ! command -v logrotate >/dev/null 2>&1 && ! [ -x /usr/sbin/logrotate ]; then
  echo "Installing: logrotate"
  if ! { [ "$updated" -eq 1 ] || $sudo apt-get update; } ||
     ! $sudo apt-get install -y logrotate; then
    echo "WARNING: logrotate could not be installed; its test will be skipped." >&2
  fi
fi

jobs=$(nproc)
failed=0

# build_and_test DIR BUILD_TYPE [cmake options...]. The tests are asked for
# by name, as a tree configured without them (the install commands of the
# README) may be reused; a build that finds no test fails.
build_and_test() {
  local dir=$1 type=$2
  shift 2
  echo "=== $dir"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DVYX_TESTS=ON "$@" &&
    cmake --build "$dir" -j"$jobs" &&
    ctest --test-dir "$dir" --output-on-failure --no-tests=error -j"$jobs"
}

# Every build runs even when one fails, so one run shows everything.
build_and_test build Debug || failed=1
build_and_test build-asan Debug -DVYX_SANITIZE=ON || failed=1
build_and_test build-release Release || failed=1
# The build of a Debian package (what debhelper's cmake build does): build
# type None, so that only the flags of dpkg-buildflags count, with CPPFLAGS
# added to CXXFLAGS (CMake reads no CPPFLAGS), every hardening feature on
# unless DEB_BUILD_MAINT_OPTIONS says otherwise, and a maintainer of its
# own, as a packager sets. The flags are given as cache entries, not in the
# environment, so that a tree configured before takes them too.
if command -v dpkg-buildflags >/dev/null 2>&1; then
  buildflag() {
    DEB_BUILD_MAINT_OPTIONS=${DEB_BUILD_MAINT_OPTIONS-hardening=+all} \
      dpkg-buildflags --get "$1"
  }
  build_and_test build-deb None \
    -DCMAKE_CXX_FLAGS="$(buildflag CXXFLAGS) $(buildflag CPPFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(buildflag LDFLAGS)" \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DVYX_PACKAGE_MAINTAINER="Vyx package build <vyx-package@example.org>" ||
    failed=1
  builds="all four builds"
else
  echo "No dpkg-buildflags here (dpkg-dev): the package build is skipped."
  builds="all three builds"
fi

if [ "$failed" -ne 0 ]; then
  echo "FAILED: see the output above." >&2
  exit 1
fi
echo "All tests passed in $builds."
