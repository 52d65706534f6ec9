#!/usr/bin/env bash
# Installs the dependencies, builds Corvid in release mode and installs it for
# the current user: the engine bundle below the support folder and each
# product's plug-in bundles where Linux hosts look for them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup-deps.sh

jobs=${JOBS:-$(nproc)}
# shellcheck source=scripts/release-config.sh
source scripts/release-config.sh
configure_release build/release install
cmake --build build/release -j "$jobs"

support=$(bash scripts/support-folder.sh)
support=${support%/}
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

# The factory spectrum profiles of the equalisers' reference lists (made by the build).
profiles="$support/dependencies/factory_spectrum_profiles"
mkdir -p "$profiles"
install -m 0644 build/release/factory_spectrum_profiles/*.eqprofile "$profiles/"

# Factory presets the build writes (the small modular host's "Examples"), laid out as below
# the support folder; each file replaced whole.
if [ -d build/release/factory_presets ]; then
  (cd build/release/factory_presets && find . -type f -print0) | while IFS= read -r -d '' file; do
    target="$support/${file#./}"
    mkdir -p "$(dirname "$target")"
    install -m 0644 "build/release/factory_presets/$file" "$target.new"
    mv -f "$target.new" "$target"
  done
fi

# The flagship's factory presets, built into the engine bundle, where its preset list reads
# them; replaced as a whole, like the bundle.
factory="$support/presets/VnDl/FACTORY Presets"
mkdir -p "$(dirname "$factory")"
factory_stage=$(mktemp -d "$(dirname "$factory")/.install.XXXXXX")
cp -r "$support/CorvidCore.bundle/Contents/Resources/VnDl/FACTORY Presets" "$factory_stage/"
chmod -R u=rwX,go=rX "$factory_stage"
rm -rf "$factory.old"
[ -d "$factory" ] && mv "$factory" "$factory.old"
mv "$factory_stage/FACTORY Presets" "$factory"
rm -rf "$factory.old" "$factory_stage"

# Each product's loaders: VST3 bundles to ~/.vst3, VST2 libraries to ~/.vst, each
# staged beside its destination and moved into place, so a scanning host never
# sees a half-copied file.
vst3_dir="$HOME/.vst3"
vst2_dir="$HOME/.vst"
mkdir -p "$vst3_dir" "$vst2_dir"
while IFS= read -r product; do
  [ -n "$product" ] || continue
  bundle="build/release/vst3/$product.vst3"
  [ -d "$bundle" ] || continue
  name=$(basename "$bundle")
  bundle_stage=$(mktemp -d "$vst3_dir/.install.XXXXXX")
  cp -r "$bundle" "$bundle_stage/"
  chmod -R u=rwX,go=rX "$bundle_stage/$name"
  rm -rf "$vst3_dir/.$name.old"
  [ -d "$vst3_dir/$name" ] && mv "$vst3_dir/$name" "$vst3_dir/.$name.old"
  mv "$bundle_stage/$name" "$vst3_dir/$name"
  rm -rf "$vst3_dir/.$name.old" "$bundle_stage"
done < build/release/installed-products.txt
while IFS= read -r product; do
  [ -n "$product" ] || continue
  library="build/release/vst/$product.so"
  [ -f "$library" ] || continue
  name=$(basename "$library")
  file_stage=$(mktemp "$vst2_dir/.install.XXXXXX")
  cp "$library" "$file_stage"
  chmod 0644 "$file_stage"
  mv -f "$file_stage" "$vst2_dir/$name"
done < build/release/installed-products.txt
echo "Installed the plug-ins to $vst3_dir and $vst2_dir"
