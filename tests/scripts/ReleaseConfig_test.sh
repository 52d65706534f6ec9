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

# One folder, configured first as `before` ("default" is cmake with no options) in an empty
# folder, then as `form`. The entries the first configure left are kept: a form's first
# configure in an empty folder is what the other cases compare with. Writes
# "$work/<name>.first" and "$work/<name>.after", or "$work/<name>.failed" with the reason.
configure_twice() {
  local name=$1 before=$2 form=$3 folder="$work/$1"
  case "$before" in
    default) cmake -S "$root" -B "$folder" -G Ninja >/dev/null ;;
    *) configure_release "$folder" "$before" ;;
  esac || { echo "first configure" >"$work/$name.failed"; return; }
  entries "$folder" >"$work/$name.first"
  configure_release "$folder" "$form" || { echo "configure" >"$work/$name.failed"; return; }
  entries "$folder" >"$work/$name.after"
}

# A configure mostly waits on the compiler checks' and pkg-config's processes, and the three
# folders are independent: they are configured side by side.
configure_twice install-then-tests install tests &
configure_twice tests-then-install tests install &
configure_twice default-then-tests default tests &
wait

failed=0
# name, the folder that went from another form to this one, the folder whose first configure
# made this form in an empty folder
check_case() {
  local name=$1 used=$2 fresh=$3 reason
  for folder in "$used" "$fresh"; do
    if [ -f "$work/$folder.failed" ]; then
      read -r reason <"$work/$folder.failed"
      echo "FAIL $name: $reason ($folder)"
      failed=1
      return
    fi
  done
  if diff "$work/$fresh.first" "$work/$used.after" >"$work/diff"; then
    echo "PASS $name"
  else
    echo "FAIL $name: the cache differs from an empty folder's (< empty, > reused)"
    cat "$work/diff"
    failed=1
  fi
}

check_case "tests after install" install-then-tests tests-then-install
check_case "install after tests" tests-then-install install-then-tests
check_case "tests after a default configure" default-then-tests tests-then-install
exit $failed
