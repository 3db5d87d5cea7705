#!/usr/bin/python3
"""End to end: the program as a native Wayland client, under weston's headless backend
(started and stopped by the test), as on a desktop whose session is Wayland's, at 1x and
at 2x output scale. There is no pointer or keyboard there: the program is driven through
AT-SPI, as an assistive technology drives it, on a session bus of the test's own. It logs
in to the local stand-in of the service and posts; its window's screenshot is compared
with the one the same start-up gives under X11. The interval list, a popup that needs a
seat, is opened on weston's X11 backend nested in the test's Xvfb. See harness.py for the
environment.

usage: /usr/bin/python3 test_wayland.py [-v]
"""

import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import desktop  # noqa: E402
import harness  # noqa: E402
from harness import COMBO, PANE, crlf_lines, saves_evidence  # noqa: E402
from test_window import text_rows  # noqa: E402

PROGRAM_NAME = "twitter-autoposter"


def image_size(path):
    out = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                         timeout=20, check=True).stdout
    return tuple(int(n) for n in out.split())


def ink(path, out):
    """The image in black where anything is drawn (text, borders, the arrow) and white where
    the background is: what the layout puts where, apart from the shades GTK gives an active
    window and one that is not (the compositor, having no seat, never activates one)."""
    subprocess.run(["convert", path, "-colorspace", "Gray", "-threshold", "70%", out],
                   check=True, timeout=20)
    return out


def differing_share(a, b):
    """The share of the pixels of two images of one size that differ."""
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"],
                            capture_output=True, text=True, timeout=60)
    width, height = image_size(a)
    return float(result.stderr.split()[0]) / (width * height)


class Wayland(harness.ProgramCase):
    uses_service = True

    def setUp(self):
        super().setUp()
        self.bus = desktop.SessionBus(log=self.out / "dbus.log")
        self.addCleanup(self.bus.stop)
        self.env = self.bus.env(self.env)

    def launch_on_wayland(self, scale):
        """The program on a compositor of its own whose output is 1024 by 768 at scale: that
        many pixels of the output to one of the window's."""
        self.weston = desktop.Weston(self.env["XDG_RUNTIME_DIR"], scale=scale, log=self.out / f"weston-{scale}x.log")
        self.addCleanup(self.weston.stop)
        self.program = desktop.start_program(
            [self.binary], display=self.weston, cwd=self.work, env=self.env,
            trust_bundle=self.ca / "bundle.crt", log=self.out / f"program-{scale}x.log")
        self.addCleanup(self.program.stop)
        self.reader = desktop.ScreenReader(PROGRAM_NAME, self.weston.env(self.env),
                                           log=self.out / f"screen-reader-{scale}x.log")
        self.addCleanup(self.reader.stop)
        self.wait(lambda: self.controls("frame", "Twitter автопостер"), 20, "the main window")

    def end_wayland_run(self):
        for started in (self.reader, self.program, self.weston):
            started.stop()

    def controls(self, role, name=None):
        found, todo = [], [self.reader.tree()]
        while todo:
            node = todo.pop()
            if node["role"] == role and (name is None or node["name"] == name):
                found.append(node)
            todo.extend(node["children"])
        return found

    def press(self, name):
        self.assertTrue(self.reader.ask("press", name=name), f"no button {name!r} to press")

    def shot(self, name):
        path = self.out / f"{name}.png"
        self.weston.screenshot(path)
        return path

    def client_area(self, shot, reference, scale=1):
        """The part of the Wayland screenshot that best matches the X11 reference of the
        client area, and the share of its pixels that differ: the window is where the shell
        put it, under its own title bar, its client area at the bottom of it. A screenshot
        of an output at scale is brought to the window's own pixels first."""
        if scale != 1:
            scaled = self.out / f"{Path(shot).stem}-scaled.png"
            subprocess.run(["convert", shot, "-scale", f"{100 / scale}%", scaled], check=True, timeout=20)
            shot = scaled
        trimmed = subprocess.run(
            ["convert", shot, "-bordercolor", desktop.Weston.BACKGROUND, "-border", "1",
             "-fuzz", "3%", "-trim", "-format", "%w %h %X %Y", "info:"],
            capture_output=True, text=True, timeout=20, check=True).stdout.split()
        w, h, x, y = (int(n.lstrip("+")) for n in trimmed)
        x, y = x - 1, y - 1  # the border added
        width, height = image_size(reference)
        expected = ink(reference, self.out / "x11-ink.png")
        best = None
        # Inside the frame's border and shadow, a few pixels wide.
        for dx in range(0, 6):
            for dy in range(0, 8):
                left, top = x + dx, y + h - height - dy
                crop = self.out / "client-area.png"
                subprocess.run(["convert", shot, "-crop", f"{width}x{height}+{left}+{top}", "+repage", crop],
                               check=True, timeout=20)
                share = differing_share(ink(crop, crop), expected)
                if best is None or share < best[0]:
                    best = (share, left, top)
                    crop.replace(self.out / "wayland-ink.png")
        return best

    @saves_evidence
    @harness.service_options(remember=True)
    def test_looks_as_under_x11_and_posts_as_a_native_wayland_client(self):
        self.write_files(twitter=crlf_lines("unused"), twn=b"0\r\n", cek=b"1\r\n")
        # Under X11 first: the window as the other suites see it, and the login, which
        # lasts across runs as in a browser (the compositor has no keyboard to type it).
        self.launch()
        # Without a seat the compositor never makes its window the active one: the X11
        # window is compared without the keyboard focus, on the root window.
        root = self.display.xdotool("search", "--maxdepth", "0", "--name", "").split()[0]
        self.display.xdotool("windowfocus", root)
        time.sleep(1)
        reference = self.out / "x11-client-area.png"
        self.assertTrue(self.window.screenshot(reference))
        self.log_in()
        time.sleep(1)
        self.program.stop()

        # At 1x and at 2x (a high-DPI screen, GNOME's 2x setting), the same window, drawn
        # at twice the pixels: the design's layout, then the cycle.
        posted = []
        for scale in (1, 2):
            with self.subTest(scale=scale):
                tweets = [f"first from Wayland at {scale}x", f"second from Wayland at {scale}x"]
                self.write_files(twitter=crlf_lines(*tweets), twn=b"0\r\n", cek=b"1\r\n")
                self.launch_on_wayland(scale)
                time.sleep(1.5)
                share, left, top = self.client_area(self.shot(f"start-up-{scale}x"), reference, scale)
                # Text drawn at twice the pixels and brought down differs from text drawn at
                # one in its edges; the layout is the same.
                limit = 0.005 if scale == 1 else 0.03
                self.assertLess(share, limit, f"the client area at {left}, {top} matches the one under "
                                              f"X11 but for {share:.1%} of it (wayland-ink.png, x11-ink.png)")

                self.press("Начать")
                expected = posted + tweets
                self.wait(lambda: len(self.client.texts()) >= len(expected), 40, "both tweets to be posted")
                self.assertEqual(self.client.texts(), expected)
                posted = expected
                self.wait(lambda: self.index() == 2, 10, "the counter to advance to 2")
                self.press("Стоп")
                self.wait(lambda: self.file("stop.txt") is not None, 10, "Stop to write the stop marker")
                self.end_wayland_run()


class NestedWayland(harness.ProgramCase):
    """The program on weston's X11 backend, its output a window on the test's Xvfb: still a
    native Wayland client of weston, but with a seat, so that a pointer and a keyboard open
    and work the interval list, which is a popup of the compositor's."""

    uses_service = False

    def client_origin(self, path):
        """(left, top) of the window's client area on the display: found by the text pane,
        the largest white area of the screen, a border's pixel inside the pane's box."""
        out = subprocess.run(["convert", path, "-fill", "black", "+opaque", "white",
                              "-define", "connected-components:verbose=true",
                              "-connected-components", "4", "null:"],
                             capture_output=True, text=True, timeout=60, check=True).stdout
        white = []
        for line in out.splitlines()[1:]:
            fields = line.split()
            if fields[-1] == "srgb(255,255,255)":
                w, h, x, y = (int(n) for n in fields[1].replace("x", "+").split("+"))
                white.append((w * h, x, y))
        if not white:
            return None
        _, x, y = max(white)
        return x - 1 - PANE[0], y - 1 - PANE[1]

    @saves_evidence
    def test_the_interval_list_shows_eight_rows_none_highlighted(self):
        self.write_files(twitter=crlf_lines("a tweet"), cek=b"10\r\n")
        weston = desktop.Weston(self.env["XDG_RUNTIME_DIR"], log=self.out / "weston.log", nested_in=self.display)
        self.addCleanup(weston.stop)
        self.program = desktop.start_program([self.binary], display=weston, cwd=self.work, env=self.env,
                                             log=self.out / "program.log")
        self.addCleanup(self.program.stop)

        def placed():
            origin = self.client_origin(self.shot("start-up"))
            return origin if origin and origin[0] > 0 else None

        left, top = self.wait(placed, 30, "the window on the compositor's output", interval=0.5)
        # Below the box, where the list drops down: the help text's lines before.
        strip = (left + COMBO[0] + 2, top + COMBO[1] + COMBO[3], 40, 8 * 13 + 16)
        before = text_rows(self.shot("before"), strip)

        def dropped():
            # In from outside: the output sees the pointer once it enters its window.
            self.display.xdotool("mousemove", 1200, 1000)
            time.sleep(0.2)
            self.display.xdotool("mousemove", left + COMBO[0] + COMBO[2] - 9, top + COMBO[1] + COMBO[3] // 2)
            time.sleep(0.2)
            self.display.xdotool("click", 1)
            time.sleep(1)
            rows = text_rows(self.shot("drop-down"), strip)
            return rows if rows != before else None

        rows = self.wait(dropped, 20, "the interval list to drop down", interval=0.5)
        self.assertEqual(len(rows), 8, f"eight rows shown: {rows}")
        # A highlighted row is one band as tall as the row; a row's text is shorter.
        tall = [b for b in rows if b[1] - b[0] + 1 >= 12]
        self.assertEqual(tall, [], f"no row highlighted: {rows}")
        # Return closes it with nothing chosen.
        self.display.xdotool("key", "Return")
        self.wait(lambda: text_rows(self.shot("closed"), strip) == before, 5, "Return to close the list")
        self.assertEqual(self.file("cek.txt"), b"10\r\n")


if __name__ == "__main__":
    harness.main()
