#!/usr/bin/env bash
# The program on Debian 13 as a packager there would meet it: a clean trixie tree made with
# debootstrap from the Debian mirror this machine's apt is configured with, the build's
# packages installed in it by scripts/deps.sh, then scripts/test's build (warnings as
# errors), headless, real-engine, package and end-to-end stages run inside it on a copy of
# this source tree.
#
# The tree runs in private namespaces (mount, PID, IPC, UTS, and a loopback-only network
# but while the packages are installed) entered with pivot_root, not chroot, so that
# bubblewrap can make the web process's sandbox there as on a real system; every process
# started inside ends with the tree's first process. Its base (debootstrap's minimal
# system) is made by the first run and kept in /var/cache/twitter-autoposter-trixie/, made
# anew when a month old; the packages downloaded into it are kept beside it, so later runs
# download only updates.
# Needs root (or sudo). Ends with "N passed, N failed".
# usage: check_trixie.sh [STAGE...]   (default: build headless engine package e2e)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
[[ $(id -u) -eq 0 ]] || exec sudo JOBS="${JOBS:-}" "$0" "$@"
release=trixie
# The end-to-end suites but the longest (eight minutes of posting and of killing the
# program, and the slow-network tables, which do the same on either release), to keep the
# stage within a quarter hour.
e2e_exclude='^e2e_(hardening_(long_run|kills)|slow_network_(5|10))$'
cache=/var/cache/twitter-autoposter-$release
base=$cache/base.tar.gz
archives=$cache/archives
stages=("$@")
[[ ${#stages[@]} -gt 0 ]] || stages=(build headless engine package e2e)

result() {  # result PASSED FAILED: the closing line, and the exit status
  echo "$1 passed, $2 failed"
  [[ $2 -eq 0 ]]
  exit
}

# enter TREE NET COMMAND...: runs COMMAND in TREE as its root, in the namespaces made by
# the caller (see below); NET is "host" or "own" (only loopback, brought up here).
if [[ ${1:-} == --enter ]]; then
  tree=$2 net=$3
  shift 3
  set -e
  [[ $net == own ]] && ip link set lo up
  mount --bind "$tree" "$tree"
  mount -t proc proc "$tree/proc"
  mount --rbind /sys "$tree/sys"
  mount --make-rslave "$tree/sys"
  mount --rbind /dev "$tree/dev"
  mount --make-rslave "$tree/dev"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$tree/dev/shm"
  mount -t tmpfs -o mode=755,nosuid,nodev tmpfs "$tree/run"
  mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$tree/tmp"
  mount --bind "$archives" "$tree/var/cache/apt/archives"
  cd "$tree"
  mkdir -p .host
  pivot_root . .host
  umount -l /.host
  rmdir /.host
  set +e
  exec env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    LANG=C.UTF-8 TERM=dumb JOBS="${JOBS:-$(nproc)}" AUTOPOSTER_E2E_EXCLUDE="$e2e_exclude" "$@"
fi

echo "release: Debian $release"
mapfile -t mirrors < <(/usr/bin/python3 "$here/apt_mirror.py")
mirror=${mirrors[0]:-http://deb.debian.org/debian}
security=${mirrors[1]:-http://deb.debian.org/debian-security}
echo "mirror: $mirror (and $security)"

mkdir -p "$cache" "$archives/partial"
exec 9>>"$cache/lock"
flock 9

# A base older than a month is made anew, and the packages kept with it are dropped: the
# upgrade from an old base would grow with each week.
if [[ ! -f $base ]] || [[ -z $(find "$base" -mtime -30) ]]; then
  echo "base: made by this run with debootstrap, kept as $base"
  rm -f "$base" "$archives"/*.deb
  made=$(mktemp -d /var/tmp/autoposter-$release-base.XXXXXX)
  if ! debootstrap --variant=minbase "$release" "$made" "$mirror" >"$cache/debootstrap.log" 2>&1; then
    tail -n 30 "$cache/debootstrap.log"
    rm -rf "$made"
    echo "FAILED: debootstrap $release from $mirror"
    result 0 1
  fi
  tar -C "$made" -czf "$base.new" . && mv -f "$base.new" "$base"
  rm -rf "$made"
else
  echo "base: $base"
fi

tree=$(mktemp -d /var/tmp/autoposter-$release.XXXXXX)
trap 'rm -rf "$tree"' EXIT
tar -C "$tree" -xzf "$base" || { echo "FAILED: unpacking $base"; result 0 1; }
# The tree's root, as any system's: the suites' ordinary user must get through it.
chmod 755 "$tree"
cat >"$tree/etc/apt/sources.list" <<EOF
deb $mirror $release main
deb $mirror $release-updates main
deb $security $release-security main
EOF
cp -L /etc/resolv.conf "$tree/etc/resolv.conf"
# The source tree as it is here, tracked files and new ones, never a build of this machine.
mkdir "$tree/src"
git -C "$src" ls-files -z --cached --others --exclude-standard |
  (cd "$src" && xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh) |
  tar -C "$src" --null -T - -cf - | tar -C "$tree/src" -xf - ||
  { echo "FAILED: copying the source tree"; result 0 1; }

# The packages: the only step that reaches the network.
echo "installing the build's packages in the tree (scripts/deps.sh build run test)"
if ! unshare --mount --pid --fork --ipc --uts -- "$0" --enter "$tree" host \
     /bin/sh -c 'apt-get update -q && /src/scripts/deps.sh build run test' \
     >"$tree/deps.log" 2>&1; then
  tail -n 40 "$tree/deps.log"
  echo "FAILED: scripts/deps.sh in the $release tree"
  result 0 1
fi
grep -E '^(Installing:|Get:|Fetched )' "$tree/deps.log" | grep -vE '^Get:' | cut -c1-200

# scripts/test inside, on its own loopback network and display.
unshare --mount --pid --fork --ipc --uts --net -- "$0" --enter "$tree" own \
  /src/scripts/test "${stages[@]}" | tee "$tree/test.log"
rc=${PIPESTATUS[0]}
line=$(grep -E '^[0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$' "$tree/test.log" | tail -n 1)
if [[ $line =~ ^([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
  p=${BASH_REMATCH[1]} f=${BASH_REMATCH[2]}
  [[ $rc -eq 0 || $f -ne 0 ]] || f=1
  result "$p" "$f"
fi
echo "FAILED: scripts/test in the $release tree ended without its summary (exit status $rc)"
result 0 1
