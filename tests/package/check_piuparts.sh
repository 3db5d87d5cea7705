#!/usr/bin/env bash
# Debian's own installation test of a built package: piuparts installs DEB with its
# dependencies into a clean chroot of this machine's own Debian release, from the Debian
# mirror this machine's apt is configured with, then removes and purges it, and fails on
# anything the package leaves behind. The chroot's base (debootstrap's minimal system) is made by the first run and
# kept in /var/cache/twitter-autoposter-piuparts/, so later runs only unpack and upgrade it.
# Needs root (or sudo). Prints "ok: WHAT" or "FAILED: WHAT", then "N passed, N failed".
# usage: check_piuparts.sh DEB
set -uo pipefail
deb=$(realpath "$1")
[[ $(id -u) -eq 0 ]] || exec sudo "$0" "$deb"
release=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [[ -z $release ]]; then
  echo "FAILED: /etc/os-release names no release"
  echo "0 passed, 1 failed"
  exit 1
fi
cache=/var/cache/twitter-autoposter-piuparts
base=$cache/$release.tar.gz
echo "package: $(basename "$deb")"

# The archive and its security archive apt here uses for this release.
mapfile -t mirrors < <(/usr/bin/python3 "$(dirname "$0")/apt_mirror.py")
mirror=${mirrors[0]:-http://deb.debian.org/debian}
security=${mirrors[1]:-http://deb.debian.org/debian-security}
echo "release: $release; mirror: $mirror (and $security)"

mkdir -p "$cache"
# One run at a time uses or makes the base.
exec 9>>"$cache/lock"
flock 9

# A base older than a month is made anew: the upgrade from it would grow with each week.
base_args=()
if [[ -f $base ]] && [[ -n $(find "$base" -mtime -30) ]]; then
  base_args=(--basetgz="$base")
  echo "base: $base"
else
  rm -f "$base" "$base.new"
  base_args=(--save="$base.new")
  echo "base: made by this run with debootstrap, kept as $base"
fi

log=$(mktemp)
trap 'rm -f "$log"' EXIT
# What systemd's own tmpfiles make when a dependency pulls systemd in, and its purge
# leaves: no file of this package's.
piuparts --distribution="$release" --merged-usr \
  --mirror="$mirror main" \
  --extra-repo="deb $mirror $release-updates main" \
  --extra-repo="deb $security $release-security main" \
  --ignore=/root/.ssh/ \
  --ignore=/var/cache/private/ \
  --ignore=/var/lib/private/ \
  --ignore=/var/log/private/ \
  --ignore=/var/lib/systemd/coredump/ \
  --ignore=/var/lib/systemd/pstore/ \
  "${base_args[@]}" "$deb" >"$log" 2>&1
rc=$?

# The base is kept once it is whole, whatever the test of the package found.
if [[ -f $base.new ]]; then
  if gzip -t "$base.new" 2>/dev/null; then
    mv -f "$base.new" "$base"
  else
    rm -f "$base.new"
  fi
fi

if [[ $rc -eq 0 ]]; then
  grep -E 'PASS:|WARN:' "$log" | sed 's/^[0-9ms.]* //'
  echo "ok: piuparts: installed, removed and purged in a clean $release chroot"
  echo "1 passed, 0 failed"
else
  # The end of its log says what failed; the whole log is long (every package's setup).
  grep -v ' DEBUG: ' "$log" | grep -E -A30 'ERROR:' | head -n 80
  echo "FAILED: piuparts (exit status $rc)"
  echo "0 passed, 1 failed"
  exit 1
fi
