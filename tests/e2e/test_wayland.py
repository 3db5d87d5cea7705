#!/usr/bin/python3
"""End to end: the program as a native Wayland client, under weston's headless backend
(started and stopped by the test), as on a desktop whose session is Wayland's. There is no
pointer or keyboard there: the program is driven through AT-SPI, as an assistive
technology drives it, on a session bus of the test's own. It logs in to the local
stand-in of the service and posts; its window's screenshot is compared with the one the
same start-up gives under X11. See harness.py for the environment.

usage: /usr/bin/python3 test_wayland.py [-v]
"""

import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import desktop  # noqa: E402
import harness  # noqa: E402
from harness import crlf_lines, saves_evidence  # noqa: E402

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
        self.weston = desktop.Weston(self.env["XDG_RUNTIME_DIR"], log=self.out / "weston.log")
        self.addCleanup(self.weston.stop)
        self.bus = desktop.SessionBus(log=self.out / "dbus.log")
        self.addCleanup(self.bus.stop)
        self.env = self.bus.env(self.env)

    def launch_on_wayland(self):
        self.program = desktop.start_program(
            [self.binary], display=self.weston, cwd=self.work, env=self.env,
            trust_bundle=self.ca / "bundle.crt", log=self.out / "program.log")
        self.addCleanup(self.program.stop)
        self.reader = desktop.ScreenReader(PROGRAM_NAME, self.weston.env(self.env),
                                           log=self.out / "screen-reader.log")
        self.addCleanup(self.reader.stop)
        self.wait(lambda: self.controls("frame", "Twitter автопостер"), 20, "the main window")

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

    def client_area(self, shot, reference):
        """The part of the Wayland screenshot that best matches the X11 reference of the
        client area, and the share of its pixels that differ: the window is where the shell
        put it, under its own title bar, its client area at the bottom of it."""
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
        tweets = ["first from Wayland", "second from Wayland"]
        self.write_files(twitter=crlf_lines(*tweets), twn=b"0\r\n", cek=b"1\r\n")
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

        self.launch_on_wayland()
        time.sleep(1.5)
        share, left, top = self.client_area(self.shot("start-up"), reference)
        self.assertLess(share, 0.005, f"the client area at {left}, {top} matches the one under X11 "
                                      f"but for {share:.1%} of it (wayland-ink.png, x11-ink.png)")

        self.press("Начать")
        self.wait(lambda: len(self.client.texts()) >= 2, 40, "both tweets to be posted")
        self.assertEqual(self.client.texts(), tweets)
        self.wait(lambda: self.index() == 2, 10, "the counter to advance to 2")
        self.press("Стоп")
        self.wait(lambda: self.file("stop.txt") is not None, 10, "Stop to write the stop marker")


if __name__ == "__main__":
    harness.main()
