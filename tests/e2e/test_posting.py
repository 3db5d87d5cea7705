#!/usr/bin/python3
"""End to end: the shipped program, driven as a user drives it, posts its tweet list
through the local HTTPS stand-in of the service.

Needs AUTOPOSTER_E2E_BINARY (the program) and AUTOPOSTER_E2E_PORT (the port of the
SERVICE_HOST localhost:<port> it was built with). Logs, and on failure a screenshot and
the working files, go to AUTOPOSTER_E2E_OUTPUT (default ./e2e-output).

usage: /usr/bin/python3 test_posting.py [-v]
"""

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
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import desktop  # noqa: E402
import service  # noqa: E402
from desktop import read_bytes, wait_until  # noqa: E402

HERE = Path(__file__).resolve().parent

# The window as the program lays it out: client-area rectangles (left, top, width, height).
# The title is "Twitter автопостер"; its ASCII start is matched, whatever encoding the
# window name property has.
WINDOW_NAME = "^Twitter"
CLIENT_SIZE = (543, 555)
START = (8, 8, 57, 45)
STOP = (79, 8, 50, 45)
TWITTER = (143, 8, 75, 45)
PANE = (0, 82, 544, 471)

INTERVAL_S = 1
USER = "e2e-user"

EXACT_140 = ("Exactly 140 characters, sent whole: " + "0123456789" * 11)[:140]
LONG_141 = ("Exactly 141 characters, cut to 139: " + "abcdefghij" * 11)[:141]
CYRILLIC = "Привет, мир! Тест кириллицы"
# Posted before the Stop click.
FIRST_PART = [
    "First tweet of the end-to-end run",
    LONG_141,
    CYRILLIC,
    "Form-encoding survivors: & + % = ? # ; < > \" ' \\ /",
]
# Posted after the second Start; then the index runs past the end of the list.
SECOND_PART = [EXACT_140, "Last tweet of the list"]
TWEETS = FIRST_PART + SECOND_PART


def expected(text):
    return text[:139] if len(text) > 140 else text


def center(box, origin=(0, 0)):
    x, y, w, h = box
    return origin[0] + x + w // 2, origin[1] + y + h // 2


def in_pane(name):
    """Client-area coordinates of the middle of one of the service's fixed page boxes."""
    return center(service.LAYOUT[name], PANE[:2])


def crlf_lines(*lines):
    return "".join(f"{line}\r\n" for line in lines).encode("utf-8")


class ServiceClient:
    """Reads the stand-in's test endpoints, trusting the test CA directly."""

    def __init__(self, port, ca_file):
        self.base = f"https://localhost:{port}"
        self.tls = ssl.create_default_context(cafile=str(ca_file))

    def get(self, path):
        with urllib.request.urlopen(self.base + path, context=self.tls, timeout=10) as reply:
            return json.load(reply)

    def received(self):
        return self.get("/_received")

    def requests(self):
        return self.get("/_requests")

    def sessions(self):
        return self.get("/_sessions")


def start_service(port, ca_dir, received_file, log):
    """The stand-in on port; returns once it listens."""
    proc = desktop.Started(
        [
            desktop.PYTHON, HERE / "service.py", "--port", port, "--verbose",
            "--cert", ca_dir / "server.crt", "--key", ca_dir / "server.key",
            "--received", received_file,
        ],
        log=log,
        stdout=subprocess.PIPE,
    )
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


@unittest.skipUnless(
    os.environ.get("AUTOPOSTER_E2E_BINARY") and os.environ.get("AUTOPOSTER_E2E_PORT"),
    "set AUTOPOSTER_E2E_BINARY and AUTOPOSTER_E2E_PORT",
)
class PostingCycle(unittest.TestCase):
    def setUp(self):
        self.binary = Path(os.environ["AUTOPOSTER_E2E_BINARY"]).resolve()
        self.port = int(os.environ["AUTOPOSTER_E2E_PORT"])
        self.assertTrue(os.access(self.binary, os.X_OK), f"{self.binary} is not an executable")
        self.out = Path(os.environ.get("AUTOPOSTER_E2E_OUTPUT", "e2e-output")).resolve()
        shutil.rmtree(self.out, ignore_errors=True)
        self.out.mkdir(parents=True)

        tmp = Path(tempfile.mkdtemp(prefix="autoposter-e2e-"))
        self.addCleanup(shutil.rmtree, tmp, ignore_errors=True)
        self.ca = tmp / "ca"
        subprocess.run([HERE / "make_ca.sh", self.ca], check=True, timeout=60)

        self.service = start_service(self.port, self.ca, self.out / "received.jsonl", self.out / "service.log")
        self.addCleanup(self.service.stop)
        self.client = ServiceClient(self.port, self.ca / "ca.crt")
        self.check_trust_is_private()

        self.work = tmp / "work"
        self.work.mkdir()
        (self.work / "twitter.txt").write_bytes(crlf_lines(*TWEETS))
        (self.work / "twn.txt").write_bytes(b"0\r\n")
        (self.work / "cek.txt").write_bytes(crlf_lines(INTERVAL_S))
        # The program's own browser data (cookies, caches) stays in the run's folder.
        home = tmp / "home"
        runtime = tmp / "runtime"
        for folder in (home, runtime):
            folder.mkdir(mode=0o700)
        self.env = dict(
            os.environ,
            HOME=str(home),
            XDG_CONFIG_HOME=str(home / ".config"),
            XDG_DATA_HOME=str(home / ".local/share"),
            XDG_CACHE_HOME=str(home / ".cache"),
            XDG_RUNTIME_DIR=str(runtime),
            # The tweet list is UTF-8.
            LANG="C.UTF-8",
            LC_ALL="C.UTF-8",
            NO_AT_BRIDGE="1",
        )

        self.display = desktop.Xvfb(log=self.out / "xvfb.log")
        self.addCleanup(self.display.stop)

    def check_trust_is_private(self):
        """The test CA is trusted inside the namespace the program runs in, and only there."""
        probe = f"import urllib.request; urllib.request.urlopen('https://localhost:{self.port}/_sessions', timeout=10)"
        # OpenSSL's own default, the system bundle, as GnuTLS reads it: no overrides.
        env = {k: v for k, v in os.environ.items() if k not in ("SSL_CERT_FILE", "SSL_CERT_DIR")}
        inside = subprocess.run(
            [desktop.IN_TRUST_NS, self.ca / "bundle.crt", desktop.PYTHON, "-c", probe],
            capture_output=True, text=True, timeout=30, env=env,
        )
        self.assertEqual(inside.returncode, 0, f"the trust namespace does not trust the test CA:\n{inside.stderr}")
        outside = subprocess.run([desktop.PYTHON, "-c", probe], capture_output=True, text=True, timeout=30, env=env)
        self.assertIn("CERTIFICATE_VERIFY_FAILED", outside.stderr, "the test CA is trusted outside the namespace")

    # --- helpers ---

    def twn(self):
        return read_bytes(self.work / "twn.txt")

    def index(self):
        text = self.twn()
        return int(text) if text and text.strip().isdigit() else None

    def stop_marker(self):
        return read_bytes(self.work / "stop.txt")

    def wait(self, predicate, timeout, what):
        """wait_until, failing at once when the program has exited."""

        def check():
            if not self.program.running():
                self.fail(f"the program exited with {self.program.proc.returncode} while waiting for {what}")
            return predicate()

        return wait_until(check, timeout, what, interval=0.05)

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

    def click(self, box):
        self.window.click(*center(box))

    def quiet_period(self, intervals=3.5):
        time.sleep(intervals * INTERVAL_S)

    def save_evidence(self):
        self.display.screenshot(self.out / "failure.png")
        if self.work.exists():
            shutil.copytree(self.work, self.out / "work", dirs_exist_ok=True)
        try:
            (self.out / "requests.json").write_text(json.dumps(self.client.requests(), indent=1, ensure_ascii=False))
        except OSError:
            pass

    # --- the test ---

    def test_posts_the_list_one_tweet_per_interval_until_stopped(self):
        self.program = desktop.start_program(
            [self.binary],
            display=self.display,
            cwd=self.work,
            env=self.env,
            trust_bundle=self.ca / "bundle.crt",
            log=self.out / "program.log",
        )
        self.addCleanup(self.program.stop)
        try:
            self.run_user_session()
        except BaseException:
            self.save_evidence()
            raise

    def run_user_session(self):
        self.window = self.display.find_window(WINDOW_NAME, timeout=30, size=CLIENT_SIZE, owner=self.program)

        # Twitter: the stop marker is written and the pane shows the home page, logged out.
        seen = len(self.client.requests())
        self.click(TWITTER)
        self.wait_for_page(seen, "/", "home")
        self.assertEqual(self.stop_marker(), b"", "Twitter writes an empty stop marker")

        # Logging in as a user does: the login link, then name, Tab, password, Return.
        seen = len(self.client.requests())
        self.window.click(*in_pane("login_link"))
        self.wait_for_page(seen, "/login", "login")
        self.window.click(*in_pane("username"))
        self.window.type(USER)
        self.window.key("Tab")
        self.window.type("not-a-real-password")
        seen = len(self.client.requests())
        self.window.key("Return")
        self.wait(lambda: self.client.sessions() == [USER], 20, f"{USER} to be logged in")
        self.wait_for_page(seen, "/", "home")

        # Start: the marker goes, the compose page posts at once, the timer every interval.
        self.click(START)
        self.wait(lambda: self.stop_marker() is None, 10, "Start to delete the stop marker")
        self.wait(
            lambda: len(self.client.received()) >= len(FIRST_PART),
            20 + len(FIRST_PART) * INTERVAL_S,
            f"the first {len(FIRST_PART)} tweets",
        )
        self.wait(lambda: self.index() == len(FIRST_PART), 5, f"twn.txt to reach {len(FIRST_PART)}")

        # Stop, right after a posting step and well before the next tick.
        stopped_at = time.time()
        self.click(STOP)
        first = self.client.received()
        self.wait(lambda: self.stop_marker() is not None, 5, "Stop to write the stop marker")
        self.assertEqual(self.stop_marker(), b"")
        seen = len(self.client.requests())
        self.quiet_period()
        self.assertEqual(self.client.received(), first, "nothing is posted after Stop")
        self.assertEqual(self.twn(), crlf_lines(len(FIRST_PART)), "the index stays after Stop")
        late = [r for r in self.requests_since(seen, "GET", "/compose/tweet") if r["ts_ms"] > stopped_at * 1000 + 500]
        self.assertEqual(late, [], "Stop switches the posting timer off")

        # Start again: the rest of the list, then the index runs on past its end.
        self.click(START)
        self.wait(lambda: self.stop_marker() is None, 10, "Start to delete the stop marker")
        self.wait(
            lambda: len(self.client.received()) >= len(TWEETS),
            20 + len(SECOND_PART) * INTERVAL_S,
            "the rest of the tweets",
        )
        self.wait(lambda: (self.index() or 0) >= len(TWEETS) + 2, 20, "the index to pass the end of the list")
        received = self.client.received()
        self.assertEqual([t["text"] for t in received], [expected(t) for t in TWEETS])
        self.assertEqual({(t["user"], t["path"]) for t in received}, {(USER, "/compose/tweet")})
        self.assertEqual(len(self.requests_since(0, "POST", "/compose/tweet")), len(received),
                         "every form sent was accepted")
        for part in (received[: len(FIRST_PART)], received[len(FIRST_PART):]):
            gaps = [b["ts_ms"] - a["ts_ms"] for a, b in zip(part, part[1:])]
            self.assertTrue(all(g >= 800 * INTERVAL_S for g in gaps), f"one tweet per interval, gaps {gaps} ms")

        # Twitter while posting: marker, home page, timer off, nothing posted.
        seen = len(self.client.requests())
        self.click(TWITTER)
        self.wait_for_page(seen, "/", "home")
        self.assertEqual(self.stop_marker(), b"")
        home_at = self.requests_since(seen, "GET", "/")[0]["ts_ms"]
        index_after = self.index()
        self.quiet_period()
        self.assertEqual(self.client.received(), received, "nothing is posted after Twitter")
        self.assertEqual(self.index(), index_after, "no posting step runs after Twitter")
        late = [r for r in self.requests_since(seen, "GET", "/compose/tweet") if r["ts_ms"] > home_at]
        self.assertEqual(late, [], "Twitter switches the posting timer off")

        # A compose page the user opens in the pane posts nothing while the marker is there.
        seen = len(self.client.requests())
        self.window.click(*in_pane("compose_link"))
        self.wait_for_page(seen, "/compose/tweet", "compose")
        self.quiet_period(2)
        self.assertEqual(self.client.received(), received, "nothing is posted while the stop marker exists")
        self.assertEqual(self.index(), index_after, "no posting step runs while the stop marker exists")


if __name__ == "__main__":
    # A runner that gives up on the test (CTest's timeout) still gets everything ended.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))
    unittest.main()
