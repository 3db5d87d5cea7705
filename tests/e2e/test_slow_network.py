#!/usr/bin/python3
"""End to end: the posting cycle at the speeds of real networks, where a page takes seconds
and the service answers late, and the journal's answer as the service gave it. See
harness.py for the environment.

usage: /usr/bin/python3 test_slow_network.py [-v] [SlowNetwork5|SlowNetwork10|Answers]
"""

import os
import signal
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import START, STOP, crlf_lines, in_pane, saves_evidence  # noqa: E402
from test_submission_target import Sink, journal  # noqa: E402

TWEETS = ["Slow network one", "Slow network two", "Slow network three"]
DELAYS = [0, 0.5, 3, 8]


class SlowNetworkCase(harness.ProgramCase):
    def setUp(self):
        self.sink = Sink()
        self.addCleanup(self.sink.close)
        super().setUp()

    def start_service(self, **options):
        super().start_service(**options, sink_port=self.sink.port)

    def post_all(self, interval, delay):
        """Posts TWEETS at the interval through a service whose compose page takes delay
        seconds (half of it its first byte, half a slow image), that answers each tweet
        delay seconds late, and whose home page's body takes half the delay."""
        self.write_files(twitter=crlf_lines(*TWEETS), twn=b"0\r\n", cek=f"{interval}\r\n".encode())
        self.launch()
        self.log_in()
        self.client.set_delays(compose=delay / 2, image=delay / 2, answer=delay, body=delay / 2)
        self.click(START)
        # Each tweet comes an interval after the last, plus its page's own time; a cycle that
        # stops for good never gets there.
        bound = len(TWEETS) * (interval + 3 * delay + 5) + 20
        self.wait(lambda: len(self.client.received()) >= len(TWEETS) and len(journal(self)) >= len(TWEETS),
                  bound, f"{len(TWEETS)} tweets and their journal lines")
        time.sleep(1)

    def assert_posted_once_each(self, interval):
        received = self.client.received()
        self.assertEqual([t["text"] for t in received], TWEETS, "every tweet once, in order")
        gaps = [b["ts_ms"] - a["ts_ms"] for a, b in zip(received, received[1:])]
        # The send's POST follows its posting step by a few milliseconds at most.
        self.assertTrue(all(gap >= interval * 1000 - 250 for gap in gaps),
                        f"posting steps closer than the interval: {gaps} ms")
        home = f"https://localhost:{self.port}/"
        self.assertEqual(journal(self), [(i, f"200 {home}", t) for i, t in enumerate(TWEETS)],
                         "each journal line says what the service answered")


def delay_cases(interval):
    """A test method for each delay, at the interval."""

    def case(delay):
        @saves_evidence
        def test(self):
            self.post_all(interval, delay)
            self.assert_posted_once_each(interval)

        return test

    return {f"test_delay_{str(d).replace('.', '_')}_s": case(d) for d in DELAYS}


SlowNetwork5 = type("SlowNetwork5", (SlowNetworkCase,), delay_cases(5))
SlowNetwork10 = type("SlowNetwork10", (SlowNetworkCase,), delay_cases(10))


class Answers(SlowNetworkCase):
    def post_with(self, mode, tweets=TWEETS[:2], interval=5, **delays):
        self.write_files(twitter=crlf_lines(*tweets), twn=b"0\r\n", cek=f"{interval}\r\n".encode())
        self.launch()
        self.log_in()
        if mode:
            self.client.set_modes(*mode.split(","))
        if delays:
            self.client.set_delays(**delays)
        self.click(START)

    def wait_for_lines(self, count, timeout):
        self.wait(lambda: len(journal(self)) >= count, timeout, f"{count} journal lines")
        return journal(self)

    @saves_evidence
    def test_a_redirect_to_another_https_host_is_followed_and_its_page_answers(self):
        self.post_with("post-303-other")
        lines = self.wait_for_lines(2, 40)
        other = f"https://127.0.0.1:{self.port}/"
        self.assertEqual(lines, [(0, f"200 {other}", TWEETS[0]), (1, f"200 {other}", TWEETS[1])])
        self.assertEqual(self.client.texts(), TWEETS[:2])

    @saves_evidence
    def test_a_redirect_that_resends_the_tweet_elsewhere_is_not_followed(self):
        self.post_with("post-307-other")
        lines = self.wait_for_lines(2, 40)
        target = f"https://127.0.0.1:{self.port}/compose/tweet"
        # WebKit does not tell the status of a redirect it is asked about.
        self.assertEqual(lines, [(0, f"redirect {target} (not followed)", TWEETS[0]),
                                 (1, f"redirect {target} (not followed)", TWEETS[1])])
        self.assertEqual(self.client.texts(), TWEETS[:2])
        resent = [r for r in self.client.requests() if r["method"] == "POST" and r["host"].startswith("127.0.0.1")]
        self.assertEqual(resent, [], "the tweet went to the other host")

    @saves_evidence
    def test_no_content_is_204_at_the_sends_address(self):
        self.post_with("post-204")
        lines = self.wait_for_lines(2, 40)
        compose = f"https://localhost:{self.port}/compose/tweet"
        self.assertEqual(lines, [(0, f"204 {compose}", TWEETS[0]), (1, f"204 {compose}", TWEETS[1])])

    @saves_evidence
    def test_a_form_that_names_a_new_window_is_sent_in_the_pane(self):
        self.post_with("send-new-window")
        lines = self.wait_for_lines(2, 40)
        home = f"https://localhost:{self.port}/"
        self.assertEqual(lines, [(0, f"200 {home}", TWEETS[0]), (1, f"200 {home}", TWEETS[1])])
        self.assertEqual(self.client.texts(), TWEETS[:2])

    @saves_evidence
    def test_an_answer_pending_when_the_program_is_ended_gets_its_line(self):
        self.post_with(None, tweets=TWEETS[:1], answer=20)
        self.wait(lambda: self.client.texts() == TWEETS[:1], 30, "the service to take the tweet")
        time.sleep(0.5)
        os.kill(self.program.pid, signal.SIGTERM)
        self.program.proc.wait(10)
        self.assertEqual(journal(self), [(0, "no answer (closed)", TWEETS[0])])
        self.assertEqual(self.index(), 1)

    @saves_evidence
    def test_the_users_own_submission_elsewhere_goes_right_after_a_send_that_went_nowhere(self):
        self.post_with("send-elsewhere,other-host-form", tweets=TWEETS[:1], interval=60)
        self.wait_for_lines(1, 30)
        self.assertEqual(journal(self), [(0, "not sent", TWEETS[0])])
        self.click(STOP)
        self.wait(lambda: self.file("stop.txt") is not None, 5, "Stop")
        seen = len(self.client.requests())
        self.window.click(*in_pane("other_form"))
        self.wait(lambda: self.requests_since(seen, "POST", "/frame-sink"), 10, "the user's own submission")
        self.assertEqual(self.sink.connections(), [], "something reached the sink")

    @saves_evidence
    def test_nothing_of_the_page_goes_over_plain_http_and_posting_goes_on(self):
        self.post_with("http-subresources")
        self.wait(lambda: len(self.client.received()) >= 2, 40, "both tweets")
        time.sleep(2)
        self.assertEqual(self.client.texts(), TWEETS[:2])
        self.assertEqual(self.sink.connections(), [], "a subresource went over plain http")


if __name__ == "__main__":
    harness.main()
