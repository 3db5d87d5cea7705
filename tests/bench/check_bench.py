#!/usr/bin/env python3
"""A short run of the benchmark harness (bench/run), judged on what it measured, not on
any figure: the program and the engine's floor each built, posted every tweet asked of
them in order, and every figure of theirs that the run covers has a value. The harness
itself asserts nothing, so a part of it that breaks (a build that fails at -O3, a stand-in
that no longer serves a page) would otherwise show only as dashes in a table nobody runs.

usage: tests/bench/check_bench.py   (the packages in place: scripts/deps.sh build run test)
Builds into build-bench-check/ at the repository's root; prints "N passed, N failed".
"""
import json
import os
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = ROOT / "build-bench-check"
POSTS = 20
FLOOR_ROUNDS = 3
# The figures a run without the peer and the list still gives, program side.
PROGRAM_FIGURES = ("cold_start_window", "load_to_post_engine", "cold_start_load_engine", "stall",
                   "tree_pss", "tree_pss_end", "idle_cpu", "step_exchanges", "step_exchanges_ms")


def main():
    command = [ROOT / "bench/run", "--build-dir", BUILD, "--posts", str(POSTS), "--skip", "peer",
               "--skip", "list", "--cold-runs", "2", "--idle", "2",
               "--floor-rounds", str(FLOOR_ROUNDS), "--jobs", os.environ.get("JOBS", str(os.cpu_count()))]
    env = dict(os.environ, BENCH_SKIP_DEPS="1")
    run = subprocess.run([str(c) for c in command], env=env, timeout=1800)
    checks = []

    def check(what, ok):
        checks.append(ok)
        print(f"{'ok' if ok else 'FAILED'}: {what}")

    check("bench/run exits 0", run.returncode == 0)
    try:
        results = json.loads((BUILD / "bench-results.json").read_text())
    except (OSError, ValueError) as e:
        check(f"bench-results.json is written ({e})", False)
        return finish(checks)
    check(f"no notes of a failure: {results.get('notes')}", not results.get("notes"))
    program = results.get("program", {}).get("run", {})
    check(f"the program posted {POSTS} tweets in order (posted {program.get('posted')})",
          program.get("posted") == POSTS and program.get("posted_in_order") is True)
    check("nothing was posted in the idle window",
          results.get("program", {}).get("idle", {}).get("posted_while_idle") == 0)
    engine = results.get("engine", {})
    check(f"the engine's floor posted {FLOOR_ROUNDS} tweets in order (posted {engine.get('posted')})",
          engine.get("posted") == FLOOR_ROUNDS and engine.get("posted_in_order") is True)
    check("every cold start of both sides loaded the compose page",
          len(results.get("program", {}).get("cold_load_ms", [])) == 2
          and len(engine.get("later_cold_load_ms", [])) == 1)
    figures = results.get("figures", {})
    missing = [name for name in PROGRAM_FIGURES if figures.get(name, {}).get("program") is None]
    check(f"every program figure of the run has a value (missing: {missing})", not missing)
    return finish(checks)


def finish(checks):
    print(f"{sum(checks)} passed, {len(checks) - sum(checks)} failed")
    return 0 if all(checks) else 1


if __name__ == "__main__":
    sys.exit(main())
