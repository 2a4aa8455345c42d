#!/usr/bin/env python3
"""Small HTTP server for the updater tests (standard library only).

Serves POST (and GET) on 127.0.0.1 and prints the port as its first line.
Usage: httpserver.py ROOT [--port N]   (without --port the system picks a free port)

Paths (a query string tunes them):
  X.manifest, X.manifest.sig   where X is not a file path under /files/ or /slow/ (a generated
                            body, or any path with a query string): the files
                            ROOT/generated.manifest and ROOT/generated.manifest.sig
  .../echo                  answers a JSON object with the method, path, headers and body
  /last                     the JSON object of the last echo (to check what a request sent)
  /files/NAME               the file ROOT/NAME; 404 when missing
      ?chunk=N&delay=MS     send N bytes at a time with MS milliseconds between chunks
      ?nolength=1           no Content-Length (the client sees an unknown total)
      ?cut=N                only the first N bytes, without Content-Length, then the
                            connection closes (a body that ends short with nothing to tell)
      ?length=N             Content-Length: N, then the whole file (a shorter length announced)
      ?chunked=badsize      Transfer-Encoding: chunked, a chunk-size line "zz" that is not hex,
                            then the file as one chunk
  /slow/NAME                 the file ROOT/NAME in 8 KB chunks 30 ms apart (a download to watch)
  /stall?first=N            announce 1 MB, send N bytes, then stay silent until the client leaves
  /status/CODE?reason=TEXT  answer with that status code (and reason phrase) and a short body; a
                            1xx, 204 or 304 without any body, a 3xx with a Location
  /status-if/SUFFIX/CODE/NAME
                            a request whose path ends with SUFFIX is answered as /status/CODE, any
                            other is served the file ROOT/NAME: the version file's signature, the
                            manifest or the package alone answered with a status, e.g.
                              /status-if/.sig/204/version.xml       (version.xml, then 204 for .sig)
                              /status-if/.manifest/301/package.bin  (301 for the manifest)
  /frame-if/SUFFIX/QUERY/NAME
                            the file ROOT/NAME, with the query QUERY (e.g. length=40) when the
                            path ends with SUFFIX: one file of a set served with broken framing,
                              /frame-if/.manifest/cut=40/package.bin  (the manifest cut short)
  /empty                    200 with an empty body
  /gzip?mib=N               N MiB of zero bytes gzip-compressed (about 1 kB per MiB), sent with
                            Content-Encoding: gzip whatever the client asked for
  /endless-headers          a status line, then header lines for ever (until the client leaves)
  /endless-chunk-size       complete headers with Transfer-Encoding: chunked, then a chunk-size
                            line that never ends (no body byte ever comes)
  /stream?length=N&chunk=C&delay=MS
                            N bytes of "x" in writes of C bytes (default 65536) MS milliseconds
                            apart (default 0); without length an endless body without
                            Content-Length. Ends when the client leaves. Examples:
                              endless body   /stream
                              trickle        /stream?length=1048576&chunk=1&delay=200
                              3 GB announced /stream?length=3221225472
"""
import argparse
import json
import os
import struct
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs

ROOT = "."
LAST_ECHO = [b"{}"]


def gzip_of_zeros(mib):
    # After a full flush deflate starts afresh, so every further MiB of zeros compresses to the
    # same bytes: a large bomb is made in a moment.
    zeros = bytes(1 << 20)
    c = zlib.compressobj(9, zlib.DEFLATED, 31)
    first = c.compress(zeros) + c.flush(zlib.Z_FULL_FLUSH)
    again = c.compress(zeros) + c.flush(zlib.Z_FULL_FLUSH)
    crc = 0
    for _ in range(mib):
        crc = zlib.crc32(zeros, crc)
    trailer = b"\x03\x00" + struct.pack("<II", crc, (mib << 20) & 0xFFFFFFFF)
    return first + again * (mib - 1) + trailer


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def answer(self, code, body, content_type="application/octet-stream", length=True, reason=None, encoding=None):
        self.send_response(code, reason)
        self.send_header("Content-Type", content_type)
        if encoding:
            self.send_header("Content-Encoding", encoding)
        if length:
            self.send_header("Content-Length", str(len(body)))
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.do_POST()

    def do_POST(self):
        body = self.read_body()
        path, _, rawquery = self.path.partition("?")
        query = {k: v[-1] for k, v in parse_qs(rawquery).items()}
        generated = "?" in self.path or not path.startswith(("/files/", "/slow/", "/status-if/", "/frame-if/"))
        try:
            if generated and self.path.endswith((".manifest", ".manifest.sig")):
                suffix = ".manifest.sig" if self.path.endswith(".sig") else ".manifest"
                self.serve_file("generated" + suffix, {})
            elif path.endswith("/echo"):
                data = {
                    "method": self.command,
                    "path": self.path,
                    "headers": {k.lower(): v for k, v in self.headers.items()},
                    "body": body.decode("latin-1"),
                }
                LAST_ECHO[0] = json.dumps(data).encode()
                self.answer(200, LAST_ECHO[0], "application/json")
            elif path == "/last":
                self.answer(200, LAST_ECHO[0], "application/json")
            elif path.startswith("/files/"):
                self.serve_file(path[len("/files/"):], query)
            elif path.startswith("/slow/"):
                self.serve_file(path[len("/slow/"):], {"chunk": "8192", "delay": "30"})
            elif path == "/stall":
                self.send_response(200)
                self.send_header("Content-Length", str(1 << 20))
                self.end_headers()
                self.wfile.write(b"s" * int(query.get("first", "0")))
                self.wfile.flush()
                # Stay silent until the client gives up (the write fails) or a minute passes.
                for _ in range(600):
                    time.sleep(0.1)
                    try:
                        self.connection.settimeout(0)
                        if self.connection.recv(1, 0x40) == b"":  # MSG_DONTWAIT: peer closed
                            break
                    except BlockingIOError:
                        pass
                    except OSError:
                        break
                self.close_connection = True
            elif path.startswith("/status-if/"):
                suffix, code, name = path[len("/status-if/"):].split("/", 2)
                if path.endswith(suffix):
                    self.status(int(code), query.get("reason"), "/files/" + name)
                else:
                    self.serve_file(name, query)
            elif path.startswith("/frame-if/"):
                suffix, framing, name = path[len("/frame-if/"):].split("/", 2)
                framed = {k: v[-1] for k, v in parse_qs(framing).items()} if path.endswith(suffix) else {}
                self.serve_file(name, framed)
            elif path.startswith("/status/"):
                self.status(int(path[len("/status/"):]), query.get("reason"), "/files/none")
            elif path == "/empty":
                self.answer(200, b"")
            elif path == "/gzip":
                self.answer(200, gzip_of_zeros(int(query.get("mib", "1"))), encoding="gzip")
            elif path == "/endless-headers":
                self.close_connection = True
                self.wfile.write(b"HTTP/1.1 200 OK\r\n")
                line = b"X-Filler: " + b"y" * 1000 + b"\r\n"
                while True:
                    self.wfile.write(line * 64)
                    self.wfile.flush()
            elif path == "/endless-chunk-size":
                self.close_connection = True
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                self.wfile.flush()
                while True:
                    self.wfile.write(b"0" * 65536)
                    self.wfile.flush()
            elif path == "/stream":
                self.stream(query)
            else:
                self.answer(404, b"no such path")
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def status(self, code, reason, location):
        if code < 200 or code in (204, 304):
            # The status line and the headers are the whole answer. After a 1xx a client could
            # wait for a final answer on the same connection: there is none, it is closed.
            self.send_response(code, reason)
            if code < 200:
                self.close_connection = True
            self.end_headers()
            return
        self.send_response(code, reason)
        if 300 <= code < 400:
            self.send_header("Location", location)
        self.send_header("Content-Length", "11")
        self.end_headers()
        self.wfile.write(b"status body")

    def stream(self, query):
        length = int(query["length"]) if "length" in query else None
        chunk = int(query.get("chunk", "65536"))
        delay = int(query.get("delay", "0")) / 1000.0
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length is None:
            self.send_header("Connection", "close")
        else:
            self.send_header("Content-Length", str(length))
        self.end_headers()
        self.close_connection = True
        block = b"x" * chunk
        sent = 0
        while length is None or sent < length:
            part = block if length is None else block[:length - sent]
            self.wfile.write(part)
            self.wfile.flush()
            sent += len(part)
            if delay:
                time.sleep(delay)

    def serve_file(self, name, query):
        full = os.path.abspath(os.path.join(ROOT, name))
        if not full.startswith(ROOT + os.sep) or not os.path.isfile(full):
            self.answer(404, b"not found")
            return
        with open(full, "rb") as f:
            data = f.read()
        if "cut" in query or "length" in query or "chunked" in query:
            self.serve_framed(data, query)
            return
        chunk = int(query.get("chunk", "0"))
        delay = int(query.get("delay", "0")) / 1000.0
        nolength = query.get("nolength") == "1"
        if chunk <= 0:
            self.answer(200, data, length=not nolength)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if nolength:
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        for i in range(0, len(data), chunk):
            self.wfile.write(data[i:i + chunk])
            self.wfile.flush()
            if delay:
                time.sleep(delay)

    def serve_framed(self, data, query):
        # Bodies whose framing lies about where they end. The connection closes after each.
        self.close_connection = True
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if "cut" in query:
            self.send_header("Connection", "close")
            data = data[:int(query["cut"])]
        elif "length" in query:
            self.send_header("Content-Length", query["length"])
        else:
            self.send_header("Transfer-Encoding", "chunked")
            data = b"zz\r\n" + data + b"\r\n0\r\n\r\n"
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()


def main():
    global ROOT
    parser = argparse.ArgumentParser(description="Local HTTP server for trying the updater.")
    parser.add_argument("root", nargs="?", default=".", help="folder served under /files/")
    parser.add_argument("--port", type=int, default=0, help="port on 127.0.0.1 (0: any free one)")
    args = parser.parse_args()
    ROOT = os.path.abspath(args.root)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
