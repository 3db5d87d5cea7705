#!/usr/bin/python3
"""End to end: a tweet that went out is never sent again. When twn.txt cannot be saved
after a tweet was sent, a box says so and the cycle goes on, but nothing more is sent until
the index can be saved; then it is saved first and the next tweet follows. See harness.py
for the environment.

usage: /usr/bin/python3 test_pending_index.py [-v]
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import ERROR_BOX_NAME, START, crlf_lines, saves_evidence  # noqa: E402

TWEETS = [f"Tweet {n} of a run whose index file is read-only" for n in range(1, 9)]


class PendingIndex(harness.ProgramCase):
    @saves_evidence
    def test_no_tweet_twice_after_a_failed_index_save(self):
        self.write_files(twitter=crlf_lines(*TWEETS), twn=b"0\r\n", cek=b"1\r\n")
        twn = self.work / "twn.txt"
        # Without write permission bits the file is read-only, for root too.
        twn.chmod(0o444)
        self.launch()
        self.log_in()
        self.click(START)
        self.wait(lambda: self.client.received(), 30, "the first tweet")
        self.display.find_window(ERROR_BOX_NAME, timeout=15, owner=self.program)
        self.shot("index-not-saved")
        # Several posting steps later, with the compose page opened every second: still one.
        time.sleep(5)
        self.assertEqual(len(self.client.received()), 1, "nothing is sent while the index cannot be saved")
        self.assertEqual(self.file("twn.txt"), b"0\r\n")

        twn.chmod(0o644)
        self.wait(lambda: len(self.client.received()) >= 3, 20, "posting to go on once the index can be saved")
        received = [t["text"] for t in self.client.received()]
        self.assertEqual(received, TWEETS[: len(received)], "each tweet once, in order")
        self.wait(lambda: self.index() == len(self.client.received()), 5, "twn.txt to follow the tweets")


if __name__ == "__main__":
    harness.main()
