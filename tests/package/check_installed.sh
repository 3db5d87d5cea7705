#!/usr/bin/env bash
# Installs the Debian package DEB on this machine and starts the installed program under
# the current DISPLAY in a fresh working folder: its window must appear with the help
# text's folder state (no error box).
# usage: check_installed.sh DEB
set -euo pipefail
deb=$(realpath "$1")
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

echo "package: $(basename "$deb")"
dpkg-deb --field "$deb" Depends
if ! DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --reinstall "$deb" \
     >/tmp/check_installed.apt.$$ 2>&1; then
  cat /tmp/check_installed.apt.$$
  rm -f /tmp/check_installed.apt.$$
  echo "FAILED: apt-get could not install $deb"
  exit 1
fi
rm -f /tmp/check_installed.apt.$$

for f in /usr/bin/twitter-autoposter /usr/share/applications/twitter-autoposter.desktop \
         /usr/share/icons/hicolor/scalable/apps/twitter-autoposter.svg; do
  [[ -e $f ]] || { echo "FAILED: missing after install: $f"; exit 1; }
done

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
printf '0\r\n' >"$work/twn.txt"
printf '60\r\n' >"$work/cek.txt"
(cd "$work" && exec /usr/bin/twitter-autoposter) >"$work/out.log" 2>&1 &
pid=$!
if ! wid=$(timeout 30 xdotool search --sync --name "Twitter автопостер" | head -n 1); then
  echo "FAILED: the installed program showed no window"
  cat "$work/out.log"
  exit 1
fi
kill -0 "$pid"
echo "installed program started: window $wid"
if xdotool search --onlyvisible --name "^twitter-autoposter\$" >/dev/null 2>&1; then
  echo "FAILED: an error box appeared at start-up"
  exit 1
fi
echo "1 passed, 0 failed"
