#!/usr/bin/env python3
"""The contact centre's back end for the offline demo, on loopback HTTPS.

  /koralogin/login/checkSDKLoginToken  nonce == requestId (32 lower-case hex),
      staff.userid == the agent and token == the token file's -> errorCode "0"
      with a fresh session_key; else errorCode "401", "token invalid".
  /koraadmin/extension/getSeatSIPInfo  "Authorization: Bearer K" with a key
      handed out above -> username "1001", domain, the SIP password.
  /v1/traces, /v1/logs  200 (the workstation's telemetry).
  GET of anything else: 200 and an empty body (the DTMF tone).

One line per request on stdout, never a token, key or password. Binds
127.0.0.1 on a port the kernel picks and writes it to --port-file once it
listens. Stopped by its pid.

Usage: backend.py --cert PEM --key PEM --token-file F --sip-password-file F
                  --agent USER --domain ADDR --port-file F
                  [--keys-file F]   (each session key issued, mode 0600)
"""
import argparse
import http.server
import json
import os
import re
import secrets
import ssl
import sys
import threading

NONCE = re.compile(r"^[0-9a-f]{32}$")


def read_secret(path):
    with open(path) as f:
        return f.read().strip()


def make_handler(args, token, sip_password):
    keys = set()
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *a):
            pass

        def reply(self, status, document=None):
            body = b"" if document is None else json.dumps(document).encode()
            self.send_response(status)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def note(self, what):
            print("backend: %s %s -> %s" % (self.command, self.path, what),
                  flush=True)

        def body(self):
            length = int(self.headers.get("Content-Length") or 0)
            raw = self.rfile.read(length) if length > 0 else b""
            try:
                document = json.loads(raw or b"{}")
            except ValueError:
                return None
            return document if isinstance(document, dict) else None

        def check_token(self, document):
            request_id = document.get("requestId")
            staff = document.get("staff")
            user = staff.get("userid") if isinstance(staff, dict) else None
            ok = (isinstance(request_id, str) and NONCE.match(request_id)
                  and document.get("nonce") == request_id
                  and user == args.agent
                  and secrets.compare_digest(str(document.get("token", "")),
                                             token))
            if not ok:
                self.note("401 token invalid")
                self.reply(200, {"errorCode": "401", "msg": "token invalid",
                                 "requestId": request_id})
                return
            key = secrets.token_hex(16)
            with lock:
                keys.add(key)
                if args.keys_file:
                    fd = os.open(args.keys_file,
                                 os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
                    with os.fdopen(fd, "a") as f:
                        f.write(key + "\n")
            self.note("0 session key issued")
            self.reply(200, {"errorCode": "0", "msg": "success",
                             "requestId": request_id, "session_key": key})

        def seat_info(self, document):
            given = self.headers.get("Authorization", "")
            key = given[len("Bearer "):] if given.startswith("Bearer ") else ""
            with lock:
                known = key in keys
            if not known:
                self.note("401 no session")
                self.reply(200, {"errorCode": "401", "msg": "session invalid",
                                 "requestId": document.get("requestId")})
                return
            self.note("0 seat %s@%s" % ("1001", args.domain))
            self.reply(200, {"errorCode": "0", "msg": "success",
                             "requestId": document.get("requestId"),
                             "username": "1001", "domain": args.domain,
                             "password": sip_password})

        def do_POST(self):
            document = self.body()
            path = self.path.split("?", 1)[0]
            if path in ("/v1/traces", "/v1/logs"):
                self.note("200")
                self.reply(200, {})
            elif document is None:
                self.note("400 not a JSON object")
                self.reply(400)
            elif path == "/koralogin/login/checkSDKLoginToken":
                self.check_token(document)
            elif path == "/koraadmin/extension/getSeatSIPInfo":
                self.seat_info(document)
            else:
                self.note("404")
                self.reply(404)

        def do_GET(self):
            self.note("200")
            self.reply(200)

    return Handler


def main():
    parser = argparse.ArgumentParser()
    for name in ("--cert", "--key", "--token-file", "--sip-password-file",
                 "--agent", "--domain", "--port-file"):
        parser.add_argument(name, required=True)
    parser.add_argument("--keys-file")
    args = parser.parse_args()
    handler = make_handler(args, read_secret(args.token_file),
                           read_secret(args.sip_password_file))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    port_file = args.port_file + ".part"
    with open(port_file, "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file, args.port_file)
    print("backend: listening on 127.0.0.1:%d" % server.server_address[1],
          flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
