#!/usr/bin/python3
"""End to end: the shipped program, driven as a user drives it, posts its tweet list
through the local HTTPS stand-in of the service. See harness.py for the environment.

usage: /usr/bin/python3 test_posting.py [-v]
"""

import os
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import desktop  # noqa: E402
import harness  # noqa: E402
from harness import (  # noqa: E402
    START, STOP, USER, crlf_lines, expected_tweet, in_pane, saves_evidence,
)

INTERVAL_S = 1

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


class PostingCycle(harness.ProgramCase):
    def setUp(self):
        super().setUp()
        self.check_trust_is_private()
        self.write_files(twitter=crlf_lines(*TWEETS), twn=b"0\r\n", cek=crlf_lines(INTERVAL_S))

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

    def stop_marker(self):
        return self.file("stop.txt")

    def quiet_period(self, intervals=3.5):
        time.sleep(intervals * INTERVAL_S)

    @saves_evidence
    def test_posts_the_list_one_tweet_per_interval_until_stopped(self):
        self.launch()

        # Twitter: the stop marker is written and the pane shows the home page, logged out.
        self.open_home()
        self.assertEqual(self.stop_marker(), b"", "Twitter writes an empty stop marker")

        # Logging in as a user does: the login link, then name, Tab, password, Return.
        self.log_in_from_home()
        self.assertEqual(self.client.sessions(), [USER])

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
        self.assertEqual(self.file("twn.txt"), crlf_lines(len(FIRST_PART)), "the index stays after Stop")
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
        self.assertEqual([t["text"] for t in received], [expected_tweet(t) for t in TWEETS])
        self.assertEqual({(t["user"], t["path"]) for t in received}, {(USER, "/compose/tweet")})
        self.assertEqual(len(self.requests_since(0, "POST", "/compose/tweet")), len(received),
                         "every form sent was accepted")
        for part in (received[: len(FIRST_PART)], received[len(FIRST_PART):]):
            gaps = [b["ts_ms"] - a["ts_ms"] for a, b in zip(part, part[1:])]
            self.assertTrue(all(g >= 800 * INTERVAL_S for g in gaps), f"one tweet per interval, gaps {gaps} ms")

        # Twitter while posting: marker, home page, timer off, nothing posted.
        seen = self.open_home()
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
    harness.main()
