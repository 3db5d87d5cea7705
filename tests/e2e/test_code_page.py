#!/usr/bin/python3
"""End to end: a tweet list made on the original platform, in Windows-1251, on a UTF-8
system. The program posts its Cyrillic tweets as Cyrillic, Edit shows them, and Save
tweets writes them back as UTF-8 with the same characters. See harness.py for the
environment.

usage: /usr/bin/python3 test_code_page.py [-v]
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import EDIT, PANE, SAVE, START, STOP, USER, expected_tweet, saves_evidence  # noqa: E402

ESCAPE_98 = "\U0010FC98"  # how the text pane carries the byte 98, which has no character
LONG = "Длинная " + "абвгдежзий" * 15
NO_CHARACTER = "Нет символа: ".encode("cp1251") + b"\x98" + " конец".encode("cp1251")
# Each line: its bytes in the file, the text pane's text, what the service must receive,
# and what Save tweets writes back.
LINES = [
    ("Привет из Windows-1251!".encode("cp1251"), "Привет из Windows-1251!",
     "Привет из Windows-1251!", "Привет из Windows-1251!".encode("utf-8")),
    ("Строка в UTF-8 остаётся".encode("utf-8"), "Строка в UTF-8 остаётся",
     "Строка в UTF-8 остаётся", "Строка в UTF-8 остаётся".encode("utf-8")),
    ("Ёж — №5, «кавычки» €".encode("cp1251"), "Ёж — №5, «кавычки» €",
     "Ёж — №5, «кавычки» €", "Ёж — №5, «кавычки» €".encode("utf-8")),
    # The line holding 98 stays in Windows-1251, so that it reads back the same.
    (NO_CHARACTER, f"Нет символа: {ESCAPE_98} конец", "Нет символа: \ufffd конец", NO_CHARACTER),
    (LONG.encode("cp1251"), LONG, expected_tweet(LONG), LONG.encode("utf-8")),
]
PANE_BOTTOM = (PANE[0] + 200, PANE[1] + PANE[3] - 30)


class Windows1251List(harness.ProgramCase):
    def setUp(self):
        super().setUp()
        self.write_files(twitter=b"".join(line + b"\r\n" for line, *_ in LINES), twn=b"0\r\n", cek=b"1\r\n")

    @saves_evidence
    def test_posts_cyrillic_and_saves_the_list_as_utf8(self):
        original = self.file("twitter.txt")
        self.launch()
        self.log_in()

        self.click(START)
        self.wait(lambda: len(self.client.received()) >= len(LINES), 30, f"the {len(LINES)} tweets")
        self.click(STOP)
        self.wait(lambda: self.file("stop.txt") is not None, 5, "Stop to write the stop marker")
        received = self.client.received()
        self.assertEqual([t["text"] for t in received], [posted for _, _, posted, _ in LINES])
        self.assertEqual({t["user"] for t in received}, {USER})
        self.assertEqual(self.file("twitter.txt"), original, "posting leaves the list as it was")

        # Edit shows the characters; the byte without one is carried, not lost.
        self.click(EDIT)
        self.select_all_text(PANE_BOTTOM, "".join(f"{shown}\n" for _, shown, _, _ in LINES),
                             "the text pane after Edit")
        self.shot("after-edit")

        self.click(SAVE)
        self.wait(lambda: self.file("twitter.txt") != original, 5, "Save tweets to write twitter.txt")
        self.assertEqual(self.file("twitter.txt"), b"".join(saved + b"\r\n" for *_, saved in LINES))
        self.assertEqual(self.leftovers(), [], "no temporary file stays after the save")


if __name__ == "__main__":
    harness.main()
