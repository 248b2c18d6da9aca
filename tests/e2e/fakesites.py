#!/usr/bin/env python3
"""Fake web sites behind a local HTTP proxy, for running the real binary without a network.

The proxy listens on 127.0.0.1 only. It answers CONNECT host:port by terminating TLS itself
with a certificate for that host, signed by a throw-away test CA made at start with the
openssl command, and then serves HTTP/1.1 (keep-alive) inside the tunnel. Plain proxy
requests ("GET http://host/path HTTP/1.1") are served the same way without TLS.

Responses come from a fixture tree SITES/HOST/PATH. A sidecar file PATH.meta.json (or
HOST/PATH/index.html.meta.json for a directory) changes the answer; all keys are optional:

  status    int      status code (default 200, or 302 when "location" is given)
  reason    str      reason phrase; "" sends an empty one (default: the standard phrase)
  headers   object   extra response headers, added after the defaults (a value replaces one)
  content_type str   Content-Type instead of the one guessed from the extension
  location  str      Location header, absolute or relative, as given
  body      str      inline body used instead of the file (UTF-8)
  gzip      bool     gzip the body and send Content-Encoding: gzip
  truncate  int      send only this many body bytes, announce the full length, then close
  stall     number   seconds to wait after the headers before the body
  hold      bool     after the headers, wait for a line "release" on standard input (with
                     --stdin-eof; each line lets one held response go on), at most 30 s
  repeat    object   a generated body instead of the file, never held whole: {"head": str,
                     "piece": str, "count": int, "tail": str}, head + piece * count + tail;
                     with "gzip" it is compressed as it goes and ended by closing; with
                     "unannounced": true it has no Content-Length and ends by closing
  pace      [n, s]   send the body n bytes at a time, each piece after s seconds
  close     bool     close the connection after this response

A sidecar without its file serves an empty body (or "body"). A missing file is a 404.
Redirect chains need no files: /_redirect/N/REST answers 302 with Location
/_redirect/N-1/REST, and /_redirect/1/REST points to /REST, so /_redirect/N/REST makes
N redirects before /REST is served.

A CONNECT or proxy request for a host without a directory gets 502, so the client reports
a failure. Every connect and request is appended to the log file as one JSON line:
{"event": "connect"|"request", "host", "path", "method", "user_agent", "scheme", "headers"}.

When ready, one JSON line {"port": N, "ca": PATH} is printed on standard output. The server
exits when its parent process ends, when standard input reaches end of file (with
--stdin-eof), or after --idle seconds without any traffic.

A held response ("hold") lets a test look at the client while it waits for a body, for as long as
the test needs instead of for a fixed time: the test writes "release" when it has looked.
"""

import argparse
import gzip
import zlib
import http
import ipaddress
import json
import mimetypes
import os
import re
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path
from urllib.parse import unquote

CONNECTION_TIMEOUT = 30  # seconds a kept-alive connection may sit unused
HOLD_LIMIT = 30  # seconds a held response waits for its release: below the client's 60 s floor
MAX_HEADER_BYTES = 64 * 1024
REDIRECT_RE = re.compile(r"^/_redirect/(\d+)(/.*)?$")


def _openssl(*args, cwd):
    subprocess.run(
        ["openssl", *args],
        cwd=cwd,
        check=True,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE,
    )


class Certificates:
    """A test CA made at start, and one certificate per host made when first needed."""

    def __init__(self, workdir: Path):
        self.dir = workdir
        self.ca = workdir / "ca.pem"
        self.cakey = workdir / "ca.key"
        _openssl(
            "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", str(self.cakey), "-out", str(self.ca), "-days", "3",
            "-subj", "/CN=Fake sites test CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            cwd=workdir,
        )
        self._contexts = {}
        self._lock = threading.Lock()

    def context(self, host: str) -> ssl.SSLContext:
        with self._lock:
            ctx = self._contexts.get(host)
            if ctx is None:
                ctx = self._make(host)
                self._contexts[host] = ctx
            return ctx

    def _make(self, host: str) -> ssl.SSLContext:
        try:
            ipaddress.ip_address(host)
            san = "IP:" + host
        except ValueError:
            san = "DNS:" + host
        stem = re.sub(r"[^A-Za-z0-9.-]", "_", host) or "_"
        key, cert = self.dir / (stem + ".key"), self.dir / (stem + ".pem")
        _openssl(
            "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
            "-nodes", "-keyout", str(key), "-out", str(cert), "-days", "3",
            "-CA", str(self.ca), "-CAkey", str(self.cakey),
            "-subj", "/CN=" + host[:64],
            "-addext", "subjectAltName=" + san,
            "-addext", "basicConstraints=critical,CA:FALSE",
            "-addext", "keyUsage=critical,digitalSignature",
            "-addext", "extendedKeyUsage=serverAuth",
            cwd=self.dir,
        )
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(str(cert), str(key))
        ctx.set_alpn_protocols(["http/1.1"])
        return ctx


class Log:
    def __init__(self, path: Path | None):
        self._path = path
        self._lock = threading.Lock()

    def write(self, **entry):
        if self._path is None:
            return
        line = json.dumps(entry, ensure_ascii=False) + "\n"
        with self._lock, open(self._path, "a", encoding="utf-8") as f:
            f.write(line)
            f.flush()


class Activity:
    """Time of the last traffic, for the idle timeout."""

    def __init__(self):
        self.last = time.monotonic()
        self.open_connections = 0
        self.lock = threading.Lock()

    def touch(self):
        self.last = time.monotonic()


def _read_head(rfile):
    """Reads a request line and headers; returns (line, [(name, value)]) or None at EOF."""
    total = 0
    line = rfile.readline(MAX_HEADER_BYTES)
    while line in (b"\r\n", b"\n"):  # tolerate blank lines between requests
        line = rfile.readline(MAX_HEADER_BYTES)
    if not line:
        return None
    headers = []
    while True:
        h = rfile.readline(MAX_HEADER_BYTES)
        total += len(h)
        if not h or h in (b"\r\n", b"\n") or total > MAX_HEADER_BYTES:
            break
        name, _, value = h.decode("latin-1").partition(":")
        headers.append((name.strip(), value.strip()))
    return line.decode("latin-1").rstrip("\r\n"), headers


def _header(headers, name):
    name = name.lower()
    for k, v in headers:
        if k.lower() == name:
            return v
    return None


class Handler(socketserver.StreamRequestHandler):
    timeout = CONNECTION_TIMEOUT

    def handle(self):
        srv = self.server
        # Headers and body go out as separate writes; without this, Nagle's algorithm meeting
        # the client's delayed ACK holds the body back some 40 ms on every response.
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        with srv.activity.lock:
            srv.activity.open_connections += 1
        try:
            self._serve(self.rfile, self.wfile, scheme=None, tunnel_host=None)
        except (OSError, ssl.SSLError, ValueError):
            pass
        finally:
            with srv.activity.lock:
                srv.activity.open_connections -= 1
            srv.activity.touch()

    def _serve(self, rfile, wfile, scheme, tunnel_host):
        srv = self.server
        while True:
            head = _read_head(rfile)
            srv.activity.touch()
            if head is None:
                return
            line, headers = head
            parts = line.split(" ")
            if len(parts) != 3:
                self._send_simple(wfile, 400, "Bad Request")
                return
            method, target, _version = parts
            length = _header(headers, "Content-Length")
            if length and length.isdigit():
                rfile.read(int(length))
            ua = _header(headers, "User-Agent")

            if tunnel_host is None and method == "CONNECT":
                host = target.rsplit(":", 1)[0].strip("[]").lower()
                srv.log.write(event="connect", host=host, path=target, method=method,
                              user_agent=ua, scheme="https", headers=dict(headers))
                if not srv.has_site(host):
                    self._send_simple(wfile, 502, "Bad Gateway")
                    return
                wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
                wfile.flush()
                tls = srv.certs.context(host).wrap_socket(self.connection, server_side=True)
                tls.settimeout(CONNECTION_TIMEOUT)
                try:
                    self._serve(tls.makefile("rb"), tls.makefile("wb"), "https", host)
                finally:
                    try:
                        tls.close()
                    except OSError:
                        pass
                return

            if tunnel_host is not None:
                host, path = tunnel_host, target  # the tunnel decides the site, not Host
            else:
                m = re.match(r"^http://([^/:]+|\[[^\]]*\])(?::\d+)?(/[^#]*)?$", target)
                if not m:
                    srv.log.write(event="request", host=None, path=target, method=method,
                                  user_agent=ua, scheme="http", headers=dict(headers))
                    self._send_simple(wfile, 400, "Bad Request")
                    return
                host, path = m.group(1).strip("[]").lower(), m.group(2) or "/"
            srv.log.write(event="request", host=host, path=path, method=method, user_agent=ua,
                          scheme=scheme or "http", headers=dict(headers))
            if tunnel_host is None and not srv.has_site(host):
                self._send_simple(wfile, 502, "Bad Gateway")
                return
            keep = self._respond(wfile, host, path, method)
            wfile.flush()
            conn = (_header(headers, "Connection") or "").lower()
            if not keep or conn == "close" or (_version == "HTTP/1.0" and conn != "keep-alive"):
                return

    def _send_simple(self, wfile, status, reason):
        body = (reason + "\n").encode()
        wfile.write(
            f"HTTP/1.1 {status} {reason}\r\nContent-Type: text/plain\r\n"
            f"Content-Length: {len(body)}\r\nConnection: close\r\n\r\n".encode() + body
        )
        wfile.flush()

    def _respond(self, wfile, host, path, method):
        """Writes one response; returns False when the connection must close after it."""
        meta, body = self.server.lookup(host, path)
        location = meta.get("location")
        status = int(meta.get("status", 302 if location is not None else 200))
        reason = meta.get("reason")
        if reason is None:
            try:
                reason = http.HTTPStatus(status).phrase
            except ValueError:
                reason = ""
        repeat = meta.get("repeat")
        if meta.get("gzip") and repeat is None:
            body = gzip.compress(body, mtime=0)
        headers = {
            "Content-Type": meta.get("content_type") or self.server.content_type(path),
            "Content-Length": str(len(body) if repeat is None else _repeat_size(repeat)),
        }
        if meta.get("gzip"):
            headers["Content-Encoding"] = "gzip"
        if repeat is not None and (meta.get("gzip") or repeat.get("unannounced")):
            del headers["Content-Length"]
            meta = dict(meta, close=True)
        if location is not None:
            headers["Location"] = location
        for k, v in (meta.get("headers") or {}).items():
            headers[k] = str(v)
        close = bool(meta.get("close")) or "truncate" in meta
        if close:
            headers["Connection"] = "close"
        head = f"HTTP/1.1 {status} {reason}\r\n"
        head += "".join(f"{k}: {v}\r\n" for k, v in headers.items()) + "\r\n"
        wfile.write(head.encode("utf-8"))
        wfile.flush()
        if meta.get("stall"):
            time.sleep(float(meta["stall"]))
        if meta.get("hold"):
            self.server.releases.acquire(timeout=HOLD_LIMIT)
        if method != "HEAD" and status not in (204, 304):
            if "truncate" in meta:
                body = body[: int(meta["truncate"])]
            pieces = [body] if repeat is None else _repeat_pieces(repeat, meta.get("gzip"))
            pace = meta.get("pace")
            for piece in pieces:
                if pace is None:
                    wfile.write(piece)
                    continue
                size, delay = int(pace[0]), float(pace[1])
                for at in range(0, len(piece), size):
                    time.sleep(delay)
                    wfile.write(piece[at:at + size])
                    wfile.flush()
        return not close


def lookup(sites: Path, host: str, path: str):
    """Returns (meta, body bytes) for a request path on a site of the fixture tree sites."""
    path = path.split("?", 1)[0].split("#", 1)[0]
    m = REDIRECT_RE.match(path)
    if m:
        n, rest = int(m.group(1)), m.group(2) or "/"
        target = rest if n <= 1 else f"/_redirect/{n - 1}{rest}"
        return {"status": 302, "location": target}, b""
    site = (sites / host).resolve()
    rel = unquote(path).lstrip("/")
    file = (site / rel).resolve() if rel else site
    if file != site and site not in file.parents:
        return {"status": 403}, b"forbidden\n"
    if file.is_dir():
        file = file / "index.html"
    sidecar = file.with_name(file.name + ".meta.json")
    meta = {}
    if sidecar.is_file():
        meta = json.loads(sidecar.read_text(encoding="utf-8"))
    if "body" in meta:
        return meta, meta["body"].encode("utf-8")
    if file.is_file():
        return meta, file.read_bytes()
    if meta:
        return meta, b""
    return {"status": 404}, b"404 page not found\n"


def _repeat_size(repeat):
    return (len(repeat.get("head", "").encode()) + len(repeat["piece"].encode()) * repeat["count"]
            + len(repeat.get("tail", "").encode()))


def _repeat_pieces(repeat, compress):
    """The generated body in pieces of about 1 MB, gzip-compressed when compress is set."""
    piece = repeat["piece"].encode()
    per_block = max(1, (1 << 20) // max(1, len(piece)))
    blocks = [repeat.get("head", "").encode()]
    left = repeat["count"]

    def raw():
        yield from blocks
        nonlocal left
        block = piece * per_block
        while left > 0:
            n = min(left, per_block)
            yield block if n == per_block else piece * n
            left -= n
        yield repeat.get("tail", "").encode()

    if not compress:
        yield from raw()
        return
    packer = zlib.compressobj(9, zlib.DEFLATED, 31)  # a gzip stream
    for block in raw():
        yield packer.compress(block)
    yield packer.flush()


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, sites: Path, certs: Certificates, log: Log):
        super().__init__(("127.0.0.1", 0), Handler)
        self.sites = sites
        self.certs = certs
        self.log = log
        self.activity = Activity()
        self.releases = threading.Semaphore(0)  # one per "release" line read, for held responses

    def has_site(self, host: str) -> bool:
        return bool(host) and "/" not in host and not host.startswith(".") and (
            self.sites / host).is_dir()

    @staticmethod
    def content_type(path: str) -> str:
        path = path.split("?", 1)[0]
        if path.endswith("/"):
            return "text/html; charset=utf-8"
        guess, _ = mimetypes.guess_type(path)
        if guess in ("application/xml", "text/xml") or path.endswith((".rss", ".atom")):
            return "application/xml"
        if guess and guess.startswith("text/"):
            return guess + "; charset=utf-8"
        return guess or "application/octet-stream"

    def lookup(self, host: str, path: str):
        return lookup(self.sites, host, path)


_cleanup = []  # run before the watchers end the process


def _exit():
    for fn in _cleanup:
        fn()
    os._exit(0)


def _watch(server: Server, idle: float, parent: int):
    while True:
        time.sleep(0.2)
        if os.getppid() != parent:
            _exit()
        with server.activity.lock:
            busy = server.activity.open_connections > 0
        if not busy and time.monotonic() - server.activity.last > idle:
            _exit()


def _watch_stdin(server: Server):
    try:
        for line in sys.stdin.buffer:
            if line.strip() == b"release":
                server.releases.release()
    except (OSError, ValueError):
        pass
    _exit()


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--sites", required=True, type=Path, help="fixture tree SITES/HOST/PATH")
    ap.add_argument("--log", type=Path, help="append one JSON line per connect and request")
    ap.add_argument("--workdir", type=Path, help="where the CA and host keys go (default: temp)")
    ap.add_argument("--idle", type=float, default=120.0, help="exit after this many idle seconds")
    ap.add_argument("--stdin-eof", action="store_true", help="exit when stdin is closed")
    args = ap.parse_args(argv)

    own_dir = args.workdir is None
    workdir = Path(tempfile.mkdtemp(prefix="fakesites-")) if own_dir else args.workdir
    workdir.mkdir(parents=True, exist_ok=True)
    if own_dir:
        _cleanup.append(lambda: shutil.rmtree(workdir, ignore_errors=True))
    try:
        certs = Certificates(workdir)
        server = Server(args.sites.resolve(), certs, Log(args.log))
        print(json.dumps({"port": server.server_address[1], "ca": str(certs.ca)}), flush=True)
        threading.Thread(target=_watch, args=(server, args.idle, os.getppid()),
                         daemon=True).start()
        signal.signal(signal.SIGTERM, lambda *_: _exit())
        if args.stdin_eof:
            threading.Thread(target=_watch_stdin, args=(server,), daemon=True).start()
        server.serve_forever(poll_interval=0.2)
    finally:
        if own_dir:
            shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
