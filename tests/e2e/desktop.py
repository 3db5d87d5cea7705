"""Helpers for the end-to-end tests: a virtual X display, processes that are always
ended, the program's window driven with xdotool, screenshots and bounded waits.

Every call that waits has a time limit, and everything started is ended when its
context manager exits, on failure too.
"""

import os
import re
import select
import signal
import subprocess
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
PYTHON = "/usr/bin/python3"
IN_TRUST_NS = HERE / "in_trust_ns.sh"


class WaitTimeout(AssertionError):
    """A bounded wait ran out: a test failure, not an error of the harness."""


def wait_until(predicate, timeout, what="the condition", interval=0.05):
    """Calls predicate until it returns something true, and returns that; raises
    WaitTimeout after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise WaitTimeout(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def program_environment(home, runtime):
    """The environment a program under test runs in: a home and runtime folder of its own
    (so its login, caches and session bus are the test's alone), UTF-8 text, and no
    accessibility bridge."""
    return dict(
        os.environ,
        HOME=str(home),
        XDG_CONFIG_HOME=str(home / ".config"),
        XDG_DATA_HOME=str(home / ".local/share"),
        XDG_CACHE_HOME=str(home / ".cache"),
        XDG_RUNTIME_DIR=str(runtime),
        LANG="C.UTF-8",
        LC_ALL="C.UTF-8",
        NO_AT_BRIDGE="1",
    )


def read_bytes(path):
    """The file's content, or None when there is no such file."""
    try:
        return Path(path).read_bytes()
    except FileNotFoundError:
        return None


class Started:
    """A process in a session and process group of its own, so that it is ended with
    all its children (a browser engine's helper processes, say)."""

    def __init__(self, argv, *, env=None, cwd=None, log=None, stdout=None, pass_fds=()):
        self.argv = [str(a) for a in argv]
        self._log = open(log, "ab") if log else subprocess.DEVNULL
        try:
            self.proc = subprocess.Popen(
                self.argv,
                env=env,
                cwd=cwd,
                stdin=subprocess.DEVNULL,
                stdout=stdout if stdout is not None else self._log,
                stderr=self._log,
                start_new_session=True,
                pass_fds=pass_fds,
            )
        except BaseException:
            self._close_log()
            raise

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def _signal_group(self, sig):
        try:
            os.killpg(self.proc.pid, sig)
        except ProcessLookupError:
            pass

    def stop(self, grace=5):
        """SIGTERM to the group, then SIGKILL after grace seconds; returns the exit code."""
        if self.running():
            self._signal_group(signal.SIGTERM)
            try:
                self.proc.wait(grace)
            except subprocess.TimeoutExpired:
                pass
        # Children left behind by a leader that has exited go too.
        self._signal_group(signal.SIGKILL)
        try:
            self.proc.wait(grace)
        except subprocess.TimeoutExpired:
            pass
        for stream in (self.proc.stdout,):
            if stream:
                stream.close()
        self._close_log()
        return self.proc.returncode

    def _close_log(self):
        if self._log is not subprocess.DEVNULL:
            self._log.close()
            self._log = subprocess.DEVNULL

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


class Xvfb(Started):
    """A virtual display on a free display number (Xvfb picks it and reports it
    through -displayfd once it accepts clients)."""

    def __init__(self, screen="1280x1024x24", timeout=15, log=None):
        read_end, write_end = os.pipe()
        try:
            super().__init__(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
                log=log,
                pass_fds=(write_end,),
            )
        finally:
            os.close(write_end)
        try:
            number = b""
            deadline = time.monotonic() + timeout
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise WaitTimeout(f"Xvfb reported no display within {timeout} s")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError(f"Xvfb exited with {self.proc.wait()} before it was ready")
                number += chunk
            self.display = ":" + number.decode().strip()
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)

    def env(self, base=None):
        """base (default: this process's environment) with DISPLAY set to this display
        and no way to reach another display or a Wayland compositor."""
        env = dict(os.environ if base is None else base)
        for name in ("WAYLAND_DISPLAY", "XAUTHORITY"):
            env.pop(name, None)
        env["DISPLAY"] = self.display
        env["GDK_BACKEND"] = "x11"
        return env

    def xdotool(self, *args, timeout=10):
        result = subprocess.run(
            ["xdotool", *map(str, args)],
            env=self.env(),
            capture_output=True,
            text=True,
            errors="replace",
            timeout=timeout,
        )
        if result.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(map(str, args))}: {result.stderr.strip()}")
        return result.stdout

    def find_window(self, name_pattern, timeout=30, size=None, owner=None):
        """The visible window whose name matches the regular expression; with size
        (width, height), the one of that size. Waits for it at most timeout seconds,
        and gives up at once when the owner (a Started) has exited."""
        seen = {}

        def look():
            if owner is not None and not owner.running():
                raise RuntimeError(f"{owner.argv[0]} exited with {owner.proc.returncode} before showing its window")
            try:
                out = self.xdotool("search", "--onlyvisible", "--name", name_pattern)
            except RuntimeError:
                return None  # xdotool fails when nothing matches
            for wid in out.split():
                window = Window(self, wid)
                try:
                    seen[wid] = window.geometry()
                except RuntimeError as e:
                    # A window the search found may be gone by the time it is measured
                    # (a short-lived one of the toolkit's): it is not the one looked for.
                    if "BadWindow" not in str(e):
                        raise
                    continue
                if size is None or seen[wid][2:] == tuple(size):
                    return window
            return None

        try:
            return wait_until(look, timeout, f"a window named /{name_pattern}/", interval=0.2)
        except WaitTimeout as e:
            if seen:
                raise WaitTimeout(f"{e}, {tuple(size)} in size; found (x, y, w, h): {seen}") from None
            raise

    def screenshot(self, path, window="root"):
        """Saves the whole screen (or one window's id) as PNG; returns whether it did."""
        try:
            result = subprocess.run(
                ["import", "-display", self.display, "-window", str(window), str(path)],
                capture_output=True,
                timeout=20,
            )
            return result.returncode == 0
        except (OSError, subprocess.TimeoutExpired):
            return False


class Window:
    """A top-level window. There is no window manager on the virtual display, so the
    window has no frame: its origin is the top left corner of its client area, and
    the coordinates below are client-area coordinates."""

    def __init__(self, display, wid):
        self.display = display
        self.wid = wid

    def geometry(self):
        """(x, y, width, height) on the screen."""
        out = self.display.xdotool("getwindowgeometry", "--shell", self.wid)
        values = dict(re.findall(r"^(\w+)=(-?\d+)$", out, re.M))
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def focus(self):
        # Without a window manager nobody else hands out the keyboard focus.
        self.display.xdotool("windowfocus", "--sync", self.wid)

    def click(self, x, y, button=1):
        """A real pointer click (XTEST) at client-area coordinates x, y."""
        self.display.xdotool("mousemove", "--window", self.wid, x, y)
        self.display.xdotool("click", button)

    def type(self, text, delay_ms=30):
        """Types text into whatever has the keyboard focus in this window, as keys
        pressed on the keyboard (XTEST), not as events sent to the window, which
        toolkits may ignore."""
        self.focus()
        self.display.xdotool("type", "--delay", delay_ms, "--", text, timeout=10 + len(text) * delay_ms / 1000)

    def key(self, *keys):
        """Presses keys by keysym name ("Tab", "Return", "ctrl+a")."""
        self.focus()
        self.display.xdotool("key", "--delay", 30, "--", *keys)

    def screenshot(self, path):
        return self.display.screenshot(path, self.wid)


def start_program(argv, *, display, cwd, env=None, trust_bundle=None, log=None):
    """Starts argv on the display in cwd; with trust_bundle, inside a private mount
    namespace where that bundle is the system's CA bundle (in_trust_ns.sh)."""
    if trust_bundle is not None:
        argv = [IN_TRUST_NS, trust_bundle, *argv]
    return Started(argv, env=display.env(env), cwd=cwd, log=log)
