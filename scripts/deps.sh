#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those not installed yet.
# usage: scripts/deps.sh build|run|test|bench|windows|lint|piuparts ...
set -euo pipefail

pkgs=()
for group in "$@"; do
  case "$group" in
    build) pkgs+=(cmake g++ make pkg-config libwxgtk3.2-dev libwebkit2gtk-4.1-dev
                  librsvg2-bin) ;;
    run) pkgs+=(fonts-dejavu-core fonts-wine bubblewrap xdg-dbus-proxy) ;;
    test) pkgs+=(libgtest-dev googletest clang libclang-rt-dev xvfb xauth xdotool xclip imagemagick dpkg-dev
                 openssl ca-certificates python3 util-linux procps fonts-dejavu-core fonts-wine bubblewrap xdg-dbus-proxy
                 lintian appstream desktop-file-utils man-db groff-base python3-debian locales
                 nginx) ;;
    bench) pkgs+=(chromium libnss3-tools xvfb xauth xdotool python3 openssl ca-certificates procps util-linux)
           # A Node.js already there (with its own npm) stays: Debian's npm conflicts with
           # other builds of nodejs.
           command -v node >/dev/null || pkgs+=(nodejs)
           command -v npm >/dev/null || pkgs+=(npm) ;;
    # The linters: clang-format 19 (the same on Debian 12 and 13: versions disagree on the
    # layout), flake8, and Node.js with npm for eslint (scripts/lint/).
    lint) pkgs+=(clang-format-19 flake8 git)
          command -v node >/dev/null || pkgs+=(nodejs)
          command -v npm >/dev/null || pkgs+=(npm) ;;
    # Debian's installation test and what it builds its Debian 12 chroot with.
    piuparts) pkgs+=(piuparts debootstrap debian-archive-keyring) ;;
    # The core for Windows: MinGW-w64, GoogleTest's sources, Wine, and the Russian
    # locale's sources (cmake/wine-run makes the locale from them).
    windows) pkgs+=(cmake make g++-mingw-w64-x86-64-posix googletest wine64 locales util-linux) ;;
    *) echo "deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${pkgs[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "deps.sh: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
# The tests start nginx themselves, on ports of their own: the system service that its
# package would start on port 80 is kept from starting while it is installed.
policy=/usr/sbin/policy-rc.d
if [[ " ${missing[*]} " == *" nginx "* && ! -e $policy ]]; then
  printf '#!/bin/sh\n[ "$1" = nginx ] && exit 101\nexit 0\n' | "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod 755 "$policy"
  trap '"${sudo[@]}" rm -f "$policy"' EXIT
fi
export DEBIAN_FRONTEND=noninteractive
# A fresh machine has no package lists yet; one update is enough.
if ! "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; then
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
