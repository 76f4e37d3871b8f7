#!/usr/bin/env python3
"""Probe tests of the capture and playout chains: audio-chain pushes sox-made
WAV files through custom capture and custom rendering, and sox reads back
every WAV the probe writes.

Usage: probe_test_audio_chain.py PATH_TO_KORA_PROBE [unittest args]
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

import probe_test
from probe_test import run


def _fields(line):
    """The key=value words of a line, as a dict of strings."""
    return dict(w.split("=", 1) for w in line.split() if "=" in w)


def _samples(path):
    with wave.open(path, "rb") as w:
        data = w.readframes(w.getnframes())
        return list(struct.unpack("<%dh" % (len(data) // 2), data))


def _rms(samples):
    return math.sqrt(sum(s * s for s in samples) / len(samples))


def _sox_info(path):
    """(rate, channels, samples per channel) as sox reads the file."""
    def ask(flag):
        return int(subprocess.run(["sox", "--i", flag, path], check=True,
                                  capture_output=True,
                                  text=True).stdout.strip())
    return ask("-r"), ask("-c"), ask("-s")


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class AudioChainProbeTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="probe-audio-chain-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def sox(self, name, rate, channels, seconds, *effects):
        """A 16-bit WAV file of sox's synth, without dither."""
        path = self.path(name)
        subprocess.run(["sox", "-D", "-n", "-r", str(rate), "-c",
                        str(channels), "-b", "16", path, "synth",
                        str(seconds), *effects], check=True)
        return path

    def chain(self, *args):
        r = run("audio-chain", *args)
        self.assertEqual(0, r.returncode, r.stderr.decode())
        lines = r.stdout.decode().splitlines()
        return _fields(lines[0]), [_fields(l) for l in lines[1:]]

    def test_app_3a_gain_scales_what_the_observer_gets(self):
        cases = [(48000, 1, "0.5", -6.02), (44100, 2, "0.5", -6.02),
                 (16000, 1, "1", 0.0)]
        for rate, channels, gain, db in cases:
            with self.subTest(rate=rate, channels=channels, gain=gain):
                src = self.sox("in.wav", rate, channels, 1, "sine", "440",
                               "gain", "-3")
                obs = self.path("obs.wav")
                summary, _ = self.chain(
                    "--capture", src, "--capture-format",
                    "%d,%d" % (rate, channels), "--3a-gain", gain,
                    "--observer", obs)
                self.assertEqual("50", summary["capture_frames"])
                self.assertEqual("50", summary["observer_frames"])
                self.assertEqual("1", summary["3a_created"])
                self.assertEqual("1", summary["3a_destroyed"])
                self.assertEqual((rate, channels, rate), _sox_info(obs))
                ratio = _rms(_samples(obs)) / _rms(_samples(src))
                self.assertAlmostEqual(db, 20 * math.log10(ratio), delta=0.05)

    def test_no_app_processor_leaves_capture_untouched(self):
        src = self.sox("in.wav", 48000, 1, 0.5, "sine", "1000")
        obs = self.path("obs.wav")
        summary, _ = self.chain("--capture", src, "--capture-format",
                                "48000,1", "--observer", obs)
        self.assertEqual("0", summary["3a_created"])
        self.assertEqual(_samples(src), _samples(obs))

    def test_custom_rendering_plays_a_track_as_it_is(self):
        cases = [("20", 50, 50), ("10", 100, 50)]
        for ms, blocks, far_end in cases:
            with self.subTest(render_ms=ms):
                track = self.sox("t.wav", 48000, 2, 1, "whitenoise", "gain",
                                 "-6")
                out = self.path("out.wav")
                summary, _ = self.chain("--track", track, "--render", out,
                                        "--render-ms", ms, "--playout-volume",
                                        "100")
                self.assertEqual(str(blocks), summary["render_blocks"])
                self.assertEqual(str(far_end), summary["far_end_frames"])
                self.assertEqual((48000, 2, 48000), _sox_info(out))
                self.assertEqual(_samples(track), _samples(out))

    def test_playout_volume_and_mixing(self):
        a = self.sox("a.wav", 48000, 1, 0.2, "sine", "300", "gain", "-12")
        b = self.sox("b.wav", 48000, 1, 0.2, "sine", "700", "gain", "-12")
        out = self.path("out.wav")
        self.chain("--track", a, "--render", out, "--playout-volume", "0")
        self.assertEqual(set([0]), set(_samples(out)))
        self.chain("--track", a, "--track", b, "--render", out)
        expected = [max(-32768, min(32767, x + y))
                    for x, y in zip(_samples(a), _samples(b))]
        self.assertEqual(expected, _samples(out))

    def test_dump_writes_every_point_with_its_format(self):
        src = self.sox("in.wav", 48000, 1, 0.2, "sine", "440")
        track = self.sox("t.wav", 48000, 2, 0.2, "sine", "440")
        dump = self.path("dump")
        os.mkdir(dump)
        _, dumps = self.chain("--capture", src, "--capture-format", "48000,1",
                              "--track", track, "--render",
                              self.path("out.wav"), "--dump", dump)
        files = {d["point"]: d for d in dumps}
        capture_bytes = str(10 * 960 * 2)
        render_bytes = str(10 * 960 * 4)
        for point, suffix, size in [
                ("audio_before_dsp_processed", "48000-1.pcm", capture_bytes),
                ("audio_dsp_processed", "48000-1.pcm", capture_bytes),
                ("audio_user_capture_processed", "48000-1.pcm",
                 capture_bytes),
                ("audio_effects_processed", "48000-1.pcm", capture_bytes),
                ("audio_remote_tracks", "48000-2.pcm", render_bytes),
                ("audio_user_playout_processed", "48000-2.pcm",
                 render_bytes)]:
            with self.subTest(point=point):
                self.assertIn(point, files)
                self.assertEqual(point + "_" + suffix, files[point]["file"])
                self.assertEqual(size, files[point]["bytes"])
                self.assertEqual(int(size), os.path.getsize(
                    os.path.join(dump, files[point]["file"])))

    def test_refusals(self):
        src = self.sox("in.wav", 48000, 1, 0.1, "sine", "440")
        for args in (["--render-ms", "15"], ["--capture-format", "48000"],
                     ["--observer", self.path("o.wav")], ["--capture"],
                     ["--capture", src, "--capture-format", "0,1"],
                     ["--bogus", "1"]):
            self.assertEqual(2, run("audio-chain", *args).returncode, args)
        self.assertEqual(1, run("audio-chain", "--capture",
                                self.path("missing.wav")).returncode)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
