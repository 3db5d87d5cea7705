#!/usr/bin/python3
"""End to end: one posting step per interval, whatever the service or the page does. The
stand-in answers each tweet with the compose page (a 303 to it, or a 200 with the form), or
serves a compose page that reloads itself; the program still posts one tweet an interval.
And an interval file too large for the timer posts once, not a flood. See harness.py for the
environment.

usage: /usr/bin/python3 test_rhythm.py [-v]
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import START, crlf_lines, saves_evidence  # noqa: E402

INTERVAL_S = 5
# Each hostile behaviour for this long: room for three posting steps at most.
PHASE_S = 11
TWEETS = [f"Tweet {n} of a run against pages that come back at once" for n in range(1, 40)]
MODES = [("compose-after-send",), ("form-after-send",), ("compose-reloads",),
         ("compose-after-send", "compose-reloads")]


class Rhythm(harness.ProgramCase):
    def received_since(self, count):
        return self.client.received()[count:]

    @saves_evidence
    def test_one_tweet_per_interval_whatever_the_page_does(self):
        self.write_files(twitter=crlf_lines(*TWEETS), twn=b"0\r\n", cek=crlf_lines(INTERVAL_S))
        self.launch()
        self.log_in()
        self.client.set_modes(*MODES[0])
        self.click(START)
        self.wait(lambda: self.client.received(), 30, "the first tweet")
        for modes in MODES:
            with self.subTest(modes=modes):
                self.client.set_modes(*modes)
                before = len(self.client.received())
                time.sleep(PHASE_S)
                phase = self.received_since(before)
                # Without the rhythm these pages post a tweet every few tens of milliseconds.
                self.assertLessEqual(len(phase), PHASE_S // INTERVAL_S + 1, f"{len(phase)} tweets in {PHASE_S} s")
                self.assertGreaterEqual(len(phase), PHASE_S // INTERVAL_S - 1, "the cycle goes on")
        received = self.client.received()
        gaps = [b["ts_ms"] - a["ts_ms"] for a, b in zip(received, received[1:])]
        # The service's clock sees the POSTs, a few milliseconds after each posting step.
        self.assertTrue(all(g >= INTERVAL_S * 1000 - 200 for g in gaps), f"gaps {gaps} ms")
        self.assertEqual([t["text"] for t in received], TWEETS[: len(received)], "each tweet once, in order")
        self.assertEqual(self.index(), len(received))

    @saves_evidence
    def test_an_interval_too_large_for_the_timer_posts_once(self):
        # 4294968 s times 1000 does not fit in 32 bits: the longest wait, not 704 ms.
        self.write_files(twitter=crlf_lines(*TWEETS), twn=b"0\r\n", cek=b"4294968\r\n")
        self.launch()
        self.log_in()
        self.click(START)
        self.wait(lambda: self.client.received(), 30, "the first tweet")
        time.sleep(8)
        self.assertEqual(len(self.client.received()), 1, "one tweet, then the long wait")
        self.assertEqual(self.index(), 1)


if __name__ == "__main__":
    harness.main()
