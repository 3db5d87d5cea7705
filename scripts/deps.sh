#!/usr/bin/env bash
# Installs the Debian packages a task needs, only those not installed yet.
# usage: scripts/deps.sh build|run|test|bench|windows|lint|piuparts|trixie ...
set -euo pipefail

pkgs=()
# Asks for package lists first on a fresh machine, which has none, to find out what this
# release calls a package.
lists_known() {
  if ! available adwaita-icon-theme && [[ $(id -u) -eq 0 ]]; then
    apt-get update -q >/dev/null
  fi
}
# Whether the package lists hold a version of the package: `apt-cache show` also succeeds
# for a name that another package only refers to.
available() { [[ -n $(apt-cache madison "$1" 2>/dev/null) ]]; }
# Adwaita 46 and later keep the full-colour icons (the message boxes' error and stop signs)
# in a package of their own, which only the releases that have such an Adwaita know.
icons=()
icons_where_needed() {
  [[ ${#icons[@]} -eq 0 ]] || return 0
  icons=(adwaita-icon-theme)
  lists_known
  if available adwaita-icon-theme-legacy; then
    icons+=(adwaita-icon-theme-legacy)
  fi
}
# Boost.URL's headers (the address parser): Debian 12 has them only under their version's name.
boost_url=
boost_url_here() {
  [[ -z $boost_url ]] || return 0
  lists_known
  boost_url=libboost-url-dev
  available "$boost_url" || boost_url=libboost-url1.81-dev
}
for group in "$@"; do
  case "$group" in
    build) boost_url_here
           pkgs+=(cmake g++ make pkg-config libwxgtk3.2-dev libwebkit2gtk-4.1-dev
                  librsvg2-bin "$boost_url") ;;
    run) icons_where_needed
         pkgs+=(fonts-dejavu-core fonts-wine bubblewrap xdg-dbus-proxy "${icons[@]}") ;;
    test) pkgs+=(libgtest-dev googletest clang libclang-rt-dev xvfb xauth xdotool xclip imagemagick dpkg-dev
                 openssl ca-certificates python3 util-linux procps fonts-dejavu-core fonts-wine bubblewrap xdg-dbus-proxy
                 lintian appstream desktop-file-utils man-db groff-base python3-debian locales
                 nginx
                 weston dbus-daemon at-spi2-core python3-pyatspi gir1.2-atspi-2.0)
          icons_where_needed
          pkgs+=("${icons[@]}") ;;
    bench) pkgs+=(chromium libnss3-tools xvfb xauth xdotool python3 openssl ca-certificates procps util-linux)
           # A Node.js already there (with its own npm) stays: Debian's npm conflicts with
           # other builds of nodejs.
           command -v node >/dev/null || pkgs+=(nodejs)
           command -v npm >/dev/null || pkgs+=(npm) ;;
    # The linters: clang-format 19 (the same on Debian 12 and 13: versions disagree on the
    # layout), clang-tidy, flake8, shellcheck, and Node.js with npm for eslint (scripts/lint/).
    lint) pkgs+=(clang-format-19 clang-tidy flake8 shellcheck git)
          command -v node >/dev/null || pkgs+=(nodejs)
          command -v npm >/dev/null || pkgs+=(npm) ;;
    # Debian's installation test and what it builds its chroot of this release with.
    piuparts) pkgs+=(piuparts debootstrap debian-archive-keyring) ;;
    # What scripts/test's trixie stage makes its Debian 13 tree with and enters it by.
    trixie) pkgs+=(debootstrap debian-archive-keyring util-linux iproute2 git python3) ;;
    # The core for Windows: MinGW-w64, GoogleTest's sources, Wine, and the Russian
    # locale's sources (cmake/wine-run makes the locale from them).
    windows) boost_url_here
             pkgs+=(cmake make g++-mingw-w64-x86-64-posix googletest wine64 locales util-linux
                    "$boost_url") ;;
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
  # shellcheck disable=SC2016 # the hook's own "$1", written as it stands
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
