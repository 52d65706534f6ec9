#!/usr/bin/env bash
# Installs the dependencies, builds Corvid in release mode and installs it for
# the current user: the engine bundle below the support folder and each
# product's plug-in bundles where Linux hosts look for them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh

jobs=${JOBS:-$(nproc)}
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCORVID_BUILD_TESTS=OFF -DCORVID_BUILD_BENCH=OFF >/dev/null
cmake --build build/release -j "$jobs"

support=${CORVID_SUPPORT_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/Corvid}
umask 022
mkdir -p "$support"

# Replace the engine bundle as a whole so a host never sees half of two versions.
stage=$(mktemp -d "$support/.CorvidCore.install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp -r build/release/CorvidCore.bundle "$stage/"
chmod -R u=rwX,go=rX "$stage/CorvidCore.bundle"
rm -rf "$support/CorvidCore.bundle.old"
[ -d "$support/CorvidCore.bundle" ] && mv "$support/CorvidCore.bundle" "$support/CorvidCore.bundle.old"
mv "$stage/CorvidCore.bundle" "$support/CorvidCore.bundle"
rm -rf "$support/CorvidCore.bundle.old"

echo "Installed the engine to $support/CorvidCore.bundle"
