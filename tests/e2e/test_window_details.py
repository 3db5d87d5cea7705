#!/usr/bin/python3
"""End to end: details of the program's window under Xvfb: where the first focus is, the
interval list's one Tab stop, and its arrow and rows measured against the design. Needs no
service. See harness.py for the environment.

usage: /usr/bin/python3 test_window_details.py [-v]
"""

import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import COMBO, COUNTER, center, crlf_lines, saves_evidence  # noqa: E402
import test_window  # noqa: E402

INITIAL_COMBO_TEXT = "через сколько секунд постить"


class Details(harness.ProgramCase):
    uses_service = False

    open_interval_list = test_window.Window.open_interval_list
    drop_down_rows = test_window.Window.drop_down_rows
    pane_rows = test_window.Window.pane_rows
    wait_drawn = test_window.Window.wait_drawn

    def focused_text(self, holding, timeout=5):
        """Selects all in the control with the focus and waits until the selection holds
        the text given (the keys typed before have arrived); the text it holds, or None
        when it never does (the focus is on no text, a button, or elsewhere)."""
        before = self.primary_selection()
        self.window.key("ctrl+a")

        def selected():
            now = self.primary_selection()
            return now if now != before and now is not None and holding in now else None

        try:
            return self.wait(selected, timeout, f"a selection holding {holding!r}", interval=0.1)
        except harness.desktop.WaitTimeout:
            return None

    @saves_evidence
    def test_return_right_after_start_up_is_a_line_break_in_the_help_text(self):
        self.write_files(twitter=crlf_lines("a tweet"), twn=b"0\r\n")
        (self.work / "stop.txt").write_bytes(b"")
        self.launch()
        self.wait_drawn()
        self.window.key("Return")
        self.window.type("typed")
        # The keys arrive in order: once the typed text is there, Return has been handled.
        text = self.focused_text("\ntyped")
        self.assertIsNotNone(text, "the first focus is on a text, and Return broke a line there")
        # On Start, Return would have deleted the marker and opened the compose page.
        self.assertEqual(self.file("stop.txt"), b"", "Return posts nothing: the stop marker stays")
        self.assertIn("\ntyped", text, "Return broke a line of the help text, then the keys went there")
        self.assertIn("наполнить твитами", text, "the text is the help text")
        self.assertEqual(self.file("twitter.txt"), crlf_lines("a tweet"))

    @saves_evidence
    def test_the_interval_list_is_one_tab_stop(self):
        self.write_files(twitter=crlf_lines("a tweet"), twn=b"0\r\n")
        self.launch()
        # From the counter box (Reset, hidden, takes no focus): the interval list's field,
        # then, wrapping round, the help text.
        self.window.click(*center(COUNTER))
        time.sleep(0.2)
        self.window.key("Tab")
        time.sleep(0.2)
        # A 5 typed there picks "5 секунд".
        self.window.type("5")
        self.wait(lambda: self.file("cek.txt") == b"5\r\n", 5, "one Tab to reach the interval list")
        self.window.key("Tab")
        time.sleep(0.2)
        self.window.type("zz")
        text = self.focused_text("zz")
        self.assertIsNotNone(text, "the second Tab leaves the interval list for the help text")
        self.assertIn("наполнить твитами", text)

    def row_colours(self, path, y, x0, x1):
        out = subprocess.run(["convert", path, "-crop", f"{x1 - x0}x1+{x0}+{y}", "+repage", "txt:-"],
                             capture_output=True, text=True, timeout=20, check=True).stdout
        return [line.split()[2] for line in out.splitlines()[1:]]

    @saves_evidence
    def test_the_interval_box_has_the_designs_arrow_and_rows(self):
        self.write_files(twitter=crlf_lines("a tweet"), twn=b"0\r\n")
        self.launch()
        self.wait_drawn()
        path = self.out / "window.png"
        x, y, w, h = COMBO

        def arrow_drawn():
            self.window.screenshot(path)
            colours = self.row_colours(path, y + h // 2, x, x + w)
            return colours if any(int(c[1:3], 16) < 0x80 for c in colours) else None

        # Along the box's middle row, from the right: the arrow button's left border is the
        # first border-coloured pixel left of the arrow's dark glyph.
        colours = self.wait(arrow_drawn, 5, "the interval box's arrow to be drawn", interval=0.1)
        right = colours[-1]
        glyph = max(i for i, c in enumerate(colours) if int(c[1:3], 16) < 0x80)
        left = max(i for i in range(glyph) if colours[i] == right)
        self.assertLessEqual(abs((w - left) - 17), 1, f"the arrow button is {w - left} px wide")
        # The whole text fits left of it.
        self.select_all_text((x + 60, y + h // 2), INITIAL_COMBO_TEXT, "the interval list's text")
        rows = self.drop_down_rows()
        self.assertEqual(len(rows), 8)
        pitches = {b[1] - a[1] for a, b in zip(rows, rows[1:])}
        self.assertLessEqual(max(pitches), 14, f"the rows are 13 px apart: {rows}")
        self.assertGreaterEqual(min(pitches), 12, f"the rows are 13 px apart: {rows}")


if __name__ == "__main__":
    harness.main()
