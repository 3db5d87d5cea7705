"""The service the sides are measured against: bench_service.py (the stand-in with
auto-login and load marks), by default behind Debian's nginx (HTTPS with HTTP/2, as the
real service is served) on the port the program was built for, the stand-in on another
loopback port. nginx's log tells which protocol each side's requests came over.
With direct=True the stand-in itself listens on the port (HTTP/1.1 only)."""

import collections

import common
import front
import harness
from common import HERE
from desktop import wait_until


class Service(harness.ServiceClient):
    def __init__(self, port, ca_dir, keep, direct=False):
        backend = port if direct else front.free_port()
        self.proc = harness.start_service(backend, ca_dir / "server.crt", ca_dir / "server.key",
                                          common.LOG / "received.jsonl", common.LOG / "service.log",
                                          script=HERE / "bench_service.py")
        keep.add(self.proc.pid)
        self.front = None
        if not direct:
            try:
                self.front = front.Front(port, backend, ca_dir / "server.crt", ca_dir / "server.key",
                                         common.LOG / "nginx")
            except BaseException:
                self.proc.stop()
                raise
            keep.add(self.front.pid)
        # The harness's own reads go to the stand-in directly: nginx's log holds only the
        # measured sides' requests.
        super().__init__(backend, ca_dir / "ca.crt")

    def marks(self):
        return self.get("/_marks")

    def log_position(self):
        """Where the protocol log stands now, for protocols()."""
        return len(self.front.requests()) if self.front else 0

    def protocols(self, since):
        """The protocols of the requests since log_position() gave since, as the server
        saw them: {"requests": {protocol: count}, "posts": {...}, "post_connections"}; the
        stand-in alone speaks only HTTP/1.1 and logs no protocol (None)."""
        if self.front is None:
            return None
        seen = self.front.requests()[since:]
        posts = [r for r in seen if r["method"] == "POST" and r["uri"].startswith("/compose/tweet")]
        return {
            "requests": dict(collections.Counter(r["protocol"] for r in seen)),
            "posts": dict(collections.Counter(r["protocol"] for r in posts)),
            "post_connections": len({r["connection"] for r in posts}),
        }

    def stop(self):
        if self.front:
            self.front.stop()
        self.proc.stop()


def wait_for_mark(service, since, timeout, alive=lambda: True):
    def look():
        if not alive():
            raise RuntimeError("the measured process exited")
        marks = service.marks()
        return marks[since] if len(marks) > since else None

    return wait_until(look, timeout, "the compose page's load mark", interval=0.02)


def latencies(received, marks, key):
    """Load → POST for each tweet received: its service time minus its page's load mark (the
    load time its POST carries where the mark is missing)."""
    by_load = {m["load"]: m["date"] for m in marks}
    for t in received:
        if t.get(key) is not None and t.get("loaded_date") is not None:
            by_load.setdefault(t[key], t["loaded_date"])
    marked = [t for t in received if t.get(key) in by_load]
    submitted = [t for t in marked if t.get("submit_date") is not None]
    return {
        "load_to_post_ms": [t["ts_ms"] - by_load[t[key]] for t in marked],
        "unmarked": len(received) - len(marked),
        # The page's part and the network's part of each.
        "load_to_submit_ms": [t["submit_date"] - by_load[t[key]] for t in submitted],
        "submit_to_post_ms": [t["ts_ms"] - t["submit_date"] for t in submitted],
    }
