#!/usr/bin/env python3
"""Probe tests of the whole live player (live-play) against nginx's RTMP
module fed by `ffmpeg -re` (a 320x240 test picture with a 440 Hz tone and
a 1-s GOP, made at test time) and nginx's HTTP server serving an FLV file:
the client's events in order, the played tone in the recorded speaker,
a recording of the played stream, and a start again after the server
went away and came back.

Usage: probe_test_live_play.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import probe_test
from probe_helpers import (RTMP_MODULE, free_port as _free_port,
                           start_nginx, stop_nginx)

SOURCE = ["-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-f", "lavfi",
          "-i", "sine=frequency=440:sample_rate=44100"]
CODING = ["-c:v", "libx264", "-g", "25", "-keyint_min", "25",
          "-sc_threshold", "0", "-bf", "0", "-pix_fmt", "yuv420p",
          "-c:a", "aac"]


def _events(lines):
    """The event codes and the other callbacks' names, in order; the
    decoder's choice (2008) comes whenever the first frame reaches it, so
    it is left out."""
    out = []
    for line in lines:
        m = re.match(r"t=\d+ (event=-?\d+|connected|video_playing=\d|"
                     r"audio_playing=\d|error code=-?\d+)", line)
        if m and m.group(1) != "event=2008":
            out.append(m.group(1))
    return out


def _end(lines):
    last = lines[-1]
    assert last.startswith("end"), lines[-5:]
    return dict(w.split("=") for w in last.split()[1:])


def _tone(wav):
    """(rough frequency, RMS amplitude) of the first channel, by sox."""
    out = subprocess.run(["sox", wav, "-n", "remix", "1", "stat"],
                         capture_output=True, timeout=60).stderr.decode()
    freq = int(re.search(r"Rough\s+frequency:\s+(-?\d+)", out).group(1))
    rms = float(re.search(r"RMS\s+amplitude:\s+([\d.]+)", out).group(1))
    return freq, rms


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("nginx") and
                     shutil.which("sox"), "ffmpeg, nginx or sox not installed")
@unittest.skipUnless(os.path.exists(RTMP_MODULE),
                     "nginx's RTMP module (libnginx-mod-rtmp) not installed")
class LivePlayNginxProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="live-play-")
        for d in ("logs", "www"):
            os.makedirs(os.path.join(cls.dir, d))
        subprocess.run(["ffmpeg", "-v", "error", "-y", *SOURCE, "-t", "8",
                        *CODING, "-shortest",
                        os.path.join(cls.dir, "www", "test.flv")],
                       check=True, timeout=120)
        cls.rtmp_port, cls.http_port = _free_port(), _free_port()
        cls.nginx = None
        cls.feed = None

    @classmethod
    def tearDownClass(cls):
        cls.stop_feed()
        cls.stop_nginx()
        shutil.rmtree(cls.dir, ignore_errors=True)

    @classmethod
    def start_nginx(cls):
        cls.nginx = start_nginx(cls.dir, cls.rtmp_port, cls.http_port)

    @classmethod
    def stop_nginx(cls):
        stop_nginx(cls.nginx)
        cls.nginx = None

    @classmethod
    def start_feed(cls):
        cls.feed = subprocess.Popen(
            ["ffmpeg", "-v", "error", "-re", *SOURCE, *CODING, "-f", "flv",
             cls.rtmp_url()], stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        # The first key frame reaches nginx.
        time.sleep(1.0)

    @classmethod
    def stop_feed(cls):
        if cls.feed and cls.feed.poll() is None:
            os.kill(cls.feed.pid, signal.SIGTERM)
            cls.feed.wait(timeout=10)
        cls.feed = None

    @classmethod
    def rtmp_url(cls):
        return "rtmp://127.0.0.1:%d/live/cam" % cls.rtmp_port

    def setUp(self):
        self.start_nginx()
        self.start_feed()

    def tearDown(self):
        self.stop_feed()
        self.stop_nginx()

    def play(self, url, *args, timeout=60):
        wav = os.path.join(self.dir, "out-%d.wav" % _free_port())
        proc = subprocess.Popen(
            [probe_test.PROBE, "live-play", url, "--pcm-out", wav, *args],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=dict(os.environ, ASAN_OPTIONS="detect_leaks=1"))
        return proc, wav

    def finish(self, proc):
        out, _ = proc.communicate(timeout=60)
        self.assertEqual(0, proc.returncode)
        return out.decode().splitlines()

    def check_plays(self, url, ended=False):
        proc, wav = self.play(url, "--seconds", "4")
        lines = self.finish(proc)
        events = _events(lines)
        if ended:
            # A file sent at once ends while it plays from the buffers: a
            # lost connection, and the player reconnects.
            self.assertIn("event=2103", events, lines[:20])
            events = [e for e in events if e != "event=2103"]
        # Connected and receiving first, then one "Begin play" before the
        # first audio and video.
        self.assertEqual(["event=2001", "event=2002", "connected",
                          "event=2004"], events[:4], lines[:8])
        self.assertEqual(1, events.count("event=2004"))
        for first in ("event=2026", "audio_playing=1", "event=2003",
                      "video_playing=1"):
            self.assertIn(first, events[4:], lines[:20])
        self.assertLess(events.index("event=2026"),
                        events.index("audio_playing=1"))
        self.assertLess(events.index("event=2003"),
                        events.index("video_playing=1"))
        self.assertTrue(any(" net_status " in l and "VIDEO_WIDTH=320" in l
                            for l in lines))
        end = _end(lines)
        self.assertIn("first_audio_ms", end)
        self.assertIn("first_video_decoded_ms", end)
        freq, rms = _tone(wav)
        self.assertAlmostEqual(440, freq, delta=20)
        self.assertGreater(rms, 0.01)
        return end

    def test_rtmp_plays_the_live_stream(self):
        end = self.check_plays(self.rtmp_url())
        sys.stderr.write("rtmp: %s\n" % end)

    def test_http_flv_plays_the_file(self):
        end = self.check_plays("http://127.0.0.1:%d/test.flv" % self.http_port,
                               ended=True)
        sys.stderr.write("http-flv: %s\n" % end)

    def test_records_the_played_stream(self):
        rec = os.path.join(self.dir, "rec-%d.mp4" % _free_port())
        proc, _ = self.play(self.rtmp_url(), "--seconds", "6.5",
                            "--record-at", "500", rec, "--record-stop-at",
                            "5500")
        lines = self.finish(proc)
        marks = [l for l in lines if " record_" in l]
        self.assertRegex(marks[0], r"^t=\d+ record_start code=0 path=")
        self.assertRegex(marks[-1], r"^t=\d+ record_complete code=0 path=")
        progress = [l for l in marks if " record_progress " in l]
        self.assertTrue(progress, marks)
        out = subprocess.run(
            ["ffprobe", "-v", "error", "-show_entries",
             "format=format_name,duration:stream=codec_name,width,height,"
             "sample_rate", "-of", "flat", rec],
            capture_output=True, check=True, timeout=60).stdout.decode()
        info = dict(l.split("=", 1) for l in out.splitlines())
        codecs = sorted(v.strip('"') for k, v in info.items()
                        if k.endswith(".codec_name"))
        self.assertEqual(["aac", "h264"], codecs, out)
        self.assertIn("320", info.values())
        self.assertIn('"48000"', info.values())
        self.assertIn("mp4", info["format.format_name"])
        # The file runs from its first key frame to the stop: what the last
        # progress report had, and the time since it.
        t, ms = re.match(r"t=(\d+) record_progress ms=(\d+)",
                         progress[-1]).groups()
        stop = int(re.match(r"t=(\d+)", marks[-1]).group(1))
        want = (int(ms) + stop - int(t)) / 1000.0
        self.assertAlmostEqual(want, float(info["format.duration"].strip('"')),
                               delta=0.5)
        subprocess.run(["ffmpeg", "-v", "error", "-xerror", "-i", rec, "-f",
                        "null", "-"], check=True, timeout=60)

    def test_starts_again_after_the_server_went_away(self):
        url = self.rtmp_url()
        proc, wav = self.play(url, "--seconds", "8", "--property",
                              "maxNumberOfReconnection=0", "--start-at",
                              "5000", url)
        time.sleep(2.5)
        self.stop_feed()
        self.stop_nginx()
        time.sleep(0.5)
        self.start_nginx()
        self.start_feed()
        lines = self.finish(proc)
        events = _events(lines)
        # Given up at once, then a second playback from the start.
        down = events.index("event=-2301")
        self.assertEqual("error code=-8", events[down + 1])
        again = events[down + 2:]
        self.assertEqual(["event=2001", "event=2002", "connected",
                          "event=2004"], again[:4], lines)
        self.assertIn("video_playing=1", again)
        self.assertIn("audio_playing=1", again)
        # The end line's times are those of the second start.
        end = _end(lines)
        self.assertLess(int(end["first_video_decoded_ms"]), 3000)
        freq, _ = _tone(wav)
        self.assertAlmostEqual(440, freq, delta=20)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
