#!/usr/bin/env bash
# Judges a built Debian package as a distribution's maintainer would, without installing
# it: lintian reports no error and no warning; the AppStream metadata (as installed, with
# its file name) and the desktop entry validate; the manual page renders without a
# warning; the copyright is machine-readable; the changelog is Debian's and names the
# package's version.
# Prints "ok: WHAT" or "FAILED: WHAT" with the tool's own words, then "N passed, N failed".
# usage: check_package.sh DEB
set -uo pipefail
deb=$(realpath "$1")
here=$(dirname "$0")
name=twitter-autoposter
metainfo=usr/share/metainfo/com.example.twitter_autoposter.metainfo.xml
passed=0 failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root=$tmp/root
dpkg-deb -x "$deb" "$root" || { echo "FAILED: $deb does not unpack"; echo "0 passed, 1 failed"; exit 1; }
version=$(dpkg-deb --field "$deb" Version)
echo "package: $(basename "$deb")"

# check WHAT COMMAND...: passes when COMMAND exits 0; otherwise shows what it said.
check() {
  local what=$1
  shift
  if "$@" >"$tmp/out" 2>&1; then
    echo "ok: $what"
    passed=$((passed + 1))
  else
    echo "FAILED: $what"
    sed 's/^/    /' "$tmp/out"
    failed=$((failed + 1))
  fi
}

# Lintian's errors and warnings fail; its informational tags are shown.
lintian_clean() {
  local out rc
  out=$(lintian --fail-on error,warning --display-info "$deb" 2>&1)
  rc=$?
  out=$(grep -v '^running with root privileges' <<<"$out")
  [[ -n $out ]] && echo "$out"
  [[ $rc -eq 0 ]] && ! grep -qE '^[EW]: ' <<<"$out"
}

files_present() {
  local missing=0 f
  for f in usr/bin/$name usr/share/applications/$name.desktop \
           usr/share/icons/hicolor/scalable/apps/$name.svg \
           usr/share/icons/hicolor/48x48/apps/$name.png \
           usr/share/icons/hicolor/256x256/apps/$name.png \
           $metainfo usr/share/man/man1/$name.1.gz \
           usr/share/doc/$name/changelog.gz usr/share/doc/$name/copyright; do
    [[ -f $root/$f ]] || { echo "missing: /$f"; missing=1; }
  done
  return $missing
}

# The validator's errors fail; so do its warnings, which it prints without failing.
desktop_entry_valid() {
  desktop-file-validate "$root/usr/share/applications/$name.desktop" >"$tmp/desktop" 2>&1
  local rc=$?
  cat "$tmp/desktop"
  [[ $rc -eq 0 ]] && ! grep -qE ': (error|warning): ' "$tmp/desktop"
}

# What the software centre is sent to: the launchable desktop entry and the binary the
# metadata provides must be in the package.
metainfo_points_into_package() {
  /usr/bin/python3 - "$root" "$root/$metainfo" <<'PY'
import os, sys
import xml.etree.ElementTree as ET
root, path = sys.argv[1], sys.argv[2]
component = ET.parse(path).getroot()
wanted = [("usr/share/applications", e.text) for e in component.iter("launchable")
          if e.get("type") == "desktop-id"]
wanted += [("usr/bin", e.text) for e in component.iter("binary")]
if not wanted:
    sys.exit("the metadata names no desktop entry and no binary")
bad = [os.path.join("/", d, n) for d, n in wanted if not os.path.isfile(os.path.join(root, d, n))]
if bad:
    sys.exit("named in the metadata, not in the package: " + ", ".join(bad))
PY
}

# man's own warnings (groff's, and the input's encoding), as lintian asks for them.
manual_renders() {
  local page=$root/usr/share/man/man1/$name.1.gz
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 \
    man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >"$tmp/man.out" 2>"$tmp/man.err"
  local rc=$?
  cat "$tmp/man.err"
  [[ $rc -eq 0 && ! -s $tmp/man.err ]] || return 1
  # The rendered page has its sections: a page that groff swallowed whole renders empty.
  LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null | grep -q '^NAME' ||
    { echo "the rendered page has no NAME section"; return 1; }
}

changelog_for_version() {
  zcat "$root/usr/share/doc/$name/changelog.gz" >"$tmp/changelog" || return 1
  dpkg-parsechangelog -l "$tmp/changelog" >"$tmp/parsed" 2>"$tmp/parse.err"
  local rc=$?
  cat "$tmp/parse.err"
  [[ $rc -eq 0 && ! -s $tmp/parse.err ]] || return 1
  local newest
  newest=$(sed -n 's/^Version: //p' "$tmp/parsed")
  [[ $newest == "$version" ]] || { echo "newest entry $newest, package $version"; return 1; }
}

# The pane is WebKitGTK's 4.1 API on libsoup 3: the package needs neither the 4.0 API, nor
# libsoup 2, nor wx's web view (a process that loads both libsoups aborts).
engine_api_4_1() {
  local depends
  depends=$(dpkg-deb --field "$deb" Depends)
  echo "Depends: $depends"
  grep -q 'libwebkit2gtk-4\.1-0' <<<"$depends" &&
    ! grep -qE 'libwebkit2gtk-4\.0|libjavascriptcoregtk-4\.0|libsoup2\.4|libsoup-2\.4|webview' <<<"$depends"
}

check "lintian: no error, no warning" lintian_clean
check "Depends: WebKitGTK 4.1, no libsoup 2, no wx web view" engine_api_4_1
check "the package's files" files_present
# The whole installed tree, as a software centre reads it: the metadata, its file name
# against its component id, and the desktop entry it launches.
check "appstreamcli validate-tree" appstreamcli validate-tree --no-net --explain "$root"
check "the metadata's desktop entry and binary are in the package" metainfo_points_into_package
check "desktop-file-validate" desktop_entry_valid
check "the manual page renders without a warning" manual_renders
check "the changelog is Debian's, newest entry $version" changelog_for_version
check "the copyright is machine-readable (DEP-5)" \
  /usr/bin/python3 "$here/check_copyright.py" "$root/usr/share/doc/$name/copyright"

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
