# Sourced by the scripts that install Debian packages: apt_get runs apt-get as root (through
# sudo when needed) and, while another package manager holds apt's or dpkg's lock, waits
# and tries again instead of failing at once: up to CORVID_APT_WAIT seconds (default 600),
# with one message saying why.
apt_get() {
  local limit=${CORVID_APT_WAIT:-600} waited=0 rc errors told=0
  local -a run=(apt-get)
  [ "$(id -u)" -eq 0 ] || run=(sudo apt-get)
  errors=$(mktemp)
  while :; do
    rc=0
    DEBIAN_FRONTEND=noninteractive "${run[@]}" "$@" 2>"$errors" || rc=$?
    if [ $rc -eq 0 ] || ! grep -qiE 'could not get lock|unable to acquire the dpkg frontend lock|unable to lock' "$errors"; then
      cat "$errors" >&2
      rm -f "$errors"
      return $rc
    fi
    if [ "$waited" -ge "$limit" ]; then
      cat "$errors" >&2
      echo "apt-get: another package manager still holds the lock after ${waited} s; try again when it has finished" \
        "(CORVID_APT_WAIT=$limit)" >&2
      rm -f "$errors"
      return $rc
    fi
    if [ $told -eq 0 ]; then
      echo "apt-get: another package manager holds the lock; waiting up to ${limit} s for it to finish" >&2
      told=1
    fi
    sleep 5
    waited=$((waited + 5))
  done
}
