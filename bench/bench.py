#!/usr/bin/python3
"""Measures the program against the peer (a Playwright script on headless Chromium) and
against the engine's floor (one bare WebKitGTK 4.1 view), all against the bundled local
stand-in of the service, in one run, and prints each figure beside its reference with the
ratio and its target. Asserts nothing: it reports.

Run through bench/run, which installs the packages first. See bench/README.md. The parts:
build.py builds, serving.py serves, program_side.py, peer_side.py and engine_side.py drive
the sides, list_side.py times the list, report.py reports.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

import common  # first: it puts the end-to-end suite's folder on the path
import desktop
import procs
from build import build, built, cached_port
from common import E2E, ROOT, log_tail, note, run
from engine_side import EngineSide
from front import port_free
from list_side import list_bench
from peer_side import PeerSide
from program_side import FLAT_FROM, LONG_FROM, ProgramSide
from report import print_table, report
from serving import Service


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", type=Path, default=ROOT / "build-bench")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--posts", type=int, default=200,
                        help=f"tweets the program posts (at least 20; above {FLAT_FROM}, the memory is "
                             f"compared between the {FLAT_FROM}th and the last, and above {LONG_FROM} "
                             f"between the {LONG_FROM}th and the last too)")
    parser.add_argument("--reps", type=int, default=20, help="posts per peer mode")
    parser.add_argument("--cold-runs", type=int, default=3, help="cold starts of each side")
    parser.add_argument("--idle", type=int, default=30, help="seconds of the idle CPU window")
    parser.add_argument("--list-mb", type=int, default=100)
    parser.add_argument("--list-reps", type=int, default=5)
    parser.add_argument("--floor-rounds", type=int, default=30, help="posts of the engine's floor")
    parser.add_argument("--skip", action="append", default=[], choices=["program", "peer", "engine", "list"])
    parser.add_argument("--direct", action="store_true",
                        help="serve the stand-in alone (HTTP/1.1), without nginx in front")
    parser.add_argument("--no-build", action="store_true", help="use what is in --build-dir as it is")
    parser.add_argument("--keep-temp", action="store_true", help="leave the temp folder (for debugging)")
    args = parser.parse_args()

    build_dir = args.build_dir.resolve()
    log = build_dir / "bench-logs"
    shutil.rmtree(log, ignore_errors=True)
    log.mkdir(parents=True)
    common.set_log_folder(log)

    # A signal ends the run through the cleanups below.
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, lambda s, _f: sys.exit(128 + s))
    procs.become_subreaper()

    results = {"notes": {}, "started": time.strftime("%Y-%m-%dT%H:%M:%S%z")}
    cleanups = []
    tmp = Path(tempfile.mkdtemp(prefix="autoposter-bench-"))
    cleanups.append(lambda: args.keep_temp or shutil.rmtree(tmp, ignore_errors=True))
    keep = set()
    try:
        if args.no_build:
            port = cached_port(build_dir)
            if port is None or not port_free(port):
                raise SystemExit("--no-build: no free localhost port in the build's SERVICE_HOST")
            binaries = built(build_dir)
            notes = {name: "not built" for name, path in binaries.items() if path is None}
        else:
            port, binaries, notes = build(build_dir, args.jobs)
        list_load, program, engine_floor = binaries["list_load"], binaries["program"], binaries["engine_floor"]
        results["notes"].update(notes)
        results["port"] = port
        results["idle_s"] = args.idle

        if "list" not in args.skip:
            note(f"the {args.list_mb} MB list")
            results["list"] = list_bench(list_load, tmp, args.list_mb, args.list_reps)

        ca_dir = tmp / "ca"
        if not run([E2E / "make_ca.sh", ca_dir], 60, "ca.log"):
            raise RuntimeError("make_ca.sh failed:\n" + log_tail("ca.log"))
        service = Service(port, ca_dir, keep, direct=args.direct)
        cleanups.append(service.stop)

        peer = None
        if "peer" not in args.skip:
            note("installing the peer")
            peer = PeerSide.install(tmp, ca_dir, service, port, keep)
        side = engine = display = None
        wants_engine = "engine" not in args.skip and engine_floor is not None
        if ("program" not in args.skip and program is not None) or wants_engine:
            display = desktop.Xvfb(log=common.LOG / "xvfb.log")
            keep.add(display.pid)
            cleanups.append(display.stop)
        if wants_engine:
            engine = EngineSide(engine_floor, service, display, ca_dir / "bundle.crt", port, tmp, keep)
        if "program" not in args.skip and program is not None:
            side = ProgramSide(program, service, display, ca_dir / "bundle.crt", tmp, keep)
            t0 = time.perf_counter()
            subprocess.run([desktop.IN_TRUST_NS, ca_dir / "bundle.crt", "/bin/true"], check=True, timeout=30)
            results["trust_ns_overhead_ms"] = round((time.perf_counter() - t0) * 1000, 1)

        prog, peer_res = {}, {}
        results["program"], results["peer"] = prog, peer_res
        cold_prog, cold_peer = [], []
        try:
            if peer:
                note(f"peer: fill, {args.reps} posts, then {args.idle} s idle")
                peer_res["fill"] = peer.run("fill", args.reps, "fill", idle_s=args.idle)
                cold_peer.append(peer_res["fill"]["cold_load_ms"])
            if side:
                note(f"program: {args.posts} posts, then {args.idle} s idle")
                full = side.run("posting", max(args.posts, 20), args.idle)
                prog["load_to_post_ms"] = full.get("load_to_post_ms", [])
                prog["stall_ms"] = full.get("stall_ms", [])
                prog["cpu_ms_per_post"] = full.get("cpu_ms_per_post")
                idle_keys = ("memory", "memory_end", "idle_cpu_ms", "idle_window_s", "display_cpu_ms",
                             "posted_while_idle")
                prog["idle"] = {k: full[k] for k in idle_keys if k in full}
                prog["run"] = {k: v for k, v in full.items() if k not in prog["idle"]}
                cold_prog.append((full["cold_window_ms"], full["cold_load_ms"]))
            if peer:
                for mode in ("eval", "inpage"):
                    note(f"peer: {mode}, {args.reps} posts")
                    peer_res[mode] = peer.run(mode, args.reps, mode)
                    if mode == "eval":
                        cold_peer.append(peer_res[mode]["cold_load_ms"])
            if engine:
                note(f"engine floor: {args.floor_rounds} posts")
                results["engine"] = engine.run(args.floor_rounds)
            for k in range(1, args.cold_runs):
                if side:
                    note(f"program: cold start {k + 1}")
                    short = side.run(f"cold{k}", 0, 0)
                    prog.setdefault("cold_runs", []).append(short)
                    cold_prog.append((short["cold_window_ms"], short["cold_load_ms"]))
                if engine and "cold_load_ms" in results.get("engine", {}):
                    note(f"engine floor: cold start {k + 1}")
                    again = engine.run(1, f"-cold{k}")
                    if "cold_load_ms" in again:
                        results["engine"].setdefault("later_cold_load_ms", []).append(again["cold_load_ms"])
                if peer and len(cold_peer) < args.cold_runs:
                    note(f"peer: cold start {len(cold_peer) + 1}")
                    cold_peer.append(peer.run("fill", 1, f"cold{k}")["cold_load_ms"])
        except Exception as e:  # what was measured so far is still reported
            results["notes"]["error"] = f"{type(e).__name__}: {e}"
            traceback.print_exc(file=sys.stderr)
        prog["cold_window_ms"] = [w for w, _ in cold_prog]
        prog["cold_load_ms"] = [c for _, c in cold_prog]
        peer_res["cold_load_ms"] = cold_peer
        if side is None and "program" not in args.skip:
            results["notes"].setdefault("program", "not built")
        if engine is None and "engine" not in args.skip:
            results["notes"].setdefault("engine_floor", "not built (it needs libwebkit2gtk-4.1-dev)")
    finally:
        for cleanup in reversed(cleanups):
            try:
                cleanup()
            except Exception as e:  # one failed cleanup does not stop the others
                note(f"cleanup: {e}")

    figures = report(results)
    results["figures"] = figures
    print_table(figures, results)
    line = json.dumps(results, ensure_ascii=False, sort_keys=True)
    (build_dir / "bench-results.json").write_text(line + "\n")
    print(line)
    return 1 if "error" in results["notes"] else 0


if __name__ == "__main__":
    sys.exit(main())
