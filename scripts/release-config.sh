#!/usr/bin/env bash
# Configures the release build folder, build/release, for scripts/install.sh and
# scripts/test.sh. Every cache variable that decides what the release build compiles is
# set here, whichever script ran first: a value one of them left in the cache must not
# change what the other builds.
#
#   configure_release BUILD_DIR install|tests
#     install  the engine and loaders only
#     tests    also the tests that load the built engine and loaders (harnesses at -O0,
#              with the tests' precompiled header) and the benchmarks
configure_release() {
  local build_dir=$1 form=$2 tests bench test_options test_pch
  case "$form" in
    install) tests=OFF bench=OFF test_options="" test_pch=OFF ;;
    tests) tests=ON bench=ON test_options=-O0 test_pch=ON ;;
    *) echo "configure_release: unknown form '$form'" >&2; return 2 ;;
  esac
  cmake -S "$(dirname "${BASH_SOURCE[0]}")/.." -B "$build_dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCORVID_BUILD_TESTS=$tests -DCORVID_TESTS=shipped -DCORVID_BUILD_BENCH=$bench \
    -DCORVID_TEST_PCH=$test_pch -DCORVID_TEST_EXECUTABLES=folder "-DCORVID_TEST_COMPILE_OPTIONS=$test_options" \
    -DCORVID_UNITY_BUILD=ON -DCORVID_LINKER= -DCORVID_WARNINGS_AS_ERRORS=OFF \
    -DCORVID_SANITIZE=OFF -DCORVID_SANITIZE_THREAD=OFF -DCORVID_BUILD_FUZZ=OFF >/dev/null
}
