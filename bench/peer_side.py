"""The peer's side: bench/peer/ (a Playwright script on Debian's headless Chromium),
installed into the temp folder with npm ci, trusting the test CA through its own NSS
database."""

import json
import os
import shutil
import subprocess
import threading
from pathlib import Path

import common
import desktop
import procs
from common import HERE, idle_window, log_tail, note, now_ms, run
from desktop import WaitTimeout
from serving import latencies

PEER_SOURCE = Path(os.environ.get("BENCH_PEER_SOURCE", HERE / "peer"))


class PeerSide:
    def __init__(self, folder, home, service, port, keep):
        self.folder = folder
        self.home = home
        self.service = service
        self.url = f"https://localhost:{port}/compose/tweet"
        self.keep = keep

    @classmethod
    def install(cls, tmp, ca_dir, service, port, keep):
        folder = tmp / "peer"
        shutil.copytree(PEER_SOURCE, folder)
        for path in [folder, *folder.rglob("*")]:
            path.chmod(path.stat().st_mode | 0o200)
        # npm's cache stays the user's own, so a second run installs from it.
        env = dict(os.environ, npm_config_update_notifier="false")
        if not run(["npm", "ci", "--no-audit", "--no-fund"], 300, "peer-install.log", cwd=folder, env=env):
            raise RuntimeError("npm ci failed in the peer's folder:\n" + log_tail("peer-install.log"))
        home = tmp / "peer-home"
        if not run([folder / "trust.sh", ca_dir / "ca.crt", home], 60, "peer-install.log"):
            raise RuntimeError("the peer's trust.sh failed:\n" + log_tail("peer-install.log"))
        return cls(folder, home, service, port, keep)

    def run(self, mode, reps, tag, idle_s=0):
        argv = ["node", self.folder / "peer.js", "--url", self.url, "--mode", mode, "--reps", reps,
                "--home", self.home, "--tag", tag]
        if idle_s:
            # The peer stays on the page past the end of the idle window.
            argv += ["--idle", idle_s + 8]
        env = dict(os.environ, HOME=str(self.home))
        env.pop("DISPLAY", None)
        received_before = len(self.service.received())
        log_from = self.service.log_position()
        events = []
        idle_loaded = threading.Event()
        spawned = now_ms()
        peer = desktop.Started(argv, env=env, cwd=self.folder, log=common.LOG / f"peer-{tag}.log",
                               stdout=subprocess.PIPE)
        subject = procs.Subject(peer.pid, self.keep)

        cpu_at_rep = {}

        def read():
            for line in peer.proc.stdout:
                try:
                    event = json.loads(line)
                except ValueError:
                    continue
                events.append(event)
                # CPU per post: from the first rep's end to the last's.
                if event.get("ev") == "rep" and event.get("rep") in (1, reps):
                    cpu_at_rep[event["rep"]] = subject.cpu()
                if event.get("ev") == "idle_loaded":
                    idle_loaded.set()

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        result = {}
        try:
            if idle_s:
                if not idle_loaded.wait(60 + reps * 5):
                    raise WaitTimeout(f"the peer ({mode}) never reached its idle page")
                loaded = next(e for e in events if e.get("ev") == "idle_loaded")
                result.update(idle_window(subject, loaded["load"]["date"], idle_s))
            else:
                subject.members()
            try:
                peer.proc.wait(60 + reps * 5 + idle_s + 10)
            except subprocess.TimeoutExpired:
                raise WaitTimeout(f"the peer ({mode}) did not finish in time") from None
            reader.join(5)
            errors = [e["message"] for e in events if e.get("ev") == "error"]
            if errors or peer.proc.returncode != 0:
                raise RuntimeError(f"the peer ({mode}) failed: {errors or peer.proc.returncode}")
            reps_done = [e for e in events if e.get("ev") == "rep"]
            firsts = [e["load"]["date"] for e in events if e.get("ev") in ("rep", "idle_loaded")]
            if not firsts:
                raise RuntimeError(f"the peer ({mode}) loaded no compose page")
            first_load = firsts[0]
            result["cold_load_ms"] = round(first_load - spawned, 1)
            received = {t["text"]: t for t in self.service.received()[received_before:]}
            values = [received[r["text"]]["ts_ms"] - r["load"]["date"] for r in reps_done if r["text"] in received]
            result["load_to_post_ms"] = values
            result["posted"] = len(values)
            protocols = self.service.protocols(log_from)
            result["protocols"] = protocols
            result["post_connections"] = (protocols["post_connections"] if protocols else
                                          len({received[r["text"]].get("client_port") for r in reps_done
                                               if r["text"] in received}))
            if reps > 1 and 1 in cpu_at_rep and reps in cpu_at_rep:
                result["cpu_ms_per_post"] = round(procs.cpu_ms_between(cpu_at_rep[1], cpu_at_rep[reps])
                                                  / (reps - 1), 2)
            result["unreceived"] = len(reps_done) - len(values)
            result.update({"via_mark_" + k: v for k, v in
                           latencies(list(received.values()), self.service.marks(), "load").items()})
            return result
        finally:
            subject.members()
            peer.stop()
            left = subject.end()
            if left:
                note(f"peer run {tag}: processes still alive after ending them: {left}")
