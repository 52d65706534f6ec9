#!/usr/bin/env bash
# Runs every Corvid test on this machine: the full suite, the unit tests again
# under AddressSanitizer + UndefinedBehaviorSanitizer, the cross-thread tests under
# ThreadSanitizer, and each fuzz target for a few seconds. Installs what it needs first.
#   FUZZ_SECONDS   seconds per fuzz target (default 10)
#   JOBS           parallel build and test jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup-deps.sh

jobs=${JOBS:-$(nproc)}
fuzz_seconds=${FUZZ_SECONDS:-10}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/ccache}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
# Paths relative to the checkout, so a fresh clone elsewhere still hits the cache.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=true
export LC_ALL=C.UTF-8

# Tests must never touch the user's real support folder.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export CORVID_SUPPORT_DIR="$scratch/support"
export XDG_RUNTIME_DIR="$scratch/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

echo "== build (tests)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j "$jobs"

echo "== tests"
(cd build/test && ctest --output-on-failure -j "$jobs" -LE x11)
# Window tests share one X server (pointer, focus, clipboard): one at a time, on an idle machine.
(cd build/test && CORVID_TEST_REQUIRE_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j 1 -L x11)

echo "== build (address + undefined-behaviour sanitizers)"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVID_SANITIZE=ON -DCORVID_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"

echo "== unit tests under sanitizers"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure -j "$jobs" -L unit)

echo "== cross-thread tests under ThreadSanitizer"
tsan_targets=(core_ModelSynchronizer_test core_PublishedValues_test core_MidiBindingsApply_test
  core_DataStream_test core_DataBlock_test platform_TaskQueue_test platform_MainThreadCaller_test
  platform_MainLoop_test platform_RunLoopTimer_test)
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVID_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread >/dev/null
cmake --build build/tsan -j "$jobs" --target "${tsan_targets[@]}"
for t in "${tsan_targets[@]}"; do
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp" \
    "build/tsan/tests/$t" --gtest_brief=1 || { echo "$t failed under ThreadSanitizer"; exit 1; }
done

echo "== fuzz targets (${fuzz_seconds}s each)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCORVID_BUILD_FUZZ=ON -DCORVID_BUILD_TESTS=OFF -DCORVID_BUILD_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"
for target in build/fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$scratch/corpus-$name"
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/$name" ] && cp -r "fuzz/corpus/$name/." "$corpus/"
  echo "-- $name"
  "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=2048 -malloc_limit_mb=256 "$corpus" 2>"$scratch/$name.log" \
    || { tail -60 "$scratch/$name.log"; echo "fuzz target $name failed"; exit 1; }
  grep -E '^(#[0-9]+ +DONE|Done)' "$scratch/$name.log" | tail -1 || true
done

echo "== all tests passed"
