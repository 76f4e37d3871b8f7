#!/usr/bin/env python3
"""Probe tests of the audio mixer and the abnormal-capture detectors:
kora-probe audio-mix against sox's own mix of the same WAV files, and
kora-probe audio-detect on fixtures sox makes (silence, clipped sines, a
tone with dropped samples).

Usage: probe_test_audio_mix.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

import probe_test


def _probe(*args):
    proc = subprocess.run([probe_test.PROBE] + [str(a) for a in args],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)
    return proc.returncode, proc.stdout.decode(), proc.stderr.decode()


def _sox(*args):
    subprocess.run(["sox", "-D"] + [str(a) for a in args], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def _wav(path):
    """(rate, channels, frames, PCM bytes) of a 16-bit WAV file."""
    with wave.open(path, "rb") as w:
        return (w.getframerate(), w.getnchannels(), w.getnframes(),
                w.readframes(w.getnframes()))


def _fields(line):
    return {k: int(v) for k, v in (w.split("=") for w in line.split())}


def _temp_dir(test):
    """A folder for the test's files, removed after it."""
    path = tempfile.mkdtemp(prefix="probe-audio-mix-")
    test.addCleanup(shutil.rmtree, path, True)
    return path


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class AudioMixProbeTest(unittest.TestCase):
    """audio-mix: every input a source; the mix equals sox -m -v 1 sample
    for sample, with inputs of different lengths and when the sum of two
    clips."""

    def setUp(self):
        self.dir = _temp_dir(self)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_mix_equals_sox(self):
        cases = [
            # rate, channels, (seconds, gain dB) per input, block ms
            (48000, 2, [(1.0, -6), (0.7333, -8)], 20),
            (48000, 2, [(1.0, 0), (1.0, -1)], 20),      # clips
            # Three only below full scale: sox keeps headroom in the sums.
            (44100, 1, [(0.5, -9), (0.81, -12), (0.3, -14)], 10),
            (16000, 1, [(0.25, -1), (0.5, -1)], 20),    # clips
        ]
        for rate, channels, inputs, ms in cases:
            with self.subTest(rate=rate, inputs=inputs):
                names = []
                for i, (seconds, gain) in enumerate(inputs):
                    name = self.path("in%d.wav" % i)
                    tones = ["sine", str(300 + 170 * i)] * channels
                    _sox("-n", "-r", rate, "-c", channels, "-b", 16, name,
                         "synth", seconds, *tones, "gain", gain)
                    names.append(name)
                theirs = self.path("sox.wav")
                mix = []
                for name in names:
                    mix += ["-v", "1", name]
                _sox("-m", *mix, theirs)
                ours = self.path("ours.wav")
                rc, out, err = _probe("audio-mix", "--ms", ms, ours, *names)
                self.assertEqual(0, rc, err)
                self.assertEqual(_wav(theirs), _wav(ours))
                longest = max(_wav(n)[2] for n in names)
                block = rate * ms // 1000
                blocks = (longest + block - 1) // block
                self.assertEqual({"blocks": blocks, "contributed": blocks,
                                  "silent_blocks": 0},
                                 _fields(out.strip()))
                pcm = memoryview(_wav(ours)[3]).cast("h")
                clipped = 32767 in pcm or -32768 in pcm
                self.assertEqual(inputs[0][1] >= -1, clipped)

    def test_remix_to_the_requested_channels(self):
        mono, stereo = self.path("mono.wav"), self.path("stereo.wav")
        _sox("-n", "-r", 48000, "-c", 1, "-b", 16, mono, "synth", 0.2,
             "sine", 440, "gain", -6)
        _sox("-n", "-r", 48000, "-c", 2, "-b", 16, stereo, "synth", 0.2,
             "sine", 440, "sine", 880, "gain", -6)
        # Mono spread to both channels equals sox's remix; stereo folded
        # to one equals (L + R) / 2 truncated.
        out = self.path("out.wav")
        rc, _, err = _probe("audio-mix", "--channels", 2, out, mono)
        self.assertEqual(0, rc, err)
        spread = self.path("spread.wav")
        _sox(mono, spread, "remix", "1", "1")
        self.assertEqual(_wav(spread), _wav(out))
        rc, _, err = _probe("audio-mix", "--channels", 1, out, stereo)
        self.assertEqual(0, rc, err)
        rate, ch, frames, pcm = _wav(out)
        self.assertEqual((48000, 1, 9600), (rate, ch, frames))
        _, _, _, src = _wav(stereo)
        samples = memoryview(src).cast("h")
        folded = memoryview(pcm).cast("h")
        for i in range(0, frames, 97):
            self.assertEqual(int((samples[2 * i] + samples[2 * i + 1]) / 2),
                             folded[i])

    def test_refusals(self):
        a, b = self.path("a.wav"), self.path("b.wav")
        _sox("-n", "-r", 48000, "-c", 1, "-b", 16, a, "trim", 0, 0.1)
        _sox("-n", "-r", 16000, "-c", 1, "-b", 16, b, "trim", 0, 0.1)
        out = self.path("out.wav")
        self.assertEqual(2, _probe("audio-mix", out)[0])
        self.assertEqual(2, _probe("audio-mix", "--ms", 0, out, a)[0])
        self.assertEqual(2, _probe("audio-mix", "--bogus", out, a)[0])
        rc, _, err = _probe("audio-mix", out, a, b)
        self.assertEqual(1, rc)
        self.assertIn("16000 Hz", err)
        self.assertEqual(1, _probe("audio-mix", out, self.path("none.wav"))[0])


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class AudioDetectProbeTest(unittest.TestCase):
    """audio-detect: a report line per 2 s of audio on fixtures made by
    sox."""

    def setUp(self):
        self.dir = _temp_dir(self)

    def path(self, name):
        return os.path.join(self.dir, name)

    def fixture(self, name, rate, channels, *effects):
        path = self.path(name)
        _sox("-n", "-r", rate, "-c", channels, "-b", 16, path, *effects)
        return path

    def detect(self, path, *flags):
        rc, out, err = _probe("audio-detect", *(list(flags) + [path]))
        self.assertEqual(0, rc, err)
        lines = out.splitlines()
        for line in lines:
            self.assertRegex(line, r"^t_ms=\d+ state=\d+ detections=\d+ "
                                   r"silence=\d+ overload=\d+ lost=\d+$")
        return [_fields(line) for line in lines]

    @staticmethod
    def dropped_samples(rate):
        """A -6 dBFS 1 kHz tone losing one sample every 3012."""
        effects = ["synth", 8, "sine", 1000, "gain", -6, "trim", 0]
        k = 1
        while (k + 1) * 3012 < rate * 8:
            effects += ["=%ds" % (k * 3012 - 1), "=%ds" % (k * 3012)]
            k += 1
        return effects

    def test_long_silence_from_the_501st_quiet_frame(self):
        silence = self.fixture("silence.wav", 48000, 1, "trim", 0, 7)
        for chunk in ("20", "10"):
            reports = self.detect(silence, "--chunk-ms", chunk)
            self.assertEqual([2000, 4000, 6000], [r["t_ms"] for r in reports])
            self.assertEqual([0, 0, 1], [r["silence"] for r in reports])
            self.assertEqual([0, 0, 1], [r["state"] for r in reports])
            self.assertEqual([1, 2, 3], [r["detections"] for r in reports])

    def test_overload(self):
        clipped = self.fixture("clipped.wav", 48000, 1, "synth", 7, "sine",
                               1000, "gain", "-n", "+3")
        # Flat tops at about 26000: an overload only for work mode 1.
        lower = self.fixture("lower.wav", 48000, 1, "synth", 7, "sine", 1000,
                             "gain", "-n", "+3", "gain", -2)
        right = self.fixture("right.wav", 48000, 2, "synth", 7, "sine", 1000,
                             "sine", 1000, "remix", "1v0.3", "2v2")
        cases = [
            (clipped, [], [1, 2, 3]),
            (lower, [], [0, 0, 0]),
            (lower, ["--mode", "1"], [1, 2, 3]),
            (lower, ["--mode", "0"], [0, 0, 0]),
            (right, [], [0, 0, 0]),
        ]
        for path, flags, overload in cases:
            with self.subTest(path=os.path.basename(path), flags=flags):
                reports = self.detect(path, *flags)
                self.assertEqual(overload, [r["overload"] for r in reports])
                self.assertEqual([2 if o else 0 for o in overload],
                                 [r["state"] for r in reports])

    def test_sample_loss(self):
        cases = [
            (48000, ["--sample-lost"], [1, 2, 3]),
            (48000, ["--sample-lost", "--chunk-ms", "10"], [1, 2, 3]),
            (48000, [], [0, 0, 0]),
            (16000, ["--sample-lost"], [0, 0, 0]),
        ]
        for rate, flags, lost in cases:
            with self.subTest(rate=rate, flags=flags):
                path = self.fixture("lost%d.wav" % rate, rate, 1,
                                    *self.dropped_samples(rate))
                reports = self.detect(path, *flags)
                self.assertEqual(lost, [r["lost"] for r in reports])
                self.assertEqual([1, 2, 3],
                                 [r["detections"] for r in reports])

    def test_unsupported_rate_counts_nothing(self):
        path = self.fixture("s22.wav", 22050, 1, "trim", 0, 7)
        reports = self.detect(path)
        self.assertEqual([2000, 4000, 6000], [r["t_ms"] for r in reports])
        self.assertEqual([0, 0, 0], [r["detections"] for r in reports])

    def test_usage(self):
        path = self.fixture("s.wav", 48000, 1, "trim", 0, 1)
        for flags in (["--mode", "2"], ["--chunk-ms", "15"], ["--what"], []):
            with self.subTest(flags=flags):
                args = ["audio-detect"] + flags + ([path] if flags else [])
                self.assertEqual(2, _probe(*args)[0])


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
