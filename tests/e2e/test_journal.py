#!/usr/bin/python3
"""End to end: journal.txt in the working folder holds each sent tweet with the service's
answer: accepted (its redirect to the home page), refused with 429, and no answer at all.
See harness.py for the environment.

usage: /usr/bin/python3 test_journal.py [-v]
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import START, crlf_lines, saves_evidence, service_options  # noqa: E402
from test_submission_target import journal  # noqa: E402

TWEETS = ["Journal tweet one", "Journal tweet two, with\ta tab", "Журнал: третий"]


class Journal(harness.ProgramCase):
    def post(self, tweets, cek=b"1\r\n"):
        self.write_files(twitter=crlf_lines(*tweets), twn=b"0\r\n", cek=cek)
        self.launch()
        self.log_in()
        self.click(START)

    def wait_for_lines(self, count, timeout):
        self.wait(lambda: len(journal(self)) >= count, timeout, f"{count} journal lines")
        return journal(self)

    @saves_evidence
    def test_accepted_tweets_have_the_home_pages_status_and_address(self):
        self.post(TWEETS)
        lines = self.wait_for_lines(len(TWEETS), 30)
        home = f"https://localhost:{self.port}/"
        self.assertEqual(lines[: len(TWEETS)],
                         [(i, f"200 {home}", t.replace("\t", " ")) for i, t in enumerate(TWEETS)])
        self.assertEqual(self.client.texts(), TWEETS)
        # Past the end of the list: said once, however many posting steps follow.
        self.wait(lambda: (self.index() or 0) >= len(TWEETS) + 3, 20, "the index to run past the end")
        self.assertEqual(journal(self)[len(TWEETS):], [(3, "past the end", "the list holds 3 tweets")])

    @service_options(hostile=["post-429"])
    @saves_evidence
    def test_refused_tweets_have_429_and_the_compose_address(self):
        self.post(TWEETS)
        lines = self.wait_for_lines(len(TWEETS), 30)
        compose = f"https://localhost:{self.port}/compose/tweet"
        self.assertEqual([line[:2] for line in lines[: len(TWEETS)]],
                         [(i, f"429 {compose}") for i in range(len(TWEETS))])
        self.assertEqual(self.client.received(), [])

    @service_options(hostile=["post-no-answer"])
    @saves_evidence
    def test_a_tweet_the_service_never_answers_has_no_answer(self):
        sent = time.monotonic()
        self.post(TWEETS[:1])
        lines = self.wait_for_lines(1, 60)
        self.assertEqual(lines[0], (0, "no answer", TWEETS[0]))
        self.assertGreater(time.monotonic() - sent, 10, "no answer is said only once the wait is over")


if __name__ == "__main__":
    harness.main()
