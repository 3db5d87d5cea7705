"""The process tree of a measured subject, from /proc: memory (smaps_rollup) and CPU time
(stat), and ending whatever the subject left behind.

The harness makes itself a child subreaper, so that a process the subject starts and
then orphans (a double fork: a session bus, a crash handler) becomes the harness's child
instead of init's and is still found and counted.
"""

import ctypes
import os
import signal
import time

CLOCK_TICK_MS = 1000 / os.sysconf("SC_CLK_TCK")
PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def read_stat(pid):
    """{pid, comm, ppid, sid, cpu_ticks (own), child_ticks (reaped children), start} or None."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as f:
            raw = f.read().decode("utf-8", "replace")
    except (FileNotFoundError, ProcessLookupError, PermissionError):
        return None
    # comm may hold spaces and parentheses: it ends at the last ')'.
    open_paren, close_paren = raw.index("("), raw.rindex(")")
    fields = raw[close_paren + 2:].split()
    return {
        "pid": int(pid),
        "comm": raw[open_paren + 1:close_paren],
        "state": fields[0],
        "ppid": int(fields[1]),
        "sid": int(fields[3]),
        "cpu_ticks": int(fields[11]) + int(fields[12]),
        "child_ticks": int(fields[13]) + int(fields[14]),
        "start": int(fields[19]),
    }


def all_processes():
    table = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            info = read_stat(name)
            if info is not None:
                table[info["pid"]] = info
    return table


class Subject:
    """One measured process and everything it started. `keep` names the harness's own
    long-lived children (the display, the service), which are never the subject's."""

    def __init__(self, pid, keep=()):
        self.pid = pid
        self.keep = set(keep)
        self.seen = {}  # pid -> start time, of every member ever found

    def members(self):
        """The live members: the subject, its descendants, and the harness's orphaned
        children that are not its own (with their descendants)."""
        table = all_processes()
        children = {}
        for info in table.values():
            children.setdefault(info["ppid"], []).append(info["pid"])
        roots = [self.pid] if self.pid in table else []
        roots += [pid for pid in children.get(os.getpid(), []) if pid not in self.keep and pid != self.pid]
        found = {}
        stack = list(roots)
        while stack:
            pid = stack.pop()
            if pid in found or pid not in table:
                continue
            if table[pid]["state"] == "Z":
                continue
            found[pid] = table[pid]
            stack.extend(children.get(pid, []))
        for pid, info in found.items():
            self.seen[pid] = info["start"]
        return found

    def memory(self):
        """{"rss_kib", "pss_kib", "pss_anon_kib", "processes": {comm: count}, "pss_kib_by_name",
        "pss_anon_kib_by_name"} summed over the members. The anonymous part is the tree's own
        memory: the rest, pages of files, is shared with whatever else maps those files (the
        engine's libraries), so that its share moves as other processes on the machine come
        and go."""
        total = {"rss_kib": 0, "pss_kib": 0, "pss_anon_kib": 0}
        names, by_name, anon_by_name = {}, {}, {}
        for pid, info in self.members().items():
            try:
                with open(f"/proc/{pid}/smaps_rollup") as f:
                    text = f.read()
            except (FileNotFoundError, ProcessLookupError, PermissionError):
                continue
            pss = anon = 0
            for line in text.splitlines():
                key, _, value = line.partition(":")
                if key in ("Rss", "Pss"):
                    total[key.lower() + "_kib"] += int(value.split()[0])
                if key == "Pss":
                    pss = int(value.split()[0])
                if key == "Pss_Anon":
                    anon = int(value.split()[0])
            total["pss_anon_kib"] += anon
            names[info["comm"]] = names.get(info["comm"], 0) + 1
            by_name[info["comm"]] = by_name.get(info["comm"], 0) + pss
            anon_by_name[info["comm"]] = anon_by_name.get(info["comm"], 0) + anon
        total["processes"] = dict(sorted(names.items()))
        total["pss_kib_by_name"] = dict(sorted(by_name.items()))
        total["pss_anon_kib_by_name"] = dict(sorted(anon_by_name.items()))
        return total

    def cpu(self):
        """A snapshot for cpu_ms_between: per member, CPU ticks of itself and of its reaped
        children."""
        return {(pid, info["start"]): info["cpu_ticks"] + info["child_ticks"] for pid, info in self.members().items()}

    def end(self, grace=5):
        """Kills every member still alive (SIGTERM, then SIGKILL), checking the start time
        so that no reused process id is hit, and reaps the orphans that are ours."""
        self.members()
        for sig in (signal.SIGTERM, signal.SIGKILL):
            left = self._alive()
            for pid in left:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + grace
            while self._alive() and time.monotonic() < deadline:
                self._reap()
                time.sleep(0.05)
            self._reap()
        return self._alive()

    def _alive(self):
        alive = []
        for pid, start in self.seen.items():
            info = read_stat(pid)
            if info is not None and info["start"] == start and info["state"] != "Z":
                alive.append(pid)
        return alive

    def _reap(self):
        for pid in self.seen:
            if pid == self.pid:
                continue  # its Popen waits for it
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass


def cpu_ms_between(before, after):
    """CPU time, in ms, that the members used between two snapshots. A member that is new
    in the second counts whole: it started in between."""
    ticks = sum(value - before.get(key, 0) for key, value in after.items())
    return ticks * CLOCK_TICK_MS


def process_cpu_ms(pid):
    info = read_stat(pid)
    return None if info is None else (info["cpu_ticks"] + info["child_ticks"]) * CLOCK_TICK_MS
