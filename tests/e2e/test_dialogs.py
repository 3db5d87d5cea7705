#!/usr/bin/python3
"""End to end: a page that asks the engine for what takes the screen or the input (the
print dialog, pointer lock, full screen, the clipboard, notifications) gets none of it, and
the window keeps answering the user. See harness.py for the environment.

usage: /usr/bin/python3 test_dialogs.py [-v]
"""

import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import START, crlf_lines, saves_evidence  # noqa: E402

# What the page's requests must never have got.
GRANTED = ["pointer-locked", "pointer-lock-promised", "fullscreen", "clipboard-written",
           "clipboard-read", "notification-granted"]


class EngineDialogs(harness.ProgramCase):
    TWEETS = ["Dialogs tweet one", "Dialogs tweet two", "Dialogs tweet three"]

    def reports(self):
        return [r["query"].removeprefix("what=dialog-") for r in self.client.requests()
                if r["path"] == "/_tamper" and r["query"].startswith("what=dialog-")]

    def visible_windows(self):
        return self.display.xdotool("search", "--onlyvisible", "--name", ".").split()

    def clipboard(self):
        result = subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.display.env(),
                                capture_output=True, timeout=10)
        return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else None

    @saves_evidence
    def test_no_dialog_no_lock_no_clipboard_api_and_stop_still_answers(self):
        self.write_files(twitter=crlf_lines(*self.TWEETS), twn=b"0\r\n", cek=b"1\r\n")
        self.launch()
        self.log_in()
        self.client.set_modes("engine-dialogs")

        self.click(START)
        self.wait(lambda: self.file("stop.txt") is None, 10, "Start to delete the stop marker")
        self.wait(lambda: len(self.client.received()) >= 2, 30, "two tweets from pages that ask for dialogs")
        # The user's own clicks in the pane: after one of them, a page could lock the pointer.
        for _ in range(3):
            self.window.click(*harness.center((100, 300, 340, 150), harness.PANE[:2]))
            time.sleep(0.7)
        time.sleep(1)

        reports = self.reports()
        print(f"the pages' reports: {sorted(set(reports))}", file=sys.stderr)
        self.assertIn("asked-on-load", reports, "the pages asked as they loaded")
        self.assertIn("asked-on-click", reports, "the pages asked on the clicks")
        self.assertIn("print-returned", reports, "window.print() returned without a dialog")
        self.assertEqual([r for r in reports if r in GRANTED], [], "nothing was granted")
        self.assertEqual(len(self.visible_windows()), 1, "no window besides the main one (no print dialog)")
        # Left: document.execCommand('copy') inside a click (the user's, or the send click,
        # which the engine runs as a user's gesture) still copies, as in any browser.
        print(f"execCommand('copy') on a click: {'copy-command-done' in reports}; the clipboard "
              f"holds {self.clipboard()!r}", file=sys.stderr)
        self.assertTrue(self.program.running(), "the program lives")

        took = self.stop_and_check_responsive(5)
        print(f"Stop answered in {took:.2f} s", file=sys.stderr)
        texts = self.client.texts()
        self.assertGreater(self.reports().count("asked-on-click"), len(texts),
                           "the user's clicks reached the pages too, not only the send clicks")
        self.assertGreaterEqual(len(texts), 2)
        self.assertEqual(texts, self.TWEETS[: len(texts)], "each tweet once, in order")


if __name__ == "__main__":
    harness.main()
