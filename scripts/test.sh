#!/usr/bin/env bash
# Runs every Corvid test on this machine. Installs what it needs first, then, in phases
# (each prints its wall-clock and CPU time; docs/CI.md explains the layout):
#   build (sanitizers)   clang, AddressSanitizer + UndefinedBehaviorSanitizer: the engine,
#                        every loader, every test and every fuzz target
#   tests                the whole suite on that build: unit tests, host harnesses, fuzz
#                        corpus replays, then the window tests under Xvfb
#   fuzz                 each fuzz target for FUZZ_SECONDS from its seed corpus
#   build (release)      g++ Release as scripts/install.sh builds it: engine, loaders, the
#                        benchmarks and the tests that load the built engine and loaders
#   tests (release)      host harnesses and loader tests against the release build
#   build (threads)      clang, ThreadSanitizer: the cross-thread tests only
#   tests (threads)      the cross-thread tests under ThreadSanitizer
#
#   FUZZ_SECONDS         seconds per fuzz target (default 10)
#   FUZZ_MIN_EXECS       fail a fuzz target that averages fewer executions per second (default 0: report only)
#   JOBS                 parallel build, test and fuzz jobs (default: number of cores)
#   CORVID_PHASE_TIMES   file that receives one "phase<TAB>wall seconds<TAB>CPU seconds" line per phase
#   CORVID_DISK_NEEDED_GB  free disk space a run from nothing needs (default 10; docs/CI.md)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

# ---- disk space -------------------------------------------------------------------------
# A full disk shows up as a link failing deep into the sanitizer build: say so up front. The
# build folders already here are rebuilt in place, so their space counts as available.
disk_needed_gb=${CORVID_DISK_NEEDED_GB:-10}
disk_free_kb=$(df -Pk . | awk 'NR == 2 { print $4 }')
disk_reused_kb=0
for folder in build/sanitize build/release build/tsan; do
  [ ! -d "$folder" ] || disk_reused_kb=$((disk_reused_kb + $(du -sk "$folder" | cut -f1)))
done
echo "== disk: $(awk -v k="$disk_free_kb" 'BEGIN { printf "%.1f", k / 1048576 }') GB free on $(df -P . | awk 'NR == 2 { print $6 }')," \
  "$(awk -v k="$disk_reused_kb" 'BEGIN { printf "%.1f", k / 1048576 }') GB in build folders this run reuses;" \
  "a run from nothing needs about $disk_needed_gb GB"
if [ $((disk_free_kb + disk_reused_kb)) -lt $((disk_needed_gb * 1048576)) ]; then
  echo "test.sh: not enough disk space for the build: free some space or delete old build folders" \
    "(CORVID_DISK_NEEDED_GB=$disk_needed_gb; docs/CI.md)" >&2
  exit 1
fi

# ---- phase timing -----------------------------------------------------------------------
# CPU time is this shell's and its waited-for children's (the compilers, tests, fuzzers).
clock_ticks=$(getconf CLK_TCK)
phase_name=""
phase_wall=0
phase_cpu=0
phase_lines=()
cpu_ticks() {
  local stat
  read -r stat </proc/$$/stat
  stat=${stat##*) }
  # shellcheck disable=SC2086
  set -- $stat
  echo $((${12} + ${13} + ${14} + ${15}))
}
phase() {
  local now=$EPOCHREALTIME cpu
  cpu=$(cpu_ticks)
  if [ -n "$phase_name" ]; then
    local line
    line=$(awk -v n="$phase_name" -v w="$now" -v w0="$phase_wall" -v c="$cpu" -v c0="$phase_cpu" -v t="$clock_ticks" \
      'BEGIN { printf "%s\t%.0f\t%.0f", n, w - w0, (c - c0) / t }')
    phase_lines+=("$line")
    printf -- "-- %s: %s s wall, %s s CPU\n" "$phase_name" "$(cut -f2 <<<"$line")" "$(cut -f3 <<<"$line")"
    [ -z "${CORVID_PHASE_TIMES:-}" ] || printf '%s\n' "$line" >>"$CORVID_PHASE_TIMES"
  fi
  phase_name=$1
  phase_wall=$now
  phase_cpu=$cpu
  [ -z "$phase_name" ] || echo "== $phase_name"
}
summary() {
  echo "== phase times (wall s, CPU s; load average $(cut -d' ' -f1-3 /proc/loadavg))"
  local line
  for line in "${phase_lines[@]}"; do
    printf '   %-20s %6s %6s\n' "$(cut -f1 <<<"$line")" "$(cut -f2 <<<"$line")" "$(cut -f3 <<<"$line")"
  done
}
scratch=""
finished=0
finish() {
  if [ "$finished" -eq 0 ] && [ -n "$phase_name" ]; then
    echo "== failed in phase: $phase_name"
    phase ""
    summary
  fi
  [ -z "$scratch" ] || rm -rf "$scratch"
}
trap finish EXIT

phase "setup"
bash scripts/setup-deps.sh

jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-10}
fuzz_min_execs=${FUZZ_MIN_EXECS:-0}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Paths relative to the checkout, so a fresh clone elsewhere still hits the cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export LC_ALL=C.UTF-8

# Tests must never touch the user's real support folder.
scratch=$(mktemp -d)
export CORVID_SUPPORT_DIR="$scratch/support"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# Window tests run under Xvfb here: one that finds no X server fails instead of skipping.
export CORVID_TEST_REQUIRE_DISPLAY=1
# Its own server number, clear of the window tests' servers (99, 89, 79, 69 upwards), which
# start at the same time.
xvfb=(xvfb-run -a -n 50 -s "-screen 0 1280x1024x24")

# Sanitizers stop at the first report; leaks count as failures.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"

# Runs the window tests one at a time on each X server: pointer, focus and
# clipboard are the server's, and they are timing-sensitive on a busy machine. They mostly
# wait on the server, so they are split by test number over a few servers of their own, each
# shard with its own runtime folder (every test has a support folder of its own).
x11_shards=$((jobs < 2 ? 2 : jobs > 4 ? 4 : jobs))
run_x11_shards() {
  local build=$1 shard pids=() failed=0
  for ((shard = 0; shard < x11_shards; shard++)); do
    mkdir -p "$scratch/x11-$shard/runtime"
    chmod 700 "$scratch/x11-$shard/runtime"
    # Each shard looks for a free display from its own number up, so they do not race for one.
    (cd "$build" && XDG_RUNTIME_DIR="$scratch/x11-$shard/runtime" \
      xvfb-run -a -n $((99 - 10 * shard)) -s "-screen 0 1280x1024x24" \
      ctest --output-on-failure -j 1 -L x11 -I "$((shard + 1)),,$x11_shards" \
      >"$scratch/x11-$shard.log" 2>&1) &
    pids+=($!)
  done
  for ((shard = 0; shard < x11_shards; shard++)); do
    wait "${pids[$shard]}" || failed=1
  done
  for ((shard = 0; shard < x11_shards; shard++)); do
    echo "-- window tests, shard $((shard + 1)) of $x11_shards"
    cat "$scratch/x11-$shard.log"
  done
  return "$failed"
}
# The window tests mostly wait on their servers, so their shards run beside the other tests,
# which keep the cores busy meanwhile; their output follows the others'.
run_suite() {
  local x11 status=0
  # Each test's support folder starts empty, as on a fresh checkout.
  rm -rf "$1/test-support"
  run_x11_shards "$1" >"$scratch/x11-all.log" 2>&1 &
  x11=$!
  (cd "$1" && "${xvfb[@]}" ctest --output-on-failure -j "$jobs" -LE x11) 2>&1 | tee "$scratch/suite.log" || status=1
  wait "$x11" || status=1
  cat "$scratch/x11-all.log"
  [ "$status" -eq 0 ] || failure_summary "$scratch/suite.log" "$scratch/x11-all.log"
  return "$status"
}
# A failing test's output can run to thousands of lines and a log viewer may show only its
# ends: the failed cases and their messages again, last.
failure_summary() {
  echo "== failures"
  {
    grep -h -E '\*\*\*(Failed|Timeout|Exception)|^\[  FAILED  \] [^ ]+ \(' "$@"
    grep -h -A6 -E ': Failure$|^==[0-9]+==ERROR|runtime error:' "$@"
  } | head -n 150 || true
}

# ---- the sanitizer build: everything, once --------------------------------------------
phase "build (sanitizers)"
CC=clang CXX=clang++ cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_C_FLAGS_DEBUG=-O1 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" \
  -DCORVID_SANITIZE=ON -DCORVID_BUILD_FUZZ=ON -DCORVID_LINKER=lld -DCORVID_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build/sanitize -j "$jobs"

phase "tests"
run_suite build/sanitize

phase "fuzz"
findings=build/sanitize/fuzz-findings
mkdir -p "$findings"
fuzz_one() {
  local target=$1 name corpus log execs
  name=$(basename "$target")
  corpus="$scratch/corpus-$name"
  log="$scratch/$name.log"
  mkdir -p "$corpus"
  cp -r "fuzz/corpus/$name/." "$corpus/"
  if ! "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -malloc_limit_mb=256 -print_final_stats=1 \
    -artifact_prefix="$findings/$name-" "$corpus" >"$log" 2>&1; then
    tail -60 "$log"
    echo "fuzz target $name failed (the input is in $findings)"
    touch "$scratch/failed-$name"
    return
  fi
  execs=$(awk '/^stat::average_exec_per_sec:/ { print $2 }' "$log")
  echo "   $name: ${execs:-0} executions/s, $(awk '/^stat::number_of_executed_units:/ { print $2 }' "$log") inputs"
  if [ "${execs:-0}" -lt "$fuzz_min_execs" ]; then
    echo "fuzz target $name ran ${execs:-0} executions/s, fewer than the $fuzz_min_execs required"
    touch "$scratch/failed-$name"
  fi
}
fuzz_targets=()
for src in fuzz/fuzz_*.cpp; do
  name=$(basename "$src" .cpp)
  [ -d "fuzz/corpus/$name" ] || { echo "fuzz target $name has no seed corpus (scripts/make-fuzz-corpus.sh)"; exit 1; }
  fuzz_targets+=("build/sanitize/fuzz/$name")
done
# One target per job; each reports on its own line when it ends.
for target in "${fuzz_targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$target" &
done
wait
if compgen -G "$scratch/failed-*" >/dev/null; then
  exit 1
fi

# ---- the release build: what scripts/install.sh installs, with the tests that load it ----
phase "build (release)"
# The engine, loaders and benchmarks as installed (-O3); the harnesses' own code at -O0.
# shellcheck source=scripts/release-config.sh
source scripts/release-config.sh
configure_release build/release tests
# Its engine objects are the ones install.sh builds, so they take no -Werror (which would
# compile them twice); a warning still fails the run.
cmake --build build/release -j "$jobs" | tee "$scratch/release-build.log"
if grep -q "warning:" "$scratch/release-build.log"; then
  echo "test.sh: the release build printed compiler warnings (above); the build must stay warning-free" >&2
  exit 1
fi

phase "tests (release)"
run_suite build/release

# ---- ThreadSanitizer: the cross-thread tests ----------------------------------------------
phase "build (threads)"
# Unoptimised, but for the models and the controller (engine/CMakeLists.txt): this build
# compiles the whole engine for a minute or two of tests, and -O0 takes about a third less
# compile time than -O1 here; the sanitizer sees every access either way.
CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_C_FLAGS_DEBUG=-O0 -g1" "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1" \
  -DCORVID_SANITIZE_THREAD=ON -DCORVID_BUILD_BENCH=OFF -DCORVID_LINKER=lld -DCORVID_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target cross_thread_tests

phase "tests (threads)"
(cd build/tsan && ctest --output-on-failure -j "$jobs" -L threads)

phase ""
summary
finished=1
echo "== all tests passed"
