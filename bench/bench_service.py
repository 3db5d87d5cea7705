#!/usr/bin/python3
"""The local stand-in of the service (tests/e2e/service.py), with what the benchmarks need:

- Auto-login: a page requested without a session opens one (user "bench") and sets its
  cookie on that same answer, so neither the program nor the peer has to log in and the
  compose page is served at its own address, without a redirect.
- A load mark: every compose page's load handler takes L = Date.now() and sends it in a
  GET, fetch('/_mark?load=N&date=L'), N numbering the compose pages served: an idempotent
  request that rides the page's own connection (a POST, as a beacon is, would open a TLS
  connection of its own just as the tweet's POST does, and slow it). Its form posts to
  /compose/tweet?load=N, so that each tweet received names the page it was sent from. Its
  submit handler adds &loaded=L&submit=T, T the page's Date.now() as the form is
  submitted, so that load -> POST splits into the page's part (load -> submit) and the
  network's (submit -> received), and holds the load's time even if its mark were lost.
  The form itself is unchanged (the submit is still the document's second <input>).

Endpoints added, for the harness:
  GET  /_mark?load=N&date=L  the load mark; recorded as {"load", "date", "ts_ms"} (date: the
                      page's clock)
  GET  /_marks        JSON list of the marks received
  GET  /_received     as in the stand-in; every entry also has "load", "loaded_date" and
                      "submit_date" (or null)

usage: bench_service.py --port N --cert FILE --key FILE --received FILE.jsonl [--verbose]
Prints the port once it listens, like the stand-in.
"""

import argparse
import html
import itertools
import json
import secrets
import sys
import threading
import urllib.parse
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))

import service  # noqa: E402

USER = "bench"

_page_numbers = itertools.count(1)
_plain_compose_page = service.compose_page


def marked_compose_page(token, action, hostile, *more):
    """The stand-in's compose page, numbered, with the load beacon and the number in the
    form's action."""
    number = next(_page_numbers)
    text = _plain_compose_page(token, action, hostile, *more)
    quoted_action = f'action="{html.escape(action)}"'
    if quoted_action not in text:
        raise RuntimeError("the stand-in's compose form has changed: no action attribute found")
    text = text.replace(quoted_action, f'action="{html.escape(action)}?load={number}"', 1)
    # The action is read after the submit event, so the handler's change goes with the POST.
    mark = (
        "<script>addEventListener('load',()=>{const loaded=Date.now();"
        f"fetch('/_mark?load={number}&date='+loaded,{{cache:'no-store',keepalive:true}});"
        "const f=document.forms[0];"
        "f.addEventListener('submit',()=>{f.action=f.action+'&loaded='+loaded+'&submit='+Date.now()})})"
        "</script>"
    )
    return text.replace("</head>", mark + "</head>", 1)


class BenchState(service.State):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.marks = []
        # The load number of the POST the current thread is answering.
        self.posting = threading.local()

    def record_tweet(self, user, text, path):
        entry = {
            "ts_ms": service.now_ms(),
            "user": user,
            "text": text,
            "path": path,
            "load": getattr(self.posting, "load", None),
            "loaded_date": getattr(self.posting, "loaded", None),
            "submit_date": getattr(self.posting, "submit", None),
            "request_ms": getattr(self.posting, "request_ms", None),
            "client_port": getattr(self.posting, "client_port", None),
        }
        with self.lock:
            self.received.append(entry)
            self.received_file.write(json.dumps(entry, ensure_ascii=False) + "\n")
            self.received_file.flush()
        self.log(f"tweet from {user} (page {entry['load']}): {text!r}")


class BenchHandler(service.Handler):
    def parse_request(self):
        # One request at a time on a connection: the auto-login is per request.
        self._auto_session = None
        self._auto_cookie = None
        # When the request's head had arrived: the tweet's receipt time is taken after its
        # body has been read too.
        self.state.posting.request_ms = service.now_ms()
        self.state.posting.client_port = self.client_address[1]
        return super().parse_request()

    def session(self):
        sid, session = super().session()
        if session is not None or self.command not in ("GET", "HEAD"):
            return sid, session
        if self.path.startswith("/_") or self.path.startswith("/logout"):
            return sid, session
        if self._auto_session is None:
            sid, token = secrets.token_urlsafe(18), secrets.token_urlsafe(18)
            session = {"user": USER, "token": token}
            with self.state.lock:
                self.state.sessions[sid] = session
            self._auto_session = (sid, session)
            self._auto_cookie = f"{service.SESSION_COOKIE}={sid}; Path=/; Secure; HttpOnly; SameSite=Lax"
            self.state.log(f"{USER} logged in automatically")
        return self._auto_session

    def send(self, status, body=b"", content_type="text/html; charset=utf-8", headers=(), **more):
        if self._auto_cookie is not None:
            headers = [*headers, ("Set-Cookie", self._auto_cookie)]
            self._auto_cookie = None
        super().send(status, body, content_type, headers, **more)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        if url.path == "/_marks":
            with self.state.lock:
                self.send_json(list(self.state.marks))
            return
        if url.path == "/_mark":
            query = urllib.parse.parse_qs(url.query)
            try:
                mark = {
                    "load": int(query.get("load", ["0"])[0]),
                    "date": int(query.get("date", [""])[0]),
                    "ts_ms": service.now_ms(),
                }
            except ValueError:
                self.send(400, "bad mark\n", "text/plain")
                return
            with self.state.lock:
                self.state.marks.append(mark)
            self.send(204)
            return
        super().do_GET()

    do_HEAD = do_GET

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        for name in ("load", "loaded", "submit"):
            try:
                setattr(self.state.posting, name, int(query[name][0]) if name in query else None)
            except ValueError:
                setattr(self.state.posting, name, None)
        try:
            super().do_POST()
        finally:
            self.state.posting.load = self.state.posting.loaded = self.state.posting.submit = None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--received", required=True)
    parser.add_argument("--verbose", "-v", action="store_true")
    args = parser.parse_args()

    # The stand-in's listeners and request loop, with the pieces above in place.
    service.Handler = BenchHandler
    service.compose_page = marked_compose_page

    service.serve(args.port, args.cert, args.key, BenchState(args.received, [], args.verbose),
                  "bench_service.py")


if __name__ == "__main__":
    main()
