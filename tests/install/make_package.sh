# Sourced by the package tests: make_package BUILD CPACK WORK builds the
# Debian package of the build directory BUILD with CPack into WORK/out and
# sets `deb` to it; it fails the test (with CPack's output) otherwise.
# Expects the test's fail function.
make_package() {
  local build=$1 cpack=$2 work=$3
  "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" \
    >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
  local debs=("$work"/out/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "not one package: ${debs[*]}"
  deb=${debs[0]}
}
