#!/usr/bin/env python3
"""A loopback HTTPS peer for the workstation's tests.

Listens on 127.0.0.1 at the given ports with the given certificate, answers
every POST from the answers file of its state directory and records each
request (port, path, headers, body as base64) as one JSON line of
requests.jsonl there. Written by the test fixture, which also starts and
stops it by pid.

answers.json: {"default": ANSWER, "/some/path": ANSWER, ...} where ANSWER is
{"status": 200, "body_hex": "hex of the bytes", "content_type": "...",
"stall_ms": 0}.

Usage: https_fake.py --state DIR --cert PEM --key PEM --port N [--port N...]
"""
import argparse
import base64
import http.server
import json
import os
import ssl
import sys
import threading
import time

LOCK = threading.Lock()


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

        def log_message(self, fmt, *args):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length else b""
            record = {
                "port": port,
                "path": self.path,
                "headers": {k.lower(): v for k, v in self.headers.items()},
                "body": base64.b64encode(body).decode(),
            }
            with LOCK:
                with open(os.path.join(state, "requests.jsonl"), "a") as f:
                    f.write(json.dumps(record) + "\n")
            answer = load_answer(state, self.path)
            stall = answer.get("stall_ms", 0)
            if stall:
                time.sleep(stall / 1000.0)
            out = bytes.fromhex(answer.get("body_hex", ""))
            self.send_response(answer.get("status", 200))
            self.send_header("Content-Type",
                             answer.get("content_type", "application/json"))
            self.send_header("Content-Length", str(len(out)))
            self.end_headers()
            self.wfile.write(out)

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--state", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--port", type=int, action="append", required=True)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    servers = []
    for port in args.port:
        server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", port), make_handler(args.state, port))
        server.daemon_threads = True
        server.socket = context.wrap_socket(server.socket, server_side=True)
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
