#!/usr/bin/python3
"""End to end: a tweet list made on Windows, in Windows-1251, on a UTF-8 system, with a
UTF-8 line and a UTF-8 line with a stray byte among its lines. The program posts its
Cyrillic tweets as Cyrillic, Edit shows them, Save tweets right after Edit writes every
byte back as it was, and a list edited by typing is still Windows-1251. See harness.py
for the environment.

usage: /usr/bin/python3 test_code_page.py [-v]
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import EDIT, PANE, SAVE, START, STOP, USER, expected_tweet, saves_evidence  # noqa: E402

ESCAPE_98 = "\U0010FC98"  # how the text pane carries the byte 98, which has no character
ESCAPE_FF = "\U0010FCFF"  # and a stray byte FF in a UTF-8 line
LONG = "Длинная " + "абвгдежзий" * 15
NO_CHARACTER = "Нет символа: ".encode("cp1251") + b"\x98" + " конец".encode("cp1251")
# Each line: its bytes in the file, the text pane's text, and what the service must receive.
LINES = [
    ("Привет из Windows-1251!".encode("cp1251"), "Привет из Windows-1251!", "Привет из Windows-1251!"),
    ("Строка в UTF-8 остаётся".encode("utf-8"), "Строка в UTF-8 остаётся", "Строка в UTF-8 остаётся"),
    ("Ёж — №5, «кавычки» €".encode("cp1251"), "Ёж — №5, «кавычки» €", "Ёж — №5, «кавычки» €"),
    (NO_CHARACTER, f"Нет символа: {ESCAPE_98} конец", "Нет символа: \ufffd конец"),
    ("Сбойный байт".encode("utf-8") + b"\xff", f"Сбойный байт{ESCAPE_FF}", "Сбойный байт\ufffd"),
    (LONG.encode("cp1251"), LONG, expected_tweet(LONG)),
]
# Typed at the end after Edit: a line Windows-1251 can hold, and one with a character it
# has none for, which is written in UTF-8 so that it reads back the same.
TYPED = [("Новая строка", "Новая строка".encode("cp1251")), ("Галочка ✓", "Галочка ✓".encode("utf-8"))]
PANE_BOTTOM = (PANE[0] + 200, PANE[1] + PANE[3] - 30)


class Windows1251List(harness.ProgramCase):
    def setUp(self):
        super().setUp()
        self.write_files(twitter=b"".join(line + b"\r\n" for line, *_ in LINES), twn=b"0\r\n", cek=b"1\r\n")

    @saves_evidence
    def test_posts_cyrillic_and_keeps_the_lists_bytes_and_encoding(self):
        original = self.file("twitter.txt")
        self.launch()
        self.log_in()

        self.click(START)
        self.wait(lambda: len(self.client.received()) >= len(LINES), 30, f"the {len(LINES)} tweets")
        self.click(STOP)
        self.wait(lambda: self.file("stop.txt") is not None, 5, "Stop to write the stop marker")
        received = self.client.received()
        self.assertEqual([t["text"] for t in received], [posted for _, _, posted in LINES])
        self.assertEqual({t["user"] for t in received}, {USER})
        self.assertEqual(self.file("twitter.txt"), original, "posting leaves the list as it was")

        # Edit shows the characters; the byte without one is carried, not lost.
        self.click(EDIT)
        self.select_all_text(PANE_BOTTOM, "".join(f"{shown}\n" for _, shown, _ in LINES),
                             "the text pane after Edit")
        self.shot("after-edit")

        # Save right after Edit: every byte as it was (the file's mtime shows the write).
        before = (self.work / "twitter.txt").stat().st_mtime_ns
        self.click(SAVE)
        self.wait(lambda: (self.work / "twitter.txt").stat().st_mtime_ns != before, 5,
                  "Save tweets to write twitter.txt")
        self.assertEqual(self.file("twitter.txt"), original, "Edit then Save changes no byte")
        self.assertEqual(self.leftovers(), [], "no temporary file stays after the save")

        # Typed at the end, then saved: still Windows-1251, the other lines as they were.
        self.click(EDIT)
        self.window.click(*PANE_BOTTOM)
        self.window.key("ctrl+End")
        self.window.type(TYPED[0][0])
        self.window.key("Return")
        self.window.type(TYPED[1][0])
        self.shot("typed")
        self.click(SAVE)
        expected = original + b"".join(saved + b"\r\n" for _, saved in TYPED)
        self.wait(lambda: self.file("twitter.txt") == expected, 5, "Save tweets to keep Windows-1251")


if __name__ == "__main__":
    harness.main()
