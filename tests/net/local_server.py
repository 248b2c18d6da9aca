"""A plain-HTTP/1.1 server on 127.0.0.1 for the client's unit tests.

Prints the port it listens on as one line, then serves until standard input ends.

    /status/CODE            answers CODE with its usual phrase
    /status/CODE/none       a status line without a phrase ("HTTP/1.1 CODE")
    /status/CODE/empty      a status line with an empty phrase ("HTTP/1.1 CODE ")
    /status/CODE/PHRASE     a status line with PHRASE (%20 for spaces)
    /redirect/N/REST        a chain of N redirects (302, relative Location) ending at /REST
    /to?URL                 302 with Location: URL, as given
    /agent                  the request's User-Agent, or "(none)"
    /target                 the request target as received
    /gzip                   a gzip-compressed body with Content-Encoding: gzip
    /truncate               announces 100 body bytes, sends 10, closes
    /connections            how many connections the server has accepted so far
    /requests               how many requests it has received so far, this one included
    /big/N                  N bytes of "x", announced in Content-Length
    /unannounced/N          N bytes of "x" without a length, ended by closing the connection
    /bomb/N                 N zero bytes gzip-compressed on the fly, without a length
    /pace/N/MS/COUNT        COUNT pieces of N bytes, each after MS milliseconds, announced
    http://HOST/PATH        (a proxy request) "proxied HOST/PATH"
"""

import gzip
import socket
import time
import zlib
import socketserver
import sys
import threading
import urllib.parse

PHRASES = {200: "OK", 204: "No Content", 302: "Found", 404: "Not Found",
           500: "Internal Server Error"}

connections = 0
requests = 0
lock = threading.Lock()


class Handler(socketserver.StreamRequestHandler):
    timeout = 30

    def handle(self):
        global connections
        with lock:
            connections += 1
        while True:
            line = self.rfile.readline()
            if not line:
                return
            try:
                method, target, _ = line.decode("latin-1").split(" ", 2)
            except ValueError:
                return  # not HTTP (a TLS hello, say)
            headers = {}
            while True:
                h = self.rfile.readline().decode("latin-1").rstrip("\r\n")
                if not h:
                    break
                name, _, value = h.partition(":")
                headers[name.strip().lower()] = value.strip()
            try:
                if not self.respond(target, headers):
                    return
            except OSError:  # the client stopped reading, at one of its limits
                return

    def send(self, status_line, body=b"", extra=(), length=None):
        head = [status_line, f"Content-Length: {len(body) if length is None else length}"]
        head += list(extra)
        self.wfile.write(("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + body)
        self.wfile.flush()

    def respond(self, target, headers):
        global requests
        with lock:
            requests += 1
        if target.startswith("http://"):
            self.send("HTTP/1.1 200 OK", b"proxied " + target[len("http://"):].encode())
            return True
        path, _, query = target.partition("?")
        parts = path.strip("/").split("/")
        if parts[0] == "status":
            code = int(parts[1])
            style = urllib.parse.unquote(parts[2]) if len(parts) > 2 else None
            if style == "none":
                line = f"HTTP/1.1 {code}"
            elif style == "empty":
                line = f"HTTP/1.1 {code} "
            else:
                line = f"HTTP/1.1 {code} {style or PHRASES.get(code, '')}"
            self.send(line, b"" if code == 204 else b"status body")
        elif parts[0] == "redirect":
            n = int(parts[1])
            rest = "/".join(parts[2:])
            location = f"/redirect/{n - 1}/{rest}" if n > 1 else f"/{rest}"
            self.send("HTTP/1.1 302 Found", extra=[f"Location: {location}"])
        elif parts[0] == "to":
            self.send("HTTP/1.1 302 Found", extra=[f"Location: {query}"])
        elif parts[0] == "agent":
            self.send("HTTP/1.1 200 OK", headers.get("user-agent", "(none)").encode())
        elif parts[0] == "target":
            self.send("HTTP/1.1 200 OK", target.encode("latin-1"))
        elif parts[0] == "gzip":
            self.send("HTTP/1.1 200 OK", gzip.compress(b"unpacked " * 100),
                      extra=["Content-Encoding: gzip"])
        elif parts[0] == "truncate":
            self.send("HTTP/1.1 200 OK", b"0123456789", length=100)
            return False
        elif parts[0] == "big":
            self.send_generated(int(parts[1]), announce=True)
        elif parts[0] == "unannounced":
            self.send_generated(int(parts[1]), announce=False)
            return False
        elif parts[0] == "bomb":
            self.send_bomb(int(parts[1]))
            return False
        elif parts[0] == "pace":
            size, every, count = int(parts[1]), int(parts[2]) / 1000, int(parts[3])
            self.wfile.write(f"HTTP/1.1 200 OK\r\nContent-Length: {size * count}\r\n\r\n"
                             .encode())
            self.wfile.flush()
            for _ in range(count):
                time.sleep(every)
                self.wfile.write(b"p" * size)
                self.wfile.flush()
        elif parts[0] in ("connections", "requests"):
            with lock:
                count = connections if parts[0] == "connections" else requests
            self.send("HTTP/1.1 200 OK", str(count).encode())
        else:
            self.send("HTTP/1.1 404 Not Found", b"no such path")
        return True


    def send_generated(self, size, announce):
        head = "HTTP/1.1 200 OK\r\n"
        head += f"Content-Length: {size}\r\n" if announce else "Connection: close\r\n"
        self.wfile.write((head + "\r\n").encode())
        piece = b"x" * 65536
        while size > 0:  # the client may stop reading at its limit
            self.wfile.write(piece[:size])
            size -= len(piece)

    def send_bomb(self, size):
        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nConnection: close\r\n\r\n")
        packer = zlib.compressobj(9, zlib.DEFLATED, 31)  # a gzip stream
        zeros = bytes(1 << 20)
        while size > 0:
            self.wfile.write(packer.compress(zeros[:size]))
            size -= len(zeros)
        self.wfile.write(packer.flush())


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    server = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()  # until the test closes its end
    server.shutdown()


if __name__ == "__main__":
    main()
