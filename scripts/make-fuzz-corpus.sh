#!/usr/bin/env bash
# Writes every fuzz target's seed corpus, fuzz/corpus/<target>/, from our own code: each
# target names the valid inputs it starts from (saved states of fresh and edited instances,
# documents our writers produce, images our encoder makes; see corvid::fuzz::seeds in
# fuzz/fuzz_*.cpp). Run it after changing a target's seeds or a stored format, and commit
# the result. The test run replays these folders (ctest: fuzz_<target>.corpus) and starts
# the fuzzers from them.
#   BUILD_DIR  build folder (default build/corpus; an existing build folder is used as it is)
#   JOBS       parallel build jobs (default: number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build/corpus}
[ -f "$build/CMakeCache.txt" ] ||
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVID_BUILD_BENCH=OFF >/dev/null
# A fuzz build has one executable per target, which replays with --replay; other builds
# have fuzz_<target>_replay.
replay=(--replay)
suffix=""
grep -q '^CORVID_BUILD_FUZZ:BOOL=ON$' "$build/CMakeCache.txt" || { replay=(); suffix=_replay; }
targets=()
for src in fuzz/fuzz_*.cpp; do
  targets+=("$(basename "$src" .cpp)$suffix")
done
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target "${targets[@]}"

# The seeds never come from the user's own support folder.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export CORVID_SUPPORT_DIR="$scratch/support" XDG_RUNTIME_DIR="$scratch/runtime" LC_ALL=C.UTF-8
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

for target in "${targets[@]}"; do
  name=${target%_replay}
  rm -rf "fuzz/corpus/$name"
  "$build/fuzz/$target" "${replay[@]}" --write-seeds "fuzz/corpus/$name"
  echo "$name: $(find "fuzz/corpus/$name" -type f | wc -l) seeds, $(du -sh "fuzz/corpus/$name" | cut -f1)"
done
