#!/usr/bin/env python3
"""Runs clang-tidy (the checks of .clang-tidy) over our C++ files in a build's compile
database and reports each finding once, but those named in scripts/lint/tidy-exceptions.

usage: tidy.py BUILD_DIR [-j N]
Ends with one line "clang-tidy: N files, N findings, N exceptions used"; exits 1 when a
finding is left. An exception that matches nothing any more is named, to be taken out.
"""
import argparse
import concurrent.futures
import fnmatch
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OURS = ("src/", "tests/", "bench/", "fuzz/")
FINDING = re.compile(r"^(?P<file>/[^:]+):(?P<line>\d+):(?P<col>\d+): (?:warning|error): "
                     r"(?P<message>.*) \[(?P<check>[\w.,-]+)\]$")
COLOUR = re.compile(r"\x1b\[[0-9;]*m")


def exceptions(path):
    """(check, file pattern, name, line number) for each line of the exceptions file."""
    found = []
    with open(path, encoding="utf-8") as text:
        for number, line in enumerate(text, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            if len(words) < 4:
                sys.exit(f"{path}:{number}: want: check file name why")
            found.append((words[0], words[1], words[2], number))
    return found


def named(finding):
    """The function a function-size finding is about; else the quoted names of its message."""
    return re.findall(r"'([^']*)'", finding["message"])


def excepted(finding, rules):
    for rule in rules:
        check, pattern, name, _ = rule
        if check != finding["check"] or not fnmatch.fnmatch(finding["file"], pattern):
            continue
        if name == "*" or name in named(finding) or name in finding["message"].split():
            return rule
    return None


def tidy(entry):
    run = subprocess.run(["clang-tidy", "--quiet", "-p", entry["build"], entry["file"]],
                         capture_output=True, text=True)
    return run.returncode, COLOUR.sub("", run.stdout + run.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("-j", type=int, default=os.cpu_count())
    args = parser.parse_args()
    with open(os.path.join(args.build, "compile_commands.json"), encoding="utf-8") as db:
        files = sorted({os.path.realpath(e["file"]) for e in json.load(db)})
    files = [f for f in files if os.path.relpath(f, ROOT).startswith(OURS)]
    rules = exceptions(os.path.join(ROOT, "scripts", "lint", "tidy-exceptions"))
    findings = {}
    used = set()
    broken = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.j) as pool:
        jobs = [{"build": args.build, "file": f} for f in files]
        for job, (status, output) in zip(jobs, pool.map(tidy, jobs)):
            matched = False
            for line in output.splitlines():
                m = FINDING.match(line)
                if not m:
                    continue
                matched = True
                finding = m.groupdict()
                finding["file"] = os.path.relpath(finding["file"], ROOT)
                key = (finding["file"], int(finding["line"]), finding["check"])
                rule = excepted(finding, rules)
                if rule:
                    used.add(rule)
                elif key not in findings:
                    findings[key] = line.replace(ROOT + "/", "")
            if status != 0 and not matched:
                broken.append((job["file"], output))
    for file, output in broken:
        print(f"clang-tidy could not read {os.path.relpath(file, ROOT)}:\n{output}")
    for key in sorted(findings):
        print(findings[key])
    stale = [r for r in rules if r not in used]
    for check, pattern, name, number in stale:
        print(f"scripts/lint/tidy-exceptions:{number}: {check} {pattern} {name} matches nothing now")
    print(f"clang-tidy: {len(files)} files, {len(findings)} findings, {len(used)} exceptions used")
    return 1 if findings or broken else 0


if __name__ == "__main__":
    sys.exit(main())
