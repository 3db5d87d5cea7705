"""Helpers for the end-to-end tests: a virtual X display, a headless Wayland compositor,
a session bus with the accessibility bus on it, processes that are always ended, the
program's window driven with xdotool or through AT-SPI, screenshots and bounded waits.

Every call that waits has a time limit, and everything started is ended when its
context manager exits, on failure too.
"""

import json
import os
import re
import select
import shutil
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

    def __init__(self, argv, *, env=None, cwd=None, log=None, stdout=None, pass_fds=(), stdin=None):
        self.argv = [str(a) for a in argv]
        self._log = open(log, "ab") if log else subprocess.DEVNULL
        try:
            self.proc = subprocess.Popen(
                self.argv,
                env=env,
                cwd=cwd,
                stdin=stdin if stdin is not None else subprocess.DEVNULL,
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
        for stream in (self.proc.stdin, self.proc.stdout):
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


class ReportsReady(Started):
    """A server that writes one line on a pipe once it accepts clients (Xvfb its display
    number, dbus-daemon its address): argv_for(fd) is its command line for the pipe's fd,
    and the line, stripped, is self.reported."""

    def __init__(self, argv_for, what, timeout=15, log=None):
        read_end, write_end = os.pipe()
        try:
            super().__init__(argv_for(write_end), log=log, pass_fds=(write_end,))
        finally:
            os.close(write_end)
        try:
            line = b""
            deadline = time.monotonic() + timeout
            while not line.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise WaitTimeout(f"{self.argv[0]} reported no {what} within {timeout} s")
                chunk = os.read(read_end, 256)
                if not chunk:
                    raise RuntimeError(f"{self.argv[0]} exited with {self.proc.wait()} before it was ready")
                line += chunk
            self.reported = line.decode().strip()
        except BaseException:
            self.stop()
            raise
        finally:
            os.close(read_end)


class Xvfb(ReportsReady):
    """A virtual display on a free display number (Xvfb picks it and reports it
    through -displayfd once it accepts clients)."""

    def __init__(self, screen="1280x1024x24", timeout=15, log=None):
        super().__init__(
            lambda fd: ["Xvfb", "-displayfd", str(fd), "-screen", "0", screen, "-nolisten", "tcp"],
            "display", timeout, log)
        self.display = ":" + self.reported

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


class Weston(Started):
    """A Wayland compositor with no screen: weston's headless backend, drawing in memory
    (pixman) so that its output can be taken as a screenshot, on a socket of its own in the
    runtime folder the programs under test use. Its desktop shell places each window
    itself; without a seat there is no pointer or keyboard, and a window is driven through
    AT-SPI."""

    BACKGROUND = "#336699"

    def __init__(self, runtime, size=(1024, 768), scale=1, log=None, timeout=15, nested_in=None):
        """size is the output's in the windows' pixels, scale the output's pixels to one of
        theirs. With nested_in (an Xvfb), weston's X11 backend instead: its output a window
        at the top left corner of that display, with a seat whose pointer and keyboard are
        that display's."""
        self.runtime = Path(runtime)
        self.socket = f"wayland-e2e-{os.getpid()}"
        config = self.runtime / "weston.ini"
        config.write_text("[core]\nidle-time=0\n[shell]\n"
                          f"background-color=0xff{self.BACKGROUND[1:]}\n"
                          "panel-position=none\nlocking=false\nanimation=none\n"
                          "startup-animation=none\n")
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = str(self.runtime)
        backend = ["--backend=headless-backend.so", "--use-pixman"]
        if nested_in is not None:
            env["DISPLAY"] = nested_in.display
            backend = ["--backend=x11-backend.so"]
        # --debug: its screenshot protocol, which weston-screenshooter uses.
        super().__init__(["weston", *backend, "--debug",
                          f"--socket={self.socket}", f"--config={config}", f"--width={size[0]}",
                          f"--height={size[1]}", f"--scale={scale}", "--idle-time=0"],
                         env=env, log=log)
        try:
            wait_until(self._listening, timeout, "weston to listen on its socket")
        except BaseException:
            self.stop()
            raise

    def _listening(self):
        if not self.running():
            raise RuntimeError(f"weston exited with {self.proc.returncode}")
        return (self.runtime / self.socket).exists()

    def env(self, base=None):
        """base as a native Wayland client of this compositor: no X display to fall back
        on."""
        env = dict(os.environ if base is None else base)
        env.pop("DISPLAY", None)
        env.update(WAYLAND_DISPLAY=self.socket, XDG_RUNTIME_DIR=str(self.runtime), GDK_BACKEND="wayland")
        return env

    def screenshot(self, path):
        """Saves the whole output as PNG; returns whether it did."""
        folder = self.runtime / "screenshots"
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
        try:
            result = subprocess.run(["weston-screenshooter"], env=self.env(), cwd=folder,
                                    capture_output=True, timeout=20)
        except (OSError, subprocess.TimeoutExpired):
            return False
        shots = sorted(folder.glob("*.png"))
        if result.returncode != 0 or not shots:
            return False
        shutil.move(shots[-1], path)
        return True


class SessionBus(ReportsReady):
    """A D-Bus session bus of the test's own. The accessibility bus and its registry are
    started on it when a program first asks for them (Debian's at-spi2-core), as children
    of this bus, and end with it."""

    def __init__(self, log=None, timeout=15):
        super().__init__(
            lambda fd: ["dbus-daemon", "--session", "--nofork", "--nosyslog", f"--print-address={fd}"],
            "address", timeout, log)
        self.address = self.reported

    def env(self, base):
        """base with this bus as the session bus and the accessibility bridge on."""
        env = dict(base, DBUS_SESSION_BUS_ADDRESS=self.address)
        env.pop("NO_AT_BRIDGE", None)
        return env


class ScreenReader(Started):
    """The program's accessible tree as a screen reader reads it (atspi_client.py, on the
    session bus of env): requests answered one at a time."""

    def __init__(self, program_name, env, log=None, timeout=30):
        super().__init__([PYTHON, HERE / "atspi_client.py", program_name], env=env, log=log,
                         stdout=subprocess.PIPE, stdin=subprocess.PIPE)
        try:
            ready = self._read(timeout)
            if not ready.get("ready"):
                raise RuntimeError(f"no application {program_name!r} on the accessibility bus")
        except BaseException:
            self.stop()
            raise

    def _read(self, timeout):
        if not select.select([self.proc.stdout], [], [], timeout)[0]:
            raise WaitTimeout(f"the screen reader did not answer within {timeout} s")
        line = self.proc.stdout.readline()
        if not line:
            raise RuntimeError(f"the screen reader exited with {self.proc.wait()}")
        return json.loads(line)

    def ask(self, op, timeout=30, **fields):
        self.proc.stdin.write((json.dumps(dict(fields, op=op)) + "\n").encode())
        self.proc.stdin.flush()
        reply = self._read(timeout)
        if "error" in reply:
            raise RuntimeError(f"screen reader, {op}: {reply['error']}")
        return reply["ok"]

    def tree(self):
        return self.ask("tree")

    def focused(self):
        return self.ask("focused")


def start_program(argv, *, display, cwd, env=None, trust_bundle=None, log=None):
    """Starts argv on the display in cwd; with trust_bundle, inside a private mount
    namespace where that bundle is the system's CA bundle (in_trust_ns.sh)."""
    if trust_bundle is not None:
        argv = [IN_TRUST_NS, trust_bundle, *argv]
    return Started(argv, env=display.env(env), cwd=cwd, log=log)
