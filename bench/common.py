"""What every part of the benchmark shares: the log folder, build steps run with their
output in a log, the one clock, and the idle window both sides are measured in."""

import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
E2E = ROOT / "tests" / "e2e"
# No bytecode caches left in the suite's folder or in this one.
sys.dont_write_bytecode = True
sys.path.insert(0, str(E2E))
sys.path.insert(0, str(HERE))

import procs  # noqa: E402

LOG = None  # the folder the logs go to; set by bench.py


def set_log_folder(folder):
    global LOG
    LOG = folder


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
