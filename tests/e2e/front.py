"""Debian's nginx in front of the local stand-in, as the real service is served: HTTPS with
HTTP/2 (ALPN), on the port the program was built for, proxying to the stand-in on another
loopback port. Its access log names the protocol of every request as nginx saw it.

nginx runs as a child of the caller, not as a daemon, from a configuration of its own in a
folder of its own; it is ended with its workers by Started.stop.
"""

import errno
import json
import os
import pwd
import socket
import time
from pathlib import Path

import desktop

NGINX = "/usr/sbin/nginx"

# One JSON object a line. $server_protocol is "HTTP/2.0" for a request that came over h2.
LOG_FORMAT = (
    '{"ts_ms":$msec,"protocol":"$server_protocol","method":"$request_method",'
    '"uri":"$request_uri","status":"$status","connection":"$connection",'
    '"agent":"$http_user_agent"}'
)


def port_free(port):
    """Whether port can be bound on 127.0.0.1 and (where the machine has it) ::1."""
    for family, host in ((socket.AF_INET, "127.0.0.1"), (socket.AF_INET6, "::1")):
        with socket.socket(family, socket.SOCK_STREAM) as s:
            # As the servers bind: a port left in TIME_WAIT by the last run is free.
            s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            try:
                s.bind((host, port))
            except OSError as e:
                if family == socket.AF_INET6 and e.errno in (errno.EADDRNOTAVAIL, errno.EAFNOSUPPORT):
                    continue
                return False
    return True


def free_port():
    for _ in range(50):
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if port_free(port):
            return port
    raise RuntimeError("no free port on 127.0.0.1 and ::1")


def has_ipv6_loopback():
    with socket.socket(socket.AF_INET6, socket.SOCK_STREAM) as s:
        try:
            s.bind(("::1", 0))
        except OSError:
            return False
    return True


def config(port, backend_port, cert, key, folder):
    listens = ["127.0.0.1"] + (["[::1]"] if has_ipv6_loopback() else [])
    # Run as root, the master would hand its workers to "nobody", who cannot enter the
    # caller's private temp folder.
    user = f"user {pwd.getpwuid(os.getuid()).pw_name};" if os.getuid() == 0 else ""
    temp = "\n".join(f"    {kind}_temp_path {folder}/{kind};" for kind in
                     ("client_body", "proxy", "fastcgi", "uwsgi", "scgi"))
    servers = "\n".join(f"        listen {host}:{port} ssl http2;" for host in listens)
    return f"""{user}
daemon off;
worker_processes 1;
pid {folder}/nginx.pid;
error_log {folder}/error.log info;
events {{ worker_connections 512; }}
http {{
    log_format front escape=json '{LOG_FORMAT}';
    access_log {folder}/access.log front;
{temp}
    # Kept connections to the stand-in: no TLS handshake of nginx's own on each request.
    # They close before the stand-in drops an idle one (30 s), so that no POST is sent
    # on a connection the stand-in has just closed.
    upstream standin {{
        server 127.0.0.1:{backend_port};
        keepalive 16;
        keepalive_timeout 20s;
    }}
    server {{
{servers}
        server_name localhost;
        ssl_certificate {cert};
        ssl_certificate_key {key};
        location / {{
            proxy_pass https://standin;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            # The stand-in sees the address the browser asked for: its cookies and
            # redirects are made for it.
            proxy_set_header Host $http_host;
            proxy_set_header X-Forwarded-For $remote_addr;
            proxy_set_header X-Forwarded-Proto https;
            proxy_buffering off;
        }}
    }}
}}
"""


class Front(desktop.Started):
    """nginx on port (HTTP/2 over TLS with cert and key), in front of the stand-in on
    backend_port; returns once it accepts connections."""

    def __init__(self, port, backend_port, cert, key, folder, timeout=15):
        if not os.access(NGINX, os.X_OK):
            raise RuntimeError(f"{NGINX} is not there: install nginx (scripts/deps.sh test)")
        self.folder = Path(folder)
        self.folder.mkdir(parents=True, exist_ok=True)
        self.conf = self.folder / "nginx.conf"
        self.conf.write_text(config(port, backend_port, cert, key, self.folder))
        self.access_log = self.folder / "access.log"
        super().__init__([NGINX, "-p", self.folder, "-c", self.conf, "-e", self.folder / "error.log"],
                         log=self.folder / "nginx.out")
        try:
            desktop.wait_until(lambda: self._accepts(port), timeout, f"nginx to listen on port {port}",
                               interval=0.05)
        except BaseException:
            self.stop()
            raise

    def _accepts(self, port):
        if not self.running():
            raise RuntimeError(f"nginx exited with {self.proc.returncode}: {self.errors()}")
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            return False

    def errors(self):
        try:
            return (self.folder / "error.log").read_text(errors="replace")[-2000:]
        except FileNotFoundError:
            return ""

    def requests(self):
        """The requests nginx has logged, oldest first: {"ts_ms", "protocol", "method",
        "uri", "status", "connection", "agent"}."""
        try:
            lines = self.access_log.read_text(encoding="utf-8", errors="replace").splitlines()
        except FileNotFoundError:
            return []
        entries = []
        for line in lines:
            try:
                entry = json.loads(line)
            except ValueError:
                continue  # a line still being written
            entry["ts_ms"] = round(float(entry["ts_ms"]) * 1000)
            entries.append(entry)
        return entries


def wait_for_log(front, count, timeout=5):
    """nginx writes a request's line once it has answered it: waits for count lines."""
    deadline = time.monotonic() + timeout
    while len(front.requests()) < count and time.monotonic() < deadline:
        time.sleep(0.05)
    return front.requests()
