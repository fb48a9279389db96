# Sourced by the tests of the source tree's tools (the finders and measures
# run on small trees made for each case): a scratch directory for the
# cases, removed at the end, the count of failed cases, and the one way a
# case fails. The argument names the scratch directory.
work=$(mktemp -d "${TMPDIR:-/tmp}/vyx-$1-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# fail_case WHAT OUTPUT: what failed, then the tool's output indented.
fail_case() {
  echo "FAIL $1"
  echo "$2" | sed 's/^/  /'
  failures=$((failures + 1))
}
