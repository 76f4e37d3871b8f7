#!/usr/bin/env python3
"""Probe tests of the volume controller, the 0..100 level and the spectrum
meter: audio-volume, audio-level and audio-spectrum on WAV files that sox
makes in a temporary directory.

Usage: probe_test_audio_b.py PATH_TO_KORA_PROBE [unittest args]
"""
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
        return w.getnchannels(), list(struct.unpack("<%dh" % (len(data) // 2),
                                                    data))


def _make_temp_dir(test):
    """A temporary directory removed when `test` ends."""
    path = tempfile.mkdtemp(prefix="probe-audio-b-")
    test.addCleanup(shutil.rmtree, path)
    return path


def _sox(directory, name, rate, channels, seconds, *effects):
    """A 16-bit WAV file of sox's synth, without dither."""
    path = os.path.join(directory, name)
    subprocess.run(["sox", "-D", "-n", "-r", str(rate), "-c", str(channels),
                    "-b", "16", path, "synth", str(seconds), *effects],
                   check=True)
    return path


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class AudioVolumeProbeTest(unittest.TestCase):
    def setUp(self):
        self.dir = _make_temp_dir(self)

    def sox(self, name, *args):
        return _sox(self.dir, name, *args)

    def path(self, name):
        return os.path.join(self.dir, name)

    def volume(self, volume, src):
        out = self.path("out.wav")
        r = run("audio-volume", "--volume", str(volume), src, out)
        self.assertEqual(0, r.returncode, r.stderr)
        return _fields(r.stdout.decode()), out

    def test_attenuation_follows_the_q16_gain(self):
        src = self.sox("tone.wav", 48000, 2, 0.2, "sine", "1000", "vol", "0.5")
        f, out = self.volume(50, src)
        self.assertEqual("50", f["volume"])
        self.assertEqual("9600", f["frames"])
        gain = int(f["gain_q16"])
        self.assertAlmostEqual(0.0889, gain / 65536.0, delta=0.00006)
        _, before = _samples(src)
        channels, after = _samples(out)
        self.assertEqual(2, channels)
        self.assertEqual([(gain * s) >> 16 for s in before], after)
        self.assertEqual(max(abs(s) for s in before), int(f["peak_in"]))
        self.assertEqual(max(abs(s) for s in after), int(f["peak_out"]))

    def test_unity_zero_and_clamping(self):
        src = self.sox("tone.wav", 16000, 1, 0.1, "sine", "440", "vol", "0.5")
        _, before = _samples(src)
        cases = [(100, "100", before), (-5, "0", [0] * len(before)),
                 (0, "0", [0] * len(before))]
        for volume, shown, expected in cases:
            f, out = self.volume(volume, src)
            self.assertEqual(shown, f["volume"], volume)
            self.assertEqual(expected, _samples(out)[1], volume)
        f, _ = self.volume(200, src)
        self.assertEqual("150", f["volume"])

    def test_boost_holds_full_scale_without_wrapping(self):
        src = self.sox("loud.wav", 48000, 2, 0.5, "sine", "1000")
        f, out = self.volume(150, src)
        self.assertEqual("150", f["volume"])
        _, before = _samples(src)
        _, after = _samples(out)
        for a, b in zip(before, after):
            self.assertFalse(a > 0 > b or a < 0 < b, (a, b))
        settled = max(abs(s) for s in after[len(after) // 2:])
        # Within 1 dB of full scale.
        self.assertGreaterEqual(settled, 29204)

    def test_refusals(self):
        src = self.sox("tone.wav", 48000, 1, 0.1, "sine", "440")
        for args in (["--volume", "x", src, self.path("o.wav")],
                     ["--volume", "50", src],
                     ["50", src, self.path("o.wav")]):
            self.assertEqual(2, run("audio-volume", *args).returncode, args)
        r = run("audio-volume", "--volume", "50", self.path("missing.wav"),
                self.path("o.wav"))
        self.assertEqual(1, r.returncode)


class AudioLevelProbeTest(unittest.TestCase):
    def test_levels(self):
        cases = [(0, 0), (999, 9), (1000, 10), (4000, 40), (5999, 49),
                 (6000, 50), (15000, 70), (32767, 100), (-1000, 0),
                 (-32768, 0)]
        r = run("audio-level", *[str(p) for p, _ in cases])
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertEqual(["peak=%d level=%d" % c for c in cases],
                         r.stdout.decode().splitlines())

    def test_refusals(self):
        for args in ([], ["abc"], ["32768"], ["-32769"], ["12", ""]):
            self.assertEqual(2, run("audio-level", *args).returncode, args)


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class AudioSpectrumProbeTest(unittest.TestCase):
    def setUp(self):
        self.dir = _make_temp_dir(self)

    def sox(self, name, *args):
        return _sox(self.dir, name, *args)

    def path(self, name):
        return os.path.join(self.dir, name)

    def spectrum(self, *args):
        r = run("audio-spectrum", *args)
        self.assertEqual(0, r.returncode, r.stderr)
        lines = r.stdout.decode().splitlines()
        return [_fields(l) for l in lines[:-1]], lines[-1]

    def test_tone_of_bin_k_peaks_at_k_minus_one(self):
        # Bin 10 at 48 kHz over 512 points: 937.5 Hz.
        src = self.sox("t.wav", 48000, 1, 0.2, "sine", "937.5", "vol", "0.5")
        reads, last = self.spectrum(src)
        self.assertEqual("reads=10", last)
        for i, f in enumerate(reads):
            self.assertEqual(str(i + 1), f["read"])
            self.assertEqual("9", f["max_index"])
            # -6 dBFS through the window: -18 dB.
            self.assertAlmostEqual(-18.06, float(f["max_db"]), delta=0.2)

    def test_each_read_needs_512_fresh_samples(self):
        src = self.sox("t.wav", 48000, 1, 0.1, "sine", "937.5", "vol", "0.5")
        # 240 samples per block: a spectrum after every third block.
        reads, last = self.spectrum("--block-ms", "5", src)
        self.assertEqual("reads=20", last)
        for i, f in enumerate(reads):
            if i % 3 == 2:
                self.assertEqual("9", f["max_index"], i)
            else:
                self.assertEqual("-300.00", f["max_db"], i)

    def test_stereo_and_other_rates_run(self):
        src = self.sox("s.wav", 44100, 2, 0.1, "sine", "937.5")
        reads, last = self.spectrum(src)
        self.assertEqual("reads=5", last)
        self.assertEqual(5, len(reads))

    def test_refusals(self):
        src = self.sox("t.wav", 48000, 1, 0.1, "sine", "440")
        for args in ([], ["--block-ms", "0", src], ["--block-ms", "x", src],
                     ["--block-ms", src]):
            self.assertEqual(2, run("audio-spectrum", *args).returncode, args)
        self.assertEqual(1, run("audio-spectrum",
                                self.path("missing.wav")).returncode)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
