#!/usr/bin/env python3
"""A loopback HTTP(S) peer for the tests.

Listens on 127.0.0.1 at the given ports (HTTPS with the given certificate,
HTTPS with a certificate for another name, or plain HTTP), records each
request (port, client port, method, path, headers, body as base64) as one JSON line of
requests.jsonl in its state directory, and answers it: a path under /mode/
picks a behaviour (below), any other from the answers file there. Written
by the test fixture, which also starts and stops it by pid.

Modes, for any method:
  /mode/echo            200, the request body back
  /mode/status/N        status N, a short body
  /mode/redirect?to=U   302 to U
  /mode/stall/MS        nothing for MS ms, then 200 "late"
  /mode/trickle/N/MS    the head, then N bytes one at a time, MS ms apart
  /mode/bytes/N         200 with N bytes
  /mode/setcookie       200 setting the cookie mav=1
  /mode/loop            302 to itself
  /mode/gzip/N          N bytes, gzip-encoded when the request accepts it
  /mode/hangup          closes the connection without an answer
  /mode/rawhead         a head with a line lacking a name, one lacking a value
  /mode/nocolon         a head with a line lacking ":"

answers.json: {"default": ANSWER, "/some/path": ANSWER, ...} where ANSWER is
{"status": 200, "body_hex": "hex of the bytes", "content_type": "...",
"stall_ms": 0, "headers": {"Name": "value"}}.

With --script FILE, the module FILE is loaded and its
handle(handler, body, state_dir) is asked first for every request (after it
is recorded); it answers and returns True, or returns False to leave the
request to the rules above. handler.answer(status, body, headers) answers.

Usage: https_fake.py --state DIR --cert PEM --key PEM [--port N...]
       [--other-cert PEM --other-key PEM --other-port N...] [--plain-port N...]
       [--script FILE]
"""
import argparse
import base64
import gzip
import http.server
import importlib.util
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse

LOCK = threading.Lock()
SCRIPT = None


def load_answer(state, path):
    try:
        with open(os.path.join(state, "answers.json")) as f:
            answers = json.load(f)
    except (OSError, ValueError):
        answers = {}
    return answers.get(path, answers.get("default", {}))


def make_handler(state, port):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"
        # Else a kept-alive connection waits on delayed ACKs.
        disable_nagle_algorithm = True

        def log_message(self, fmt, *args):
            pass

        def answer(self, status, body, extra=()):
            self.send_response(status)
            for name, value in extra:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def handle_mode(self, body):
            url = urllib.parse.urlsplit(self.path)
            parts = url.path.split("/")[2:]
            mode = parts[0] if parts else ""
            if mode == "echo":
                self.answer(200, body, [("Content-Type",
                                         "application/octet-stream")])
            elif mode == "status":
                self.answer(int(parts[1]), b"status")
            elif mode == "redirect":
                to = urllib.parse.parse_qs(url.query).get("to", ["/"])[0]
                self.answer(302, b"", [("Location", to)])
            elif mode == "stall":
                time.sleep(int(parts[1]) / 1000.0)
                self.answer(200, b"late")
            elif mode == "trickle":
                count, gap = int(parts[1]), int(parts[2]) / 1000.0
                self.send_response(200)
                self.send_header("Content-Length", str(count))
                self.end_headers()
                self.wfile.flush()
                for _ in range(count):
                    time.sleep(gap)
                    self.wfile.write(b"t")
                    self.wfile.flush()
            elif mode == "loop":
                self.answer(302, b"", [("Location", url.path)])
            elif mode == "gzip":
                plain = b"z" * int(parts[1])
                if "gzip" in self.headers.get("Accept-Encoding", ""):
                    self.answer(200, gzip.compress(plain),
                                [("Content-Encoding", "gzip")])
                else:
                    self.answer(200, plain)
            elif mode == "setcookie":
                self.answer(200, b"", [("Set-Cookie", "mav=1; Path=/")])
            elif mode == "bytes":
                self.answer(200, b"b" * int(parts[1]))
            elif mode == "hangup":
                self.close_connection = True
            elif mode == "rawhead":
                self.wfile.write(b"HTTP/1.1 200 OK\r\n: no-name\r\n"
                                 b"X-Empty:\r\n"
                                 b"Content-Length: 2\r\n\r\nok")
                self.close_connection = True
            elif mode == "nocolon":
                self.wfile.write(b"HTTP/1.1 200 OK\r\nNoColonHere\r\n"
                                 b"Content-Length: 2\r\n\r\nok")
                self.close_connection = True
            else:
                self.answer(400, b"unknown mode")

        def handle_any(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length else b""
            record = {
                "port": port,
                "client_port": self.client_address[1],
                "method": self.command,
                "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": base64.b64encode(body).decode(),
            }
            with LOCK:
                with open(os.path.join(state, "requests.jsonl"), "a") as f:
                    f.write(json.dumps(record) + "\n")
            if SCRIPT is not None and SCRIPT.handle(self, body, state):
                return
            if self.path.startswith("/mode/"):
                self.handle_mode(body)
                return
            answer = load_answer(state, self.path)
            stall = answer.get("stall_ms", 0)
            if stall:
                time.sleep(stall / 1000.0)
            out = bytes.fromhex(answer.get("body_hex", ""))
            self.send_response(answer.get("status", 200))
            self.send_header("Content-Type",
                             answer.get("content_type", "application/json"))
            for name, value in answer.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(out)))
            self.end_headers()
            self.wfile.write(out)

        do_POST = handle_any
        do_GET = handle_any
        do_PUT = handle_any
        do_DELETE = handle_any
        do_HEAD = handle_any

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, action="append", default=[])
    parser.add_argument("--other-cert")
    parser.add_argument("--other-key")
    parser.add_argument("--other-port", type=int, action="append",
                        default=[])
    parser.add_argument("--plain-port", type=int, action="append",
                        default=[])
    parser.add_argument("--script")
    args = parser.parse_args()
    if args.script:
        global SCRIPT
        spec = importlib.util.spec_from_file_location("fake_script",
                                                      args.script)
        SCRIPT = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(SCRIPT)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    other = None
    if args.other_port:
        other = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        other.load_cert_chain(args.other_cert, args.other_key)
    listeners = ([(p, context) for p in args.port] +
                 [(p, other) for p in args.other_port] +
                 [(p, None) for p in args.plain_port])
    servers = []
    for port, tls in listeners:
        server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", port), make_handler(args.state, port))
        server.daemon_threads = True
        if tls:
            server.socket = tls.wrap_socket(server.socket, server_side=True)
        servers.append(server)
    for server in servers:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ready = os.path.join(args.state, "ready")
    with open(ready + ".tmp", "w") as f:
        f.write(str(os.getpid()))
    os.rename(ready + ".tmp", ready)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
