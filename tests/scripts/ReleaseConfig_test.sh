#!/usr/bin/env bash
# The release build folder is configured the same whatever configured it before:
# install.sh's form after test.sh's (or after a developer's default configure), and the
# reverse, leave the same cache entries as configuring that form in an empty folder.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=scripts/release-config.sh
source "$root/scripts/release-config.sh"

# The entries that decide what is built: the project's options, the build type, the compilers.
entries() {
  grep -E '^(CORVID_[A-Z_]+|CMAKE_BUILD_TYPE|CMAKE_C_COMPILER|CMAKE_CXX_COMPILER|CMAKE_CXX_FLAGS(_RELEASE)?):[A-Z]+=' \
    "$1/CMakeCache.txt" | grep -v ':INTERNAL=' | sort
}

failed=0
# name, what configured the folder before ("default" is cmake with no options), form
run_case() {
  local name=$1 before=$2 form=$3 fresh="$work/fresh-$3" used="$work/used-${1// /-}"
  [ -f "$fresh/CMakeCache.txt" ] || configure_release "$fresh" "$form" || { echo "FAIL $name: configure"; failed=1; return; }
  case "$before" in
    default) cmake -S "$root" -B "$used" -G Ninja >/dev/null ;;
    *) configure_release "$used" "$before" ;;
  esac || { echo "FAIL $name: first configure"; failed=1; return; }
  configure_release "$used" "$form" || { echo "FAIL $name: configure"; failed=1; return; }
  if diff <(entries "$fresh") <(entries "$used") >"$work/diff"; then
    echo "PASS $name"
  else
    echo "FAIL $name: the cache differs from an empty folder's (< empty, > reused)"
    cat "$work/diff"
    failed=1
  fi
}

run_case "tests after install" install tests
run_case "install after tests" tests install
run_case "tests after a default configure" default tests
exit $failed
