"""What the end-to-end suites share: the program's window as a user sees it, the local
service with its certificates, and a test case that runs the program in a temporary
working folder on a virtual display of its own.

Environment (the suites' CMake registration sets it):
  AUTOPOSTER_E2E_BINARY  the program
  AUTOPOSTER_E2E_PORT    the port of the SERVICE_HOST localhost:<port> it was built with
                         (needed only by the cases that use the service)
  AUTOPOSTER_E2E_OUTPUT  where logs, and on failure screenshots and the working files, go
                         (one folder per test case; default ./e2e-output)
"""

import functools
import json
import os
import select
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import desktop  # noqa: E402
import service  # noqa: E402
from desktop import read_bytes, wait_until  # noqa: E402

HERE = Path(__file__).resolve().parent

# The window as the program lays it out: client-area rectangles (left, top, width, height).
# The caption is "Twitter автопостер"; xdotool matches names without regard to case, so
# the error box's "twitter-autoposter" matches "^Twitter" too: the size tells them apart.
WINDOW_NAME = "^Twitter"
CLIENT_SIZE = (543, 555)
START = (8, 8, 57, 45)
STOP = (79, 8, 50, 45)
TWITTER = (143, 8, 75, 45)
EDIT = (311, 8, 97, 45)
SAVE = (414, 8, 121, 45)
COUNTER = (224, 32, 75, 21)
RESET = (224, 59, 75, 17)
COMBO = (352, 59, 183, 21)
PANE = (0, 82, 544, 471)
# The error box's caption: the application title, the program file's name.
ERROR_BOX_NAME = "^twitter-autoposter$"

USER = "e2e-user"
PASSWORD = "not-a-real-password"

INTERVAL_LABELS = ["5 секунд", "10 секунд", "20 секунд", "40 секунд", "60 секунд",
                   "2 минуты", "2.5 минут", "3 минуты", "4 минуты", "5 минуты"]
INTERVAL_SECONDS = [5, 10, 20, 40, 60, 120, 150, 180, 240, 300]


def center(box, origin=(0, 0)):
    x, y, w, h = box
    return origin[0] + x + w // 2, origin[1] + y + h // 2


def in_pane(name):
    """Client-area coordinates of the middle of one of the service's fixed page boxes."""
    return center(service.LAYOUT[name], PANE[:2])


def crlf_lines(*lines):
    return "".join(f"{line}\r\n" for line in lines).encode("utf-8")


def expected_tweet(text):
    return text[:139] if len(text) > 140 else text


def make_ca(folder):
    subprocess.run([HERE / "make_ca.sh", folder], check=True, timeout=60)


class ServiceClient:
    """Reads the stand-in's test endpoints, trusting the given CA directly."""

    def __init__(self, port, ca_file):
        self.base = f"https://localhost:{port}"
        self.tls = ssl.create_default_context(cafile=str(ca_file))

    def get(self, path):
        with urllib.request.urlopen(self.base + path, context=self.tls, timeout=10) as reply:
            return json.load(reply)

    def received(self):
        return self.get("/_received")

    def texts(self):
        return [t["text"] for t in self.received()]

    def requests(self):
        return self.get("/_requests")

    def sessions(self):
        return self.get("/_sessions")

    def set_modes(self, *modes):
        return self.get("/_mode?set=" + ",".join(modes))

    def set_delays(self, **seconds):
        """The stand-in's delays of a slow network (service.DELAYS), in seconds."""
        return self.get("/_delay?" + urllib.parse.urlencode(seconds))


def start_service(port, cert, key, received_file, log, hostile=(), remember=False,
                  script=HERE / "service.py", sink_port=0):
    """The stand-in (or script, one built on it) on port with the given certificate;
    returns once it listens. The send-* and plain-http modes aim at sink_port."""
    argv = [desktop.PYTHON, script, "--port", port, "--verbose",
            "--cert", cert, "--key", key, "--received", received_file]
    if sink_port:
        argv += ["--sink-port", sink_port]
    if remember:
        argv.append("--remember")
    for mode in hostile:
        argv += ["--hostile", mode]
    proc = desktop.Started(argv, log=log, stdout=subprocess.PIPE)
    try:
        if not select.select([proc.proc.stdout], [], [], 15)[0]:
            raise desktop.WaitTimeout("the service did not start listening within 15 s")
        line = proc.proc.stdout.readline().decode().strip()
        if line != str(port):
            raise RuntimeError(f"the service did not listen on port {port} (see {log})")
    except BaseException:
        proc.stop()
        raise
    return proc


def service_options(**options):
    """Decorates a test method: the service runs with these options of
    ProgramCase.start_service (cert, hostile, remember)."""

    def mark(test):
        test.service_options = options
        return test

    return mark


def saves_evidence(test):
    """Decorates a test method: on failure, the screen, the working files and the
    service's request log go to the case's output folder before anything is ended."""

    @functools.wraps(test)
    def run(self, *args, **kwargs):
        try:
            return test(self, *args, **kwargs)
        except BaseException:
            self.save_evidence("failure")
            raise

    return run


class ProgramCase(unittest.TestCase):
    """One program at a time on a display of its own, in a fresh working folder; with
    uses_service, the local service runs for the whole case."""

    uses_service = True

    @classmethod
    def setUpClass(cls):
        binary = os.environ.get("AUTOPOSTER_E2E_BINARY")
        if not binary:
            raise unittest.SkipTest("set AUTOPOSTER_E2E_BINARY")
        if cls.uses_service and not os.environ.get("AUTOPOSTER_E2E_PORT"):
            raise unittest.SkipTest("set AUTOPOSTER_E2E_PORT")
        cls.binary = Path(binary).resolve()
        cls.port = int(os.environ.get("AUTOPOSTER_E2E_PORT", "0"))

    def setUp(self):
        self.assertTrue(os.access(self.binary, os.X_OK), f"{self.binary} is not an executable")
        self.out = Path(os.environ.get("AUTOPOSTER_E2E_OUTPUT", "e2e-output")).resolve() / self._testMethodName
        shutil.rmtree(self.out, ignore_errors=True)
        self.out.mkdir(parents=True)
        self.tmp = Path(tempfile.mkdtemp(prefix="autoposter-e2e-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.ca = self.tmp / "ca"
        self.client = None
        self.program = None
        self.window = None
        if self.uses_service:
            make_ca(self.ca)
            test = getattr(self, self._testMethodName)
            self.start_service(**getattr(test, "service_options", {}))

        self.work = self.tmp / "work"
        self.work.mkdir()
        home = self.tmp / "home"
        runtime = self.tmp / "runtime"
        for folder in (home, runtime):
            folder.mkdir(mode=0o700)
        # The working files are UTF-8.
        self.env = desktop.program_environment(home, runtime)
        self.display = desktop.Xvfb(log=self.out / "xvfb.log")
        self.addCleanup(self.display.stop)

    def start_service(self, cert="server", hostile=(), remember=False, port=None, sink_port=0):
        """(Re)starts the service with ca/<cert>.crt and .key, on port (default: the one
        the program was built for); the send-* and plain-http modes aim at sink_port."""
        port = self.port if port is None else port
        self.service = start_service(
            port, self.ca / f"{cert}.crt", self.ca / f"{cert}.key",
            self.out / "received.jsonl", self.out / "service.log", hostile, remember,
            sink_port=sink_port,
        )
        self.addCleanup(self.service.stop)
        ca_file = self.ca / ("unknown-ca.crt" if cert == "unknown-server" else "ca.crt")
        self.client = ServiceClient(port, ca_file)

    # --- the working files ---

    def write_files(self, twitter=None, twn=b"0\r\n", cek=b"1\r\n"):
        for name, content in (("twitter.txt", twitter), ("twn.txt", twn), ("cek.txt", cek)):
            if content is not None:
                (self.work / name).write_bytes(content)

    def file(self, name):
        return read_bytes(self.work / name)

    def index(self):
        text = self.file("twn.txt")
        return int(text) if text and text.strip().isdigit() else None

    def leftovers(self):
        """Files in the working folder other than the four working files and the journal."""
        return sorted(p.name for p in self.work.iterdir()
                      if p.name not in ("twitter.txt", "twn.txt", "cek.txt", "stop.txt",
                                        "journal.txt"))

    # --- the program ---

    def launch(self, trusted=True):
        """Starts the program (trusting the test CA when the service runs) and waits
        for its main window."""
        self.spawn(trusted)
        return self.main_window()

    def spawn(self, trusted=True):
        self.program = desktop.start_program(
            [self.binary],
            display=self.display,
            cwd=self.work,
            env=self.env,
            trust_bundle=self.ca / "bundle.crt" if self.uses_service and trusted else None,
            log=self.out / "program.log",
        )
        self.addCleanup(self.program.stop)
        return self.program

    def main_window(self, timeout=30):
        self.window = self.display.find_window(WINDOW_NAME, timeout=timeout, size=CLIENT_SIZE, owner=self.program)
        return self.window

    def kill_program(self):
        """SIGKILL to the program and its helper processes at once, as a crash or a
        power cut ends them."""
        try:
            os.killpg(self.program.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.program.proc.wait(10)
        self.program.stop()

    def wait(self, predicate, timeout, what, interval=0.05):
        """wait_until, failing at once when the program has exited."""

        def check():
            if self.program is not None and not self.program.running():
                self.fail(f"the program exited with {self.program.proc.returncode} while waiting for {what}")
            return predicate()

        return wait_until(check, timeout, what, interval=interval)

    def click(self, box):
        self.window.click(*center(box))

    def stop_and_check_responsive(self, timeout=5):
        """Clicks Stop on a program whose stop marker is absent and waits for the marker:
        the one proof that the window still handles clicks. Returns the seconds it took."""
        self.assertIsNone(self.file("stop.txt"), "the stop marker is absent before Stop")
        clicked = time.monotonic()
        self.click(STOP)
        self.wait(lambda: self.file("stop.txt") is not None, timeout, f"Stop to write stop.txt within {timeout} s")
        return time.monotonic() - clicked

    def primary_selection(self):
        """The text of the X primary selection (what the widget with the focus last
        selected), or None."""
        result = subprocess.run(["xclip", "-o", "-selection", "primary"], env=self.display.env(),
                                capture_output=True, timeout=10)
        return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None

    def select_all_text(self, point, expected, what, timeout=5):
        """Clicks at point, selects all with ctrl+a and waits until the primary selection
        is expected; returns what it last held."""
        seen = []
        self.window.click(*point)
        time.sleep(0.2)
        self.window.key("ctrl+a")

        def holds():
            seen.append(self.primary_selection())
            return seen[-1] == expected

        try:
            wait_until(holds, timeout, what, interval=0.1)
        except desktop.WaitTimeout:
            self.fail(f"{what}: the selection holds {seen[-1]!r}, not {expected!r}")
        return seen[-1]

    def shot(self, name):
        path = self.out / f"{name}.png"
        self.display.screenshot(path)
        return path

    def box_colours(self, box, window=None):
        """The number of distinct colours the window (default: the main window) shows in
        box (its client coordinates): 1 where only the window's background is."""
        path = self.out / "probe.png"
        if not (window or self.window).screenshot(path):
            self.fail("no screenshot of the window")
        x, y, w, h = box
        result = subprocess.run(
            ["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-format", "%k", "info:"],
            capture_output=True, text=True, timeout=20, check=True,
        )
        path.unlink()
        return int(result.stdout.strip())

    def save_evidence(self, name):
        try:
            self.shot(name)
            if self.work.exists():
                shutil.copytree(self.work, self.out / f"{name}-work", dirs_exist_ok=True,
                                ignore=lambda d, names: [n for n in names if n == "twitter.txt"
                                                         and (Path(d) / n).stat().st_size > 1 << 20])
            if self.client is not None:
                (self.out / f"{name}-requests.json").write_text(
                    json.dumps(self.client.requests(), indent=1, ensure_ascii=False))
        except Exception as e:  # evidence is a help, never the failure itself
            print(f"evidence incomplete: {e}", file=sys.stderr)

    # --- the service, as a user reaches it in the pane ---

    def requests_since(self, count, method=None, path=None):
        return [
            r for r in self.client.requests()[count:]
            if (method is None or r["method"] == method) and (path is None or r["path"] == path)
        ]

    def wait_for_page(self, since, path, page, timeout=20):
        """Waits until the pane has requested path and the page's load event has fired."""
        self.wait(lambda: self.requests_since(since, "GET", path), timeout, f"GET {path}")
        self.wait(
            lambda: any(r["query"] == f"page={page}" for r in self.requests_since(since, "GET", "/_loaded")),
            timeout,
            f"the {page} page to load",
        )

    def open_home(self):
        """Twitter, then waits for the home page in the pane; returns the number of
        requests the service had seen before the click."""
        seen = len(self.client.requests())
        self.click(TWITTER)
        self.wait_for_page(seen, "/", "home")
        return seen

    def log_in(self):
        """Twitter, the login link, name, Tab, password, Return: as a user logs in.
        Leaves the stop marker written and the pane on the home page."""
        self.open_home()
        self.log_in_from_home()

    def log_in_from_home(self):
        """With the pane on the home page: the login link, name, Tab, password, Return.
        Leaves the pane on the home page."""
        seen = len(self.client.requests())
        self.window.click(*in_pane("login_link"))
        self.wait_for_page(seen, "/login", "login")
        self.window.click(*in_pane("username"))
        self.window.type(USER)
        self.window.key("Tab")
        self.window.type(PASSWORD)
        seen = len(self.client.requests())
        sessions = len(self.client.sessions())
        self.window.key("Return")
        self.wait(lambda: len(self.client.sessions()) > sessions, 20, f"{USER} to be logged in")
        self.wait_for_page(seen, "/", "home")


def main():
    # A runner that gives up on the test (CTest's timeout) still gets everything ended.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    unittest.main()
