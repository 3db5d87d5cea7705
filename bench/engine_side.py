"""The engine's floor: engine_floor (this folder), one WebKitGTK 4.1 view that fills and
clicks in one evaluate_javascript as each compose page loads. Started as the program is:
in the trust namespace, on the program's Xvfb, with the program's environment (a home of
its own), against the same service. Its first run is its first start ever (empty data and
cache folders); later runs find them as the one before left them, as the program's later
cold starts do."""

import subprocess

import common
import desktop
import procs
from common import note, now_ms
from desktop import WaitTimeout
from serving import latencies


def tweet_text(i):
    base = f"floor {i} привет, мир: a post of about a hundred characters, as the program posts."
    return (base + " " * 100)[:100].rstrip()


class EngineSide:
    def __init__(self, binary, service, display, bundle, port, tmp, keep):
        self.binary = binary
        self.service = service
        self.display = display
        self.bundle = bundle
        self.url = f"https://localhost:{port}/compose/tweet"
        self.tmp = tmp
        self.keep = keep

    def run(self, rounds, tag=""):
        work = self.tmp / "engine-floor"
        home, runtime = work / "home", work / "runtime"
        for folder in (work, home, runtime):
            folder.mkdir(mode=0o700, parents=True, exist_ok=True)
        tweets = [tweet_text(i) for i in range(rounds)]
        (work / "tweets.txt").write_text("".join(t + "\n" for t in tweets), encoding="utf-8")
        env = desktop.program_environment(home, runtime)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        marks_before = len(self.service.marks())
        received_before = len(self.service.received())
        log_from = self.service.log_position()
        spawned = now_ms()
        floor = desktop.start_program([self.binary, self.url, work / "tweets.txt"], display=self.display, cwd=work,
                                      env=env, trust_bundle=self.bundle, log=common.LOG / f"engine-floor{tag}.log")
        subject = procs.Subject(floor.pid, self.keep)
        try:
            subject.members()
            try:
                floor.proc.wait(30 + rounds * 3)
            except subprocess.TimeoutExpired:
                raise WaitTimeout(f"engine_floor did not post {rounds} tweets in time") from None
            if floor.proc.returncode != 0:
                raise RuntimeError(f"engine_floor exited with {floor.proc.returncode}: "
                                   f"{common.log_tail(f'engine-floor{tag}.log', 5)}")
            received = self.service.received()[received_before:]
            marks = self.service.marks()
            result = latencies(received, marks, "load")
            if len(marks) > marks_before:
                result["cold_load_ms"] = round(marks[marks_before]["date"] - spawned, 1)
            result["posted"] = len(received)
            result["posted_in_order"] = [t["text"] for t in received] == tweets
            result["protocols"] = self.service.protocols(log_from)
            return result
        finally:
            floor.stop()
            left = subject.end()
            if left:
                note(f"engine floor: processes still alive after ending them: {left}")
