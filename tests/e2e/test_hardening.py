#!/usr/bin/python3
"""End to end, the hard way: the program's real window against the local service through
a long run with clicks at random moments, kills at random moments while it saves, and
hostile pages. See harness.py for the environment; AUTOPOSTER_E2E_SEED fixes the random
choices (each case prints the seed it used).

usage: /usr/bin/python3 test_hardening.py [-v] [Class[.test]]
"""

import hashlib
import os
import random
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import desktop  # noqa: E402
import harness  # noqa: E402
import service  # noqa: E402
from harness import (  # noqa: E402
    EDIT, PANE, RESET, SAVE, START, STOP, TWITTER, crlf_lines, saves_evidence, service_options,
)

BUTTONS = {"Start": START, "Stop": STOP, "Twitter": TWITTER, "Edit": EDIT}
# A temporary file of a save: hidden, named after its target, never taken for it.
TEMPORARY = re.compile(r"^\.(twitter|twn|cek|stop)\.txt\.[A-Za-z0-9]+$")
COUNTER_LINE = re.compile(rb"^-?[0-9]+\r\n$")
PANE_BOTTOM = (PANE[0] + 200, PANE[1] + PANE[3] - 30)


def seeded(case):
    seed = int(os.environ.get("AUTOPOSTER_E2E_SEED") or time.time_ns() % 2**32)
    print(f"\n{case}: seed {seed} (AUTOPOSTER_E2E_SEED={seed} repeats it)", flush=True)
    return random.Random(seed), seed


def report(text):
    print(f"  {text}", flush=True)


def order_faults(sent, arrived):
    """What is wrong with the arrived texts as the list sent in order: duplicates,
    skipped ones (missing before the last that arrived), foreign ones, misordering."""
    faults = []
    counts = {}
    for text in arrived:
        counts[text] = counts.get(text, 0) + 1
    dups = [t for t, n in counts.items() if n > 1]
    if dups:
        faults.append(f"{len(dups)} sent more than once, first {dups[:3]}")
    foreign = [t for t in arrived if t not in sent]
    if foreign:
        faults.append(f"{len(foreign)} not in the list: {foreign[:3]}")
    positions = [sent.index(t) for t in arrived if t in sent]
    if positions:
        skipped = [sent[i] for i in range(max(positions) + 1) if sent[i] not in counts]
        if skipped:
            faults.append(f"{len(skipped)} skipped: {skipped[:5]}")
        if positions != sorted(positions):
            faults.append("out of order")
    return faults


class HardeningCase(harness.ProgramCase):
    def reset_visible(self):
        return self.box_colours(RESET) > 1

    def start_posting(self, timeout=10):
        """Clicks Start and waits until the stop marker is gone."""
        self.click(START)
        self.wait(lambda: self.file("stop.txt") is None, timeout, "Start to delete the stop marker")

    def settled_index(self, timeout=3):
        """The counter once it equals the number of tweets the service has, or after
        timeout seconds whatever it then is, with that number."""
        arrived = len(self.client.received())
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            arrived = len(self.client.received())
            if self.index() == arrived:
                break
            time.sleep(0.1)
        return self.index(), arrived

    def handshake_failures(self):
        log = (self.out / "service.log").read_text(errors="replace")
        return log.count("TLS handshake failed")


class LongRun(HardeningCase):
    TWEETS = 320
    AT_LEAST = 300
    BOUND_S = 480

    @saves_evidence
    def test_every_tweet_arrives_once_in_order_through_random_clicks(self):
        rng, seed = seeded("long run")
        tweets = [f"Long run tweet {i:03d} of {self.TWEETS}, seed {seed}" for i in range(1, self.TWEETS + 1)]
        self.write_files(twitter=crlf_lines(*tweets), twn=b"0\r\n", cek=b"1\r\n")
        self.launch()
        self.log_in()
        began = time.monotonic()
        self.start_posting()

        clicks = []
        drift = []  # pauses at which the counter and the tweets that arrived disagree
        deadline = began + self.BOUND_S
        while time.monotonic() < deadline:
            wait_until = time.monotonic() + rng.uniform(2, 10)
            while time.monotonic() < min(wait_until, deadline) and len(self.client.received()) < self.TWEETS:
                time.sleep(0.1)
            if len(self.client.received()) >= self.TWEETS or time.monotonic() >= deadline:
                break
            action = rng.choice(list(BUTTONS))
            self.click(BUTTONS[action])
            clicks.append((round(time.monotonic() - began, 2), action))
            if action == "Start":
                continue
            time.sleep(rng.uniform(0.2, 2.0))
            if action in ("Stop", "Twitter"):
                # Paused by the marker: what was sent has arrived and is counted.
                index, arrived = self.settled_index()
                if index != arrived:
                    drift.append((clicks[-1], index, arrived))
            self.start_posting()

        # The end: stop at once, so the counter stays where the list ends.
        finished = self.client.received()
        self.click(STOP)
        self.wait(lambda: self.file("stop.txt") is not None, 5, "Stop to write stop.txt")
        index, arrived = self.settled_index()
        received = self.client.received()
        texts = [t["text"] for t in received]
        last_post = received[-1]["ts_ms"] if received else 0
        later_compose = [r for r in self.client.requests()
                         if r["path"] == "/_loaded" and r["query"] == "page=compose" and r["ts_ms"] > last_post]
        report(f"{len(texts)} tweets in {time.monotonic() - began:.0f} s, {len(clicks)} clicks: "
               + " ".join(f"{t}:{a}" for t, a in clicks))

        self.assertEqual(order_faults(tweets, texts), [], f"seed {seed}; clicks {clicks}")
        self.assertEqual(drift, [], f"seed {seed}: counter and arrivals disagree at pauses "
                                    "(click, twn.txt, tweets arrived)")
        self.assertGreaterEqual(len(finished), self.AT_LEAST, f"seed {seed}: too few posts within {self.BOUND_S} s")
        # Compose pages completed after the last tweet each count one more, posting nothing.
        self.assertTrue(
            arrived <= index <= arrived + len(later_compose),
            f"seed {seed}: twn.txt {index} for {arrived} tweets and {len(later_compose)} later compose pages",
        )
        self.assertEqual(texts, tweets[: len(texts)])


class ClickRightAfterASend(HardeningCase):
    """Twitter and Start open another address; clicked just as a compose page completes,
    they are handled while the posting step sends, or right after it. Whatever the
    moment, the tweet then sent arrives, and only a tweet that arrived is counted."""

    TRIALS = 30

    @saves_evidence
    def test_no_tweet_is_lost_or_sent_twice(self):
        rng, seed = seeded("click right after a send")
        tweets = [f"Close click tweet {i:03d}, seed {seed}" for i in range(1, 200)]
        self.write_files(twitter=crlf_lines(*tweets), twn=b"0\r\n", cek=b"1\r\n")
        self.launch()
        self.log_in()
        self.start_posting()
        lost = []  # (trial, click, delay in s, tweets counted that never arrived)
        gap = 0
        for n in range(self.TRIALS):
            action = ("Twitter", "Start")[n % 2]
            since = len(self.client.requests())
            self.wait(lambda: any(r["query"] == "page=compose" for r in self.requests_since(since, "GET", "/_loaded")),
                      5, "the next compose page", interval=0.005)
            delay = rng.uniform(0, 0.06)
            time.sleep(delay)
            self.click(BUTTONS[action])
            if action == "Start":
                # Start's own compose page posts; then a pause to compare.
                time.sleep(0.4)
                self.click(STOP)
            index, arrived = self.settled_index()
            if index - arrived != gap:
                lost.append((n, action, round(delay, 3), index - arrived - gap))
                gap = index - arrived
            self.start_posting()
        texts = self.client.texts()
        report(f"{len(texts)} tweets arrived, twn.txt {self.index()}, over {self.TRIALS} close clicks; "
               f"(trial, click, delay s, counted but lost): {lost or 'none'}")
        self.assertEqual(lost, [], f"seed {seed}: tweets counted in twn.txt that never arrived, "
                                   "(trial, click, delay after the compose page loaded, how many)")
        self.assertEqual(order_faults(tweets, texts), [], f"seed {seed}")


class KilledWhilePosting(HardeningCase):
    ROUNDS = 30

    @service_options(remember=True)
    @saves_evidence
    def test_the_counter_file_is_always_one_whole_line(self):
        rng, seed = seeded("killed while posting")
        tweets = [f"Kill round tweet {i:03d}, seed {seed}" for i in range(1, 400)]
        listing = crlf_lines(*tweets)
        self.write_files(twitter=listing, twn=b"0\r\n", cek=b"1\r\n")
        self.launch()
        self.log_in()
        temporaries = set()
        relogins = 0
        for n in range(self.ROUNDS):
            with self.subTest(round=n):
                before = len(self.client.received())
                seen = len(self.client.requests())
                self.start_posting()
                if self.wait_for_compose_or_login(seen) == "login":
                    relogins += 1
                    self.log_in()
                    self.start_posting()
                self.wait(lambda: len(self.client.received()) > before, 15, "posting to go on after the restart")
                time.sleep(rng.uniform(0, 2.5))
                self.kill_program()

                twn = self.file("twn.txt")
                self.assertRegex(twn or b"", COUNTER_LINE, f"round {n}: twn.txt is one whole counter line")
                self.assertEqual(self.file("twitter.txt"), listing, f"round {n}: twitter.txt untouched")
                for name in self.leftovers():
                    self.assertRegex(name, TEMPORARY, f"round {n}: only a save's hidden temporary file may stay")
                    temporaries.add(name)
                if n + 1 < self.ROUNDS:
                    self.launch()
        texts = self.client.texts()
        report(f"{len(texts)} tweets over {self.ROUNDS} kills; logged in again {relogins} times; "
               f"twn.txt {self.index()}; order faults across kills: {order_faults(tweets, texts) or 'none'}; "
               f"temporary files left by kills: {sorted(temporaries) or 'none'}")

    def wait_for_compose_or_login(self, since):
        """Which page the compose address led to: "compose", or "login" when the pane has
        no session."""

        def landed():
            for r in self.requests_since(since, "GET"):
                if r["path"] == "/login":
                    return "login"
                if r["path"] == "/compose/tweet" and r["user"]:
                    return "compose"
            return None

        return self.wait(landed, 15, "the compose address to be opened")


class KilledWhileSaving(HardeningCase):
    uses_service = False
    ROUNDS = 30
    SIZE = 20_000_000

    def big_list(self):
        lines, size, i = [], 0, 0
        while size < self.SIZE:
            line = f"Tweet {i:07d} of the large list, with some Кириллица to carry: " + "x" * (i % 50)
            lines.append(line)
            size += len(line.encode()) + 2
            i += 1
        return crlf_lines(*lines)

    def edit_type_save(self, line):
        """Edit, a line typed at the end of the pane, Save tweets clicked: returns the
        monotonic time of the click."""
        self.click(EDIT)
        self.wait(self.reset_visible, 30, "Edit to load the large list")
        self.window.click(*PANE_BOTTOM)
        self.window.key("ctrl+End")
        self.window.type(line)
        clicked = time.monotonic()
        self.click(SAVE)
        return clicked

    @saves_evidence
    def test_the_list_file_is_always_the_old_or_the_new_whole_content(self):
        rng, seed = seeded("killed while saving")
        content = self.big_list()
        self.write_files(twitter=content, twn=b"0\r\n", cek=b"10\r\n")
        digest = hashlib.sha256

        # A clean save first: how long one takes, and that it leaves no temporary file.
        self.launch()
        before = os.stat(self.work / "twitter.txt").st_ino
        clicked = self.edit_type_save("clean save")
        self.wait(lambda: os.stat(self.work / "twitter.txt").st_ino != before, 30, "the clean save")
        took = time.monotonic() - clicked
        content += "clean save\r\n".encode()
        self.assertEqual(digest(self.file("twitter.txt")).digest(), digest(content).digest(), "the clean save")
        self.program.stop()
        self.assertEqual(self.leftovers(), [], "a clean save leaves no temporary file")
        window = max(0.3, 2 * took)
        report(f"a save of {len(content)} bytes took {took:.2f} s from the click; kills within {window:.2f} s of it")

        outcomes = {"old": 0, "new": 0}
        temporaries = set()
        for n in range(self.ROUNDS):
            with self.subTest(round=n):
                self.launch()
                line = f"round {n}"
                new = content + f"{line}\r\n".encode()
                self.edit_type_save(line)
                time.sleep(rng.uniform(0, window))
                self.kill_program()
                now = digest(self.file("twitter.txt") or b"").digest()
                if now == digest(new).digest():
                    outcomes["new"] += 1
                    content = new
                else:
                    self.assertEqual(now, digest(content).digest(),
                                     f"round {n}: twitter.txt is neither the old nor the new whole list "
                                     f"({len(self.file('twitter.txt') or b'')} bytes)")
                    outcomes["old"] += 1
                self.assertEqual(self.file("twn.txt"), b"0\r\n")
                for name in self.leftovers():
                    self.assertRegex(name, TEMPORARY, f"round {n}: only a save's hidden temporary file may stay")
                    temporaries.add(name)
        report(f"after {self.ROUNDS} kills: old content {outcomes['old']} times, new {outcomes['new']} times; "
               f"temporary files left by kills: {len(temporaries)} {sorted(temporaries)[:5]}")


class HostilePages(HardeningCase):
    TWEETS = ["Hostile page tweet one", "Hostile page tweet two, Кириллица", "Hostile page tweet three"]

    def logged_in(self, cek=b"1\r\n", *modes):
        self.write_files(twitter=crlf_lines(*self.TWEETS), twn=b"0\r\n", cek=cek)
        self.launch()
        self.log_in()
        self.client.set_modes(*modes)

    def assert_nothing_wrong_posted(self):
        texts = self.client.texts()
        self.assertEqual(order_faults(self.TWEETS, texts), [])
        self.assertEqual(texts, self.TWEETS[: len(texts)])
        return texts

    @saves_evidence
    def test_an_alert_loop_on_the_compose_page_blocks_nothing(self):
        self.logged_in(b"1\r\n", "alert-loop")
        self.start_posting()
        try:
            self.wait(lambda: len(self.client.received()) >= 2, 15, "two tweets despite the alerts")
        except AssertionError:
            pass  # reported below: the responsiveness comes first
        took = self.stop_and_check_responsive(5)
        self.settled_index()
        texts = self.assert_nothing_wrong_posted()
        report(f"alert loop: {len(texts)} tweets posted despite the alerts; Stop answered in {took:.2f} s")
        self.assertGreaterEqual(len(texts), 2, "the tweets are filled and sent despite the alerts")
        self.assertEqual(self.index(), len(texts))

    @saves_evidence
    def test_a_compose_page_in_a_frame_of_the_home_page_posts_nothing(self):
        self.logged_in(b"4\r\n", "iframe-home")
        self.start_posting()
        self.wait(lambda: self.client.received(), 10, "the first tweet")
        posted = self.client.received()[0]["ts_ms"]

        # The service sends the pane home after the post: the home page, and in its frame
        # the compose page, both loaded with the marker absent, well before the next tick.
        def loaded(page):
            return [r for r in self.client.requests()
                    if r["path"] == "/_loaded" and r["query"] == f"page={page}" and r["ts_ms"] > posted]

        self.wait(lambda: loaded("home") and loaded("compose"), 3, "the home page with the compose frame")
        time.sleep(1)
        self.assertLess(time.time() * 1000 - posted, 3800, "the check ran before the next tick")
        self.assertEqual(self.client.texts(), self.TWEETS[:1], "the frame's compose page posts nothing")
        self.assertEqual(self.index(), 1)
        self.stop_and_check_responsive(5)

    @saves_evidence
    def test_a_compose_address_redirected_to_a_trailing_slash_posts_nothing(self):
        self.logged_in(b"1\r\n", "trailing-slash")
        seen = len(self.client.requests())
        self.start_posting()
        self.wait_for_page(seen, "/compose/tweet/", "compose")
        time.sleep(3)
        self.assertEqual(self.client.received(), [], "nothing is posted at another address")
        self.assertEqual(self.file("twn.txt"), b"0\r\n")
        opened = self.requests_since(seen, "GET", "/compose/tweet")
        self.assertEqual(len(opened), 1, "no posting step ran, so no tick opens the address again")
        self.stop_and_check_responsive(5)

    @saves_evidence
    def test_tampered_page_prototypes_do_not_reach_the_program(self):
        self.logged_in(b"2\r\n", "tampered-prototypes")
        self.start_posting()
        self.wait(lambda: len(self.client.received()) >= 2, 15, "two tweets on the tampered page")
        self.stop_and_check_responsive(5)
        self.settled_index()
        texts = self.assert_nothing_wrong_posted()
        tampered = [r["query"] for r in self.client.requests() if r["path"] == "/_tamper"]
        report(f"tampered page: {len(texts)} tweets arrived; replaced members used: {tampered or 'none'}")
        self.assertEqual(tampered, [], "the program uses none of the page's replaced members")
        self.assertEqual(self.index(), len(texts))

    @service_options(cert="unknown-server")
    @saves_evidence
    def test_a_certificate_from_an_unknown_ca_loads_nothing(self):
        self.write_files(twitter=crlf_lines(*self.TWEETS), twn=b"0\r\n", cek=b"1\r\n")
        self.launch()
        self.click(TWITTER)
        self.wait(lambda: self.handshake_failures() > 0, 15, "the pane to try the service")
        self.start_posting()
        # Start's load usually reaches the service as a second refused handshake; once in a
        # few runs under load the engine refused it without a new connection. Either way
        # nothing may load or be posted, and the window must answer.
        try:
            self.wait(lambda: self.handshake_failures() > 1, 15, "Start to try the compose address")
        except desktop.WaitTimeout:
            report("unknown CA: Start's load made no new connection")
        time.sleep(2)
        tried = self.handshake_failures()
        time.sleep(3)
        self.shot("unknown-ca")
        self.assertEqual(self.handshake_failures(), tried,
                         "a failed load is no compose page: no posting step runs, no tick opens it again")
        self.assertEqual(self.client.requests(), [], "no page is requested over the rejected connection")
        self.assertEqual(self.client.received(), [])
        self.assertEqual(self.file("twn.txt"), b"0\r\n")
        took = self.stop_and_check_responsive(5)
        report(f"unknown CA: {tried} handshakes refused, nothing loaded or posted; Stop answered in {took:.2f} s")


def program_memory(pid, field):
    """A VmHWM/VmRSS line of /proc/PID/status, in MiB."""
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1]) / 1024
    raise AssertionError(f"no {field} for process {pid}")


class BrokenPages(HardeningCase):
    """Pages that ask for new windows, push downloads, hang, submit without end or hand
    back huge texts: the program lives, posting goes on, and no tweet is lost or doubled."""

    TWEETS = [f"Broken page tweet {i}, Кириллица" for i in range(1, 7)]
    logged_in = HostilePages.logged_in

    def assert_posted_in_order(self, count):
        self.settled_index()
        texts = self.client.texts()
        self.assertEqual(order_faults(self.TWEETS, texts), [])
        self.assertEqual(texts, self.TWEETS[: len(texts)])
        self.assertGreaterEqual(len(texts), count)
        self.assertEqual(self.index(), len(texts), "twn.txt counts what arrived")
        return texts

    def compose_loads(self):
        return len([r for r in self.client.requests() if r["path"] == "/compose/tweet" and r["method"] == "GET"])

    @saves_evidence
    def test_a_send_control_that_opens_popups_loses_nothing(self):
        self.logged_in(b"1\r\n", "popup-send")
        self.start_posting()
        self.wait(lambda: len(self.client.received()) >= 3, 30, "three tweets sent through popup-opening clicks")
        self.assertTrue(self.program.running(), "the program lives")
        windows = self.display.xdotool("search", "--onlyvisible", "--name", ".").split()
        self.stop_and_check_responsive(5)
        texts = self.assert_posted_in_order(3)
        report(f"popups: {len(texts)} tweets, visible windows {len(windows)}")
        self.assertEqual(len(windows), 1, "no window besides the main one")

    @saves_evidence
    def test_a_real_click_that_opens_a_popup_on_the_login_page_leaves_the_pane_there(self):
        self.write_files(twitter=crlf_lines(*self.TWEETS), twn=b"0\r\n", cek=b"1\r\n")
        self.launch()
        self.client.set_modes("popup-login")
        self.open_home()
        seen = len(self.client.requests())
        self.window.click(*harness.in_pane("login_link"))
        self.wait_for_page(seen, "/login", "login")
        seen = len(self.client.requests())
        self.window.click(*harness.in_pane("sign_in_with"))
        time.sleep(2)
        self.assertTrue(self.program.running(), "the program lives")
        self.assertEqual([r for r in self.requests_since(seen) if r["query"] == "provider=1"], [],
                         "the popup's page was never opened")
        self.client.set_modes()
        # The pane is still on the login page: logging in there works.
        self.window.click(*harness.in_pane("username"))
        self.window.type(harness.USER)
        self.window.key("Tab")
        self.window.type(harness.PASSWORD)
        sessions = len(self.client.sessions())
        self.window.key("Return")
        self.wait(lambda: len(self.client.sessions()) > sessions, 20, "the login on the pane's page")
        self.start_posting()
        self.wait(lambda: self.client.received(), 20, "the first tweet")
        self.stop_and_check_responsive(5)
        self.assert_posted_in_order(1)

    @saves_evidence
    def test_a_pushed_download_saves_no_file(self):
        # The service sends the pane home after each post; the home page pushes the file.
        self.logged_in(b"3\r\n", "download-push")
        self.start_posting()
        self.wait(lambda: len(self.client.received()) >= 2, 30, "two tweets on pages that push a download")
        self.stop_and_check_responsive(5)
        self.assert_posted_in_order(2)
        # Where a download could land: the program's home (its Downloads folder, or the home
        # itself) and working folder, both in the test's own folder, and the top of the
        # temporary folder. Never a walk of all of /tmp, where other processes' trees come
        # and go (a mounted /proc among them).
        temporary = {Path(tempfile.gettempdir()), Path(self.env.get("TMPDIR", "/tmp"))}
        found = [str(p) for p in self.tmp.rglob(service.PUSHED_FILE + "*")]
        found += [str(p) for folder in temporary for p in folder.glob(service.PUSHED_FILE + "*")]
        self.assertEqual(found, [], "no downloaded file where a download could land")
        refused = (self.out / "program.log").read_text(errors="replace").count("a download was refused")
        report(f"pushed downloads: {refused} refused, files found: none")
        self.assertGreater(refused, 0, "the pages did push a download")

    @saves_evidence
    def test_a_compose_page_that_hangs_once_loses_no_tweet(self):
        self.logged_in(b"1\r\n")
        self.start_posting()
        self.wait(lambda: self.client.received(), 20, "the first tweet")
        ended = []
        for n, mode in enumerate(("hang-send-once", "hang-load-once")):
            with self.subTest(mode=mode):
                before = len(self.client.received())
                self.client.set_modes(mode)
                self.wait(lambda: len(self.client.received()) >= before + 2, 60,
                          f"two more tweets after a compose page that hangs ({mode})")
                log = (self.out / "program.log").read_text(errors="replace")
                ended.append(log.count("its web process is ended"))
                self.assertGreater(ended[-1], n, "the stuck page's web process was ended")
        self.client.set_modes()
        self.stop_and_check_responsive(5)
        texts = self.assert_posted_in_order(5)
        report(f"hung pages: {len(texts)} tweets in order, none twice; web processes ended: {ended[-1]}")

    @saves_evidence
    def test_a_frame_submitting_every_2_s_holds_nothing(self):
        # The service sends the pane home after each post: there a frame gets a form
        # submission every 2 s, and the posting timer (3 s) must still open the compose page.
        self.logged_in(b"3\r\n", "frame-submit-home")
        self.start_posting()
        self.wait(lambda: len(self.client.received()) >= 4, 45, "four tweets despite the submitting frame")
        sinks = [r for r in self.client.requests() if r["path"] == "/frame-sink"]
        self.stop_and_check_responsive(5)
        texts = self.assert_posted_in_order(4)
        report(f"submitting frame: {len(texts)} tweets; the frame submitted {len(sinks)} times")
        self.assertGreater(len(sinks), 0, "the frame did submit")

    @saves_evidence
    def test_a_huge_name_keeps_the_memory_bounded(self):
        self.logged_in(b"1\r\n")
        pid = self.program.pid
        self.assertIn("twitter-autoposter", os.readlink(f"/proc/{pid}/exe"))
        before = program_memory(pid, "VmHWM")
        self.client.set_modes("huge-name")
        self.start_posting()
        self.wait(lambda: len(self.client.received()) >= 2, 60, "two tweets on pages with a 200 MiB name")
        peak = program_memory(pid, "VmHWM")
        self.stop_and_check_responsive(5)
        texts = self.assert_posted_in_order(2)
        report(f"huge name: {len(texts)} tweets; the program's peak memory {before:.0f} MiB before, "
               f"{peak:.0f} MiB after")
        self.assertLess(peak - before, 100, "a 200 MiB name is never copied into the program")

    @saves_evidence
    def test_without_bubblewrap_a_box_says_so_once(self):
        self.write_files(twitter=crlf_lines(*self.TWEETS), twn=b"0\r\n", cek=b"1\r\n")
        # With bubblewrap working no box comes.
        self.launch()
        time.sleep(3)
        self.assertEqual(self.boxes(), [], "no box while the sandbox works")
        self.program.stop()
        # bubblewrap replaced by a program that fails, in the program's own mount namespace.
        hide = 'mount --bind /bin/false /usr/bin/bwrap && exec "$0"'
        probe = ["unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", hide, "/bin/true"]
        if os.geteuid() != 0:
            probe[1:1] = ["-r"]
        if subprocess.run(probe, capture_output=True).returncode != 0:
            self.skipTest("no mount namespace here in which to hide bubblewrap")
        self.program = desktop.start_program(
            ["/bin/sh", "-c", hide, str(self.binary)], display=self.display, cwd=self.work, env=self.env,
            trust_bundle=self.ca / "bundle.crt", log=self.out / "program-unsandboxed.log")
        self.addCleanup(self.program.stop)
        self.main_window()
        box = self.display.find_window(harness.ERROR_BOX_NAME, timeout=15, owner=self.program)
        self.shot("unsandboxed-box")
        box.key("Return")
        self.wait(lambda: self.boxes() == [], 5, "the box to go at OK")
        self.click(TWITTER)
        time.sleep(3)
        self.assertEqual(self.boxes(), [], "the box comes once")
        self.start_posting()
        self.stop_and_check_responsive(5)

    def boxes(self):
        try:
            return self.display.xdotool("search", "--onlyvisible", "--name", harness.ERROR_BOX_NAME).split()
        except RuntimeError:
            return []


if __name__ == "__main__":
    harness.main()
