#!/usr/bin/env bash
# apt_get (scripts/apt-get-waiting.sh) against a stand-in apt-get that answers from a
# script of outcomes: it waits while the lock is held, gives up after its limit, and
# passes every other failure straight through.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"

# Each call takes the next line of $work/outcomes: "lock", "missing" or "ok" (the last
# line repeats).
cat >"$work/bin/apt-get" <<'STUB'
#!/usr/bin/env bash
n=$(($(cat "$WORK/calls" 2>/dev/null || echo 0) + 1))
echo "$n" >"$WORK/calls"
outcome=$(sed -n "${n}p" "$WORK/outcomes")
[ -n "$outcome" ] || outcome=$(tail -n 1 "$WORK/outcomes")
case "$outcome" in
  lock) echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2; exit 100 ;;
  missing) echo "E: Unable to locate package no-such-package" >&2; exit 100 ;;
  ok) echo "installed $*"; exit 0 ;;
esac
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/apt-get" "$work/bin/sudo"

failed=0
# name, outcomes (space-separated), limit, expected status, expected calls, expected
# text in the error output ("" for none), text that must not be there
run_case() {
  local name=$1 outcomes=$2 limit=$3 want_rc=$4 want_calls=$5 want_text=$6 not_text=$7 rc=0 calls
  rm -f "$work/calls"
  tr ' ' '\n' <<<"$outcomes" >"$work/outcomes"
  (
    export PATH="$work/bin:$PATH" WORK="$work" CORVID_APT_WAIT=$limit
    # shellcheck source=scripts/apt-get-waiting.sh
    source "$root/scripts/apt-get-waiting.sh"
    sleep() { :; } # no real waiting in a test
    apt_get install -y some-package
  ) >"$work/out" 2>"$work/err" || rc=$?
  calls=$(cat "$work/calls" 2>/dev/null || echo 0)
  local problems=()
  [ "$rc" -eq "$want_rc" ] || problems+=("status $rc, expected $want_rc")
  [ "$calls" -eq "$want_calls" ] || problems+=("$calls calls, expected $want_calls")
  if [ -n "$want_text" ] && ! grep -q "$want_text" "$work/err"; then problems+=("no \"$want_text\" in its errors"); fi
  if [ -n "$not_text" ] && grep -q "$not_text" "$work/err"; then problems+=("\"$not_text\" in its errors"); fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok      $name"
  else
    echo "FAILED  $name: ${problems[*]}"
    sed 's/^/        | /' "$work/err"
    failed=$((failed + 1))
  fi
}

run_case "free at once" "ok" 600 0 1 "" "waiting"
run_case "lock held twice, then free" "lock lock ok" 600 0 3 "waiting up to 600 s" "still holds"
run_case "the wait's message comes once" "lock lock lock ok" 600 0 4 "" ""
[ "$(grep -c waiting "$work/err")" -eq 1 ] || { echo "FAILED  the wait's message comes once: $(grep -c waiting "$work/err") messages"; failed=$((failed + 1)); }
run_case "lock held past the limit" "lock" 10 100 3 "still holds the lock after 10 s" ""
run_case "another failure is not waited for" "missing ok" 600 100 1 "Unable to locate package" "waiting"
run_case "no waiting with a limit of 0" "lock ok" 0 100 1 "still holds the lock" ""

[ $failed -eq 0 ] && echo "all cases passed" || echo "$failed case(s) failed"
[ $failed -eq 0 ]
