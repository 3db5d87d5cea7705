#!/usr/bin/python3
"""End to end: a twn.txt that is a mount point of its own, as a container binds a single
file, advances with every tweet (the rename onto it cannot be made; the file is written in
place). Needs root for the bind. See harness.py for the environment.

usage: /usr/bin/python3 test_bound_index.py [-v]
"""

import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import desktop  # noqa: E402
import harness  # noqa: E402
from harness import START, STOP, crlf_lines, saves_evidence  # noqa: E402

TWEETS = ["Bound index, first", "Bound index, second", "Bound index, third"]
# Inside the program's own mount namespace: $0 is bound over twn.txt, then $1 runs.
BIND_AND_RUN = 'mount --bind "$0" twn.txt && exec "$1"'


class BoundIndexFile(harness.ProgramCase):
    @saves_evidence
    def test_a_bound_index_file_advances_with_every_tweet(self):
        if os.geteuid() != 0:
            self.skipTest("binding a file needs root")
        self.write_files(twitter=crlf_lines(*TWEETS), twn=b"0\r\n", cek=b"1\r\n")
        bound = self.tmp / "bound-twn.txt"
        bound.write_bytes(b"0\r\n")
        self.program = desktop.start_program(
            ["/bin/sh", "-c", BIND_AND_RUN, str(bound), str(self.binary)],
            display=self.display, cwd=self.work, env=self.env, trust_bundle=self.ca / "bundle.crt",
            log=self.out / "program.log",
        )
        self.addCleanup(self.program.stop)
        self.main_window()
        self.log_in()

        seen = []

        def advanced():
            seen.append(bound.read_bytes())
            return seen[-1] == b"%d\r\n" % len(TWEETS)

        self.click(START)
        self.wait(lambda: len(self.client.received()) >= len(TWEETS), 30, "every tweet")
        self.wait(advanced, 10, "the bound twn.txt to hold the index past the last tweet")
        self.click(STOP)
        self.assertEqual([t["text"] for t in self.client.received()], TWEETS, "each tweet once")
        # Each step's index reached the bound file, in order.
        self.assertEqual([v for i, v in enumerate(seen) if i == 0 or v != seen[i - 1]][-1], b"3\r\n")
        self.assertEqual(self.file("twn.txt"), b"0\r\n", "the file under the mount is untouched")
        self.assertEqual(self.leftovers(), [], "no temporary file stays")


if __name__ == "__main__":
    harness.main()
