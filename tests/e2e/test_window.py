#!/usr/bin/python3
"""End to end: the program's own window under Xvfb, driven with real clicks and keys:
the tweet list editor, the counter reset, the interval list and the start-up failure box.
Needs no service. See harness.py for the environment.

usage: /usr/bin/python3 test_window.py [-v]
"""

import subprocess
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


def text_rows(path, box):
    """The bands of pixel rows in box (x, y, w, h) of the image that hold anything but the
    lightest background: each text line, or a highlighted row, is one (top, bottom) band."""
    x, y, w, h = box
    out = subprocess.run(
        ["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-colorspace", "Gray",
         "-threshold", "85%", "-negate", "-scale", f"1x{h}!", "-depth", "16", "txt:-"],
        capture_output=True, text=True, timeout=20, check=True,
    ).stdout
    inked = []
    for line in out.splitlines()[1:]:
        # "0,12: (1234)  #...  gray(...)": the first number in brackets is the value.
        value = int(line.split("(")[1].split(")")[0].split(",")[0].split(".")[0])
        inked.append(value > 0)
    bands, start = [], None
    for row, ink in enumerate(inked + [False]):
        if ink and start is None:
            start = row
        elif not ink and start is not None:
            bands.append((start, row - 1))
            start = None
    return bands


def settled(read):
    """A predicate for wait(): true once read() gives the same value, not None, twice in a
    row; what it read is then in .value."""

    def check():
        value = read()
        steady = value is not None and value == check.last
        check.last = value
        if steady:
            check.value = value
        return steady

    check.last = check.value = None
    return check


class Window(harness.ProgramCase):
    uses_service = False

    def reset_visible(self):
        return self.box_colours(RESET) > 1

    def pane_rows(self, name):
        """A screenshot of the window as name.png, and the text rows drawn in the pane's
        upper part."""
        path = self.out / f"{name}.png"
        self.window.screenshot(path)
        return text_rows(path, (4, PANE[1] + 2, 300, 200))

    def wait_drawn(self, name="start-up-window", what="the window to draw the help text"):
        """Waits until the window has drawn its pane the same way twice in a row: it is
        shown and its first paint is over. Returns the pane's text rows."""
        drawn = settled(lambda: self.pane_rows(name) or None)
        self.wait(drawn, 10, what, interval=0.1)
        return drawn.value

    def open_interval_list(self, by_key=False):
        """Clicks the combo's arrow (by_key: clicks its field and presses Alt+Down) and
        returns the drop-down's screen rectangle."""
        before = set(self.display.xdotool("search", "--onlyvisible", "--name", "").split())
        if by_key:
            self.window.click(*center(COMBO, (-40, 0)))
            time.sleep(0.3)
            self.window.key("alt+Down")
        else:
            self.window.click(*COMBO_ARROW)

        def popup():
            now = set(self.display.xdotool("search", "--onlyvisible", "--name", "").split())
            for wid in now - before:
                x, y, w, h = harness.desktop.Window(self.display, wid).geometry()
                # The list of ten entries, below the combo and as wide as it.
                if h > 100 and abs(w - COMBO[2]) < 40:
                    self.popup = harness.desktop.Window(self.display, wid)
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

    def drop_down_rows(self):
        """Opens the interval list; the screen centres of the rows it shows."""
        self.open_interval_list()
        path = self.out / "drop-down.png"

        def drawn():
            x, y, w, h = self.popup.geometry()
            self.display.screenshot(path)
            # The labels begin at the left: a strip there holds each row's text, and no
            # arrow; the thin bands are the drop-down's border lines.
            bands = [b for b in text_rows(path, (x + 2, y, 40, h)) if b[1] - b[0] >= 4]
            return (x, y, w, h), bands

        # The drop-down grows to its height and draws its rows: the same twice in a row.
        shown = settled(drawn)
        self.wait(shown, 5, "the drop-down to settle at its height", interval=0.1)
        (x, y, w, h), bands = shown.value
        return [(x + w // 2, y + (top + bottom) // 2) for top, bottom in bands]

    def pick_seventh_with_the_mouse(self):
        rows = self.drop_down_rows()
        self.assertEqual(len(rows), 8, f"the drop-down shows eight rows, not {rows}")
        self.display.xdotool("mousemove", *rows[6])
        time.sleep(0.2)
        self.display.xdotool("click", 1)

    def pick_the_shown_entry_again(self):
        self.pick_seventh_with_the_mouse()
        self.wait(lambda: self.file("cek.txt") == b"150\r\n", 5, "the first pick")
        (self.work / "cek.txt").write_bytes(b"7\r\n")
        # The seventh row is the one shown: picking it again changes nothing GTK would see.
        self.pick_seventh_with_the_mouse()

    def type_keeping_case(self):
        """5, space and a capital М, one by one: the completion keeps the capital."""
        self.type_over_the_initial_text("5")()
        time.sleep(0.2)
        self.window.type(" ")
        time.sleep(0.2)
        self.window.type("М")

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
            ("the shown entry picked again", self.pick_the_shown_entry_again, "2.5 минут", b"150\r\n"),
            # "5 Минуты" is no label: the 5 s that "5" chose stay.
            ("5, space, capital М typed", self.type_keeping_case, "5 Минуты", b"5\r\n"),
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

    # --- the layout ---

    @saves_evidence
    def test_the_layout_in_tahoma_and_the_text_pane_before_and_after_edit(self):
        self.write_files(twitter=crlf_lines("short", "long " + "tweet that runs on " * 12 + "END"),
                         twn=b"0\r\n")
        self.launch()
        lines = self.wait_drawn()
        self.shot("start-up")
        # "секунды" ends before "1" begins: nothing is drawn between the two labels.
        self.assertEqual(self.box_colours((60, 62, 4, 15)), 1, "a gap between секунды and its count")
        # The help text wraps in the pane, with no bar to scroll it sideways.
        self.assertGreaterEqual(len(lines), 5, f"the help text wraps: {lines}")
        self.assertEqual(self.box_colours((2, PANE[1] + PANE[3] - 20, 520, 16)), 1,
                         "no horizontal bar at start-up")
        # Below the help text, where a vertical bar would run.
        self.assertEqual(self.box_colours((PANE[2] - 18, PANE[1] + 220, 14, 200)), 1,
                         "no vertical bar at start-up")

        self.click(EDIT)
        self.wait(self.reset_visible, 5, "Edit to show Reset")
        # The pane shows the list in place of the help text once it has drawn it anew.
        lines = self.wait_drawn("after-edit-window", "the pane to draw the list after Edit")
        self.shot("after-edit")
        # Two lines, the long one not wrapped; both bars along the pane's edges.
        self.assertEqual(len(lines), 2, f"the long tweet runs on unwrapped: {lines}")
        self.assertGreater(self.box_colours((2, PANE[1] + PANE[3] - 14, 500, 12)), 1,
                           "a horizontal bar after Edit")
        self.assertGreater(self.box_colours((PANE[2] - 14, PANE[1] + 4, 10, 400)), 1,
                           "a vertical bar after Edit")

    @saves_evidence
    def test_own_texts_in_a_locale_without_cyrillic(self):
        # An ISO-8859-1 locale of the test's own: its code page cannot hold the captions.
        locales = self.tmp / "locales"
        locales.mkdir()
        subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1", locales / "en_US.ISO-8859-1"],
                       check=True, capture_output=True, timeout=120)
        self.env.update(LOCPATH=str(locales), LANG="en_US.ISO-8859-1", LC_ALL="en_US.ISO-8859-1")
        self.write_files(twitter=b"caf\xe9\r\n", cek=b"10\r\n")
        self.spawn()
        # The old-style window name is in the program's code page, which cannot hold the
        # title: the window is found by its size, and its UTF-8 name is read.
        self.window = self.display.find_window("", size=harness.CLIENT_SIZE, owner=self.program)
        self.assertEqual(self.display.xdotool("getwindowname", self.window.wid).strip(), "Twitter автопостер")
        self.select_all_text(COMBO_TEXT, INITIAL_COMBO_TEXT, "the interval list's own text")
        for keys, seconds in ((["Down"], b"5\r\n"), (["Down"] * 9, b"300\r\n")):
            self.window.click(*COMBO_TEXT)
            time.sleep(0.2)
            self.window.key(*keys)
            self.wait(lambda: self.file("cek.txt") == seconds, 5, f"cek.txt to hold {seconds!r}")
        self.select_all_text(COMBO_TEXT, "5 минуты", "the last label")
        self.shot("iso-8859-1")
        # The list is read in the locale's code page.
        self.click(EDIT)
        self.wait(self.reset_visible, 5, "Edit to show Reset")
        self.select_all_text(PANE_BOTTOM, "café\n", "the text pane after Edit")

    def test_the_toolkit_looks_for_no_opengl_unless_compositing_is_asked_for(self):
        # The toolkit's look for OpenGL as it opens the display loads the display's GLX
        # driver (WebKit's own OpenGL is EGL, another library): some 70 ms of each start
        # where the driver is a software one, as here, for a window that draws nothing with it.
        self.write_files(b"one\r\n")
        base = dict(self.env)
        for compositing, looks in ((None, False), ("1", False), ("0", True)):
            with self.subTest(WEBKIT_DISABLE_COMPOSITING_MODE=compositing):
                self.env = dict(base)
                self.env.pop("GDK_GL", None)
                if compositing is None:
                    self.env.pop("WEBKIT_DISABLE_COMPOSITING_MODE", None)
                else:
                    self.env["WEBKIT_DISABLE_COMPOSITING_MODE"] = compositing
                self.launch()
                try:
                    maps = Path(f"/proc/{self.program.pid}/maps").read_text()
                finally:
                    self.program.stop()
                self.assertEqual("libGLX_mesa" in maps, looks)
        self.env = base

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
