#!/usr/bin/env python3
"""Probe tests of music decoding: music-decode against ffmpeg's own decode
(files with and without an extension, start and seek positions, the PCM
reader, a suffixless address on a loopback HTTP server with byte ranges,
bad input), music-cache's ring and seekable tracks, and clip-cache's LRU.

Usage: probe_test_audio_music.py PATH_TO_KORA_PROBE [unittest args]
"""
import array
import math
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import probe_test

HAVE_FFMPEG = shutil.which("ffmpeg") is not None

# A loopback file server with byte ranges; every request's Range header goes
# to the log. --ignore-range answers 200 with the whole file instead.
RANGE_SERVER = r'''
import http.server, os, re, sys
root, port, log, ignore = sys.argv[1], int(sys.argv[2]), sys.argv[3], \
    len(sys.argv) > 4

class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        rng = self.headers.get("Range", "")
        with open(log, "a") as f:
            f.write("%s|%s\n" % (self.path, rng))
        path = os.path.join(root, self.path.lstrip("/"))
        if not os.path.isfile(path):
            self.send_error(404)
            return
        with open(path, "rb") as f:
            data = f.read()
        m = re.match(r"bytes=(\d+)-(\d+)$", rng)
        if ignore or not m:
            self.send_response(200)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        a, b = int(m.group(1)), min(int(m.group(2)), len(data) - 1)
        if a >= len(data):
            self.send_error(416)
            return
        self.send_response(206)
        self.send_header("Content-Range", "bytes %d-%d/%d" % (a, b, len(data)))
        self.send_header("Content-Length", str(b - a + 1))
        self.end_headers()
        self.wfile.write(data[a:b + 1])

http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
'''


def fields(line):
    return dict(word.split("=", 1) for word in line.split() if "=" in word)


def make_fixture(path, rate, seconds, *codec_args):
    subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
         "-i", "aevalsrc=0.4*sin(2*PI*440*t)+0.1*sin(2*PI*3000*t)|"
         "0.3*sin(2*PI*660*t+1):s=%d:d=%s" % (rate, seconds)]
        + list(codec_args) + [path], check=True)


def reference(path, out):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i",
                    path, "-f", "s16le", "-ar", "48000", "-ac", "2", out],
                   check=True)
    return read_pcm(out)


def read_pcm(path):
    a = array.array("h")
    with open(path, "rb") as f:
        a.frombytes(f.read())
    return a


def aligned_snr_db(ref, ours, max_lag=300):
    """SNR of `ours` against `ref` (interleaved stereo) at the best lag,
    the lag found on a short window in the middle, the edges left out."""
    n = min(len(ref), len(ours)) // 2
    mid = n // 2
    window = range(mid - 1000, mid + 1000)
    best = None
    for lag in range(-max_lag, max_lag + 1):
        e = 0
        for i in window:
            d = ref[2 * i] - ours[2 * (i + lag)]
            e += d * d
        if best is None or e < best[0]:
            best = (e, lag)
    lag = best[1]
    sig = err = 0
    for i in range(2400, n - 2400):
        j = i + lag
        if j < 0 or j >= n:
            continue
        for c in (0, 1):
            r = ref[2 * i + c]
            d = r - ours[2 * j + c]
            sig += r * r
            err += d * d
    return 200.0 if err == 0 else 10 * math.log10(sig / err)


# What every class below shares: a temp folder of fixtures and the probe.
def _set_up(test):
    if not HAVE_FFMPEG:
        test.skipTest("ffmpeg not installed")
    test.dir = tempfile.mkdtemp(prefix="probe_music_")


def _tear_down(test):
    shutil.rmtree(test.dir)


def _path(test, name):
    return os.path.join(test.dir, name)


def _probe(test, *args, ok=True):
    r = probe_test.run(*args)
    if ok:
        test.assertEqual(r.returncode, 0, r.stderr.decode())
    return r.stdout.decode().splitlines()


class MusicDecodeProbeTest(unittest.TestCase):
    setUp = _set_up
    tearDown = _tear_down
    path = _path
    probe = _probe

    def decode(self, *args, ok=True):
        lines = self.probe("music-decode", *args, ok=ok)
        self.assertEqual(len(lines), 3, lines)
        self.assertRegex(lines[0], r"^open=[01] duration_ms=\d+ "
                                   r"repaired=[01] loader=[01]$")
        self.assertRegex(lines[1], r"^frames=\d+ bytes=\d+$")
        self.assertRegex(lines[2], r"^end=(eof|error) code=-?\d+$")
        return fields(lines[0]), fields(lines[1]), fields(lines[2])

    def test_matches_ffmpeg(self):
        cases = [
            ("s48.wav", 48000, ["-c:a", "pcm_s16le"], 60),
            ("s48.mp3", 48000, ["-c:a", "libmp3lame", "-b:a", "192k"], 60),
            ("s44.mp3", 44100, ["-c:a", "libmp3lame", "-b:a", "192k"], 35),
            ("s44.aac", 44100, ["-c:a", "aac", "-f", "adts"], 35),
            ("s44.m4a", 44100, ["-c:a", "aac"], 35),
        ]
        for name, rate, codec, min_snr in cases:
            with self.subTest(name=name):
                src = self.path(name)
                make_fixture(src, rate, 2, *codec)
                ref = reference(src, self.path(name + ".ref"))
                out = self.path(name + ".pcm")
                opened, counts, end = self.decode(src, "--out", out)
                self.assertEqual(opened["open"], "1")
                self.assertEqual(opened["repaired"], "0")
                self.assertEqual(opened["loader"], "0")
                self.assertLess(abs(int(opened["duration_ms"]) - 2000), 50)
                self.assertEqual(end, {"end": "eof", "code": "0"})
                self.assertEqual(int(counts["bytes"]), os.path.getsize(out))
                ours = read_pcm(out)
                self.assertLess(abs(len(ours) - len(ref)), 48000 * 2 // 20)
                self.assertGreater(aligned_snr_db(ref, ours), min_snr)

    def test_start_seek_and_pcm_clip(self):
        src = self.path("a.wav")
        make_fixture(src, 48000, 2, "-c:a", "pcm_s16le")
        ref = reference(src, self.path("a.ref"))
        out = self.path("start.pcm")
        _, counts, _ = self.decode(src, "--start", "500", "--out", out)
        self.assertEqual(read_pcm(out).tobytes(), ref[48000:].tobytes())
        _, counts, _ = self.decode(src, "--seek-at", "500:1500")
        # 500 ms (to the end of the decode step that crossed it), then the
        # last 500 ms.
        self.assertGreaterEqual(int(counts["bytes"]), 1000 * 192)
        self.assertLess(int(counts["bytes"]), 1000 * 192 + 4 * 4096)
        opened, counts, end = self.decode(src, "--pcm-clip", "--out", out)
        self.assertEqual(opened["duration_ms"], "2000")
        self.assertEqual(counts, {"frames": "100", "bytes": "384000"})
        self.assertEqual(read_pcm(out).tobytes(), ref.tobytes())

    def test_extensionless_file_is_repaired(self):
        src = self.path("song.mp3")
        make_fixture(src, 44100, 1, "-c:a", "libmp3lame")
        bare = self.path("song")
        os.rename(src, bare)
        opened, counts, end = self.decode(bare)
        self.assertEqual(opened["repaired"], "1")
        self.assertEqual(end["end"], "eof")
        self.assertGreater(int(counts["bytes"]), 180000)

    def test_bad_input(self):
        good = self.path("g.mp3")
        make_fixture(good, 44100, 1, "-c:a", "libmp3lame")
        with open(good, "rb") as f:
            mp3 = f.read()
        for name, data in (("empty.mp3", b""), ("text.mp3", b"x" * 3000),
                           ("cut.mp3", mp3[:600]), ("mp3.wav", mp3),
                           ("plain", b"no audio at all")):
            with self.subTest(name=name):
                with open(self.path(name), "wb") as f:
                    f.write(data)
                r = probe_test.run("music-decode", self.path(name))
                self.assertIn(r.returncode, (0, 1), r.stderr.decode())
                lines = r.stdout.decode().splitlines()
                self.assertEqual(len(lines), 3, lines)
                if fields(lines[0])["open"] == "0":
                    self.assertEqual(lines[2], "end=error code=-4001")


class MusicStreamProbeTest(unittest.TestCase):
    setUp = _set_up
    tearDown = _tear_down
    path = _path
    probe = _probe

    def start_server(self, *extra):
        www = self.path("www")
        os.makedirs(www, exist_ok=True)
        script = self.path("range_server.py")
        with open(script, "w") as f:
            f.write(RANGE_SERVER)
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()
        self.log = self.path("ranges.log")
        self.server = subprocess.Popen(
            [sys.executable, script, www, str(port), self.log] + list(extra),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_server)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), 0.2).close()
                break
            except OSError:
                time.sleep(0.05)
        return www, "http://127.0.0.1:%d/" % port

    def stop_server(self):
        os.kill(self.server.pid, signal.SIGTERM)
        self.server.wait()

    def ranges(self):
        with open(self.log) as f:
            return [line.rstrip("\n") for line in f]

    def test_suffixless_address_reads_by_ranges(self):
        www, base = self.start_server()
        make_fixture(os.path.join(www, "stream"), 44100, 2, "-c:a",
                     "libmp3lame", "-f", "mp3")
        ref = reference(os.path.join(www, "stream"), self.path("ref.pcm"))
        out = self.path("out.pcm")
        lines = self.probe("music-decode", base + "stream", "--out", out)
        opened = fields(lines[0])
        self.assertEqual(opened["open"], "1")
        self.assertEqual(opened["loader"], "1")
        self.assertEqual(lines[2], "end=eof code=0")
        log = self.ranges()
        self.assertEqual(log[0], "/stream|bytes=0-15")
        self.assertTrue(all("|bytes=" in line for line in log), log)
        self.assertGreater(aligned_snr_db(ref, read_pcm(out)), 35)

    def test_server_ignoring_range_or_missing_fails_to_open(self):
        www, base = self.start_server("--ignore-range")
        make_fixture(os.path.join(www, "stream"), 44100, 1, "-c:a",
                     "libmp3lame", "-f", "mp3")
        for name in ("stream", "missing"):
            with self.subTest(name=name):
                r = probe_test.run("music-decode", base + name)
                lines = r.stdout.decode().splitlines()
                self.assertEqual(fields(lines[0])["open"], "0")
                self.assertEqual(lines[2], "end=error code=-4001")


class MusicCacheProbeTest(unittest.TestCase):
    setUp = _set_up
    tearDown = _tear_down
    path = _path
    probe = _probe

    def cache(self, *args):
        lines = self.probe("music-cache", *args)
        self.assertRegex(lines[0], r"^track=(ring|seekable) buffered_ms=\d+$")
        reads = [fields(line) for line in lines[1:]]
        for line in lines[1:]:
            self.assertRegex(line, r"^read pos_ms=-?\d+ bytes=\d+$")
        return fields(lines[0]), reads

    def test_ring_window(self):
        src = self.path("a.wav")
        make_fixture(src, 48000, 3, "-c:a", "pcm_s16le")
        head, reads = self.cache(src, "--seek", "1000")
        self.assertEqual(head["track"], "ring")
        # 400 ms ahead plus at most one decode step.
        self.assertGreaterEqual(int(head["buffered_ms"]), 400)
        self.assertLess(int(head["buffered_ms"]), 450)
        # The ring ignores the seek and plays the whole file in 20 ms reads.
        self.assertEqual(reads[0], {"pos_ms": "0", "bytes": "3840"})
        self.assertEqual(len(reads), 151)
        self.assertEqual(reads[-1], {"pos_ms": "3000", "bytes": "0"})

    def test_seekable_whole_range_and_reverse(self):
        src = self.path("a.wav")
        make_fixture(src, 48000, 2, "-c:a", "pcm_s16le")
        head, reads = self.cache(src, "--precise")
        self.assertEqual(head, {"track": "seekable", "buffered_ms": "2000"})
        self.assertEqual(len(reads), 101)
        head, reads = self.cache(src, "--precise", "--seek", "1000",
                                 "--reverse", "--read-ms", "100")
        self.assertEqual([r["pos_ms"] for r in reads[:-1]],
                         [str(900 - 100 * i) for i in range(10)])
        self.assertTrue(all(r["bytes"] == "19200" for r in reads[:-1]))
        self.assertEqual(reads[-1], {"pos_ms": "0", "bytes": "0"})


class ClipCacheProbeTest(unittest.TestCase):
    setUp = _set_up
    tearDown = _tear_down
    path = _path
    probe = _probe

    def test_lru_of_ten(self):
        src = self.path("clip.wav")
        make_fixture(src, 48000, 0.5, "-c:a", "pcm_s16le")
        clips = []
        for i in range(11):
            clips.append(self.path("clip%d.wav" % i))
            shutil.copy(src, clips[-1])
        long_clip = self.path("long.wav")
        make_fixture(long_clip, 8000, 35, "-c:a", "pcm_s16le", "-ac", "1")
        # clip0 is read again before clip10 comes, so clip1 goes.
        order = clips[:10] + [clips[0], clips[10], clips[1], clips[0],
                              long_clip, long_clip]
        lines = self.probe("clip-cache", *order)
        hits = [fields(line)["hit"] for line in lines[:-1]]
        self.assertEqual(hits, ["0"] * 10 + ["1", "0", "0", "1", "0", "0"])
        self.assertEqual(lines[-1], "entries=10")


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
