#!/usr/bin/env python3
"""Probe tests of the live player's RTMP client: rtmp-url splits, rtmp-pull
against nginx's RTMP module (a file played from its start, and a live
stream that ffmpeg publishes; the dumped H.264 and AAC decode as the
file's own), and against a small scripted peer for what nginx never sends
(a version byte of 6, ping, StreamNotFound, a flood of chunk streams, a
bad chunk size), and acc-fetch against a loopback stand-in of the address
service.

Usage: probe_test_live_rtmp.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import probe_test

RTMP_MODULE = "/usr/lib/nginx/modules/ngx_rtmp_module.so"


def _fields(line):
    return dict(w.split("=", 1) for w in line.split() if "=" in w)


def _end(lines):
    ends = [l for l in lines if l.startswith("end ")]
    return _fields(ends[-1]) if ends else {}


def _free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def _framecrc(path, *select):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, *select,
                          "-f", "framecrc", "-"], capture_output=True,
                         check=True, timeout=120).stdout.decode()
    rows = [l.split(",") for l in out.splitlines() if not l.startswith("#")]
    return [(r[4].strip(), r[5].strip()) for r in rows]


def _pull(*args):
    r = probe_test.run("rtmp-pull", *args)
    if r.returncode != 0:
        raise AssertionError(r.stderr.decode()[-2000:])
    return r.stdout.decode().splitlines()


class RtmpUrlProbeTest(unittest.TestCase):
    def test_splits(self):
        cases = [
            ("rtmp://h/live/stream", "protocol=0 host=h port=1935 app=live "
             "playpath=stream tcurl=rtmp://h/live"),
            ("rtmp://h/a/b/c", "protocol=0 host=h port=1935 app=a/b "
             "playpath=c tcurl=rtmp://h/a/b"),
            ("rtmp://h:99999/live/s", "protocol=0 host=h port=1935 app=live "
             "playpath=s tcurl=rtmp://h:99999/live"),
            ("rtmp://[::1]:1936/live/s", "protocol=0 host=[::1] port=1936 "
             "app=live playpath=s tcurl=rtmp://[::1]:1936/live"),
            ("rtmps://h/live/s", "protocol=4 host=h port=443 app=live "
             "playpath=s tcurl=rtmps://h/live"),
        ]
        for url, want in cases:
            with self.subTest(url=url):
                out = probe_test.run("rtmp-url", url).stdout.decode().strip()
                self.assertEqual(out, "ok=1 " + want)
        for bad in (["h/live/s"], ["rtmp://h/live/s", "nosuch=1"],
                    ["rtmp://h/live/" + "a" * 2040]):
            with self.subTest(url=bad[0][:30]):
                self.assertEqual(
                    probe_test.run("rtmp-url", *bad).stdout.decode().strip(),
                    "ok=0")
        out = probe_test.run("rtmp-url", "rtmp://h/live/s", "live=1",
                             "tcUrl=rtmp://x/y").stdout.decode().strip()
        self.assertIn("tcurl=rtmp://x/y", out)


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("nginx"),
                     "ffmpeg or nginx not installed")
@unittest.skipUnless(os.path.exists(RTMP_MODULE),
                     "nginx's RTMP module (libnginx-mod-rtmp) not installed")
class RtmpNginxProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="rtmp-probe-")
        os.makedirs(os.path.join(cls.dir, "vod"))
        os.makedirs(os.path.join(cls.dir, "logs"))
        cls.fixture = os.path.join(cls.dir, "vod", "small.flv")
        subprocess.run(
            ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=44100", "-t", "3", "-c:v",
             "libx264", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
             "-shortest", cls.fixture], check=True, timeout=120)
        cls.port = _free_port()
        conf = os.path.join(cls.dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write("""load_module %s;
daemon off;
master_process off;
pid %s/nginx.pid;
error_log %s/logs/error.log info;
events { worker_connections 64; }
rtmp {
  server {
    listen 127.0.0.1:%d;
    application vod { play %s/vod; }
    application live { live on; }
  }
}
""" % (RTMP_MODULE, cls.dir, cls.dir, cls.port, cls.dir))
        cls.nginx = subprocess.Popen(["nginx", "-p", cls.dir, "-c", conf],
                                     stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", cls.port), 0.2).close()
                break
            except OSError:
                time.sleep(0.05)

    @classmethod
    def tearDownClass(cls):
        os.kill(cls.nginx.pid, signal.SIGTERM)
        cls.nginx.wait(timeout=10)
        shutil.rmtree(cls.dir, ignore_errors=True)

    def url(self, path):
        return "rtmp://127.0.0.1:%d/%s" % (self.port, path)

    def test_vod_dumps_decode_as_the_file(self):
        video = os.path.join(self.dir, "out.h264")
        audio = os.path.join(self.dir, "out.aac")
        lines = _pull(self.url("vod/small.flv"), "--metadata",
                      "--dump-video", video, "--dump-audio", audio)
        states = [_fields(l) for l in lines if l.startswith("state=")]
        self.assertEqual(states[0], {"state": "1", "error": "-1"})
        self.assertEqual(states[1]["state"], "2")
        self.assertEqual(states[1]["ip"], "127.0.0.1")
        self.assertIn("meta duration=3.08", lines)
        self.assertEqual(_framecrc(video), _framecrc(self.fixture, "-map",
                                                     "0:v"))
        self.assertEqual(_framecrc(audio), _framecrc(self.fixture, "-map",
                                                     "0:a"))
        # The server ends the file with Stream EOF (the channel's -8).
        self.assertEqual(_end(lines)["error"], "-8")
        # A key frame every 25 frames at 25 per second.
        self.assertEqual(_end(lines)["gop"], "1")

    def test_live_stream_from_ffmpeg(self):
        feed = subprocess.Popen(
            ["ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i",
             self.fixture, "-c", "copy", "-f", "flv",
             self.url("live/cam")], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        try:
            time.sleep(0.3)
            lines = _pull(self.url("live/cam"), "--seconds", "2", "--quiet")
        finally:
            os.kill(feed.pid, signal.SIGTERM)
            feed.wait(timeout=10)
        end = _end(lines)
        self.assertEqual(end["error"], "0")
        self.assertGreater(int(end["video"]), 10)
        self.assertGreater(int(end["audio"]), 10)


def _chunk(csid, type_id, body, ts=0, stream_id=1, chunk_size=128):
    out = bytes([csid]) + struct.pack(">I", ts)[1:] + \
        struct.pack(">I", len(body))[1:] + bytes([type_id]) + \
        struct.pack("<I", stream_id)
    out += body[:chunk_size]
    at = chunk_size
    while at < len(body):
        out += bytes([0xC0 | csid]) + body[at:at + chunk_size]
        at += chunk_size
    return out


def _amf_str(s):
    return b"\x02" + struct.pack(">H", len(s)) + s.encode()


def _on_status(code):
    body = _amf_str("onStatus") + b"\x00" + struct.pack(">d", 0) + b"\x05"
    body += b"\x03"
    for k, v in (("level", "status"), ("code", code)):
        body += struct.pack(">H", len(k)) + k.encode() + _amf_str(v)
    return _chunk(5, 20, body + b"\x00\x00\x09")


class ScriptedPeer:
    """Answers the handshake with S0 = 6, then writes `script` and records
    what the client sends."""

    def __init__(self, script):
        self.script = script
        self.received = b""
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(1)
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _read(self, conn, n):
        data = b""
        while len(data) < n:
            part = conn.recv(n - len(data))
            if not part:
                break
            data += part
        return data

    def _serve(self):
        conn, _ = self.sock.accept()
        conn.settimeout(5)
        try:
            c0c1 = self._read(conn, 1537)
            conn.sendall(b"\x06" + os.urandom(1536) + c0c1[1:])
            self._read(conn, 1536)
            conn.sendall(self.script)
            while True:
                part = conn.recv(65536)
                if not part:
                    break
                self.received += part
        except OSError:
            pass
        finally:
            conn.close()
            self.sock.close()

    def url(self):
        return "rtmp://127.0.0.1:%d/live/s" % self.port


class RtmpScriptedPeerProbeTest(unittest.TestCase):
    def pull(self, script, *args):
        peer = ScriptedPeer(script)
        lines = _pull(peer.url(), *args)
        peer.thread.join(timeout=10)
        return peer, lines

    def test_stream_not_found_ends_before_connected(self):
        _, lines = self.pull(_on_status("NetStream.Play.StreamNotFound"))
        self.assertFalse([l for l in lines if l.startswith("state=2")])
        self.assertTrue([l for l in lines if l.startswith("state=4")])

    def test_ping_is_answered_with_its_value(self):
        ping = _chunk(2, 4, struct.pack(">HI", 6, 1234), stream_id=0)
        peer, lines = self.pull(_on_status("NetStream.Play.Start") + ping +
                                _on_status("NetStream.Play.Stop"))
        self.assertIn(b"\x00\x07" + struct.pack(">I", 1234), peer.received)
        self.assertTrue([l for l in lines if l.startswith("state=2")])

    def test_bad_chunk_size_is_ignored(self):
        # Chunk size 0 and one with bit 31 set change nothing: the audio
        # message after them still reads in 128-byte chunks.
        script = _on_status("NetStream.Play.Start")
        for size in (0, 0x80000000):
            script += _chunk(2, 1, struct.pack(">I", size), stream_id=0)
        script += _chunk(6, 8, b"\xaf\x01" + b"a" * 298)
        script += _on_status("NetStream.Play.Stop")
        _, lines = self.pull(script, "--seconds", "5")
        self.assertGreaterEqual(int(_end(lines)["bytes"]), 300)

    def test_chunk_stream_flood_stays_bounded(self):
        baseline = _end(self.pull(_on_status("NetStream.Play.Start") +
                                  _on_status("NetStream.Play.Stop"))[1])
        script = _on_status("NetStream.Play.Start")
        for csid in range(320, 420):
            header = b"\x01" + struct.pack("<H", csid - 64) + \
                b"\x00\x00\x00" + struct.pack(">I", 5 * 1024 * 1024)[1:] + \
                b"\x09" + b"\x01\x00\x00\x00"
            script += header + b"v" * 128
        # A server that ends the stream normally afterwards: the client
        # must already have failed the read that passed the cap.
        script += _on_status("NetStream.Play.Stop")
        _, lines = self.pull(script, "--seconds", "5")
        end = _end(lines)
        # A failed read: the channel's -9.
        self.assertEqual(end["error"], "-9")
        self.assertLess(int(end["wall_ms"]), 3000)
        self.assertLess(int(end["maxrss_kb"]) - int(baseline["maxrss_kb"]),
                        64 * 1024)


class _AddressService:
    """A loopback HTTP stand-in for the address service: answers every
    POST with `answer` and keeps the bodies it was sent."""

    def __init__(self, answer):
        import http.server
        import json
        outer = self
        self.bodies = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                n = int(self.headers.get("Content-Length", 0))
                outer.bodies.append(json.loads(self.rfile.read(n) or b"{}"))
                out = json.dumps(answer).encode()
                self.send_response(200)
                self.send_header("Content-Length", str(len(out)))
                self.end_headers()
                self.wfile.write(out)

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.server.serve_forever,
                                       daemon=True)
        self.thread.start()

    def url(self):
        return "http://127.0.0.1:%d" % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class AccFetchProbeTest(unittest.TestCase):
    PLAY = "rtmp://h/live/s1?zySecret=1&zyTime=2&bizid=3"

    def fetch(self, *args):
        r = probe_test.run("acc-fetch", *args)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        return r.stdout.decode().splitlines()

    def test_url_without_the_keys_is_answered_unchanged(self):
        lines = self.fetch("play", "rtmp://h/live/s?zySecret=1&zyTime=2",
                           "--v4", "http://127.0.0.1:9")
        self.assertEqual(lines, [
            'result code=0 msg="Non-Norvane Cloud URL, return the original '
            'URL." requests=0',
            "entry url=rtmp://h/live/s?zySecret=1&zyTime=2 ip=null "
            "port=null type=null"])

    def test_service_answers(self):
        answers = [
            ({"code": 0, "pull_addr": [
                {"rtmp_url": "rtmp://1.2.3.4:1936/live/s1", "proto": 0},
                {"rtmp_url": "rtmp://5.6.7.8/live/s1", "proto": 1}]},
             ["--channel", "1"],
             ['result code=0 msg="Fetch URL list successful." requests=1',
              "entry url=rtmp://1.2.3.4:1936/live/s1?zySecret=1&zyTime=2&"
              "bizid=3 ip=1.2.3.4 port=1936 type=TCP"]),
            ({"code": -5}, [],
             ['result code=0 msg="Push has not started.(-5)" requests=1',
              "entry url=%s ip=null port=null type=null" % self.PLAY]),
        ]
        for answer, extra, want in answers:
            with self.subTest(answer=answer):
                service = _AddressService(answer)
                try:
                    lines = self.fetch("play", self.PLAY, "--v4",
                                       service.url(), *extra)
                finally:
                    service.close()
                self.assertEqual(lines, want)
                self.assertEqual(service.bodies[0]["stream_id"], "s1")
                self.assertEqual(service.bodies[0]["bizid"], 3)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
