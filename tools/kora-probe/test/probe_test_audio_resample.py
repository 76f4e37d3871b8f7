#!/usr/bin/env python3
"""Probe tests of audio-resample: block and total lengths of the three
resampler kinds on WAV files, the convolution forms of the push kind, and
the lengths beside sox's when sox is installed.

Usage: probe_test_audio_resample.py PATH_TO_KORA_PROBE [unittest args]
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


def write_tone(path, rate, channels, frames, freq=1000.0):
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        data = bytearray()
        for i in range(frames):
            v = int(round(16383 * math.sin(2 * math.pi * freq * i / rate)))
            data += struct.pack("<h", v) * channels
        w.writeframes(bytes(data))


def read_wav(path):
    with wave.open(path, "rb") as w:
        return (w.getframerate(), w.getnchannels(),
                w.readframes(w.getnframes()))


def fields(line):
    return dict(word.split("=", 1) for word in line.split())


class AudioResampleProbeTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="probe_resample_")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def resample(self, *args):
        r = probe_test.run("audio-resample", *args)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        lines = r.stdout.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^blocks=\d+ in_frames=\d+ out_frames=\d+ "
                                   r"min_block=\d+ max_block=\d+$")
        return {k: int(v) for k, v in fields(lines[0]).items()}

    def test_block_lengths_per_kind(self):
        cases = [
            # kind, in rate, in channels, out rate, extra, expected fields
            ("1", 44100, 1, 16000, ["--block-frames", "441"],
             dict(blocks=100, in_frames=44100, out_frames=16000,
                  min_block=160, max_block=160)),
            ("1", 44100, 2, 16000, [],
             dict(blocks=100, in_frames=44100, out_frames=16000,
                  min_block=160, max_block=160)),
            ("2", 48000, 1, 16000, [],
             dict(blocks=100, in_frames=48000, out_frames=16000,
                  min_block=160, max_block=160)),
            ("2", 44100, 2, 48000, ["--block-ms", "10"],
             dict(blocks=100, in_frames=44100, out_frames=48000,
                  min_block=480, max_block=480)),
            ("2", 22050, 1, 48000, ["--block-frames", "220"],
             dict(blocks=101, in_frames=22050, out_frames=48000,
                  min_block=109, max_block=479)),
            ("0", 48000, 1, 16000, [],
             dict(blocks=100, in_frames=48000, out_frames=16000,
                  min_block=160, max_block=160)),
            ("1", 48000, 2, 16000, ["--channels", "1"],
             dict(blocks=100, in_frames=48000, out_frames=16000,
                  min_block=160, max_block=160)),
        ]
        for kind, rate, ch, out_rate, extra, want in cases:
            src = self.path("in_%d_%d.wav" % (rate, ch))
            write_tone(src, rate, ch, rate)
            out = self.path("out.wav")
            got = self.resample("--kind", kind, "--rate", str(out_rate),
                                *extra, src, out)
            self.assertEqual(got, want, (kind, rate, out_rate, extra))
            out_rate_got, out_ch, data = read_wav(out)
            self.assertEqual(out_rate_got, out_rate)
            want_ch = 1 if "--channels" in extra else ch
            self.assertEqual(out_ch, want_ch)
            self.assertEqual(len(data), want["out_frames"] * want_ch * 2)

    def test_convolution_forms_give_the_same_audio(self):
        src = self.path("in.wav")
        write_tone(src, 44100, 1, 44100)
        outs = []
        for form in ("plain", "sse", "avx2"):
            out = self.path("out_%s.wav" % form)
            got = self.resample("--kind", "2", "--rate", "48000", "--simd",
                                form, src, out)
            self.assertEqual(got["out_frames"], 48000)
            outs.append(read_wav(out)[2])
        for other in outs[1:]:
            a = struct.unpack("<%dh" % (len(outs[0]) // 2), outs[0])
            b = struct.unpack("<%dh" % (len(other) // 2), other)
            self.assertLessEqual(max(abs(x - y) for x, y in zip(a, b)), 1)

    def test_bad_arguments_and_files(self):
        src = self.path("in.wav")
        write_tone(src, 16000, 1, 160)
        for args in (["--kind", "3", "--rate", "8000", src, "o.wav"],
                     ["--kind", "1", src, "o.wav"],
                     ["--kind", "1", "--rate", "8000", src],
                     ["--kind", "1", "--rate", "8000", "--simd", "neon",
                      src, "o.wav"],
                     ["--kind", "1", "--rate", "8000", "--block-frames", "0",
                      src, "o.wav"]):
            r = probe_test.run("audio-resample", *args)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn(b"usage: kora-probe audio-resample", r.stderr)
        r = probe_test.run("audio-resample", "--kind", "1", "--rate", "8000",
                           self.path("missing.wav"), self.path("o.wav"))
        self.assertEqual(r.returncode, 1)
        # Rates the resampler refuses: zeroes of the computed length.
        got = self.resample("--kind", "1", "--rate", "4000", src,
                            self.path("o.wav"))
        self.assertEqual(got["out_frames"], 40)
        self.assertEqual(read_wav(self.path("o.wav"))[2], b"\0" * 80)

    @unittest.skipUnless(shutil.which("sox"), "sox not installed")
    def test_total_lengths_beside_sox(self):
        for kind in ("1", "2"):
            for rate, out_rate in ((44100, 16000), (48000, 44100),
                                   (16000, 48000)):
                src = self.path("in.wav")
                write_tone(src, rate, 1, rate * 2 + rate // 100 * 3)
                ref = self.path("ref.wav")
                subprocess.run(["sox", src, "-r", str(out_rate), ref, "rate",
                                "-v"], check=True)
                sox_frames = int(subprocess.run(
                    ["sox", "--i", "-s", ref], check=True,
                    capture_output=True).stdout)
                got = self.resample("--kind", kind, "--rate", str(out_rate),
                                    src, self.path("out.wav"))
                self.assertLessEqual(abs(got["out_frames"] - sox_frames), 1,
                                     (kind, rate, out_rate))


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
