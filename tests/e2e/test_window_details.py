#!/usr/bin/python3
"""End to end: details of the program's window under Xvfb: where the first focus is, the
interval list's one Tab stop, its keys in the open list, and its arrow and rows measured
against the design, also at 1.5 times the resolution. Needs no service. See harness.py for
the environment.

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
COMBO_TEXT = test_window.COMBO_TEXT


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

    def popup_shown(self):
        return self.popup.wid in self.display.xdotool("search", "--onlyvisible", "--name", "").split()

    @saves_evidence
    def test_keys_in_the_open_list(self):
        # (what is pressed in the list opened at start-up, what cek.txt then holds, the text):
        # with no row chosen none is highlighted, so Return and Escape close it and change
        # nothing; the arrows stop at the last and the first row.
        # Opened by a click on its arrow, or by Alt+Down in its field.
        cases = [
            ("Return", False, ["Return"], b"10\r\n", INITIAL_COMBO_TEXT),
            ("Escape", False, ["Escape"], b"10\r\n", INITIAL_COMBO_TEXT),
            ("Down past the last row", False, ["Down"] * 12 + ["Return"], b"300\r\n", "5 минуты"),
            ("Down once", False, ["Down", "Return"], b"5\r\n", "5 секунд"),
            ("Return after Alt+Down", True, ["Return"], b"10\r\n", INITIAL_COMBO_TEXT),
            ("Down once after Alt+Down", True, ["Down", "Return"], b"5\r\n", "5 секунд"),
        ]
        for name, by_key, keys, seconds, text in cases:
            with self.subTest(name):
                if self.program is not None:
                    self.program.stop()
                self.write_files(twitter=crlf_lines("a tweet"), cek=b"10\r\n")
                self.launch()
                time.sleep(0.5)
                self.open_interval_list(by_key)
                # The list takes the keyboard once it is drawn.
                time.sleep(0.8)
                self.popup.key(*keys)
                self.wait(lambda: not self.popup_shown(), 5, "the list to close")
                time.sleep(0.5)
                self.assertEqual(self.file("cek.txt"), seconds)
                self.select_all_text(COMBO_TEXT, text, "the interval list's text")
        # From the last row chosen, Up past the first stops there.
        self.open_interval_list()
        time.sleep(0.3)
        self.popup.key(*["Up"] * 12, "Return")
        self.wait(lambda: self.file("cek.txt") == b"5\r\n", 5, "Up past the first row to choose 5 секунд")

    def row_colours(self, path, y, x0, x1):
        out = subprocess.run(["convert", path, "-crop", f"{x1 - x0}x1+{x0}+{y}", "+repage", "txt:-"],
                             capture_output=True, text=True, timeout=20, check=True).stdout
        return [line.split()[2] for line in out.splitlines()[1:]]

    def measure_the_interval_box(self, scale):
        """The arrow button's width, the combo's text and the drop-down's rows at the
        window's scale (the design's pixels times scale)."""
        self.write_files(twitter=crlf_lines("a tweet"), twn=b"0\r\n")
        if scale != 1:
            self.env["GDK_DPI_SCALE"] = str(scale)
        self.spawn()
        size = tuple(int(n * scale + 0.5) for n in harness.CLIENT_SIZE)
        self.window = self.display.find_window(harness.WINDOW_NAME, size=size, owner=self.program)
        path = self.out / "window.png"
        x, y, w, h = (int(n * scale + 0.5) for n in COMBO)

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
        self.assertLessEqual(abs((w - left) - 17 * scale), 1 + scale, f"the arrow button is {w - left} px wide")
        # The whole text fits left of it.
        self.select_all_text((x + 60, y + h // 2), INITIAL_COMBO_TEXT, "the interval list's text")
        before = set(self.display.xdotool("search", "--onlyvisible", "--name", "").split())
        self.window.click(x + w - round(9 * scale), y + h // 2)
        self.wait(lambda: self.new_popup(before, w), 5, "the interval list to drop down", interval=0.1)
        time.sleep(0.3)
        px, py, pw, ph = self.popup.geometry()
        shot = self.out / "drop-down.png"
        self.display.screenshot(shot)
        bands = [b for b in test_window.text_rows(shot, (px + 2, py, round(40 * scale), ph))
                 if b[1] - b[0] >= 4]
        rows = [(top + bottom) // 2 for top, bottom in bands]
        self.assertEqual(len(rows), 8, f"eight rows shown: {bands}")
        # Measured between the texts' middles, which their letters shift a little.
        pitch = (rows[-1] - rows[0]) / (len(rows) - 1)
        self.assertLessEqual(abs(pitch - 13 * scale), 1, f"the rows are {13 * scale} px apart: {rows}")

    def new_popup(self, before, width):
        for wid in set(self.display.xdotool("search", "--onlyvisible", "--name", "").split()) - before:
            window = harness.desktop.Window(self.display, wid)
            _, _, w, h = window.geometry()
            if h > 100 and abs(w - width) < 40:
                self.popup = window
                return True
        return False

    @saves_evidence
    def test_the_interval_box_has_the_designs_arrow_and_rows(self):
        for scale in (1, 1.5):
            with self.subTest(scale=scale):
                if self.program is not None:
                    self.program.stop()
                self.measure_the_interval_box(scale)


if __name__ == "__main__":
    harness.main()
