"""The program's side: started as a user starts it (in the trust namespace, on its own
Xvfb, in a fresh working folder) and driven by real clicks on its buttons."""

import time

import common
import desktop
import procs
from common import idle_window, note, now_ms
from desktop import WaitTimeout, wait_until
from harness import CLIENT_SIZE, START, STOP, TWITTER, WINDOW_NAME, center, crlf_lines, in_pane
from serving import latencies, wait_for_mark

# The long run's memory is compared between the FLAT_FROM-th tweet and the last, and in a
# run of more than LONG_FROM tweets between the LONG_FROM-th and the last too.
FLAT_FROM = 30
LONG_FROM = 100
# Samples of the tree's memory at each of those tweets, MEMORY_GAP_S apart; the median is kept.
MEMORY_SAMPLES = 3
MEMORY_GAP_S = 0.15


def tweet_text(tag, i):
    base = f"bench {tag}-{i} привет, мир: a post of about a hundred characters."
    return (base + " " * 100)[:100].rstrip()


class ProgramSide:
    def __init__(self, binary, service, display, bundle, tmp, keep):
        self.binary = binary
        self.service = service
        self.display = display
        self.bundle = bundle
        self.tmp = tmp
        self.keep = keep

    def start(self, tag, tweets):
        # One user: every run after the first finds the data and cache folders as the run
        # before left them, as a user's later starts do (the first run is a first start).
        work = self.tmp / f"program-{tag}"
        home = self.tmp / "program-home"
        runtime = self.tmp / "program-runtime"
        for folder in (work, home, runtime):
            folder.mkdir(mode=0o700, parents=True, exist_ok=True)
        (work / "twitter.txt").write_bytes(crlf_lines(*tweets))
        (work / "twn.txt").write_bytes(b"0\r\n")
        (work / "cek.txt").write_bytes(b"1\r\n")
        env = desktop.program_environment(home, runtime)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        spawned = now_ms()
        program = desktop.start_program([self.binary], display=self.display, cwd=work, env=env,
                                        trust_bundle=self.bundle, log=common.LOG / f"program-{tag}.log")
        return program, work, spawned

    def find_window(self, program, timeout=30):
        """Polls for the shown window every 10 ms (xdotool search --sync polls only every
        half second); gives the window and the moment it was found."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not program.running():
                raise RuntimeError(f"the program exited with {program.proc.returncode} before its window showed")
            try:
                out = self.display.xdotool("search", "--onlyvisible", "--name", WINDOW_NAME)
            except RuntimeError:
                out = ""
            found = now_ms()
            for wid in out.split():
                window = desktop.Window(self.display, wid)
                if window.geometry()[2:] == CLIENT_SIZE:
                    return window, found
            time.sleep(0.01)
        raise WaitTimeout(f"no window /{WINDOW_NAME}/ of {CLIENT_SIZE} within {timeout} s")

    def run(self, tag, posts, idle_s):
        """One run from spawn: the window, Start, the first compose page; with posts, that
        many tweets, then Stop, Twitter, the compose link and the idle window."""
        tweets = [tweet_text(tag, i) for i in range(max(posts, 1) + 10)]
        marks_before = len(self.service.marks())
        received_before = len(self.service.received())
        log_from = self.service.log_position()
        program, work, spawned = self.start(tag, tweets)
        subject = procs.Subject(program.pid, self.keep)
        result = {}
        try:
            window, shown = self.find_window(program)
            result["cold_window_ms"] = round(shown - spawned, 1)
            window.click(*center(START))
            try:
                mark = wait_for_mark(self.service, marks_before, 20, program.running)
            except WaitTimeout:
                # A click that came before the toolkit listened; counted in the figure.
                result["start_clicked_again"] = True
                window.click(*center(START))
                mark = wait_for_mark(self.service, marks_before, 30, program.running)
            result["cold_load_ms"] = round(mark["date"] - spawned, 1)
            subject.members()

            wanted = max(posts, 1)
            posted = lambda: len(self.service.received()) - received_before  # noqa: E731
            wait_until(lambda: posted() >= 1 or not program.running(), 30, "the program's first tweet", interval=0.02)
            first_cpu, first_count = subject.cpu(), posted()
            # The tree's memory as the 30th tweet (and in a long run the 100th) and the last
            # arrive: a long run stays flat.
            for at, key in ((FLAT_FROM, "memory_at_30"), (LONG_FROM, "memory_at_100")):
                if wanted > at and (at == FLAT_FROM or wanted > LONG_FROM):
                    wait_until(lambda: posted() >= at or not program.running(),
                               20 + at * 3, f"{at} tweets from the program", interval=0.02)
                    result[key] = median_memory(subject)
            wait_until(lambda: posted() >= wanted or not program.running(),
                       20 + wanted * 3, f"{wanted} tweets from the program", interval=0.02)
            if wanted > FLAT_FROM:
                result["memory_at_last"] = median_memory(subject)
            if not program.running():
                raise RuntimeError(f"the program exited with {program.proc.returncode} while posting")
            last_cpu, last_count = subject.cpu(), posted()
            if last_count > first_count:
                result["cpu_ms_per_post"] = round(procs.cpu_ms_between(first_cpu, last_cpu)
                                                  / (last_count - first_count), 2)
            if posts == 0:
                return result
            window.click(*center(STOP))
            wait_until(lambda: (work / "stop.txt").exists(), 5, "Stop to write stop.txt")
            time.sleep(1.5)  # a compose page that was loading when Stop came completes
            received = self.service.received()[received_before:]
            result.update(latencies(received, self.service.marks(), "load"))
            result["stall_ms"] = stalls(received, self.service.marks(), common.LOG / f"program-{tag}.log")
            result["load_to_submit_parts"] = page_part(received, self.service.marks(),
                                                       common.LOG / f"program-{tag}.log")
            protocols = self.service.protocols(log_from)
            result["protocols"] = protocols
            result["post_connections"] = (protocols["post_connections"] if protocols
                                          else len({t.get("client_port") for t in received}))
            result["posted"] = len(received)
            texts = [t["text"] for t in received]
            result["posted_in_order"] = texts == tweets[: len(texts)]

            # The compose page shown with the stop marker there: Twitter, then its link.
            seen = len(self.service.requests())
            window.click(*center(TWITTER))
            wait_until(lambda: any(r["path"] == "/_loaded" and r["query"] == "page=home"
                                   for r in self.service.requests()[seen:]), 20, "the home page")
            marks_idle = len(self.service.marks())
            window.click(*in_pane("compose_link"))
            mark = wait_for_mark(self.service, marks_idle, 20, program.running)
            count_idle = len(self.service.received())
            result.update(idle_window(subject, mark["date"], idle_s, self.display.pid))
            result["posted_while_idle"] = len(self.service.received()) - count_idle
            return result
        finally:
            if not program.running():
                result.setdefault("exit_code", program.proc.returncode)
            subject.members()
            program.stop()
            left = subject.end()
            if left:
                note(f"program run {tag}: processes still alive after ending them: {left}")


def median_memory(subject):
    """The tree's memory, the sample of median PSS among a few taken in a row."""
    samples = []
    for i in range(MEMORY_SAMPLES):
        if i:
            time.sleep(MEMORY_GAP_S)
        samples.append(subject.memory())
    samples.sort(key=lambda m: m["pss_kib"])
    return samples[len(samples) // 2]


def read_stretches(log, kind="stretch"):
    """The program's benchmark build reports on stderr each stretch in which a handler kept
    the others waiting, and each exchange with the page's process (kind "exchange";
    bench/dispatch_probe.cpp): [(begin ms, length ms)]."""
    stretches = []
    try:
        for line in log.read_text(errors="replace").splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[0] == "autoposter-" + kind:
                stretches.append((float(parts[1]), float(parts[2])))
    except FileNotFoundError:
        pass
    return stretches


def page_part(received, marks, log):
    """Where each tweet's load -> submit goes, from the handlers' stretches: the wait from
    the load mark until the first handler began (the engine telling the window's thread of
    the load), the time inside the program's handlers up to the submit (the posting step and
    its page calls, with the waits for their answers that a handler sits out), and the rest,
    between handlers (answers and events on their way from the engine). Also the posting
    step's exchanges with the page's process: their count, their time in all, and each one's
    time in order."""
    stretches = read_stretches(log)
    exchanges = read_stretches(log, "exchange")
    by_load = {m["load"]: m["date"] for m in marks}
    parts = {"until_handler_ms": [], "in_handlers_ms": [], "waiting_ms": [],
             "exchanges": [], "exchanges_ms": [], "exchange_ms": []}
    for tweet in received:
        load = by_load.get(tweet.get("load"), tweet.get("loaded_date"))
        submit = tweet.get("submit_date")
        if load is None or submit is None:
            continue
        # The click's exchange ends after the submit event, within the click.
        step = [length for begin, length in exchanges if load - 1 <= begin < submit + 1]
        if step:
            parts["exchanges"].append(len(step))
            parts["exchanges_ms"].append(round(sum(step), 2))
            parts["exchange_ms"].append([round(length, 2) for length in step])
        inside = [(begin, length) for begin, length in stretches if load <= begin < submit]
        if not inside:
            continue
        handlers = sum(min(length, submit - begin) for begin, length in inside)
        parts["until_handler_ms"].append(round(inside[0][0] - load, 2))
        parts["in_handlers_ms"].append(round(handlers, 2))
        parts["waiting_ms"].append(round(submit - inside[0][0] - handlers, 2))
    return parts


def stalls(received, marks, log):
    """For each tweet received, the longest stretch in which a handler kept the others
    waiting, among those that began between its page's load mark and the next page's (the
    posting step, the redirect after it, the timer that reopens the page)."""
    stretches = read_stretches(log)
    if not stretches:
        return []
    loads = sorted(m["date"] for m in marks)
    by_load = {m["load"]: m["date"] for m in marks}
    values = []
    for tweet in received:
        start = by_load.get(tweet.get("load"))
        if start is None:
            continue
        end = next((d for d in loads if d > start), start + 2000)
        inside = [length for begin, length in stretches if start <= begin < end]
        if inside:
            values.append(round(max(inside), 2))
    return values
