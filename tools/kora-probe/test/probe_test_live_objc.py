#!/usr/bin/env python3
"""Probe tests of the live player's Objective-C faces (live-objc describe,
premier, v2, v1); skipped where kora-probe was built without GNUstep. The
nginx tests play nginx's RTMP module (vod, and live fed by ffmpeg -re) and
its HTTP server through both generations; they run once the engine has its
live core and are skipped, saying so, while the placeholder stands in.

Usage: probe_test_live_objc.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_helpers import (RTMP_MODULE, free_port as _free_port,
                           start_nginx)



def probe(*args, code=0, timeout=60):
    env = dict(os.environ, ASAN_OPTIONS=probe_test.OBJC_ASAN)
    r = subprocess.run([probe_test.PROBE, *args], capture_output=True,
                       env=env, timeout=timeout)
    if r.returncode != code:
        raise AssertionError("exit %d: %s" % (r.returncode,
                                               r.stderr.decode()[-2000:]))
    return r.stdout.decode().splitlines()


def skip_without_face(test):
    if not probe_test.probe_has("live-objc"):
        test.skipTest("kora-probe built without the live Objective-C faces "
                      "(GNUstep base not found)")


_TSAN = None


def under_thread_sanitizer():
    """Whether the probe was built with ThreadSanitizer: a run that makes
    an engine player ends there with the sanitizer's own "failed to set
    thread key" when the player's threads, which ran the faces' observers,
    end after GNUstep's thread-exit handlers (the faces' unit tests run
    under it all the same)."""
    global _TSAN
    if _TSAN is None:
        _TSAN = subprocess.run(["grep", "-q", "-a", "__tsan_init",
                                probe_test.PROBE]).returncode == 0
    return _TSAN


def skip_players_under_tsan(test):
    if under_thread_sanitizer():
        test.skipTest("a player's threads end after GNUstep's thread-exit "
                      "handlers under ThreadSanitizer")


class LiveObjcValuesProbeTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        skip_without_face(self)

    def test_descriptions_of_fresh_objects(self):
        lines = probe("live-objc", "describe")
        by_name = {}
        for line in lines:
            m = re.match(r"(V2ZyLiveVideoEncoderParam resolution=-?\d+|\S+) "
                         r"(.*)$", line)
            self.assertTrue(m, line)
            by_name[m.group(1)] = re.sub(r"0x[0-9a-f]+", "P", m.group(2))
        self.assertEqual(
            by_name["V2ZyLiveAudioFrame"],
            "{data:(null) sampleRate:48000,channel:1},timestamp:0")
        self.assertEqual(
            by_name["V2ZyLiveLogConfig"],
            "V2ZyLiveLogConfig:P enableObserver:0 enableConsole:0" +
            " " * 13 + "enableLogFile:1, logPath:(null)")
        self.assertEqual(
            by_name["V2ZyLiveMixStream"],
            "V2ZyLiveMixStream:P{userId: , streamId: (null), x: 0 y:0, "
            "width: 0, height: 0 zOrder: 1 inputType: 0}")
        self.assertIn("CPU\tApp: 0%", by_name["V2ZyLivePlayerStatistics"])
        self.assertIn("FPS: 0", by_name["V2ZyLivePlayerStatistics"])
        self.assertIn("fps: 0", by_name["V2ZyLivePusherStatistics"])
        rates = {}
        for name, text in by_name.items():
            m = re.match(r"V2ZyLiveVideoEncoderParam resolution=(-?\d+)$",
                         name)
            if m:
                r = re.search(r"videoBitrate:(\d+),minVideoBitrate:(\d+)",
                              text)
                rates[int(m.group(1))] = (int(r.group(1)), int(r.group(2)))
        self.assertEqual(sorted(rates), list(range(-1, 13)))
        self.assertEqual(rates[0], (150, 100))
        self.assertEqual(rates[11], (3000, 2500))
        self.assertEqual(rates[12], (1500, 800))
        self.assertEqual(rates[-1], (1500, 800))

    def test_premier_steps_and_the_lines_they_cause(self):
        lines = probe("live-objc", "premier",
                      "log-config", "2,0,0,0",
                      "zyf-log", "2", "quiet",
                      "log-config", "2,1,0,0",
                      "zyf-log", "2", "heard",
                      "zyf-log", "1", "odd",
                      "socks", "127.0.0.1", "0", "agent", "s3cret",
                      "socks", "-", "1080", "agent", "s3cret",
                      "socks", "127.0.0.1", "1080", "agent", "-",
                      "user-id", "-")
        steps = [l for l in lines if l.startswith("step=")]
        self.assertEqual(steps, [
            "step=log-config result=0", "step=zyf-log result=-",
            "step=log-config result=0", "step=zyf-log result=-",
            "step=zyf-log result=-", "step=socks result=-1",
            "step=socks result=-1", "step=socks result=0",
            "step=user-id result=-"])
        text = "\n".join(lines)
        self.assertIn("message:quiet", text)
        observed = [l for l in lines if l.startswith("observer ")]
        # The observer hears nothing until the configuration lets it.
        self.assertFalse(any("quiet" in l for l in observed), observed)
        self.assertTrue(any("message:heard" in l and "level=2" in l
                            for l in observed), observed)
        self.assertIn("not supported log type:1", text)
        self.assertNotIn("message:odd", text)
        self.assertIn("setSocks5Proxy host:1 , port:1080 , username:1, "
                      "password:0, result:1", text)
        self.assertIn("setUserId error, invalid userId..", text)
        self.assertNotIn("agent", text)
        self.assertNotIn("s3cret", text)

    def test_bad_arguments(self):
        for args in (["live-objc"], ["live-objc", "nope"],
                     ["live-objc", "describe", "x"],
                     ["live-objc", "premier"],
                     ["live-objc", "premier", "log-config", "2,1"],
                     ["live-objc", "v2"],
                     ["live-objc", "v2", "rtmp://127.0.0.1/a", "--seconds"],
                     ["live-objc", "v2", "rtmp://127.0.0.1/a",
                      "--observe-video", "1"],
                     ["live-objc", "v1", "rtmp://127.0.0.1/a", "--config",
                      "novalue"],
                     ["live-objc", "v1", "rtmp://127.0.0.1/a", "--config",
                      "noSuchKey=1"]):
            # The unknown key is found on the player's config.
            if "noSuchKey=1" in args and under_thread_sanitizer():
                continue
            with self.subTest(args=args):
                probe(*args, code=2)


class LiveObjcPlayerCallsProbeTest(unittest.TestCase):
    """The calls' results, whatever core plays."""

    def setUp(self):
        skip_without_face(self)
        skip_players_under_tsan(self)

    def test_v2_calls_give_their_codes(self):
        lines = probe("live-objc", "v2", "rtmp://127.0.0.1:9/live/x",
                      "--seconds", "0", "--property", "clearLastImage=0",
                      "--property", "noSuchKey=1",
                      "--observe-video", "0,1", "--tamo")
        self.assertIn(lines[0], ("core=live", "core=placeholder"))
        calls = [l for l in lines if l.startswith("call=")]
        self.assertEqual(calls[:4], [
            "call=setProperty result=0", "call=setProperty result=-4",
            "call=enableObserveVideoFrame result=0",
            "call=startLivePlay result=0"])
        self.assertEqual(calls[-1], "call=stopPlay result=0")

    def test_empty_addresses_are_refused(self):
        # The engine player's -2 for V2, the face's own -1 for V1.
        self.assertIn("call=startLivePlay result=-2",
                      probe("live-objc", "v2", "", "--seconds", "0"))
        self.assertIn("call=startLivePlay result=-1",
                      probe("live-objc", "v1", "", "--seconds", "0"))

    def test_v1_records_and_stops(self):
        lines = probe("live-objc", "v1", "http://127.0.0.1:9/live/x.flv",
                      "--seconds", "1", "--config", "cacheTime=2.5",
                      "--config", "bAutoAdjustCacheTime=0",
                      "--record-at", "100", "--record-stop-at", "300")
        self.assertIn("cacheTime:2.50", lines[1])
        self.assertIn("bAutoAdjustCacheTime:0", lines[1])
        calls = [l for l in lines if l.startswith("call=")]
        # The engine's player still tries to reach the address after a
        # second (its retries take longer); the placeholder never plays.
        playing = 1 if lines[0] == "core=live" else 0
        self.assertEqual(calls, [
            "call=startLivePlay result=0", "call=startRecord result=0",
            "call=stopRecord result=0", "call=isPlaying result=%d" % playing,
            "call=stopPlay result=0"])


def _events(lines, name):
    return [l for l in lines if re.match(r"t=\d+ %s\b" % name, l)]


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("nginx") and
                     shutil.which("ffprobe"),
                     "ffmpeg, ffprobe or nginx not installed")
@unittest.skipUnless(os.path.exists(RTMP_MODULE),
                     "nginx's RTMP module (libnginx-mod-rtmp) not installed")
class LiveObjcNginxProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = None
        cls.nginx = None
        cls.feeder = None
        if not probe_test.probe_has("live-objc") or under_thread_sanitizer():
            return
        first = probe("live-objc", "v2", "rtmp://127.0.0.1:9/x",
                      "--seconds", "0")[0]
        cls.placeholder = first == "core=placeholder"
        if cls.placeholder:
            return
        cls.dir = tempfile.mkdtemp(prefix="live-objc-nginx-")
        for d in ("vod", "logs", "www"):
            os.makedirs(os.path.join(cls.dir, d))
        cls.fixture = os.path.join(cls.dir, "vod", "test.flv")
        subprocess.run(
            ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "testsrc=size=640x360:rate=25", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=44100", "-t", "8", "-c:v",
             "libx264", "-g", "25", "-pix_fmt", "yuv420p", "-c:a", "aac",
             "-shortest", cls.fixture], check=True, timeout=120)
        shutil.copy(cls.fixture, os.path.join(cls.dir, "www", "test.flv"))
        cls.rtmp_port, cls.http_port = _free_port(), _free_port()
        cls.nginx = start_nginx(cls.dir, cls.rtmp_port, cls.http_port,
                                vod=True)
        # The live application, fed in real time for the whole class.
        cls.feeder = subprocess.Popen(
            ["ffmpeg", "-v", "error", "-re", "-stream_loop", "-1", "-i",
             cls.fixture, "-c", "copy", "-f", "flv",
             "rtmp://127.0.0.1:%d/live/feed" % cls.rtmp_port],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        for p in (cls.feeder, cls.nginx):
            if p and p.poll() is None:
                os.kill(p.pid, signal.SIGTERM)
                p.wait(timeout=10)
        if cls.dir:
            shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        skip_without_face(self)
        skip_players_under_tsan(self)
        if self.placeholder:
            self.skipTest("the engine's live core is not built yet (its "
                          "factory gives the placeholder player, which "
                          "plays nothing)")

    def urls(self):
        return [("rtmp vod", "rtmp://127.0.0.1:%d/vod/test.flv" %
                 self.rtmp_port),
                ("rtmp live", "rtmp://127.0.0.1:%d/live/feed" %
                 self.rtmp_port),
                ("http-flv", "http://127.0.0.1:%d/test.flv" %
                 self.http_port)]

    def test_v2_plays_with_first_frames_and_statistics(self):
        for what, url in self.urls():
            with self.subTest(what=what):
                lines = probe("live-objc", "v2", url, "--seconds", "6",
                              "--tamo", "--observe-audio", timeout=120)
                self.assertIn("call=startLivePlay result=0", lines)
                self.assertTrue(_events(lines, "onConnected"), lines[:20])
                self.assertTrue([l for l in _events(lines, "onVideoPlaying")
                                 if "first=1" in l], lines[:20])
                self.assertTrue([l for l in _events(lines, "onAudioPlaying")
                                 if "first=1" in l], lines[:20])
                self.assertTrue([l for l in
                                 _events(lines, "onVideoResolutionChanged")
                                 if l.endswith(" 640x360")], lines[:20])
                stats = _events(lines, "onStatisticsUpdate")
                self.assertTrue(stats, lines[-20:])
                self.assertTrue(_events(lines, "onPlayEvent"), lines[:20])
                self.assertTrue(_events(lines, "onPlayoutAudioFrame"),
                                lines[:20])

    def test_v1_plays_and_records_an_mp4(self):
        for what, url in self.urls():
            with self.subTest(what=what):
                lines = probe("live-objc", "v1", url, "--seconds", "6",
                              "--record-at", "1000", "--record-stop-at",
                              "4500", timeout=120)
                self.assertIn("call=startLivePlay result=0", lines)
                self.assertTrue(_events(lines, "onPlayEvent"), lines[:20])
                self.assertTrue(_events(lines, "onNetStatus"), lines[-20:])
                done = _events(lines, "onRecordComplete")
                self.assertTrue(done, lines[-20:])
                m = re.search(r"retCode=0 path=(\S+ZyKVR_\d{8}_\d{6}\.mp4)$",
                              done[0])
                self.assertTrue(m, done[0])
                path = m.group(1)
                try:
                    out = subprocess.run(
                        ["ffprobe", "-v", "error", "-show_entries",
                         "stream=codec_type,codec_name", "-of", "csv=p=0",
                         path], capture_output=True, check=True,
                        timeout=60).stdout.decode()
                    self.assertIn("h264,video", out)
                finally:
                    if os.path.exists(path):
                        os.remove(path)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
