#!/usr/bin/env bash
# Installs every Debian package Corvid's build and tests need. Safe to run again.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libboost-dev libboost-filesystem-dev libboost-thread-dev libboost-system-dev
  libpng-dev zlib1g-dev libflac-dev libicu-dev nettle-dev libexpat1-dev
  libcairo2-dev libfreetype-dev
  libx11-dev libxrandr-dev libxfixes-dev libxtst-dev
  fonts-roboto-unhinted
  xvfb xauth
  juce-modules-source-data
  # An open-source LADSPA compressor that the dynamics benchmark measures beside ours.
  ladspa-sdk swh-plugins
  # An open-source LADSPA four-pole low-pass that the ladder benchmark measures beside ours.
  blop
  # Open-source LADSPA plug-ins that benchmarks measure beside ours: caps' saturator (saturation
  # and distortion) and ChorusI (chorus); the phaser's peer (lfoPhaser) comes with swh-plugins.
  caps
  # An open-source VST2 limiter that the limiter benchmark measures beside ours.
  lsp-plugins-vst
  # Open-source reverbs that the reverb benchmark measures beside ours: zita-reverb (LADSPA)
  # and Dragonfly Room Reverb (VST2).
  rev-plugins dragonfly-reverb-vst
  # Open-source VST2 plug-ins whose loading the load benchmark measures beside ours, and the
  # LADSPA echo (ZamDelay) that the delay benchmark measures beside ours.
  zam-plugins
  # An open-source sample-file reader that the sample loader benchmark measures beside ours.
  libsndfile1-dev
  # An open-source FFT that the spectrum benchmark measures beside ours (the benchmark only).
  libfftw3-dev
  # Open-source LADSPA pitch shifters that the pitch shifter benchmark measures beside ours: a
  # time-domain delay-line shifter and a frequency-domain one.
  tap-plugins rubberband-ladspa
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup-deps: all packages present"
  exit 0
fi

# shellcheck source=scripts/apt-get-waiting.sh
source "$(dirname "$0")/apt-get-waiting.sh"
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
