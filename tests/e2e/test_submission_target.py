#!/usr/bin/python3
"""End to end: the posting step's send goes only over https to the service's host, and the
pane goes nowhere over plain http. A sink, a bare listener on another port, stands in for
another host (https://127.0.0.1:<sink>, which the test certificate also names) and for the
service's host over plain http (http://localhost:<sink>); it records every connection
made to it. See harness.py for the environment.

usage: /usr/bin/python3 test_submission_target.py [-v]
"""

import re
import socket
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import START, TWITTER, crlf_lines, saves_evidence, service_options  # noqa: E402

TWEETS = ["Only for the service 1", "Only for the service 2"]
LINE = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d\t(\d+)\t([^\t]*)\t([^\t]*)$")


class Sink:
    """Accepts connections on a port of its own and keeps whatever arrives on each."""

    def __init__(self):
        self.socket = socket.create_server(("127.0.0.1", 0))
        self.port = self.socket.getsockname()[1]
        self.lock = threading.Lock()
        self.arrived = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.socket.accept()
            except OSError:
                return
            conn.settimeout(2)
            try:
                data = conn.recv(65536)
            except OSError:
                data = b""
            with self.lock:
                self.arrived.append(data)
            conn.close()

    def connections(self):
        with self.lock:
            return list(self.arrived)

    def close(self):
        self.socket.close()


def journal(case):
    """The journal's lines as (index, outcome, tweet); each line must have the format."""
    text = (case.file("journal.txt") or b"").decode("utf-8")
    lines = []
    for line in text.split("\r\n")[:-1]:
        match = LINE.match(line)
        case.assertIsNotNone(match, f"a journal line without its format: {line!r}")
        lines.append((int(match[1]), match[2], match[3]))
    return lines


class SubmissionTarget(harness.ProgramCase):
    def setUp(self):
        self.sink = Sink()
        self.addCleanup(self.sink.close)
        super().setUp()

    def start_service(self, **options):
        super().start_service(**options, sink_port=self.sink.port)

    def post_both_with(self, mode):
        """Logs in, turns the mode on, lets the posting step run over both tweets."""
        self.write_files(twitter=crlf_lines(*TWEETS), twn=b"0\r\n", cek=b"1\r\n")
        self.launch()
        self.log_in()
        self.client.set_modes(mode)
        self.click(START)
        self.wait(lambda: (self.index() or 0) >= len(TWEETS) + 1, 30, "the index to pass both tweets")
        time.sleep(1.5)

    def assert_nothing_left_but_was_counted(self):
        self.assertEqual(self.sink.connections(), [], "something reached the other host")
        self.assertEqual(self.client.received(), [], "the service took a tweet it was not sent")
        self.assertEqual(journal(self)[:2], [(0, "not sent", TWEETS[0]), (1, "not sent", TWEETS[1])],
                         "the journal says the clicks started nothing")

    @saves_evidence
    def test_a_form_that_goes_to_another_host_is_never_sent(self):
        self.post_both_with("send-elsewhere")
        self.assert_nothing_left_but_was_counted()

    @saves_evidence
    def test_a_form_that_goes_over_plain_http_is_never_sent(self):
        self.post_both_with("send-plain-http")
        self.assert_nothing_left_but_was_counted()

    @saves_evidence
    def test_an_action_rewritten_in_the_submit_handler_is_never_sent(self):
        self.post_both_with("send-rewritten")
        self.assert_nothing_left_but_was_counted()

    @saves_evidence
    def test_a_form_the_send_controls_script_submits_elsewhere_is_never_sent(self):
        self.post_both_with("send-script-submit")
        self.assert_nothing_left_but_was_counted()

    @service_options(hostile=["post-redirect-http"])
    @saves_evidence
    def test_a_redirect_to_plain_http_is_not_followed(self):
        self.post_both_with("post-redirect-http")
        self.assertEqual([t["text"] for t in self.client.received()], TWEETS)
        self.assertEqual(self.sink.connections(), [], "the pane followed a redirect to plain http")

    @service_options(hostile=["plain-http-home"])
    @saves_evidence
    def test_a_page_that_sends_the_pane_to_plain_http_goes_nowhere(self):
        self.write_files(twitter=crlf_lines(*TWEETS), twn=b"0\r\n", cek=b"1\r\n")
        self.launch()
        seen = len(self.client.requests())
        self.click(TWITTER)
        self.wait_for_page(seen, "/", "home")
        time.sleep(2)
        self.assertEqual(self.sink.connections(), [], "the pane opened a plain http address")
        # And the pane still works: the login goes on as ever.
        self.log_in_from_home()
        self.assertEqual(self.client.sessions(), [harness.USER])


if __name__ == "__main__":
    harness.main()
