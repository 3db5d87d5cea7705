#!/usr/bin/env bash
# Runs CMD so that it, and only it and its children, trusts BUNDLE as the system's CA
# bundle: in a private mount namespace, BUNDLE is bind-mounted over
# /etc/ssl/certs/ca-certificates.crt, the one file Debian's GnuTLS (and so
# glib-networking and WebKitGTK) and OpenSSL read. The rest of the machine is untouched.
#
# As root: a plain mount namespace.
# Otherwise: an unprivileged user namespace (`unshare -r`), in which CMD runs as the
# namespace's root, mapped to the caller; files it writes belong to the caller. Where
# the system forbids unprivileged user namespaces, sudo makes the mount namespace and
# CMD then runs as the caller again (setpriv), with the caller's environment.
#
# CMD is exec'd: it keeps this script's process id.
# usage: in_trust_ns.sh BUNDLE CMD [ARG...]
set -euo pipefail

[[ $# -ge 2 ]] || { echo "usage: $0 BUNDLE CMD [ARG...]" >&2; exit 2; }
bundle=$(realpath -e -- "$1")
shift
target=/etc/ssl/certs/ca-certificates.crt
[[ -f $target ]] || { echo "in_trust_ns.sh: $target missing (package ca-certificates)" >&2; exit 1; }

# $0 is the bundle, $1 the target, the rest the command.
inner='mount --bind "$0" "$1" && shift && exec "$@"'

if [[ $(id -u) -eq 0 ]]; then
  exec unshare --mount --propagation private -- /bin/sh -c "$inner" "$bundle" "$target" "$@"
fi

if unshare -r --mount --propagation private -- true 2>/dev/null; then
  exec unshare -r --mount --propagation private -- /bin/sh -c "$inner" "$bundle" "$target" "$@"
fi

if [[ ${AUTOPOSTER_NO_SUDO:-} != 1 ]] && command -v sudo >/dev/null; then
  echo "in_trust_ns.sh: no unprivileged user namespaces here; using sudo for the mount namespace" >&2
  inner_sudo='mount --bind "$0" "$1" && shift && exec setpriv --reuid="$UID_" --regid="$GID_" --init-groups -- "$@"'
  exec sudo --preserve-env UID_="$(id -u)" GID_="$(id -g)" \
    unshare --mount --propagation private -- /bin/sh -c "$inner_sudo" "$bundle" "$target" "$@"
fi

echo "in_trust_ns.sh: need root, unprivileged user namespaces, or sudo" >&2
exit 1
