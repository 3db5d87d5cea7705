#!/usr/bin/env bash
# Debian's own installation test of a built package: piuparts installs DEB with its
# dependencies into a clean Debian 12 chroot, from the Debian mirror this machine's apt is
# configured with, then removes and purges it, and fails on anything the package leaves
# behind. The chroot's base (debootstrap's minimal system) is made by the first run and
# kept in /var/cache/twitter-autoposter-piuparts/, so later runs only unpack and upgrade it.
# Needs root (or sudo). Prints "ok: WHAT" or "FAILED: WHAT", then "N passed, N failed".
# usage: check_piuparts.sh DEB
set -uo pipefail
deb=$(realpath "$1")
[[ $(id -u) -eq 0 ]] || exec sudo "$0" "$deb"
cache=/var/cache/twitter-autoposter-piuparts
base=$cache/bookworm.tar.gz
echo "package: $(basename "$deb")"

# The Debian 12 archive and its security archive as apt here knows them (one-line and
# deb822 sources alike); Debian's own addresses where apt names none.
mapfile -t mirrors < <(/usr/bin/python3 - <<'EOF'
import glob

found = {}
def note(uri, suite):
    uri = uri.rstrip("/")
    if suite == "bookworm":
        found.setdefault("main", uri)
    elif suite == "bookworm-security":
        found.setdefault("security", uri)

for path in ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list")):
    try:
        lines = open(path, encoding="utf-8").read().splitlines()
    except OSError:
        continue
    for line in lines:
        words = line.split("#", 1)[0].split()
        if words[:1] != ["deb"]:
            continue
        words = [w for w in words[1:] if not w.startswith("[")]
        if len(words) >= 2:
            note(words[0], words[1])

for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
    try:
        text = open(path, encoding="utf-8").read()
    except OSError:
        continue
    for stanza in text.split("\n\n"):
        fields = {}
        for line in stanza.splitlines():
            if ":" in line and not line.startswith((" ", "\t", "#")):
                key, value = line.split(":", 1)
                fields[key.strip().lower()] = value.split()
        if "deb" in fields.get("types", []) and fields.get("enabled", ["yes"]) != ["no"]:
            for uri in fields.get("uris", []):
                for suite in fields.get("suites", []):
                    note(uri, suite)

print(found.get("main", "http://deb.debian.org/debian"))
print(found.get("security", "http://deb.debian.org/debian-security"))
EOF
)
mirror=${mirrors[0]:-http://deb.debian.org/debian}
security=${mirrors[1]:-http://deb.debian.org/debian-security}
echo "mirror: $mirror (and $security)"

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
piuparts --distribution=bookworm --merged-usr \
  --mirror="$mirror main" \
  --extra-repo="deb $mirror bookworm-updates main" \
  --extra-repo="deb $security bookworm-security main" \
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
  echo "ok: piuparts: installed, removed and purged in a clean Debian 12 chroot"
  echo "1 passed, 0 failed"
else
  # The end of its log says what failed; the whole log is long (every package's setup).
  grep -v ' DEBUG: ' "$log" | grep -E -A30 'ERROR:' | head -n 80
  echo "FAILED: piuparts (exit status $rc)"
  echo "0 passed, 1 failed"
  exit 1
fi
