#!/usr/bin/env bash
# Builds everything with each source compiled on its own (CORVID_UNITY_BUILD=OFF), so that a
# source or header that leans on an include another one brought in shows, and runs the tests
# of that build, the window tests under Xvfb. Needs what scripts/setup-deps.sh installs.
# Takes about as long as the release build and its tests in scripts/test.sh, twice over.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
jobs=${CORVID_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=true LC_ALL=C.UTF-8

# Tests must never touch the user's real support folder.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export CORVID_SUPPORT_DIR="$scratch/support" XDG_RUNTIME_DIR="$scratch/runtime" CORVID_TEST_REQUIRE_DISPLAY=1
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

cmake -S . -B build/nounity -G Ninja -DCMAKE_BUILD_TYPE=Release -DCORVID_UNITY_BUILD=OFF \
  -DCORVID_BUILD_TESTS=ON -DCORVID_TESTS=all -DCORVID_TEST_COMPILE_OPTIONS=-O0 >/dev/null
cmake --build build/nounity -j "$jobs"
cd build/nounity
xvfb-run -a -s "-screen 0 1280x1024x24" \
  bash -c "ctest --output-on-failure -j $jobs -LE x11 && ctest --output-on-failure -j 1 -L x11"
echo "== the build without unity batches passed its tests"
