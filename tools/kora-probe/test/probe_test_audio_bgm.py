#!/usr/bin/env python3
"""Probe tests of music playback: music-copyright with and without the
stand-in copyrighted-media component; music-play with fixtures made by
ffmpeg and its mixes checked by sox.

Usage: probe_test_audio_bgm.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test


def _fields(line):
    return dict(part.split("=", 1) for part in line.split()[1:])


class MusicCopyrightProbeTest(unittest.TestCase):
    def probe(self, *args):
        r = probe_test.run("music-copyright", *args)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return r.stdout.decode().splitlines()

    def test_component_resolves_and_hears_every_play_event(self):
        lines = self.probe("CopyRightMusic://song 7", "--room", "room 1/a",
                           "--user", "u\u00e4", "--component", "fake")
        self.assertEqual(lines[0], "resolved=fake-media://song 7")
        kinds = [line.split()[1] for line in lines[1:]]
        self.assertEqual(kinds, ["kind=" + k for k in (
            "start", "progress", "pause", "resume", "seek", "finish")])
        for line in lines[1:]:
            self.assertEqual(_fields(line)["room"], "room%201%2fa")
            self.assertEqual(_fields(line)["user"], "u%c3%a4")

    def test_paths_without_component_or_prefix_are_left_alone(self):
        cases = [
            ("CopyRightMusic://song", ()),
            ("copyrightmusic://song", ("--component", "fake")),
            ("/music/a.mp3", ("--component", "fake")),
        ]
        for path, extra in cases:
            with self.subTest(path=path, extra=extra):
                lines = self.probe(path, "--room", "r", "--user", "u", *extra)
                self.assertEqual(lines, ["resolved=" + path])

    def test_bad_arguments_are_usage_errors(self):
        for args in ([], ["p", "--component", "real"], ["p", "--bogus"]):
            with self.subTest(args=args):
                r = probe_test.run("music-copyright", *args)
                self.assertNotEqual(r.returncode, 0)


HAVE_PEERS = (shutil.which("ffmpeg") is not None
              and shutil.which("sox") is not None)


def _sox_info(path, flag):
    return subprocess.run(["sox", "--i", flag, path], check=True,
                          capture_output=True).stdout.decode().strip()


def _sox_stat(path, *effects):
    """sox's stat of the file after `effects` (a band-pass for one tone)."""
    r = subprocess.run(["sox", path, "-n", *effects, "stat"],
                       capture_output=True, check=True)
    stats = {}
    for line in r.stderr.decode().splitlines():
        if ":" in line:
            key, value = line.rsplit(":", 1)
            try:
                stats[key.strip()] = float(value)
            except ValueError:
                pass
    return stats


def _band_rms(path, low, high):
    return _sox_stat(path, "sinc", "%d-%d" % (low, high))["RMS     amplitude"]


@unittest.skipUnless(HAVE_PEERS, "ffmpeg or sox not installed")
class MusicPlayProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.mp3 = os.path.join(cls.tmp.name, "tone440.mp3")
        cls.m4a = os.path.join(cls.tmp.name, "tone1k.m4a")
        for path, freq, codec in ((cls.mp3, 440, "libmp3lame"),
                                  (cls.m4a, 1000, "aac")):
            subprocess.run(
                ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f",
                 "lavfi", "-i",
                 "sine=frequency=%d:sample_rate=48000:duration=2" % freq,
                 "-ac", "2", "-c:a", codec, path], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def play(self, *args):
        r = probe_test.run("music-play", *args)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        lines = r.stdout.decode().splitlines()
        return [line for line in lines
                if re.match(r"(event|progress|pulls)", line)]

    def wav(self, name):
        return os.path.join(self.tmp.name, name)

    def test_two_files_fill_the_playout_and_only_published_ones_go_out(self):
        playout, publish = self.wav("both.wav"), self.wav("pub.wav")
        lines = self.play("--ms", "2500", "--playout-wav", playout,
                          "--publish-wav", publish, "1=" + self.mp3,
                          "2=%s,publish=0" % self.m4a)
        self.assertEqual(lines[:2], ["event start id=1 code=0",
                                     "event start id=2 code=0"])
        self.assertEqual(sorted(lines[2:4]), ["event complete id=1 code=0",
                                              "event complete id=2 code=0"])
        progress = [_fields(line) for line in lines[4:6]]
        for p in progress:
            self.assertGreaterEqual(int(p["last_ms"]), 2000)
        self.assertEqual(lines[6].split()[0], "pulls=250")
        for path in (playout, publish):
            self.assertEqual(_sox_info(path, "-r"), "48000")
            self.assertEqual(_sox_info(path, "-c"), "2")
            self.assertAlmostEqual(float(_sox_info(path, "-D")), 2.5,
                                   places=2)
        # Both tones in the playout mix; only the published one goes out.
        self.assertGreater(_band_rms(playout, 400, 480), 0.001)
        self.assertGreater(_band_rms(playout, 950, 1050), 0.001)
        self.assertGreater(_band_rms(publish, 400, 480), 0.001)
        self.assertLess(_band_rms(publish, 950, 1050), 0.0002)

    def test_playout_rate_and_window_with_a_loop(self):
        playout = self.wav("window.wav")
        lines = self.play("--ms", "3000", "--rate", "44100", "--playout-wav",
                          playout, "5=%s,loop=1,start=500,end=1500" % self.mp3)
        self.assertEqual(lines[:3], ["event start id=5 code=0",
                                     "event loop id=5 remaining=0",
                                     "event complete id=5 code=0"])
        self.assertEqual(_sox_info(playout, "-r"), "44100")
        self.assertAlmostEqual(float(_sox_info(playout, "-D")), 3.0, places=2)
        # Two passes of 1 s of music in 3 s of pulls.
        silent = int(_fields("x " + lines[-1])["silent_pulls"])
        self.assertGreaterEqual(silent, 95)
        self.assertLessEqual(silent, 106)

    def test_actions_shape_the_play(self):
        # 350 pulls; the MP3 holds a little over 2 s of music.
        cases = [
            # a pause of 1 s: the whole music, 1 s later.
            (("pause:1@500", "resume:1@1500"), 350 - 204),
            # a seek from 0.2 s to 1.5 s skips 1.3 s of it.
            (("seek:1:1500@200",), 350 - 20 - 54),
            # a stop at 0.7 s ends it without an event.
            (("stop:1@700",), 350 - 70),
        ]
        for actions, silent in cases:
            with self.subTest(actions=actions):
                lines = self.play("--ms", "3500", "1=" + self.mp3, *actions)
                completes = [l for l in lines if "complete" in l]
                self.assertEqual(len(completes),
                                 0 if "stop" in actions[0] else 1)
                got = int(_fields("x " + lines[-1])["silent_pulls"])
                self.assertLessEqual(abs(got - silent), 4, lines)

    def test_volumes_reach_the_mixes(self):
        playout, publish = self.wav("vol_po.wav"), self.wav("vol_pu.wav")
        self.play("--ms", "1000", "--playout-wav", playout, "--publish-wav",
                  publish, "1=%s,playout_vol=0,publish_vol=100" % self.mp3)
        self.assertLess(_sox_stat(playout)["Maximum amplitude"], 0.001)
        self.assertGreater(_sox_stat(publish)["Maximum amplitude"], 0.05)
        # allvol sets both for what is playing.
        self.play("--ms", "1000", "--playout-wav", playout, "1=" + self.mp3,
                  "allvol:0@0")
        self.assertLess(_sox_stat(playout)["Maximum amplitude"], 0.001)

    def test_bad_input_is_reported_not_crashed_on(self):
        cases = [
            ("9=/no/such/file.mp3", [], ["event error id=9 code=-4001",
                                         "event start id=9 code=-4001"]),
            ("9=%s,start=1500,end=500" % self.mp3, [],
             ["event error id=9 code=-4001", "event start id=9 code=-4001"]),
            ("9=%s,loop=0" % self.mp3, ["seek:9:99999@100", "pause:4@10",
                                        "resume:4@20", "stop:4@30"],
             ["event start id=9 code=0", "event complete id=9 code=0"]),
            ("9=%s,loop=-1,end=300" % self.mp3, [],
             ["event start id=9 code=0"] +
             ["event loop id=9 remaining=%d" % -n for n in range(2, 7)]),
        ]
        for music, actions, events in cases:
            with self.subTest(music=music):
                lines = self.play("--ms", "2000", music, *actions)
                got = [l for l in lines if l.startswith("event")]
                self.assertEqual(got[:len(events)], events)
                if events[-1].startswith("event start id=9 code=-"):
                    self.assertEqual(got, events)
                    self.assertEqual(lines[-1],
                                     "pulls=200 silent_pulls=200")

    def test_bad_arguments_are_usage_errors(self):
        for args in ([], ["--rate", "7", "1=a.mp3"], ["x=a.mp3"],
                     ["1=a.mp3,bogus=1"], ["1=a.mp3", "jump:1@5"],
                     ["1=a.mp3", "seek:1@5"]):
            with self.subTest(args=args):
                r = probe_test.run("music-play", *args)
                self.assertNotEqual(r.returncode, 0)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
