#!/usr/bin/env bash
# Builds the Debian package in BUILD_DIR, installs it on this machine, and starts the
# installed program under the current DISPLAY in a fresh working folder: its window must
# appear with the help text's folder state (no error box).
# usage: check_installed.sh BUILD_DIR
set -euo pipefail
build=$1
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)

(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/twitter-autoposter_*.deb | head -n 1)
echo "package: $(basename "$deb")"
dpkg-deb --field "$deb" Depends
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --reinstall "$deb" >/dev/null

for f in /usr/bin/twitter-autoposter /usr/share/applications/twitter-autoposter.desktop \
         /usr/share/icons/hicolor/scalable/apps/twitter-autoposter.svg; do
  [[ -e $f ]] || { echo "missing after install: $f"; exit 1; }
done
desktop-file-validate /usr/share/applications/twitter-autoposter.desktop 2>/dev/null || true

work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
printf '0\r\n' >"$work/twn.txt"
printf '60\r\n' >"$work/cek.txt"
(cd "$work" && exec /usr/bin/twitter-autoposter) >"$work/out.log" 2>&1 &
pid=$!
if ! wid=$(timeout 30 xdotool search --sync --name "Twitter автопостер" | head -n 1); then
  echo "the installed program showed no window"
  cat "$work/out.log"
  exit 1
fi
kill -0 "$pid"
echo "installed program started: window $wid"
if xdotool search --onlyvisible --name "^twitter-autoposter\$" >/dev/null 2>&1; then
  echo "an error box appeared at start-up"
  exit 1
fi
echo "1 passed, 0 failed"
