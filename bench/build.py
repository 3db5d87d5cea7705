"""Building what the benchmark measures: the program (with the dispatch probe), list_load
and engine_floor, into one build folder configured for a free loopback port."""

import os

from common import ROOT, log_tail, note, run
from front import free_port, port_free

PROGRAM_TARGET = "twitter-autoposter"


def cached_port(build_dir):
    try:
        for line in (build_dir / "CMakeCache.txt").read_text().splitlines():
            if line.startswith("SERVICE_HOST:"):
                value = line.split("=", 1)[1]
                if value.startswith("localhost:") and value[10:].isdigit():
                    return int(value[10:])
    except FileNotFoundError:
        pass
    return None


def built(build_dir):
    """The binaries of build_dir that are there: {"list_load", "program", "engine_floor"},
    each a path or None."""
    paths = {"list_load": build_dir / "bench" / "list_load", "program": build_dir / "src" / "wx" / PROGRAM_TARGET,
             "engine_floor": build_dir / "bench" / "engine_floor"}
    return {name: path if os.access(path, os.X_OK) else None for name, path in paths.items()}


def build(build_dir, jobs):
    """Configures and builds list_load, the program and engine_floor, each where it
    builds. Returns (port, binaries as built() gives them, notes on what did not build)."""
    notes = {}
    port = cached_port(build_dir)
    if port is None or not port_free(port):
        port = free_port()
    common = ["-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF", f"-DSERVICE_HOST=localhost:{port}",
              "-DAUTOPOSTER_BENCH_PROBE=ON"]
    note(f"configuring {build_dir} (SERVICE_HOST=localhost:{port})")
    with_wx = run(["cmake", "-S", ROOT, "-B", build_dir, *common, "-DAUTOPOSTER_WITH_WX=ON"], 600, "configure.log")
    if not with_wx:
        notes["program"] = "not configured with the wx layer (see configure.log): " + log_tail("configure.log", 5)
        if not run(["cmake", "-S", ROOT, "-B", build_dir, *common, "-DAUTOPOSTER_WITH_WX=OFF"], 600, "configure.log"):
            raise RuntimeError("cmake configure failed:\n" + log_tail("configure.log"))
    targets = [("list_load", "build.log"), ("engine_floor", "build-engine-floor.log")]
    if with_wx:
        targets.append((PROGRAM_TARGET, "build-program.log"))
    for target, log_name in targets:
        note(f"building {target}")
        if not run(["cmake", "--build", build_dir, "--target", target, "-j", str(jobs)], 1800, log_name):
            notes[target] = f"does not build (see {log_name}): " + log_tail(log_name, 8)
    binaries = built(build_dir)
    if with_wx and binaries["program"] is None:
        notes.setdefault(PROGRAM_TARGET, "built, but not there")
    return port, binaries, notes
