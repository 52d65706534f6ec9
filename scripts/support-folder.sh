#!/usr/bin/env bash
# Prints the support folder the engine is installed to, by the engine's own rule
# (engine/platform/UserFolders.cpp, getSupportFolderCandidates): $CORVID_SUPPORT_DIR,
# else $XDG_DATA_HOME/Corvid, else $HOME/.local/share/Corvid, else .local/share/Corvid in
# the account's home. Only absolute values count. The loader looks in each of the later
# folders too, so a host started with another HOME or XDG_DATA_HOME still finds it.
set -euo pipefail

absolute() { case "${1:-}" in /*) printf '%s' "$1" ;; esac; }
join() { # a b: one "/" between
  case "$1" in */) printf '%s%s' "$1" "$2" ;; *) printf '%s/%s' "$1" "$2" ;; esac
}

if [ -n "$(absolute "${CORVID_SUPPORT_DIR:-}")" ]; then
  folder=$CORVID_SUPPORT_DIR
elif [ -n "$(absolute "${XDG_DATA_HOME:-}")" ]; then
  folder=$(join "$XDG_DATA_HOME" Corvid)
elif [ -n "$(absolute "${HOME:-}")" ]; then
  folder=$(join "$(join "$HOME" .local/share)" Corvid)
else
  home=$(getent passwd "$(id -u)" | cut -d: -f6)
  folder=$(join "$(join "${home:-/}" .local/share)" Corvid)
fi
case "$folder" in */) ;; *) folder="$folder/" ;; esac
printf '%s\n' "$folder"
