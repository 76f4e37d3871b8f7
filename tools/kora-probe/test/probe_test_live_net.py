#!/usr/bin/env python3
"""Probe tests of the live player networks: live-config, ipv6-fetch, and
live-net playing nginx's RTMP module and its HTTP server (the dumped H.264
decodes as the file's own, the PCM holds the file's 440 Hz tone; stopping
nginx mid-stream gives the retries and then the disconnected state), and
a small Python HTTP server for what nginx does not do (403, 404, a session
id header, kept response headers).

Usage: probe_test_live_net.py PATH_TO_KORA_PROBE [unittest args]
"""
import http.server
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import probe_test
from probe_helpers import (RTMP_MODULE, free_port as _free_port,
                           start_nginx, stop_nginx)



def _fields(line):
    out = {}
    for w in line.split()[1:]:
        if "=" in w:
            k, v = w.split("=", 1)
            out[k] = v
    return out


def _framecrc(path, *select):
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, *select,
                          "-f", "framecrc", "-"], capture_output=True,
                         check=True, timeout=120).stdout.decode()
    rows = [l.split(",") for l in out.splitlines() if not l.startswith("#")]
    return [(r[4].strip(), r[5].strip()) for r in rows]


def _net(*args, timeout=60):
    r = subprocess.run([probe_test.PROBE, "live-net", *args],
                       capture_output=True, timeout=timeout,
                       env=dict(os.environ, ASAN_OPTIONS="detect_leaks=1"))
    if r.returncode != 0:
        raise AssertionError(r.stderr.decode()[-2000:])
    return r.stdout.decode().splitlines()


def _states(lines):
    return [_fields(l) for l in lines if " state=" in l]


def _dominant_hz(wav):
    """Zero crossings of the left channel over the non-silent samples."""
    with open(wav, "rb") as f:
        data = f.read()[44:]
    left = struct.unpack("<%dh" % (len(data) // 2), data)[0::2]
    left = [s for s in left if s != 0] or [0]
    crossings = sum(1 for a, b in zip(left, left[1:]) if (a < 0) != (b < 0))
    return crossings / 2.0 / (len(left) / 48000.0)


class LiveConfigProbeTest(unittest.TestCase):
    def test_defaults(self):
        out = probe_test.run("live-config").stdout.decode().splitlines()
        self.assertEqual(out, [
            "config=[url: enable_realtime:0][enable_mete_data:0]"
            "[audio_decoder_type:1][connect_timeout_ms:8000]"
            "[read_timeout_ms:8000][write_timeout_ms:8000][retry_limits:3]"
            "[retry_intervals_ms:3000][flv_session_key:][quor_domain:]"
            "[prefer_ip_stack:1][header:]",
            "cache=force:0 min:0 max:0 target:0"])

    def test_ipv6_fetch_refusals(self):
        for url in ("https://name/live/a.flv", "http://127.0.0.1/a.flv",
                    "http://[::1]:8080/a.flv", ""):
            with self.subTest(url=url):
                out = probe_test.run("ipv6-fetch", url).stdout.decode()
                self.assertEqual(out.splitlines(), ["started=0"])


class _Handler(http.server.BaseHTTPRequestHandler):
    """403, 404, a short FLV body with a session id and extra headers, and
    the same body with its first tag's type byte broken (bad.flv)."""
    body = b""

    def do_GET(self):
        if self.path.startswith("/forbidden"):
            self.send_error(403)
            return
        body = self.body
        if self.path.startswith("/bad.flv"):
            body = body[:13] + b"\x28" + body[14:]
        elif not self.path.startswith("/live.flv"):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "video/x-flv")
        self.send_header("x-session", "sess-42")
        self.send_header("b", "2")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class LiveNetHttpPeerProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="live-net-")
        flv = os.path.join(cls.dir, "a.flv")
        subprocess.run(
            ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "testsrc=size=160x120:rate=25", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v",
             "libx264", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
             "-shortest", flv], check=True, timeout=120)
        with open(flv, "rb") as f:
            _Handler.body = f.read()
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                     _Handler)
        cls.port = cls.server.server_address[1]
        cls.thread = threading.Thread(target=cls.server.serve_forever)
        cls.thread.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.thread.join()
        cls.server.server_close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def url(self, path):
        return "http://127.0.0.1:%d/%s" % (self.port, path)

    def test_not_found_retries_then_disconnects(self):
        lines = _net(self.url("missing.flv"), "--seconds", "1.5",
                     "--retry-limits", "2", "--retry-intervals-ms", "200")
        self.assertEqual([l.split(" ", 1)[1] for l in lines
                          if " error code=" in l], ["error code=404"] * 3)
        states = _states(lines)
        self.assertEqual([s["state"] for s in states], ["1", "3", "3", "4"])
        self.assertEqual(states[-1]["reason"], "0")
        self.assertEqual(states[-1]["code"], "404")

    def test_forbidden_ends_without_retry(self):
        lines = _net(self.url("forbidden.flv"), "--seconds", "1",
                     "--retry-intervals-ms", "100")
        states = _states(lines)
        self.assertEqual([s["state"] for s in states], ["1", "4"])
        self.assertEqual(states[-1]["reason"], "1")
        self.assertEqual(states[-1]["code"], "403")

    def test_local_file_slower_than_real_time_stalls_and_resumes(self):
        path = os.path.join(self.dir, "a.flv")
        # Three quarters of the pace the 2 s file needs.
        per_tick = max(1, os.path.getsize(path) // 333)
        url = "http://local.test/x.flv?path=%s&bitrate=%d" % (path, per_tick)
        lines = _net(url, "--local-prefix", "http://local.test/",
                     "--seconds", "8")
        events = [l.split(" ", 1)[1] for l in lines
                  if l.split(" ", 1)[1] in ("block_begin", "block_end")]
        self.assertEqual(events[:2], ["block_begin", "block_end"], lines)
        self.assertEqual(_states(lines)[0]["state"], "2")
        # Without the prefix the URL goes to the network (nothing listens).
        lines = _net("http://127.0.0.1:1/x.flv?path=%s&bitrate=1" % path,
                     "--seconds", "0.5", "--retry-limits", "0")
        self.assertEqual([s["state"] for s in _states(lines)], ["1", "4"])

    def test_a_body_that_ends_or_is_refused_reconnects(self):
        # A live body has no end, and a refused FLV unit leaves nothing
        # playable behind it: both reconnect, and each new response is
        # played from its own header.
        cases = [("live.flv", "end of stream"),
                 ("bad.flv", "FLV stream refused: tag type 40")]
        for path, msg in cases:
            with self.subTest(path=path):
                lines = _net(self.url(path), "--seconds", "1.5",
                             "--retry-intervals-ms", "200")
                states = _states(lines)
                self.assertEqual([s["state"] for s in states[:3]],
                                 ["1", "2", "3"], lines)
                self.assertEqual(states[2]["code"], "200")
                self.assertEqual(lines[[i for i, l in enumerate(lines)
                                        if " state=3" in l][0]]
                                 .split(" msg=", 1)[1], '"%s"' % msg)
                self.assertIn("error code=200",
                              [l.split(" ", 1)[1] for l in lines])
                # Reconnected at least once more.
                self.assertGreaterEqual(
                    [s["state"] for s in states].count("2"), 2, lines)

    def test_session_id_and_kept_headers(self):
        lines = _net(self.url("live.flv"), "--seconds", "1",
                     "--session-key", "x-session", "--rsp-info", "b",
                     "--rsp-info", "a")
        self.assertIn("session_id=sess-42", [l.split(" ", 1)[1] for l in lines])
        states = _states(lines)
        self.assertEqual(states[1]["state"], "2")
        self.assertEqual(states[1]["server_ip"], "127.0.0.1")
        self.assertTrue(any(" first_video " in l for l in lines))


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("nginx"),
                     "ffmpeg or nginx not installed")
@unittest.skipUnless(os.path.exists(RTMP_MODULE),
                     "nginx's RTMP module (libnginx-mod-rtmp) not installed")
class LiveNetNginxProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="live-net-nginx-")
        for d in ("vod", "logs", "www"):
            os.makedirs(os.path.join(cls.dir, d))
        cls.fixture = os.path.join(cls.dir, "vod", "test.flv")
        subprocess.run(
            ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=44100", "-t", "3", "-c:v",
             "libx264", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
             "-shortest", cls.fixture], check=True, timeout=120)
        shutil.copy(cls.fixture, os.path.join(cls.dir, "www", "test.flv"))

    def start_nginx(self):
        rtmp_port, http_port = _free_port(), _free_port()
        nginx = start_nginx(
            self.dir, rtmp_port, http_port, vod=True,
            extra_http="    location /slow/ { alias %s/www/; "
                       "limit_rate 20k; }\n" % self.dir)
        return nginx, rtmp_port, http_port

    @staticmethod
    def stop_nginx(nginx):
        stop_nginx(nginx)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def check_plays_the_file(self, url, *extra):
        video = os.path.join(self.dir, "out-%d.h264" % _free_port())
        pcm = video + ".wav"
        lines = _net(url, "--seconds", "5", "--metadata", "--dump-video",
                     video, "--pcm-out", pcm, *extra)
        self.assertEqual(_states(lines)[1]["state"], "2", lines[:5])
        first = [l for l in lines if " first_video " in l]
        self.assertTrue(first, [l for l in lines if " meta " not in l])
        sys.stderr.write("%s: %s\n" % (url, first[0]))
        want = _framecrc(self.fixture, "-map", "0:v")
        self.assertEqual(_framecrc(video)[:len(want)], want)
        self.assertAlmostEqual(_dominant_hz(pcm), 440, delta=20)
        self.assertTrue(any(" meta duration=" in l for l in lines))

    def test_each_network_plays_the_file(self):
        nginx, rtmp_port, http_port = self.start_nginx()
        try:
            # nginx sends the file at once and ends it; a network stops
            # (and empties its buffers) when it gives up after the end, so
            # each is kept retrying until the first pass has played out,
            # and the dump begins with the whole file.
            retrying = ("--retry-limits", "3", "--retry-intervals-ms", "4000")
            cases = [("rtmp://127.0.0.1:%d/vod/test.flv" % rtmp_port,
                      retrying),
                     ("http://127.0.0.1:%d/test.flv" % http_port, retrying)]
            for url, extra in cases:
                with self.subTest(url=url):
                    self.check_plays_the_file(url, *extra)
        finally:
            self.stop_nginx(nginx)

    def test_stopping_nginx_gives_retries_then_disconnected(self):
        # A refused RTMP connect takes the socket's whole 10 s connect
        # time-out, so that case retries once.
        for kind, retries, seconds, want in (
                ("rtmp", "1", "14", ["3", "4"]),
                ("http", "2", "4", ["3", "3", "4"])):
            with self.subTest(kind=kind):
                nginx, rtmp_port, http_port = self.start_nginx()
                feed = None
                try:
                    if kind == "rtmp":
                        url = "rtmp://127.0.0.1:%d/live/cam" % rtmp_port
                        feed = subprocess.Popen(
                            ["ffmpeg", "-v", "error", "-re", "-stream_loop",
                             "-1", "-i", self.fixture, "-c", "copy", "-f",
                             "flv", url], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
                        time.sleep(0.5)
                    else:
                        url = "http://127.0.0.1:%d/slow/test.flv" % http_port
                    proc = subprocess.Popen(
                        [probe_test.PROBE, "live-net", url, "--seconds",
                         seconds, "--retry-limits", retries,
                         "--retry-intervals-ms", "200"],
                        stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL)
                    time.sleep(1.5)
                    self.stop_nginx(nginx)
                    out, _ = proc.communicate(timeout=60)
                finally:
                    if feed:
                        os.kill(feed.pid, signal.SIGTERM)
                        feed.wait(timeout=10)
                    self.stop_nginx(nginx)
                states = [s["state"] for s in _states(out.decode().splitlines())]
                self.assertEqual(states[:2], ["1", "2"], states)
                self.assertEqual(states[2:], want, states)


def _flv_tags(data):
    """(type, timestamp ms, raw tag bytes with its trailing size) per tag."""
    tags, at = [], 13
    while at + 11 <= len(data):
        size = int.from_bytes(data[at + 1:at + 4], "big")
        ts = int.from_bytes(data[at + 4:at + 7], "big") | (data[at + 7] << 24)
        end = at + 11 + size + 4
        tags.append((data[at], ts, data[at:end]))
        at = end
    return tags


class _AbrHandler(http.server.BaseHTTPRequestHandler):
    """Two renditions of one live source: the stream from its start, or,
    with ?abr_pts=N, from its key frame at N; paced like a live stream
    with one second sent ahead."""
    renditions = {}
    paths = []

    def do_GET(self):
        path, _, query = self.path.partition("?")
        name = path.strip("/")
        if name not in self.renditions:
            self.send_error(404)
            return
        self.paths.append(self.path)
        header, config, tags = self.renditions[name]
        start = 0
        for kv in query.split("&"):
            if kv.startswith("abr_pts="):
                start = int(kv.split("=", 1)[1])
        body = [t for t in tags if t[1] >= start]
        keys = [i for i, t in enumerate(body) if t[0] == 9 and
                (t[2][11] >> 4) == 1]
        body = body[keys[0]:] if keys else []
        self.send_response(200)
        self.send_header("Content-Type", "video/x-flv")
        self.end_headers()
        try:
            self.wfile.write(header + b"".join(config))
            began = time.monotonic()
            for _, ts, raw in body:
                ahead = (ts - start) / 1000.0 - 1.0
                wait = began + ahead - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                self.wfile.write(raw)
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError):
            pass

    def log_message(self, *args):
        pass


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class LiveNetSwitchProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="live-net-abr-")
        for name, size in (("a.flv", "320x240"), ("b.flv", "160x120")):
            out = os.path.join(cls.dir, name)
            subprocess.run(
                ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                 "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=44100", "-t", "12",
                 "-s", size, "-c:v", "libx264", "-bf", "0", "-g", "25",
                 "-keyint_min", "25", "-sc_threshold", "0", "-pix_fmt",
                 "yuv420p", "-c:a", "aac", "-shortest", out],
                check=True, timeout=120)
            with open(out, "rb") as f:
                data = f.read()
            tags = _flv_tags(data)
            # The metadata and the two sequence headers lead every answer.
            config = [raw for kind, ts, raw in tags[:3]]
            _AbrHandler.renditions[name] = (data[:13], config, tags[3:])
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                     _AbrHandler)
        cls.port = cls.server.server_address[1]
        cls.thread = threading.Thread(target=cls.server.serve_forever)
        cls.thread.start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.thread.join()
        cls.server.server_close()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_switch_meets_the_buffered_key_frame(self):
        _AbrHandler.paths.clear()
        base = "http://127.0.0.1:%d/" % self.port
        video = os.path.join(self.dir, "switch.h264")
        lines = _net(base + "a.flv", "--seconds", "6", "--switch-at", "3000",
                     base + "b.flv", "--dump-video", video)
        results = [l.split(" ", 1)[1] for l in lines if " switch " in l]
        self.assertEqual(results, ["switch result=0"], lines[-10:])
        self.assertEqual(_AbrHandler.paths[0], "/a.flv")
        second = _AbrHandler.paths[1]
        self.assertRegex(second, r"^/b\.flv\?abr_pts=\d+$")
        keys = [ts for kind, ts, raw in _AbrHandler.renditions["b.flv"][2]
                if kind == 9 and (raw[11] >> 4) == 1]
        self.assertIn(int(second.split("=")[1]), keys)
        widths = subprocess.run(
            ["ffprobe", "-v", "error", "-select_streams", "v",
             "-show_entries", "frame=width", "-of", "csv=p=0", video],
            capture_output=True, check=True, timeout=60).stdout.split()
        self.assertIn(b"320", widths)
        self.assertIn(b"160", widths)
        # The new rendition follows the old one, without going back.
        at = widths.index(b"160")
        self.assertEqual(widths[at:], [b"160"] * (len(widths) - at))


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
