#!/usr/bin/python3
"""A local HTTPS stand-in of the service's mobile site, for the end-to-end tests.

Pages, as the program and a user in its browser pane see them:
  GET  /               home: who is logged in and the tweets received, newest first;
                       logged out, a link to /login
  GET  /login          login form (username, password, submit; username has autofocus)
  POST /login          any non-empty username logs in: session cookie, 303 to /
  GET  /logout         ends the session, 303 to /
  GET  /compose/tweet  logged out: 303 to /login; else ONE form: hidden
                       authenticity_token, textarea tweet[text], submit input "Tweet" --
                       the submit is the document's second <input>
  POST /compose/tweet  checks session and token, records the text, 303 to /
  GET  /autoposter-pushed-download.bin   a file sent as an attachment (download-push)
  POST /frame-sink     a small page for the frame that frame-submit-home submits into

For the tests (never linked from a page):
  GET  /_received      JSON list of the tweets received: {"ts_ms", "user", "text", "path"}
  GET  /_requests      JSON list of the page requests: {"ts_ms", "method", "path", "query", "user"}
  GET  /_sessions      JSON list of the logged-in user names
  GET  /_mode          JSON list of the hostile modes on; ?set=a,b replaces them (?set= clears)
  GET  /_delay         JSON of the delays in seconds (DELAYS); ?compose=3&answer=0.5 sets them
  GET  /_loaded?page=P beacon each page sends at its load event (logged as a request)
  POST /_tamper?what=W beacon the tampered compose page sends when a replaced member is used

Hostile modes, for the hardening suites (HOSTILE below): on for the whole run with
--hostile MODE, switched at run time through /_mode, or for one page with ?hostile=MODE.
Delays, for the speeds of real networks (DELAYS below): --delay NAME=SECONDS, or at run time
through /_delay.

Run with make_ca.sh's unknown-server.crt/.key, the service shows a certificate that
nothing trusts.

The pages are laid out with fixed boxes (LAYOUT) so that a test can click into them at
known coordinates, whatever the fonts.

usage: service.py --port N --cert FILE --key FILE --received FILE.jsonl
                  [--hostile MODE]... [--remember] [--verbose]
--port 0 picks a free port. Once listening, the port is printed on stdout, alone on a line.
"""

import argparse
import errno
import hmac
import html
import http.cookies
import http.server
import json
import secrets
import signal
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

# Boxes (left, top, width, height) in page coordinates, that is relative to the top left
# corner of the browser pane.
LAYOUT = {
    "login_link": (0, 0, 320, 60),  # home page, logged out
    "compose_link": (0, 0, 320, 60),  # home page, logged in
    "username": (10, 10, 300, 40),  # login page
    "password": (10, 60, 300, 40),
    "login_submit": (10, 110, 120, 40),
    "sign_in_with": (140, 110, 170, 40),  # login page, popup-login
    "other_form": (10, 260, 200, 40),  # compose page, other-host-form
}

# What a slow network delays, in seconds (0: not at all).
DELAYS = {
    "compose": "the compose page's first byte",
    "image": "a slow image on the compose page, which its load waits for",
    "answer": "the answer to a tweet's POST, once the tweet is taken",
    "body": "the rest of the home page's body, after its first half",
}

SESSION_COOKIE = "sid"
STYLE = "body{margin:0;font:16px sans-serif}" + "".join(
    f"#{name}{{position:absolute;left:{x}px;top:{y}px;width:{w}px;height:{h}px;"
    "box-sizing:border-box;margin:0}"
    for name, (x, y, w, h) in LAYOUT.items()
)
# Content below the fixed boxes.
BODY_TOP = 170


def now_ms():
    return int(time.time() * 1000)


class State:
    """What the service knows, shared by its listeners and their threads."""

    def __init__(self, received_path, hostile, verbose, remember=False, sink_port=0):
        self.lock = threading.Lock()
        self.sink_port = sink_port
        self.remember = remember
        self.sessions = {}  # session id -> {"user", "token"}
        self.received = []
        self.requests = []
        self.hostile = set(hostile)
        self.delays = dict.fromkeys(DELAYS, 0.0)
        self.spent = set()  # the one-shot hostile modes already served (ONCE)
        self.received_file = open(received_path, "a", encoding="utf-8")
        self.verbose = verbose

    def log(self, text):
        if self.verbose:
            print(f"service: {text}", file=sys.stderr, flush=True)

    def record_tweet(self, user, text, path):
        entry = {"ts_ms": now_ms(), "user": user, "text": text, "path": path}
        with self.lock:
            self.received.append(entry)
            self.received_file.write(json.dumps(entry, ensure_ascii=False) + "\n")
            self.received_file.flush()
        self.log(f"tweet from {user}: {text!r}")


def page(title, body, head=""):
    return (
        '<!DOCTYPE html>\n<html><head><meta charset="utf-8">'
        '<meta name="viewport" content="width=device-width">'
        f"<title>{html.escape(title)}</title><style>{STYLE}</style>{head}"
        f"</head><body>{body}"
        "<script>addEventListener('load',()=>{fetch('/_loaded?page='+"
        f"{json.dumps(title)})}})</script>"
        "</body></html>"
    )


def login_page(message="", hostile=()):
    note = f'<p style="position:absolute;top:{BODY_TOP}px">{html.escape(message)}</p>' if message else ""
    if "popup-login" in hostile:
        note += ('<button id="sign_in_with" type="button" onclick="window.open(\'/login?provider=1\',\'sso\','
                 '\'width=400,height=500\')">Sign in with…</button>')
    return page(
        "login",
        '<form method="post" action="/login" accept-charset="utf-8">'
        '<input id="username" name="username" autofocus autocomplete="off" placeholder="Username">'
        '<input id="password" name="password" type="password" placeholder="Password">'
        '<input id="login_submit" type="submit" value="Log in">'
        f"</form>{note}",
    )


def home_page(user, tweets, hostile, sink_port=0):
    if user is None:
        link = '<a id="login_link" href="/login">Log in</a>'
        status = "<p>Not logged in.</p>"
    else:
        link = '<a id="compose_link" href="/compose/tweet">Tweet</a>'
        status = f'<p>logged in as {html.escape(user)} · <a href="/logout">Log out</a></p>'
    items = "".join(
        f"<li>{html.escape(t['text'])} <small>({html.escape(t['user'])})</small></li>"
        for t in reversed(tweets)
    )
    frame = '<iframe src="/compose/tweet" width="500" height="200"></iframe>' if "iframe-home" in hostile else ""
    if "download-push" in hostile:
        frame += PUSH_DOWNLOAD
    if "engine-dialogs" in hostile:
        frame += ENGINE_DIALOGS
    if "frame-submit-home" in hostile:
        frame += ('<iframe name="sink" width="300" height="60"></iframe>'
                  '<form id="ticker" method="post" action="/frame-sink" target="sink"><input name="n" value="0"></form>'
                  "<script>setInterval(()=>{const f=document.getElementById('ticker');"
                  "f.n.value=+f.n.value+1;f.submit()},2000)</script>")
    if "plain-http-home" in hostile:
        frame += ("<script>addEventListener('load',()=>setTimeout(()=>{location.href="
                  f"{json.dumps(f'http://localhost:{sink_port}/')}}},300))</script>")
    return page("home", f'{link}<div style="position:absolute;top:{BODY_TOP}px">{status}'
                        f'<ol reversed>{items}</ol>{frame}</div>')


# --- Hostile pages, for the hardening suites. The normal pages use none of this. ---

HOSTILE = {
    "alert-loop": "the compose page raises alert boxes at load and every 10 ms",
    "iframe-home": "the home page holds the compose page in an <iframe>",
    "trailing-slash": "/compose/tweet redirects to /compose/tweet/, which serves the form",
    "tampered-prototypes": "the compose page replaces click, submit, value setters, "
    "query functions and Object/Array prototype members before load",
    "popup-login": "the login page has a \"sign in with…\" button that opens a popup window",
    "popup-send": "the compose page's send control opens new windows (window.open) when clicked",
    "download-push": "the home page makes the browser download a file as it loads",
    "hang-send-once": "the next compose page served hangs its scripts for good when its send "
    "control is clicked; later ones are normal",
    "hang-load-once": "the next compose page served hangs its scripts for good as it loads; "
    "later ones are normal",
    "frame-submit-home": "the home page submits a form into a frame of its own every 2 s",
    "huge-name": "the compose page has, after its send control, a control whose name is 200 MiB long",
    # The sink (--sink-port) stands in for another host (127.0.0.1, which the certificate
    # also names) and for plain http; these modes need it.
    "send-elsewhere": "the compose form's action is https on another host (the sink)",
    "send-plain-http": "the compose form's action is the service's path over plain http (the sink)",
    "send-rewritten": "the compose form's submit handler rewrites its action to another host",
    "send-script-submit": "the send control's click handler points the form at another host "
    "and submits it from script (no submit event), cancelling its own click",
    "plain-http-home": "the home page sends the pane to a plain http address as it loads",
    "post-redirect-http": "a tweet is taken, then answered with a redirect to a plain http address",
    "post-429": "a tweet is refused with 429 Too Many Requests and the compose page",
    "post-no-answer": "a tweet's POST is read and never answered (the connection stays open)",
    "many-forms": "the compose page has 30,000 more forms after the real one, one control each",
    "engine-dialogs": "the home and compose pages ask for the print dialog as they load, and "
    "on every click (the send control's too) for it again, pointer lock, full screen, the "
    "clipboard (read and write) and notifications; each answer is reported to "
    "/_tamper?what=dialog-...",
}
HOSTILE["post-303-other"] = "a tweet is taken, then answered with a 303 to the home page on another https host"
HOSTILE["post-307-other"] = "a tweet is taken, then answered with a 307 that resends it to another https host"
HOSTILE["post-204"] = "a tweet is taken, then answered with 204 No Content"
HOSTILE["send-new-window"] = "the compose form names a new window as its target (target=_blank)"
HOSTILE["http-subresources"] = ("the compose page loads an image, a script's Image, an audio element and a style "
                                "sheet from plain http addresses (the sink)")
HOSTILE["other-host-form"] = ("the compose page has a second form, the user's, that posts to another https "
                              "host (its button in the other_form box)")
HOSTILE["compose-after-send"] = "a tweet is answered with a 303 to the compose page, not to the home page"
HOSTILE["form-after-send"] = "a tweet is answered with a 200 and the compose form again"
HOSTILE["compose-reloads"] = "the compose page reloads itself 300 ms after its load"
# Served once after the modes are set (through /_mode or at start), then off.
ONCE = {"hang-send-once", "hang-load-once"}
# The file that download-push makes the browser fetch, with a link the page clicks itself.
PUSHED_FILE = "autoposter-pushed-download.bin"
PUSH_DOWNLOAD = (f'<a id="push" href="/{PUSHED_FILE}" download></a>'
                 '<script>document.getElementById("push").click()</script>')

# A 1x1 transparent PNG, the slow image's body.
TINY_PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
    "0000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082")

# The forms of many-forms, after the real one.
MANY_FORMS = "".join(f'<form><input name="q{i}"></form>' for i in range(30000))

# What engine-dialogs asks for, and how each request was answered, reported as it comes.
ENGINE_DIALOGS = """<script>(function(){
const beacon=navigator.sendBeacon.bind(navigator);
const report=(what)=>{try{beacon('/_tamper?what=dialog-'+what,'')}catch(e){}};
const later=(p,yes,no)=>{if(p&&p.then)p.then(()=>report(yes),()=>report(no))};
function ask(why){
  report('asked-on-'+why);
  try{window.print();report('print-returned')}catch(e){report('print-threw')}
  try{later(document.documentElement.requestPointerLock(),'pointer-lock-promised','pointer-lock-refused')}catch(e){report('pointer-lock-threw')}
  try{later(document.documentElement.requestFullscreen(),'fullscreen','fullscreen-refused')}catch(e){report('fullscreen-threw')}
  if(navigator.clipboard){
    later(navigator.clipboard.writeText('written by the page'),'clipboard-written','clipboard-write-refused');
    later(navigator.clipboard.readText(),'clipboard-read','clipboard-read-refused');
  }else report('no-clipboard-api');
  try{report(document.execCommand('copy')?'copy-command-done':'copy-command-refused')}catch(e){report('copy-command-threw')}
  try{later(Notification.requestPermission().then(p=>{if(p!=='granted')throw p}),
            'notification-granted','notification-refused')}catch(e){report('notification-threw')}
}
document.addEventListener('pointerlockchange',()=>report(document.pointerLockElement?'pointer-locked':'pointer-unlocked'));
document.addEventListener('pointerlockerror',()=>report('pointer-lock-error'));
document.addEventListener('copy',(e)=>{e.clipboardData.setData('text/plain','written by the page');e.preventDefault()});
addEventListener('load',()=>ask('load'));
document.addEventListener('click',()=>ask('click'),true);
})()</script>"""

# Raised at once and then every 10 ms, so that a dialog box the browser shows never
# stops coming back.
ALERT_LOOP = "<script>alert(1);setInterval(()=>alert(1),10);addEventListener('load',()=>alert(1))</script>"

# Replaces, before anything else runs, what a page-world script would use to fill and
# send the form. Each replacement reports its use.
TAMPER = """<script>(function(){
const beacon=navigator.sendBeacon.bind(navigator);
const report=(what)=>{try{beacon('/_tamper?what='+what,'')}catch(e){}};
HTMLElement.prototype.click=function(){report('click')};
HTMLFormElement.prototype.submit=function(){report('submit')};
HTMLFormElement.prototype.requestSubmit=function(){report('requestSubmit')};
for(const proto of [HTMLTextAreaElement.prototype,HTMLInputElement.prototype]){
  const real=Object.getOwnPropertyDescriptor(proto,'value');
  Object.defineProperty(proto,'value',{configurable:true,get(){return real.get.call(this)},
    set(v){report('value');real.set.call(this,'tampered')}});
}
document.querySelectorAll=function(){report('querySelectorAll');return[]};
document.getElementsByTagName=function(){report('getElementsByTagName');return[]};
document.getElementsByName=function(){report('getElementsByName');return[]};
Object.prototype.length=0;
Object.prototype.item=function(){report('Object.item');return null};
Array.prototype.item=function(){report('Array.item');return null};
})()</script>"""


def sink_urls(sink_port):
    """The sink as another https host, and as the service's host over plain http."""
    return (f"https://127.0.0.1:{sink_port}/compose/tweet", f"http://localhost:{sink_port}/compose/tweet")


def compose_page(token, action, hostile, sink_port=0, delays=None, port=0):
    delays = delays or {}
    head = ""
    elsewhere, plain = sink_urls(sink_port)
    if "send-elsewhere" in hostile:
        action = elsewhere
    if "send-plain-http" in hostile:
        action = plain
    onsubmit = f"this.action={json.dumps(elsewhere)}" if "send-rewritten" in hostile else ""
    if "tampered-prototypes" in hostile:
        head += TAMPER
    if "alert-loop" in hostile:
        head += ALERT_LOOP
    if "engine-dialogs" in hostile:
        head += ENGINE_DIALOGS
    if "hang-load-once" in hostile:
        head += "<script>for(;;){}</script>"
    if "compose-reloads" in hostile:
        head += "<script>addEventListener('load',()=>setTimeout(()=>location.reload(),300))</script>"
    onclick = ""
    if "popup-send" in hostile:
        onclick += "window.open('/');window.open('/login','other');"
    if "hang-send-once" in hostile:
        onclick += "for(;;){}"
    if "send-script-submit" in hostile:
        onclick += f"this.form.action={json.dumps(elsewhere)};this.form.submit();return false;"
    extra = ""
    target = ' target="_blank"' if "send-new-window" in hostile else ""
    if "huge-name" in hostile:
        # Never sent with the form (disabled), and left out of the engine's own saved form
        # state (autocomplete off), which would copy every name into the history entry.
        extra += '<input id="huge" type="hidden" autocomplete="off" disabled>'
    after = ""
    if "many-forms" in hostile:
        after += MANY_FORMS
    if "huge-name" in hostile:
        after += "<script>document.getElementById('huge').name='x'.repeat(200*1024*1024)</script>"
    if delays.get("image"):
        after += '<img src="/slow.png" width="1" height="1" alt="">'
    if "http-subresources" in hostile:
        plain_base = f"http://localhost:{sink_port}"
        head += f'<link rel="stylesheet" href="{plain_base}/style.css">'
        after += (f'<img src="{plain_base}/image.png" alt=""><audio src="{plain_base}/sound.ogg" autoplay></audio>'
                  f"<script>new Image().src={json.dumps(plain_base + '/script-image.png')}</script>")
    if "other-host-form" in hostile:
        other = f"https://127.0.0.1:{port}/frame-sink"
        after += (f'<form method="post" action="{html.escape(other)}"><input type="hidden" name="n" value="1">'
                  '<button id="other_form" type="submit">Elsewhere</button></form>')
    send = f' onclick="{html.escape(onclick)}"' if onclick else ""
    return page(
        "compose",
        f'<form method="post" action="{html.escape(action)}" accept-charset="utf-8"{target}'
        + (f' onsubmit="{html.escape(onsubmit)}"' if onsubmit else "") + ">"
        f'<input type="hidden" name="authenticity_token" value="{html.escape(token)}">'
        '<textarea name="tweet[text]" rows="4" cols="40" placeholder="What is happening?"></textarea>'
        f'<input type="submit" value="Tweet"{send}>{extra}'
        f"</form>{after}",
        head,
    )


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "stand-in"
    sys_version = ""
    # An idle keep-alive connection gives its thread back after this.
    timeout = 30

    @property
    def state(self):
        return self.server.state

    def log_message(self, format, *args):
        if self.path.startswith("/_") and not self.path.startswith(("/_loaded", "/_tamper")):
            return  # the tests' polling would drown the rest
        self.state.log(f"{self.address_string()} {format % args}")

    # --- plumbing ---

    def session(self):
        cookies = http.cookies.SimpleCookie()
        try:
            cookies.load(self.headers.get("Cookie", ""))
        except http.cookies.CookieError:
            return None, None
        morsel = cookies.get(SESSION_COOKIE)
        if morsel is None:
            return None, None
        with self.state.lock:
            return morsel.value, self.state.sessions.get(morsel.value)

    def send(self, status, body=b"", content_type="text/html; charset=utf-8", headers=(), slow_body=0.0):
        if isinstance(body, str):
            body = body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command == "HEAD":
            return
        if slow_body:
            # The first half at once, the rest once the delay is over.
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            time.sleep(slow_body)
            body = body[len(body) // 2:]
        self.wfile.write(body)

    def redirect(self, location, headers=()):
        self.send(303, "", headers=[("Location", location), *headers])

    def send_json(self, value):
        self.send(200, json.dumps(value, ensure_ascii=False), "application/json; charset=utf-8")

    def read_body(self):
        """The request's body, or None after answering one that cannot be taken."""
        length = self.headers.get("Content-Length", "0")
        if not length.isdigit() or int(length) > 1 << 20:
            self.close_connection = True
            self.send(413, "bad length\n", "text/plain")
            return None
        return self.rfile.read(int(length))

    def parse_form(self, body):
        """The urlencoded body as a dict of lists, or None after answering a bad one."""
        kind = self.headers.get("Content-Type", "").split(";")[0].strip().lower()
        if kind != "application/x-www-form-urlencoded":
            self.send(415, "urlencoded forms only\n", "text/plain")
            return None
        try:
            return urllib.parse.parse_qs(
                body.decode("ascii"), keep_blank_values=True, encoding="utf-8", errors="strict"
            )
        except (UnicodeDecodeError, ValueError):
            self.send(400, "form not valid UTF-8\n", "text/plain")
            return None

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        hostile = set(self.state.hostile)
        for value in query.get("hostile", []):
            hostile.update(value.split(","))
        if not url.path.startswith("/_") or url.path in ("/_loaded", "/_tamper"):
            _, session = self.session()
            with self.state.lock:
                self.state.requests.append(
                    {
                        "ts_ms": now_ms(),
                        "method": self.command,
                        "path": url.path,
                        "query": url.query,
                        "user": session and session["user"],
                        "host": self.headers.get("Host", ""),
                    }
                )
        return url.path, query, hostile

    # --- pages ---

    def do_GET(self):
        path, query, hostile = self.route()
        sid, session = self.session()
        if path == "/":
            with self.state.lock:
                tweets = list(self.state.received)
            with self.state.lock:
                delay = self.state.delays["body"]
            self.send(200, home_page(session and session["user"], tweets, hostile, self.state.sink_port),
                      slow_body=delay)
        elif path == "/login":
            self.send(200, login_page(hostile=hostile))
        elif path == "/logout":
            with self.state.lock:
                self.state.sessions.pop(sid, None)
            self.redirect("/", [("Set-Cookie",
                                 f"{SESSION_COOKIE}=; Path=/; Max-Age=0; Secure; HttpOnly; SameSite=Lax")])
        elif path == "/compose/tweet" and "trailing-slash" in hostile:
            self.redirect("/compose/tweet/")
        elif path == "/compose/tweet" or (path == "/compose/tweet/" and "trailing-slash" in hostile):
            if session is None:
                self.redirect("/login")
            else:
                with self.state.lock:
                    spent = hostile & ONCE & self.state.spent
                    self.state.spent |= hostile & ONCE
                    delays = dict(self.state.delays)
                time.sleep(delays["compose"])
                self.send(200, compose_page(session["token"], path, hostile - spent, self.state.sink_port,
                                            delays, self.server.server_port))
        elif path == "/slow.png":
            with self.state.lock:
                delay = self.state.delays["image"]
            time.sleep(delay)
            self.send(200, TINY_PNG, "image/png")
        elif path == "/_delay":
            with self.state.lock:
                for name, values in query.items():
                    if name not in DELAYS:
                        self.send(400, f"unknown delay: {name}\n", "text/plain")
                        return
                    self.state.delays[name] = float(values[-1])
                self.send_json(dict(self.state.delays))
        elif path == f"/{PUSHED_FILE}":
            self.send(200, b"\0" * 4096, "application/octet-stream",
                      [("Content-Disposition", f'attachment; filename="{PUSHED_FILE}"')])
        elif path == "/_received":
            with self.state.lock:
                self.send_json(list(self.state.received))
        elif path == "/_requests":
            with self.state.lock:
                self.send_json(list(self.state.requests))
        elif path == "/_sessions":
            with self.state.lock:
                self.send_json([s["user"] for s in self.state.sessions.values()])
        elif path == "/_mode":
            if "set" in query:
                modes = {m for m in ",".join(query.get("set", [])).split(",") if m}
                unknown = modes - HOSTILE.keys()
                if unknown:
                    self.send(400, f"unknown modes: {sorted(unknown)}\n", "text/plain")
                    return
                with self.state.lock:
                    self.state.hostile = modes
                    self.state.spent = set()
            with self.state.lock:
                self.send_json(sorted(self.state.hostile))
        elif path == "/_loaded":
            self.send(204)
        else:
            self.send(404, page("not found", "<p>Not found</p>"))

    do_HEAD = do_GET

    def do_POST(self):
        path, query, hostile = self.route()
        # Read first: whatever the answer, the connection stays usable.
        body = self.read_body()
        if body is None:
            return
        if path == "/login":
            form = self.parse_form(body)
            if form is None:
                return
            user = form.get("username", [""])[0].strip()
            if not user:
                self.send(400, login_page("Enter a user name."))
                return
            sid, token = secrets.token_urlsafe(18), secrets.token_urlsafe(18)
            with self.state.lock:
                self.state.sessions[sid] = {"user": user, "token": token}
            self.state.log(f"{user} logged in")
            # A session cookie, or with --remember one that outlives the browser's run.
            lasting = "; Max-Age=86400" if self.state.remember else ""
            self.redirect("/", [("Set-Cookie",
                                 f"{SESSION_COOKIE}={sid}; Path=/; Secure; HttpOnly; SameSite=Lax{lasting}")])
        elif path == "/compose/tweet" or (path == "/compose/tweet/" and "trailing-slash" in hostile):
            _, session = self.session()
            if session is None:
                self.send(403, page("forbidden", "<p>Not logged in</p>"))
                return
            form = self.parse_form(body)
            if form is None:
                return
            token = form.get("authenticity_token", [""])[0]
            if not hmac.compare_digest(token.encode(), session["token"].encode()):
                self.send(403, page("forbidden", "<p>Bad authenticity token</p>"))
                return
            if "post-429" in hostile:
                self.send(429, compose_page(session["token"], path, set()), headers=[("Retry-After", "60")])
                return
            if "post-no-answer" in hostile:
                time.sleep(120)
                return
            self.state.record_tweet(session["user"], form.get("tweet[text]", [""])[0], path)
            with self.state.lock:
                delay = self.state.delays["answer"]
            time.sleep(delay)
            other = f"https://127.0.0.1:{self.server.server_port}"
            if "post-303-other" in hostile:
                self.redirect(f"{other}/")
                return
            if "post-307-other" in hostile:
                self.send(307, "", headers=[("Location", f"{other}/compose/tweet")])
                return
            if "post-204" in hostile:
                self.send(204)
                return
            if "post-redirect-http" in hostile:
                self.redirect(f"http://localhost:{self.state.sink_port}/")
                return
            if "form-after-send" in hostile:
                self.send(200, compose_page(session["token"], path, hostile))
            elif "compose-after-send" in hostile:
                self.redirect(path)
            else:
                self.redirect("/")
        elif path == "/_tamper":
            self.send(204)
        elif path == "/frame-sink":
            self.send(200, page("sink", f"<p>{len(body)} bytes</p>"))
        else:
            self.send(404, page("not found", "<p>Not found</p>"))


class Listener(http.server.ThreadingHTTPServer):
    """One listening socket; TLS is set up in the connection's own thread, so a client
    that stalls or rejects the certificate holds up nobody else."""

    daemon_threads = True

    def __init__(self, address, family, state, tls):
        self.address_family = family
        self.state = state
        self.tls = tls
        super().__init__(address, Handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        # Skips HTTPServer's reverse name lookup.
        socketserver.TCPServer.server_bind(self)
        self.server_name, self.server_port = "localhost", self.server_address[1]

    def finish_request(self, request, client_address):
        request.settimeout(Handler.timeout)
        try:
            conn = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError) as e:
            self.state.log(f"{client_address[0]} TLS handshake failed: {e}")
            return
        try:
            self.RequestHandlerClass(conn, client_address, self)
        finally:
            conn.close()

    def handle_error(self, request, client_address):
        if self.state.verbose:
            super().handle_error(request, client_address)


def listen(port, state, tls):
    """Listeners on 127.0.0.1 and, where the machine has it, ::1, both on one port."""
    for _ in range(20):
        v4 = Listener(("127.0.0.1", port), socket.AF_INET, state, tls)
        chosen = v4.server_address[1]
        try:
            return [v4, Listener(("::1", chosen), socket.AF_INET6, state, tls)]
        except OSError as e:
            if e.errno in (errno.EADDRNOTAVAIL, errno.EAFNOSUPPORT):
                return [v4]
            v4.server_close()
            if port != 0:
                raise
    raise OSError("no port free on both 127.0.0.1 and ::1")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--received", required=True, help="JSON-lines file the tweets are appended to")
    parser.add_argument("--hostile", action="append", default=[], choices=sorted(HOSTILE))
    parser.add_argument("--verbose", "-v", action="store_true", help="log requests to stderr")
    parser.add_argument("--sink-port", type=int, default=0,
                        help="the port of the listener that the send-* and plain-http modes aim at")
    parser.add_argument("--delay", action="append", default=[], metavar="NAME=SECONDS",
                        help="delays of a slow network: " + ", ".join(DELAYS))
    parser.add_argument("--remember", action="store_true",
                        help="log-ins last across the browser's runs (a cookie with Max-Age)")
    args = parser.parse_args()

    state = State(args.received, args.hostile, args.verbose, args.remember, args.sink_port)
    for setting in args.delay:
        name, _, seconds = setting.partition("=")
        if name not in DELAYS:
            parser.error(f"unknown delay {name!r}: one of {', '.join(DELAYS)}")
        state.delays[name] = float(seconds)
    serve(args.port, args.cert, args.key, state, "service.py")


def serve(port, cert, key, state, name):
    """Listens on port with the certificate, prints the port, and serves until SIGTERM or
    SIGINT; then closes the listeners and the received file."""
    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(cert, key)
    try:
        listeners = listen(port, state, tls)
    except OSError as e:
        sys.exit(f"{name}: cannot listen on port {port}: {e.strerror or e}")

    # The serving threads inherit the blocked signals; the main thread takes them.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM, signal.SIGINT})
    threads = [threading.Thread(target=listener.serve_forever, args=(0.1,), daemon=True)
               for listener in listeners]
    for t in threads:
        t.start()
    print(listeners[0].server_address[1], flush=True)
    signal.sigwait({signal.SIGTERM, signal.SIGINT})
    for listener in listeners:
        listener.shutdown()
        listener.server_close()
    state.received_file.close()


if __name__ == "__main__":
    main()
