#!/usr/bin/python3
"""End to end: the posting cycle once more, with the service served as the real one is:
Debian's nginx in front of the local stand-in, HTTPS with HTTP/2. nginx listens on the
port the program was built for; the stand-in sits behind it on another loopback port.
The cycle's own checks hold as they stand (every tweet, in order), and nginx's log shows
that every request of the pane came over HTTP/2. See harness.py for the environment.

usage: /usr/bin/python3 test_http2.py [-v]
"""

import collections
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import front  # noqa: E402
import harness  # noqa: E402
import test_posting  # noqa: E402
from harness import saves_evidence  # noqa: E402


def is_pane(entry):
    # The test's own probe of the trust namespace comes through nginx too, from Python.
    return not entry["agent"].startswith("Python-urllib")


def page_request(path):
    """The requests the stand-in logs: pages and the pages' load beacons, not the test's
    polling of its endpoints."""
    return not path.startswith("/_") or path in ("/_loaded", "/_tamper")


class PostingOverHttp2(test_posting.PostingCycle):
    def start_service(self, cert="server", hostile=(), remember=False):
        backend = front.free_port()
        super().start_service(cert, hostile, remember, port=backend)
        self.front = front.Front(self.port, backend, self.ca / f"{cert}.crt", self.ca / f"{cert}.key",
                                 self.tmp / "front")
        self.addCleanup(self.save_front_log)
        self.addCleanup(self.front.stop)

    def save_front_log(self):
        for name in ("access.log", "error.log"):
            path = self.front.folder / name
            if path.exists():
                (self.out / f"nginx-{name}").write_bytes(path.read_bytes())

    @saves_evidence
    def test_posts_the_list_one_tweet_per_interval_until_stopped(self):
        super().test_posts_the_list_one_tweet_per_interval_until_stopped()

        seen = [r for r in front.wait_for_log(self.front, 1) if is_pane(r)]
        self.assertTrue(seen, "nginx logged no request of the pane")
        protocols = collections.Counter(r["protocol"] for r in seen)
        self.assertEqual(protocols.keys(), {"HTTP/2.0"}, f"the pane's requests by protocol: {dict(protocols)}")
        posts = [r for r in seen if (r["method"], r["uri"]) == ("POST", "/compose/tweet")]
        self.assertEqual([r["status"] for r in posts], ["303"] * len(test_posting.TWEETS),
                         "every tweet went through nginx and was answered with the redirect home")
        # Every page the stand-in served came through nginx: nothing reached it directly.
        served = collections.Counter((r["method"], r["path"]) for r in self.client.requests())
        proxied = collections.Counter((r["method"], r["uri"].split("?")[0]) for r in seen
                                      if page_request(r["uri"].split("?")[0]))
        self.assertEqual(proxied, served)


if __name__ == "__main__":
    harness.main()
