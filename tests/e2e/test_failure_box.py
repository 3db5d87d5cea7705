#!/usr/bin/python3
"""End to end: a failure box does not halt the program. While it waits for OK, the
posting timer goes on opening the compose page and every page posts its tweet, as
through an unattended run. See harness.py for the environment.

usage: /usr/bin/python3 test_failure_box.py [-v]
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import COMBO, ERROR_BOX_NAME, START, crlf_lines, expected_tweet, saves_evidence  # noqa: E402

COMBO_TEXT = (COMBO[0] + 60, COMBO[1] + COMBO[3] // 2)
TWEETS = [f"Tweet {n} of a run that meets a failure" for n in range(1, 9)]


class FailureBox(harness.ProgramCase):
    def box_gone(self):
        try:
            return not self.display.xdotool("search", "--onlyvisible", "--name", ERROR_BOX_NAME).split()
        except RuntimeError:
            return True  # nothing matches

    @saves_evidence
    def test_posting_goes_on_while_a_failure_box_waits_for_ok(self):
        self.write_files(twitter=crlf_lines(*TWEETS), twn=b"0\r\n", cek=b"1\r\n")
        self.launch()
        self.log_in()
        self.click(START)
        self.wait(lambda: len(self.client.received()) >= 1, 30, "the first tweet")

        # The interval file turns into a folder: choosing an interval now fails to save it.
        (self.work / "cek.txt").unlink()
        (self.work / "cek.txt").mkdir()
        self.window.click(*COMBO_TEXT)
        self.window.key("Down")
        box = self.display.find_window(ERROR_BOX_NAME, timeout=15, owner=self.program)
        at_box = len(self.client.received())
        self.shot("failure-box-open")

        # Three more tweets, one a second, with the box still open.
        self.wait(lambda: len(self.client.received()) >= at_box + 3, 20,
                  "tweets to be posted while the box is open")
        self.assertFalse(self.box_gone(), "the box is still waiting for OK")
        self.shot("posted-while-the-box-is-open")

        box.key("Return")
        self.wait(self.box_gone, 5, "OK to close the box")
        received = self.client.received()
        self.assertEqual([t["text"] for t in received],
                         [expected_tweet(t) for t in TWEETS[: len(received)]],
                         "each tweet once, in order")
        self.assertTrue((self.work / "cek.txt").is_dir(), "the failed save left the folder")


if __name__ == "__main__":
    harness.main()
