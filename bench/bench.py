#!/usr/bin/python3
"""Measures the program against the peer (a Playwright script on headless Chromium), both
against the bundled local stand-in of the service, in one run, and prints each figure
beside the peer's with the ratio and its target. Asserts nothing: it reports.

Run through bench/run, which installs the packages first. See bench/README.md.
"""

import argparse
import json
import os
import random
import select
import shutil
import signal
import socket
import ssl
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import traceback
import urllib.request
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
E2E = ROOT / "tests" / "e2e"
# No bytecode caches left in the suite's folder or in this one.
sys.dont_write_bytecode = True
sys.path.insert(0, str(E2E))
sys.path.insert(0, str(HERE))

import desktop  # noqa: E402
import procs  # noqa: E402
from desktop import WaitTimeout, wait_until  # noqa: E402

PEER_SOURCE = Path(os.environ.get("BENCH_PEER_SOURCE", HERE / "peer"))
PROGRAM_TARGET = "twitter-autoposter"

# The window as the program lays it out (client-area rectangles: left, top, width, height).
# Matched by the ASCII start of its title "Twitter автопостер" and by its size, whatever
# encoding the window name property has.
WINDOW_NAME = "^Twitter"
CLIENT_SIZE = (543, 555)
START = (8, 8, 57, 45)
STOP = (79, 8, 50, 45)
TWITTER = (143, 8, 75, 45)
PANE = (0, 82)
# The compose link of the stand-in's home page, in page coordinates (service.LAYOUT).
COMPOSE_LINK = (0, 0, 320, 60)

# The long run's memory is compared between the FLAT_FROM-th tweet and the last.
FLAT_FROM = 30

TARGETS = {
    "cold_start_load": ("<=", 0.6),
    "load_to_post": ("<=", 0.2),
    "tree_pss": ("<=", 0.5),
    "tree_pss_end": ("<=", 0.5),
    "tree_pss_growth": ("<=", 1.15),
    "idle_cpu": ("<=", 0.3),
    "list_load": (">=", 0.5),
    "list_to_unicode": (">=", 0.5),
}

# Started by the toolkit through the session bus's autolaunch when there is no session bus
# (as on this virtual display): counted in the tree, and named apart in the report.
SESSION_HELPERS = {"dbus-launch", "dbus-daemon", "at-spi-bus-laun", "at-spi2-registr"}

LOG = None  # the folder the logs go to


def note(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


def center(box, origin=(0, 0)):
    x, y, w, h = box
    return origin[0] + x + w // 2, origin[1] + y + h // 2


def now_ms():
    return time.time() * 1000


def run(argv, timeout, log_name, **kwargs):
    """Runs a build step with its output in a log; returns whether it succeeded."""
    with open(LOG / log_name, "ab") as log:
        log.write(f"$ {' '.join(map(str, argv))}\n".encode())
        log.flush()
        try:
            result = subprocess.run(argv, stdout=log, stderr=subprocess.STDOUT, timeout=timeout, **kwargs)
        except subprocess.TimeoutExpired:
            log.write(f"timed out after {timeout} s\n".encode())
            return False
    return result.returncode == 0


def log_tail(log_name, lines=15):
    try:
        text = (LOG / log_name).read_text(errors="replace").splitlines()
    except FileNotFoundError:
        return ""
    return "\n".join(text[-lines:])


# --- building ---


def port_free(port):
    for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
        with socket.socket(family, socket.SOCK_STREAM) as s:
            # As the service binds: a port left in TIME_WAIT by the last run is free.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind((host, port))
            except OSError as e:
                if family == socket.AF_INET6 and e.errno in (99, 97):  # no ::1 here
                    continue
                return False
    return True


def free_port():
    for _ in range(50):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if port_free(port):
            return port
    raise RuntimeError("no free port on 127.0.0.1 and ::1")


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


def build(build_dir, jobs):
    """Configures and builds list_load and, where it builds, the program. Returns
    (port, list_load path or None, program path or None, notes)."""
    notes = {}
    port = cached_port(build_dir)
    if port is None or not port_free(port):
        port = free_port()
    common = ["-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF", f"-DSERVICE_HOST=localhost:{port}",
              "-DAUTOPOSTER_BENCH_PROBE=ON", "-DAUTOPOSTER_WERROR=ON"]
    note(f"configuring {build_dir} (SERVICE_HOST=localhost:{port})")
    with_wx = run(["cmake", "-S", ROOT, "-B", build_dir, *common, "-DAUTOPOSTER_WITH_WX=ON"], 600, "configure.log")
    if not with_wx:
        notes["program"] = "not configured with the wx layer (see configure.log): " + log_tail("configure.log", 5)
        if not run(["cmake", "-S", ROOT, "-B", build_dir, *common, "-DAUTOPOSTER_WITH_WX=OFF"], 600, "configure.log"):
            raise RuntimeError("cmake configure failed:\n" + log_tail("configure.log"))
    note("building list_load")
    list_load = build_dir / "bench" / "list_load"
    if not run(["cmake", "--build", build_dir, "--target", "list_load", "-j", str(jobs)], 1800, "build.log"):
        notes["list_load"] = "does not build: " + log_tail("build.log", 10)
        list_load = None
    program = None
    if with_wx:
        note(f"building {PROGRAM_TARGET}")
        if run(["cmake", "--build", build_dir, "--target", PROGRAM_TARGET, "-j", str(jobs)], 1800,
               "build-program.log"):
            program = build_dir / "src" / "wx" / PROGRAM_TARGET
            if not os.access(program, os.X_OK):
                notes["program"] = f"built, but {program} is not there"
                program = None
        else:
            notes["program"] = "does not build (see build-program.log): " + log_tail("build-program.log", 8)
    return port, list_load, program, notes


# --- the service ---


class Service:
    """bench_service.py (the stand-in with auto-login and load marks) on one port."""

    def __init__(self, port, ca_dir, keep):
        self.base = f"https://localhost:{port}"
        self.tls = ssl.create_default_context(cafile=str(ca_dir / "ca.crt"))
        self.proc = desktop.Started(
            [desktop.PYTHON, HERE / "bench_service.py", "--port", port, "--verbose",
             "--cert", ca_dir / "server.crt", "--key", ca_dir / "server.key",
             "--received", LOG / "received.jsonl"],
            log=LOG / "service.log",
            stdout=subprocess.PIPE,
        )
        keep.add(self.proc.pid)
        if not select.select([self.proc.proc.stdout], [], [], 15)[0]:
            self.proc.stop()
            raise WaitTimeout("the service did not start listening within 15 s")
        line = self.proc.proc.stdout.readline().decode().strip()
        if line != str(port):
            self.proc.stop()
            raise RuntimeError(f"the service did not listen on port {port}: {log_tail('service.log', 5)}")

    def get(self, path):
        with urllib.request.urlopen(self.base + path, context=self.tls, timeout=10) as reply:
            return json.load(reply)

    def marks(self):
        return self.get("/_marks")

    def received(self):
        return self.get("/_received")

    def requests(self):
        return self.get("/_requests")

    def stop(self):
        self.proc.stop()


def wait_for_mark(service, since, timeout, alive=lambda: True):
    def look():
        if not alive():
            raise RuntimeError("the measured process exited")
        marks = service.marks()
        return marks[since] if len(marks) > since else None

    return wait_until(look, timeout, "the compose page's load mark", interval=0.02)


def sleep_until_ms(t_ms):
    left = (t_ms - now_ms()) / 1000
    if left > 0:
        time.sleep(left)


def idle_window(subject, load_date_ms, idle_s, display_pid=None):
    """Memory at 5 s after the load, CPU over the next idle_s seconds."""
    sleep_until_ms(load_date_ms + 5000)
    memory = subject.memory()
    before = subject.cpu()
    display_before = procs.process_cpu_ms(display_pid) if display_pid else None
    t0 = time.monotonic()
    sleep_until_ms(load_date_ms + 5000 + idle_s * 1000)
    after = subject.cpu()
    elapsed = time.monotonic() - t0
    result = {
        "memory": memory,
        "memory_end": subject.memory(),
        "idle_cpu_ms": round(procs.cpu_ms_between(before, after), 1),
        "idle_window_s": round(elapsed, 2),
    }
    if display_pid:
        display_after = procs.process_cpu_ms(display_pid)
        if display_before is not None and display_after is not None:
            result["display_cpu_ms"] = round(display_after - display_before, 1)
    return result


# --- the program ---


def crlf_lines(lines):
    return "".join(f"{line}\r\n" for line in lines).encode("utf-8")


def tweet_text(tag, i):
    base = f"bench {tag}-{i} привет, мир: a post of about a hundred characters."
    return (base + " " * 100)[:100].rstrip()


class ProgramSide:
    def __init__(self, binary, service, display, bundle, tmp, keep):
        self.binary = binary
        self.service = service
        self.display = display
        self.bundle = bundle
        self.tmp = tmp
        self.keep = keep

    def start(self, tag, tweets):
        # One user: every run after the first finds the data and cache folders as the run
        # before left them, as a user's later starts do (the first run is a first start).
        work = self.tmp / f"program-{tag}"
        home = self.tmp / "program-home"
        runtime = self.tmp / "program-runtime"
        for folder in (work, home, runtime):
            folder.mkdir(mode=0o700, parents=True, exist_ok=True)
        (work / "twitter.txt").write_bytes(crlf_lines(tweets))
        (work / "twn.txt").write_bytes(b"0\r\n")
        (work / "cek.txt").write_bytes(b"1\r\n")
        env = desktop.program_environment(home, runtime)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        spawned = now_ms()
        program = desktop.start_program([self.binary], display=self.display, cwd=work, env=env,
                                        trust_bundle=self.bundle, log=LOG / f"program-{tag}.log")
        return program, work, spawned

    def find_window(self, program, timeout=30):
        """Polls for the shown window every 10 ms (xdotool search --sync polls only every
        half second); gives the window and the moment it was found."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not program.running():
                raise RuntimeError(f"the program exited with {program.proc.returncode} before its window showed")
            try:
                out = self.display.xdotool("search", "--onlyvisible", "--name", WINDOW_NAME)
            except RuntimeError:
                out = ""
            found = now_ms()
            for wid in out.split():
                window = desktop.Window(self.display, wid)
                if window.geometry()[2:] == CLIENT_SIZE:
                    return window, found
            time.sleep(0.01)
        raise WaitTimeout(f"no window /{WINDOW_NAME}/ of {CLIENT_SIZE} within {timeout} s")

    def run(self, tag, posts, idle_s):
        """One run from spawn: the window, Start, the first compose page; with posts, that
        many tweets, then Stop, Twitter, the compose link and the idle window."""
        tweets = [tweet_text(tag, i) for i in range(max(posts, 1) + 10)]
        marks_before = len(self.service.marks())
        received_before = len(self.service.received())
        program, work, spawned = self.start(tag, tweets)
        subject = procs.Subject(program.pid, self.keep)
        result = {}
        try:
            window, shown = self.find_window(program)
            result["cold_window_ms"] = round(shown - spawned, 1)
            window.click(*center(START))
            try:
                mark = wait_for_mark(self.service, marks_before, 20, program.running)
            except WaitTimeout:
                # A click that came before the toolkit listened; counted in the figure.
                result["start_clicked_again"] = True
                window.click(*center(START))
                mark = wait_for_mark(self.service, marks_before, 30, program.running)
            result["cold_load_ms"] = round(mark["date"] - spawned, 1)
            subject.members()

            wanted = max(posts, 1)
            posted = lambda: len(self.service.received()) - received_before  # noqa: E731
            wait_until(lambda: posted() >= 1 or not program.running(), 30, "the program's first tweet", interval=0.02)
            first_cpu, first_count = subject.cpu(), posted()
            # The tree's memory as the 30th tweet and the last arrive: a long run stays flat.
            if wanted > FLAT_FROM:
                wait_until(lambda: posted() >= FLAT_FROM or not program.running(),
                           20 + FLAT_FROM * 3, f"{FLAT_FROM} tweets from the program", interval=0.02)
                result["memory_at_30"] = subject.memory()
            wait_until(lambda: posted() >= wanted or not program.running(),
                       20 + wanted * 3, f"{wanted} tweets from the program", interval=0.02)
            if wanted > FLAT_FROM:
                result["memory_at_last"] = subject.memory()
            if not program.running():
                raise RuntimeError(f"the program exited with {program.proc.returncode} while posting")
            last_cpu, last_count = subject.cpu(), posted()
            if last_count > first_count:
                result["cpu_ms_per_post"] = round(procs.cpu_ms_between(first_cpu, last_cpu)
                                                  / (last_count - first_count), 2)
            if posts == 0:
                return result
            window.click(*center(STOP))
            wait_until(lambda: (work / "stop.txt").exists(), 5, "Stop to write stop.txt")
            time.sleep(1.5)  # a compose page that was loading when Stop came completes
            received = self.service.received()[received_before:]
            result.update(latencies(received, self.service.marks(), "load"))
            result["stall_ms"] = stalls(received, self.service.marks(), LOG / f"program-{tag}.log")
            result["post_connections"] = len({t.get("client_port") for t in received})
            result["posted"] = len(received)
            texts = [t["text"] for t in received]
            result["posted_in_order"] = texts == tweets[: len(texts)]

            # The compose page shown with the stop marker there: Twitter, then its link.
            seen = len(self.service.requests())
            window.click(*center(TWITTER))
            wait_until(lambda: any(r["path"] == "/_loaded" and r["query"] == "page=home"
                                   for r in self.service.requests()[seen:]), 20, "the home page")
            marks_idle = len(self.service.marks())
            window.click(*center(COMPOSE_LINK, PANE))
            mark = wait_for_mark(self.service, marks_idle, 20, program.running)
            count_idle = len(self.service.received())
            result.update(idle_window(subject, mark["date"], idle_s, self.display.pid))
            result["posted_while_idle"] = len(self.service.received()) - count_idle
            return result
        finally:
            if not program.running():
                result.setdefault("exit_code", program.proc.returncode)
            subject.members()
            program.stop()
            left = subject.end()
            if left:
                note(f"program run {tag}: processes still alive after ending them: {left}")


def latencies(received, marks, key):
    """Load → POST for each tweet received: its service time minus its page's load mark."""
    by_load = {m["load"]: m["date"] for m in marks}
    values = [t["ts_ms"] - by_load[t[key]] for t in received if t.get(key) in by_load]
    return {"load_to_post_ms": values, "unmarked": len(received) - len(values)}


def stalls(received, marks, log):
    """For each tweet received, the longest stretch in which a handler kept the others
    waiting, among those that began between its page's load mark and the next page's (the
    posting step, the redirect after it, the timer that reopens the page). The program's
    benchmark build reports the stretches on stderr (bench/dispatch_probe.cpp)."""
    stretches = []
    try:
        for line in log.read_text(errors="replace").splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0] == "autoposter-stretch":
                stretches.append((float(parts[1]), float(parts[2])))
    except FileNotFoundError:
        return []
    loads = sorted(m["date"] for m in marks)
    by_load = {m["load"]: m["date"] for m in marks}
    values = []
    for tweet in received:
        start = by_load.get(tweet.get("load"))
        if start is None:
            continue
        end = next((d for d in loads if d > start), start + 2000)
        inside = [length for begin, length in stretches if start <= begin < end]
        if inside:
            values.append(round(max(inside), 2))
    return values


# --- the peer ---


class PeerSide:
    def __init__(self, folder, home, service, port, keep):
        self.folder = folder
        self.home = home
        self.service = service
        self.url = f"https://localhost:{port}/compose/tweet"
        self.keep = keep

    @classmethod
    def install(cls, tmp, ca_dir, service, port, keep):
        folder = tmp / "peer"
        shutil.copytree(PEER_SOURCE, folder)
        for path in [folder, *folder.rglob("*")]:
            path.chmod(path.stat().st_mode | 0o200)
        # npm's cache stays the user's own, so a second run installs from it.
        env = dict(os.environ, npm_config_update_notifier="false")
        if not run(["npm", "ci", "--no-audit", "--no-fund"], 300, "peer-install.log", cwd=folder, env=env):
            raise RuntimeError("npm ci failed in the peer's folder:\n" + log_tail("peer-install.log"))
        home = tmp / "peer-home"
        if not run([folder / "trust.sh", ca_dir / "ca.crt", home], 60, "peer-install.log"):
            raise RuntimeError("the peer's trust.sh failed:\n" + log_tail("peer-install.log"))
        return cls(folder, home, service, port, keep)

    def run(self, mode, reps, tag, idle_s=0):
        argv = ["node", self.folder / "peer.js", "--url", self.url, "--mode", mode, "--reps", reps,
                "--home", self.home, "--tag", tag]
        if idle_s:
            # The peer stays on the page past the end of the idle window.
            argv += ["--idle", idle_s + 8]
        env = dict(os.environ, HOME=str(self.home))
        env.pop("DISPLAY", None)
        received_before = len(self.service.received())
        events = []
        idle_loaded = threading.Event()
        spawned = now_ms()
        peer = desktop.Started(argv, env=env, cwd=self.folder, log=LOG / f"peer-{tag}.log", stdout=subprocess.PIPE)
        subject = procs.Subject(peer.pid, self.keep)

        cpu_at_rep = {}

        def read():
            for line in peer.proc.stdout:
                try:
                    event = json.loads(line)
                except ValueError:
                    continue
                events.append(event)
                # CPU per post: from the first rep's end to the last's.
                if event.get("ev") == "rep" and event.get("rep") in (1, reps):
                    cpu_at_rep[event["rep"]] = subject.cpu()
                if event.get("ev") == "idle_loaded":
                    idle_loaded.set()

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        result = {}
        try:
            if idle_s:
                if not idle_loaded.wait(60 + reps * 5):
                    raise WaitTimeout(f"the peer ({mode}) never reached its idle page")
                loaded = next(e for e in events if e.get("ev") == "idle_loaded")
                result.update(idle_window(subject, loaded["load"]["date"], idle_s))
            else:
                subject.members()
            try:
                peer.proc.wait(60 + reps * 5 + idle_s + 10)
            except subprocess.TimeoutExpired:
                raise WaitTimeout(f"the peer ({mode}) did not finish in time") from None
            reader.join(5)
            errors = [e["message"] for e in events if e.get("ev") == "error"]
            if errors or peer.proc.returncode != 0:
                raise RuntimeError(f"the peer ({mode}) failed: {errors or peer.proc.returncode}")
            reps_done = [e for e in events if e.get("ev") == "rep"]
            firsts = [e["load"]["date"] for e in events if e.get("ev") in ("rep", "idle_loaded")]
            if not firsts:
                raise RuntimeError(f"the peer ({mode}) loaded no compose page")
            first_load = firsts[0]
            result["cold_load_ms"] = round(first_load - spawned, 1)
            received = {t["text"]: t for t in self.service.received()[received_before:]}
            values = [received[r["text"]]["ts_ms"] - r["load"]["date"] for r in reps_done if r["text"] in received]
            result["load_to_post_ms"] = values
            result["posted"] = len(values)
            result["post_connections"] = len({received[r["text"]].get("client_port") for r in reps_done
                                              if r["text"] in received})
            if reps > 1 and 1 in cpu_at_rep and reps in cpu_at_rep:
                result["cpu_ms_per_post"] = round(procs.cpu_ms_between(cpu_at_rep[1], cpu_at_rep[reps])
                                                  / (reps - 1), 2)
            result["unreceived"] = len(reps_done) - len(values)
            result.update({"via_mark_" + k: v for k, v in
                           latencies(list(received.values()), self.service.marks(), "load").items()})
            return result
        finally:
            subject.members()
            peer.stop()
            left = subject.end()
            if left:
                note(f"peer run {tag}: processes still alive after ending them: {left}")


# --- the 100 MB list ---


def make_list(path, size):
    """A tweet list of about size bytes: CR LF lines of up to 140 characters, a third of
    them Cyrillic (UTF-8), numbered so that no two are alike."""
    rnd = random.Random(20240101)
    latin = ("the quick brown fox jumps over lazy dog news today sale price read more follow "
             "http://example.com/x").split()
    cyrillic = "привет мир новости сегодня скидка цена ссылка читать подробнее подписывайтесь".split()
    pool = []
    for i in range(4096):
        words = cyrillic if i % 3 == 0 else latin
        pool.append(" ".join(rnd.choice(words) for _ in range(rnd.randint(6, 24)))[:130])
    written = 0
    with open(path, "wb") as f:
        chunk, k = [], 0
        while written < size:
            line = f"{k} {pool[k % len(pool)]}\r\n".encode()
            chunk.append(line)
            written += len(line)
            k += 1
            if len(chunk) >= 65536:
                f.write(b"".join(chunk))
                chunk = []
        f.write(b"".join(chunk))
    return k


def list_bench(list_load, tmp, size_mb, reps):
    path = tmp / "tweets-100mb.txt"
    lines = make_list(path, size_mb * 1000 * 1000)
    with open(path, "rb") as f:  # warm the cache
        while f.read(1 << 20):
            pass
    # Timed by bash around each cat, so that only cat's own start (about 1 ms) is in the
    # figure, not the cost of starting a process from Python.
    script = (
        'for ((i = 0; i < $2; i++)); do s=$EPOCHREALTIME; cat "$1" >/dev/null || exit 1; '
        'e=$EPOCHREALTIME; echo $(( ${e/./} - ${s/./} )); done'
    )
    out = subprocess.run(["bash", "-c", script, "cat-timing", path, str(max(reps, 7))], capture_output=True,
                         text=True, check=True, timeout=120, env=dict(os.environ, LC_ALL="C"))
    cat_ms = [int(v) / 1000 for v in out.stdout.split()]
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    result = {"file_bytes": path.stat().st_size, "lines": lines, "cat_ms": round(min(cat_ms), 3),
              "cat_all_ms": [round(v, 3) for v in cat_ms]}
    if list_load is None:
        return result
    out = subprocess.run([list_load, path, "--reps", str(reps)], env=env, capture_output=True, text=True,
                         timeout=600, check=True)
    result["utf8"] = json.loads(out.stdout)
    out = subprocess.run([list_load, path, "--reps", str(max(2, reps // 2)), "--codeset", "CP1251"], env=env,
                         capture_output=True, text=True, timeout=600, check=True)
    result["cp1251"] = json.loads(out.stdout)
    path.unlink()
    return result


# --- report ---


def median_range(values):
    if not values:
        return None
    return {"median": round(statistics.median(values), 1), "min": round(min(values), 1),
            "max": round(max(values), 1), "n": len(values)}


def ratio(ours, theirs):
    if ours is None or theirs in (None, 0):
        return None
    return round(ours / theirs, 3)


def report(results):
    prog, peer, lst = results.get("program", {}), results.get("peer", {}), results.get("list", {})
    figures = {}

    def figure(key, label, ours, theirs, unit, value_of=lambda v: v, better="lower"):
        o, t = value_of(ours), value_of(theirs)
        r = ratio(o, t) if better == "lower" else ratio(t, o)
        if better == "own":  # a ratio of the program's own, with no peer figure
            r = o
        figures[key] = {"label": label, "program": ours, "peer": theirs, "unit": unit, "ratio": r,
                        "ratio_is": {"lower": "program/peer", "higher": "program speed/peer speed",
                                     "own": "the program's own"}[better]}
        target = TARGETS.get(key)
        if target:
            figures[key]["target"] = f"{target[0]} {target[1]}"
            if r is not None:
                figures[key]["meets_target"] = r <= target[1] if target[0] == "<=" else r >= target[1]

    med = lambda v: v["median"] if v else None  # noqa: E731
    figure("cold_start_window", "cold start → window shown", median_range(prog.get("cold_window_ms", [])),
           None, "ms", med)
    figure("cold_start_load", "cold start → compose page loaded", median_range(prog.get("cold_load_ms", [])),
           median_range(peer.get("cold_load_ms", [])), "ms", med)
    figure("load_to_post", "load → POST (peer: fill + click)", median_range(prog.get("load_to_post_ms", [])),
           median_range(peer.get("fill", {}).get("load_to_post_ms", [])), "ms", med)
    for mode in ("eval", "inpage"):
        figure(f"load_to_post_{mode}", f"load → POST (peer: {mode}, context)",
               median_range(prog.get("load_to_post_ms", [])),
               median_range(peer.get(mode, {}).get("load_to_post_ms", [])), "ms", med)
    figure("cpu_per_post", "CPU time per posted tweet (peer: fill + click)", prog.get("cpu_ms_per_post"),
           peer.get("fill", {}).get("cpu_ms_per_post"), "ms")
    figure("stall", "UI thread's longest stall per tweet", median_range(prog.get("stall_ms", [])), None, "ms", med)
    pm, qm = prog.get("idle", {}).get("memory"), peer.get("fill", {}).get("memory")
    mib = lambda m, k: round(m[k] / 1024, 1) if m else None  # noqa: E731
    figure("tree_pss", "process tree PSS", mib(pm, "pss_kib"), mib(qm, "pss_kib"), "MiB")
    pe, qe = prog.get("idle", {}).get("memory_end"), peer.get("fill", {}).get("memory_end")
    figure("tree_pss_end", "  … at the end of the idle window", mib(pe, "pss_kib"), mib(qe, "pss_kib"), "MiB")
    figure("tree_rss", "process tree RSS", mib(pm, "rss_kib"), mib(qm, "rss_kib"), "MiB")
    run = prog.get("run", {})
    m30, mlast = run.get("memory_at_30"), run.get("memory_at_last")
    figure("tree_pss_growth", f"tree PSS at the last tweet ÷ at the {FLAT_FROM}th (program; peer: —)",
           round(mlast["pss_kib"] / m30["pss_kib"], 3) if m30 and mlast else None, None, "×", better="own")
    figure("idle_cpu", f"CPU time, {results.get('idle_s', 30)} s idle on the page",
           prog.get("idle", {}).get("idle_cpu_ms"),
           peer.get("fill", {}).get("idle_cpu_ms"), "ms")
    cat = lst.get("cat_ms")
    utf8 = lst.get("utf8", {})
    best = lambda k: utf8[k]["best_ms"] if k in utf8 else None  # noqa: E731
    size = f"{lst['file_bytes'] // 1000000} MB" if lst.get("file_bytes") else "large"
    figure("list_load", f"{size} list: LoadFromFile (peer: cat)",
           best("load_from_file"), cat, "ms", better="higher")
    figure("list_to_unicode", "  … and ToUnicode, the editor's conversion", best("to_unicode"), cat, "ms",
           better="higher")
    figure("list_editor_total", "  … load + Text + ToUnicode (context)", best("editor_total"), cat, "ms",
           better="higher")
    return figures


def show(value, unit):
    if value is None:
        return "—"
    if isinstance(value, dict):
        return f"{value['median']:g} {unit} ({value['min']:g}–{value['max']:g}, n={value['n']})"
    return f"{value:g} {unit}"


def print_table(figures, results):
    rows = [("figure", "program", "peer", "ratio", "target", "met")]
    for f in figures.values():
        met = f.get("meets_target")
        rows.append((f["label"], show(f["program"], f["unit"]), show(f["peer"], f["unit"]),
                     "—" if f["ratio"] is None else f"{f['ratio']:.3g}×", f.get("target", ""),
                     "" if met is None else ("yes" if met else "no")))
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    line = "  ".join("-" * w for w in widths)
    print()
    for i, r in enumerate(rows):
        print("  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip())
        if i == 0:
            print(line)
    print()
    print("ratio: program ÷ peer for times and memory (lower is better); for the list, program's speed ÷ cat's")
    print("(higher is better). The peer is headless: it shows no window.")
    run = results.get("program", {}).get("run", {})
    fill = results.get("peer", {}).get("fill", {})
    if run.get("post_connections") and fill.get("post_connections"):
        print(f"Connections the tweets' POSTs came on: program {run['post_connections']} for {run.get('posted')} "
              f"tweets, peer {fill['post_connections']} for {fill.get('posted')}.")
    idle = results.get("program", {}).get("idle", {})
    if "display_cpu_ms" in idle:
        print(f"Xvfb drew for the program: {idle['display_cpu_ms']:g} ms CPU in the idle window (not counted above).")
    for side in ("program", "peer"):
        mem = (results.get(side, {}).get("idle") if side == "program" else results.get(side, {}).get("fill", {}))
        if mem and mem.get("memory"):
            names = ", ".join(f"{k}×{v}" if v > 1 else k for k, v in mem["memory"]["processes"].items())
            print(f"{side} tree: {names}")
    memory = idle.get("memory")
    if memory:
        helpers = sum(v for k, v in memory.get("pss_kib_by_name", {}).items() if k in SESSION_HELPERS)
        if helpers:
            print(f"Of the program's PSS, {helpers / 1024:.1f} MiB is the session bus and accessibility helpers it "
                  "started (no session bus was there), which a desktop session would already run.")
    for key, text in results.get("notes", {}).items():
        print(f"not measured / note — {key}: {text}")
    print()


def main():
    global LOG
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build-dir", type=Path, default=ROOT / "build-bench")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--posts", type=int, default=200,
                        help=f"tweets the program posts (at least 20; above {FLAT_FROM}, the memory is "
                             f"compared between the {FLAT_FROM}th and the last)")
    parser.add_argument("--reps", type=int, default=20, help="posts per peer mode")
    parser.add_argument("--cold-runs", type=int, default=3, help="cold starts of each side")
    parser.add_argument("--idle", type=int, default=30, help="seconds of the idle CPU window")
    parser.add_argument("--list-mb", type=int, default=100)
    parser.add_argument("--list-reps", type=int, default=5)
    parser.add_argument("--skip", action="append", default=[], choices=["program", "peer", "list"])
    parser.add_argument("--no-build", action="store_true", help="use what is in --build-dir as it is")
    parser.add_argument("--keep-temp", action="store_true", help="leave the temp folder (for debugging)")
    args = parser.parse_args()

    build_dir = args.build_dir.resolve()
    LOG = build_dir / "bench-logs"
    shutil.rmtree(LOG, ignore_errors=True)
    LOG.mkdir(parents=True)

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
            list_load = build_dir / "bench" / "list_load"
            list_load = list_load if os.access(list_load, os.X_OK) else None
            program = build_dir / "src" / "wx" / PROGRAM_TARGET
            program = program if os.access(program, os.X_OK) else None
            notes = {} if program else {"program": f"{program} not built"}
        else:
            port, list_load, program, notes = build(build_dir, args.jobs)
        results["notes"].update(notes)
        results["port"] = port
        results["idle_s"] = args.idle

        if "list" not in args.skip:
            note(f"the {args.list_mb} MB list")
            results["list"] = list_bench(list_load, tmp, args.list_mb, args.list_reps)

        ca_dir = tmp / "ca"
        if not run([E2E / "make_ca.sh", ca_dir], 60, "ca.log"):
            raise RuntimeError("make_ca.sh failed:\n" + log_tail("ca.log"))
        service = Service(port, ca_dir, keep)
        cleanups.append(service.stop)

        peer = None
        if "peer" not in args.skip:
            note("installing the peer")
            peer = PeerSide.install(tmp, ca_dir, service, port, keep)
        side = None
        if "program" not in args.skip and program is not None:
            display = desktop.Xvfb(log=LOG / "xvfb.log")
            keep.add(display.pid)
            cleanups.append(display.stop)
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
                prog["idle"] = {k: full[k] for k in ("memory", "memory_end", "idle_cpu_ms", "idle_window_s",
                                                     "display_cpu_ms", "posted_while_idle") if k in full}
                prog["run"] = {k: v for k, v in full.items() if k not in prog["idle"]}
                cold_prog.append((full["cold_window_ms"], full["cold_load_ms"]))
            if peer:
                for mode in ("eval", "inpage"):
                    note(f"peer: {mode}, {args.reps} posts")
                    peer_res[mode] = peer.run(mode, args.reps, mode)
                    if mode == "eval":
                        cold_peer.append(peer_res[mode]["cold_load_ms"])
            for k in range(1, args.cold_runs):
                if side:
                    note(f"program: cold start {k + 1}")
                    short = side.run(f"cold{k}", 0, 0)
                    prog.setdefault("cold_runs", []).append(short)
                    cold_prog.append((short["cold_window_ms"], short["cold_load_ms"]))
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
