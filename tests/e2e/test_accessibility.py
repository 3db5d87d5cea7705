#!/usr/bin/python3
"""End to end: the window as a screen reader reads it and as a keyboard-only user goes
through it. The program runs under Xvfb with a D-Bus session bus of the test's own and the
accessibility bus and registry on it (Debian's at-spi2-core); atspi_client.py reads the
tree through AT-SPI (python3-pyatspi), as Orca does. See harness.py for the environment.

usage: /usr/bin/python3 test_accessibility.py [-v]
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import desktop  # noqa: E402
import harness  # noqa: E402
from harness import COMBO, EDIT, center, crlf_lines, in_pane, saves_evidence  # noqa: E402

PROGRAM_NAME = "twitter-autoposter"
INITIAL_COMBO_TEXT = "через сколько секунд постить"
HELP_TEXT_NAME = "програма поможет наполнить твитами ваш твиттер."

# The window's controls as the Tab key reaches them, by (role, name): the text pane and the
# Reset button are hidden while the page is shown; the page's own elements come where the
# pane is in the tab order. The service's login page: name, password, its button.
PAGE = [("entry", None), ("password text", None), ("push button", "Log in")]
BEFORE_PAGE = [("push button", "Начать"), ("push button", "Стоп"), ("push button", "Twitter"),
               ("push button", "Редактировать")]
AFTER_PAGE = [("push button", "Сохранить твиты"), ("text", "СчётчикТвитов"),
              ("text", INITIAL_COMBO_TEXT)]
TAB_CYCLE = BEFORE_PAGE + PAGE + AFTER_PAGE


def nodes(tree):
    yield tree
    for child in tree["children"]:
        yield from nodes(child)


def matches(focused, expected):
    role, name = expected
    return focused is not None and focused["role"] == role and (name is None or focused["name"] == name)


class ScreenReaderCase(harness.ProgramCase):
    """A program on a session bus of its own, with a screen reader on it."""

    def setUp(self):
        super().setUp()
        self.bus = desktop.SessionBus(log=self.out / "dbus.log")
        self.addCleanup(self.bus.stop)
        self.env = self.bus.env(self.env)
        self.reader = None

    def launch_with_reader(self):
        self.launch()
        self.reader = desktop.ScreenReader(PROGRAM_NAME, self.display.env(self.env),
                                           log=self.out / "screen-reader.log")
        self.addCleanup(self.reader.stop)

    def control(self, role, name=None, tree=None):
        """The objects of the program's tree of that role (and name)."""
        tree = tree or self.reader.tree()
        return [n for n in nodes(tree) if n["role"] == role and (name is None or n["name"] == name)]

    def wait_for_name(self, role, name, what, timeout=10):
        return self.wait(lambda: self.control(role, name), timeout, what, interval=0.3)

    def focus_after(self, key, previous):
        """Presses key and returns the object that then has the focus, once it has stayed
        there a moment: a second move right after the first is seen."""
        self.window.key(key)
        deadline = time.monotonic() + 5
        seen = self.reader.focused()
        while seen == previous and time.monotonic() < deadline:
            time.sleep(0.1)
            seen = self.reader.focused()
        time.sleep(0.4)
        return self.reader.focused()


class Names(ScreenReaderCase):
    uses_service = True

    @saves_evidence
    def test_every_control_that_takes_input_is_named_and_labelled(self):
        self.write_files(twitter=crlf_lines("first tweet"), twn=b"7\r\n")
        self.launch_with_reader()
        tree = self.reader.tree()
        (frame,) = self.control("frame", tree=tree)
        self.assertEqual(frame["name"], "Twitter автопостер")

        unnamed = [(n["role"], n["states"]) for n in nodes(tree)
                   if "focusable" in n["states"] and "showing" in n["states"] and not n["name"]]
        self.assertEqual(unnamed, [], "every control shown that takes the focus has a name")

        (counter,) = self.control("text", "СчётчикТвитов", tree)
        self.assertEqual(counter["labelled_by"], ["  СчётчикТвитов"], "the counter box is labelled by its heading")
        (heading,) = self.control("label", "  СчётчикТвитов", tree)
        self.assertEqual(heading["label_for"], ["СчётчикТвитов"], "and the heading names it as its control")
        (seconds,) = self.control("label", "секунды 1", tree)
        self.assertEqual(seconds["labelled_by"], ["секунды"], "the seconds count is read with its word")
        (word,) = self.control("label", "секунды", tree)
        self.assertEqual(word["label_for"], ["секунды 1"])
        self.assertTrue(self.control("combo box", INITIAL_COMBO_TEXT, tree), "the interval box by its own text")
        self.assertTrue(self.control("text", INITIAL_COMBO_TEXT, tree), "and its field")
        self.assertTrue(self.control("text", HELP_TEXT_NAME, tree), "the text pane by the help text")

        # The text pane after Edit holds the tweets; the interval box is named by the row chosen.
        self.click(EDIT)
        self.wait_for_name("text", "твиты", "the text pane to be named for the tweet list")
        self.window.click(*center(COMBO, (-40, 0)))
        time.sleep(0.2)
        self.window.key("Down")
        self.wait(lambda: self.file("cek.txt") == b"5\r\n", 5, "Down to choose 5 секунд")
        self.wait_for_name("combo box", "5 секунд", "the interval box to be named by the row chosen")

        # The pane, once shown, by the page's title.
        self.open_home()
        self.wait_for_name("filler", "home", "the pane to be named by the page's title")


class TabOrder(ScreenReaderCase):
    uses_service = True

    def walk(self, key, start, expected):
        """From the control start, key pressed once for each of expected; the objects the
        focus went to, by (role, name)."""
        seen, previous = [], start
        for _ in expected:
            previous = self.focus_after(key, previous)
            seen.append(previous and (previous["role"], previous["name"]))
        return seen

    def check_walk(self, key, start, expected):
        seen = self.walk(key, start, expected)
        wrong = [(i, s, e) for i, (s, e) in enumerate(zip(seen, expected)) if not matches(
            s and {"role": s[0], "name": s[1]}, e)]
        self.assertEqual(wrong, [], f"{key}: the focus went {seen}")

    @saves_evidence
    def test_tab_goes_through_the_page_in_its_place_forward_and_back(self):
        self.write_files(twitter=crlf_lines("first tweet"), twn=b"0\r\n")
        self.launch_with_reader()
        # Twitter, then the page's link to its login form, whose name field takes the focus.
        self.open_home()
        seen = len(self.client.requests())
        self.window.click(*in_pane("login_link"))
        self.wait_for_page(seen, "/login", "login")
        self.wait(lambda: matches(self.reader.focused(), PAGE[0]), 10, "the name field to have the focus")
        start = self.reader.focused()
        # Twice round, forward from the name field, into the page and out of it each time;
        # then back the same way.
        forward = TAB_CYCLE[5:] + TAB_CYCLE + TAB_CYCLE[:5]
        self.check_walk("Tab", start, forward)
        back = list(reversed(TAB_CYCLE[:4])) + list(reversed(TAB_CYCLE)) * 2
        self.check_walk("shift+Tab", self.reader.focused(), back)


if __name__ == "__main__":
    harness.main()
