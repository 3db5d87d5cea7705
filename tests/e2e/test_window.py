#!/usr/bin/python3
"""End to end: the program's own window under Xvfb, driven with real clicks and keys:
the tweet list editor, the counter reset, the interval list and the start-up failure box.
Needs no service. See harness.py for the environment.

usage: /usr/bin/python3 test_window.py [-v]
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import (  # noqa: E402
    COMBO, COUNTER, EDIT, ERROR_BOX_NAME, PANE, RESET, SAVE, center, crlf_lines, saves_evidence,
)

# Where the combo's text field is, left of its arrow button.
COMBO_TEXT = (COMBO[0] + 60, COMBO[1] + COMBO[3] // 2)
# The arrow button at the combo's right end.
COMBO_ARROW = (COMBO[0] + COMBO[2] - 9, COMBO[1] + COMBO[3] // 2)
# The pane's bottom: a click there puts the caret after the last line.
PANE_BOTTOM = (PANE[0] + 200, PANE[1] + PANE[3] - 30)
INITIAL_COMBO_TEXT = "через сколько секунд постить"


class Window(harness.ProgramCase):
    uses_service = False

    def reset_visible(self):
        return self.box_colours(RESET) > 1

    def open_interval_list(self):
        """Clicks the combo's arrow and returns the drop-down's screen rectangle."""
        before = set(self.display.xdotool("search", "--onlyvisible", "--name", "").split())
        self.window.click(*COMBO_ARROW)

        def popup():
            now = set(self.display.xdotool("search", "--onlyvisible", "--name", "").split())
            for wid in now - before:
                x, y, w, h = harness.desktop.Window(self.display, wid).geometry()
                # The list of ten entries, below the combo and as wide as it.
                if h > 100 and abs(w - COMBO[2]) < 40:
                    return x, y, w, h
            return None

        return self.wait(popup, 5, "the interval list to drop down", interval=0.1)

    # --- the tweet list editor ---

    @saves_evidence
    def test_edit_shows_the_list_typing_and_save_keep_it_reset_zeroes_the_counter(self):
        self.write_files(twitter=crlf_lines("first tweet", "second tweet, with Кириллица"), twn=b"7\r\n")
        self.launch()
        self.assertFalse(self.reset_visible(), "Reset is hidden after start-up")

        self.click(EDIT)
        self.wait(self.reset_visible, 5, "Edit to show Reset")
        self.shot("after-edit")
        self.select_all_text(PANE_BOTTOM, "first tweet\nsecond tweet, with Кириллица\n",
                             "the text pane after Edit")

        # A new last line, typed as a user types it.
        self.window.click(*PANE_BOTTOM)
        self.window.key("ctrl+End")
        self.window.type("typed in the pane")

        self.click(RESET)
        self.wait(lambda: self.file("twn.txt") == b"0\r\n", 5, "Reset to write twn.txt")
        self.assertTrue(self.reset_visible(), "Reset leaves itself visible")
        self.select_all_text(center(COUNTER), "0", "the counter box after Reset")

        before = self.file("twitter.txt")
        self.click(SAVE)
        self.wait(lambda: self.file("twitter.txt") != before, 5, "Save tweets to write twitter.txt")
        self.assertEqual(
            self.file("twitter.txt"),
            crlf_lines("first tweet", "second tweet, with Кириллица", "typed in the pane"),
        )
        self.wait(lambda: not self.reset_visible(), 5, "Save tweets to hide Reset")
        self.assertEqual(self.file("twn.txt"), b"0\r\n", "Save tweets leaves the counter")
        self.assertEqual(self.leftovers(), [], "no temporary file stays after the saves")

    # --- the interval list ---

    def pick_seventh_with_the_mouse(self):
        x, y, w, h = self.open_interval_list()
        # Ten rows of equal height: the middle of the seventh.
        self.display.xdotool("mousemove", x + w // 2, y + h * 13 // 20)
        time.sleep(0.2)
        self.display.xdotool("click", 1)

    def pick_seventh_with_the_keys(self):
        self.open_interval_list()
        # GTK opens the list with its first entry highlighted: Home makes sure of that,
        # six Downs then reach the seventh.
        self.window.key("Home", *["Down"] * 6, "Return")

    def step_to_seventh_in_the_field(self):
        self.window.click(*COMBO_TEXT)
        time.sleep(0.2)
        self.window.key(*["Down"] * 7, "Return")

    def type_over_the_initial_text(self, character):
        def typed():
            self.window.click(*COMBO_TEXT)
            time.sleep(0.2)
            self.window.key("ctrl+a")
            self.window.type(character)

        return typed

    @saves_evidence
    def test_choosing_an_interval_stores_its_seconds(self):
        cases = [
            ("the seventh entry with the mouse", self.pick_seventh_with_the_mouse, "2.5 минут", b"150\r\n"),
            ("the seventh entry with the arrow keys", self.pick_seventh_with_the_keys, "2.5 минут", b"150\r\n"),
            ("Down x7, Return in the closed field", self.step_to_seventh_in_the_field, "2.5 минут", b"150\r\n"),
            ("5 typed over the initial text", self.type_over_the_initial_text("5"), "5 секунд", b"5\r\n"),
            ("3 typed over the initial text", self.type_over_the_initial_text("3"), "3 минуты", b"180\r\n"),
        ]
        for name, choose, label, seconds in cases:
            with self.subTest(name):
                if self.program is not None:
                    self.program.stop()
                self.write_files(twitter=crlf_lines("a tweet"), cek=b"10\r\n")
                self.launch()
                self.select_all_text(COMBO_TEXT, INITIAL_COMBO_TEXT, "the interval list at start-up")
                choose()
                try:
                    self.wait(lambda: self.file("cek.txt") == seconds, 5, f"cek.txt to hold {seconds!r}")
                    self.select_all_text(COMBO_TEXT, label, "the interval list after the choice")
                except AssertionError:
                    self.save_evidence(name.replace(" ", "-"))
                    raise
                self.assertEqual(self.leftovers(), [])

    # --- start-up failure ---

    @saves_evidence
    def test_a_missing_counter_file_is_reported_before_the_window_shows(self):
        self.write_files(twitter=crlf_lines("a tweet"), twn=None, cek=b"10\r\n")
        self.spawn()
        box = self.display.find_window(ERROR_BOX_NAME, timeout=30, owner=self.program)
        shown = self.display.xdotool("search", "--onlyvisible", "--name", harness.WINDOW_NAME).split()
        main = [w for w in shown if harness.desktop.Window(self.display, w).geometry()[2:] == harness.CLIENT_SIZE]
        self.assertEqual(main, [], "the main window is not shown while the error box is")
        # The message: text drawn right of the stop icon, above the OK button. (Its wording
        # cannot be read back from the box; the headless suites check it.)
        x, y, w, h = box.geometry()
        self.wait(lambda: self.box_colours((w // 6, 8, w - w // 6 - 8, h - 50), window=box) > 16, 5,
                  "the error box to show its message")
        self.shot("error-box")

        box.key("Return")
        # The box's window goes away first: searching while it does can fail on it.
        self.wait(self._error_box_gone, 5, "the error box to close")
        self.main_window(timeout=15)
        self.wait(self.reset_visible, 5, "Reset to be visible after the failed start-up")
        self.select_all_text(center(COUNTER), "Edit1", "the counter box keeps its design text")
        self.click(RESET)
        self.wait(lambda: self.file("twn.txt") == b"0\r\n", 5, "Reset to create twn.txt")

    def _error_box_gone(self):
        try:
            out = self.display.xdotool("search", "--onlyvisible", "--name", ERROR_BOX_NAME)
        except RuntimeError:
            return True  # nothing matches
        return not out.split()


if __name__ == "__main__":
    harness.main()
