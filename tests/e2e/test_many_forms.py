#!/usr/bin/python3
"""End to end: a compose page with 30,000 forms after the real one. Each posting step still
fills and sends the real form in a bounded number of page exchanges, so the tweets go out
at the interval and Stop answers at once. See harness.py for the environment.

usage: /usr/bin/python3 test_many_forms.py [-v]
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import START, crlf_lines, saves_evidence  # noqa: E402


class ManyForms(harness.ProgramCase):
    TWEETS = ["Many forms tweet one", "Many forms tweet two, Кириллица", "Many forms tweet three"]

    def load_to_post_ms(self):
        """For each tweet, the time from the compose page's load event to its POST."""
        requests = self.client.requests()
        times = []
        loaded = None
        for r in requests:
            if r["path"] == "/_loaded" and r["query"] == "page=compose":
                loaded = r["ts_ms"]
            elif r["method"] == "POST" and r["path"] == "/compose/tweet" and loaded is not None:
                times.append(r["ts_ms"] - loaded)
                loaded = None
        return times

    @saves_evidence
    def test_the_tweets_go_out_and_stop_answers(self):
        self.write_files(twitter=crlf_lines(*self.TWEETS), twn=b"0\r\n", cek=b"3\r\n")
        self.launch()
        self.log_in()
        self.client.set_modes("many-forms")
        self.click(START)
        self.wait(lambda: self.file("stop.txt") is None, 10, "Start to delete the stop marker")
        self.wait(lambda: len(self.client.received()) >= 2, 60, "two tweets through pages of 30,000 forms")
        # Stop while a page of 30,000 forms is being loaded or posted.
        time.sleep(0.5)
        took = self.stop_and_check_responsive(5)
        time.sleep(2)
        texts = self.client.texts()
        print(f"load event to POST, ms: {self.load_to_post_ms()}; Stop answered in {took:.2f} s",
              file=sys.stderr)
        self.assertGreaterEqual(len(texts), 2)
        self.assertEqual(texts, self.TWEETS[: len(texts)], "each tweet once, in order")
        self.assertEqual(self.index(), len(texts), "the counter says what was sent")


if __name__ == "__main__":
    harness.main()
