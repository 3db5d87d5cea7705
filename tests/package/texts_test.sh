#!/usr/bin/env bash
# The package's texts made from CHANGELOG.md and LICENSE: the Debian changelog parses
# with its week days and text intact, the AppStream releases are well-formed XML, and a
# CHANGELOG.md out of its form stops the build with the line named.
# usage: texts_test.sh PACKAGING_DIR LICENSE
set -uo pipefail
texts=$1/texts.cmake
metainfo=com.example.twitter_autoposter.metainfo.xml
licence=$2
passed=0 failed=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

pass() { echo "ok: $1"; passed=$((passed + 1)); }
fail() { echo "FAILED: $1"; [[ -n ${2:-} ]] && sed 's/^/    /' <<<"$2"; failed=$((failed + 1)); }

# make DIR VERSION: runs the generator on DIR/CHANGELOG.md; its output in DIR/log.
make_texts() {
  cp "$licence" "$1/LICENSE"
  "${CMAKE:-cmake}" -DROOT="$1" -DOUT="$1" -DVERSION="$2" -DPACKAGE=twitter-autoposter \
    -DCONTACT="Test Maintainers <test@example.org>" -DSERVICE_HOST=localhost:8443 \
    -DSTORE_PAGE_URL="https://example.org/p?a=1&b=2" -DMETAINFO="$metainfo" -P "$texts" \
    >"$1/log" 2>&1
}

# --- a well-formed changelog of three versions ---------------------------------------
good=$tmp/good
mkdir "$good"
# The newest version's items carry what CMake lists and XML mangle; the older versions'
# dates take every month, a leap day and the turn of a century for the week day.
dates=(2100-03-01 2028-02-29 2027-12-31 2027-11-15 2027-10-01 2027-09-08 2027-08-09
       2027-07-04 2027-06-30 2027-05-01 2027-04-15 2027-03-31 2027-02-28 2027-01-01)
{
  printf '# Changelog\n\nAn introduction, which is not a version.\n\n## 1.%d.0 (%s)\n\n' \
    $((${#dates[@]} - 1)) "${dates[0]}"
  printf '%s\n' '- A change with a semicolon; and a field name tweet[text], and <b> & co.' \
    '  Continued on a second line.' '- A second change.'
  for ((i = 1; i < ${#dates[@]}; i++)); do
    printf '\n## 1.%d.0 (%s)\n\n- Change %d.\n' $((${#dates[@]} - 1 - i)) "${dates[i]}" "$i"
  done
} >"$good/CHANGELOG.md"
if ! make_texts "$good" 1.$((${#dates[@]} - 1)).0; then
  fail "a well-formed changelog is made" "$(cat "$good/log")"
else
  zcat "$good/changelog.gz" >"$good/plain"
  if ! dpkg-parsechangelog -l "$good/plain" --all --format rfc822 >"$good/parsed" \
       2>"$good/parse.err" || [[ -s $good/parse.err ]]; then
    fail "dpkg-parsechangelog reads every entry" "$(cat "$good/parse.err")"
  else
    parsed=$(sed -n 's/^Date: //p' "$good/parsed")
    want=$(for d in "${dates[@]}"; do LC_ALL=C date -u -R -d "$d 12:00"; done)
    if [[ $parsed == "$want" ]]; then
      pass "every entry's date, week day included, is Debian's"
    else
      fail "every entry's date, week day included, is Debian's" "got:
$parsed
want:
$want"
    fi
  fi
  expected='  * A change with a semicolon; and a field name tweet[text], and <b> & co.
    Continued on a second line.
  * A second change.'
  if grep -qF -- "$expected" "$good/plain"; then
    pass "items keep their text and their lines"
  else
    fail "items keep their text and their lines" "$(cat "$good/plain")"
  fi
  if releases=$(/usr/bin/python3 - "$good/$metainfo" 2>&1 <<'PY'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
releases = list(root.iter("release"))
print(len(releases))
for r in releases[:2]:
    print(r.get("version"), r.get("date"), "|".join(li.text for li in r.iter("li")))
print(root.find("url").text)
PY
  ) && [[ $releases == "${#dates[@]}
1.13.0 2100-03-01 A change with a semicolon; and a field name tweet[text], and <b> & co. Continued on a second line.|A second change.
1.12.0 2028-02-29 Change 1.
https://example.org/p?a=1&b=2" ]]; then
    pass "the metadata's releases and homepage are well-formed XML with the text intact"
  else
    fail "the metadata's releases and homepage are well-formed XML with the text intact" "$releases"
  fi
fi

# --- changelogs out of their form: the generator stops and says where -------------
long=$(printf -- '- %075d' 0)
while IFS='|' read -r what version body message; do
  dir=$tmp/case$((passed + failed))
  mkdir "$dir"
  printf '%b\n' "$body" >"$dir/CHANGELOG.md"
  if make_texts "$dir" "$version"; then
    fail "$what: the build goes on" "$(cat "$dir/CHANGELOG.md")"
  elif grep -qF -- "$message" "$dir/log"; then
    pass "$what"
  else
    fail "$what: not told '$message'" "$(cat "$dir/log")"
  fi
done <<EOF
the newest version is not the project's|1.1.0|## 1.0.0 (2026-12-23)\n\n- First.|the newest version is 1.0.0, the project's is 1.1.0
a line longer than 76 characters|1.0.0|## 1.0.0 (2026-12-23)\n\n$long|CHANGELOG.md:3: longer than 76
a line that is no item|1.0.0|## 1.0.0 (2026-12-23)\n\n- First.\nstray text|CHANGELOG.md:4: neither
a version named twice|1.0.0|## 1.0.0 (2026-12-23)\n\n- A.\n\n## 1.0.0 (2026-12-20)\n\n- B.|CHANGELOG.md:5: version 1.0.0 comes twice
a month that does not exist|1.0.0|## 1.0.0 (2026-13-23)\n\n- First.|no such date 2026-13-23
a version without a change|1.0.0|## 1.0.0 (2026-12-23)\n|version 1.0.0 names no change
no version at all|1.0.0|# Changelog\n\nNothing yet.|CHANGELOG.md names no version
EOF

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
