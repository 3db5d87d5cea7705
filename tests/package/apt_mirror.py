#!/usr/bin/env python3
"""Prints the Debian archive and its security archive that apt on this machine uses for
the system's own release, one a line (one-line and deb822 sources alike); Debian's own
addresses where apt names none. A tree of another release is made from the same two.
usage: apt_mirror.py"""
import glob


def codename():
    try:
        with open("/etc/os-release", encoding="utf-8") as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                if key == "VERSION_CODENAME":
                    return value.strip('"')
    except OSError:
        pass
    return ""


def sources():
    """(uri, suite) of every enabled binary source."""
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
                yield words[0], words[1]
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
                        yield uri, suite


def main():
    release = codename()
    found = {}
    for uri, suite in sources():
        uri = uri.rstrip("/")
        if suite == release:
            found.setdefault("main", uri)
        elif suite == release + "-security":
            found.setdefault("security", uri)
    print(found.get("main", "http://deb.debian.org/debian"))
    print(found.get("security", "http://deb.debian.org/debian-security"))


if __name__ == "__main__":
    main()
