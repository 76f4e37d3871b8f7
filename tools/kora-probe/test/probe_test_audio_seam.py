#!/usr/bin/env python3
"""Probe tests of the device seam: audio-fine-buffer playout and capture,
and the WAV files the probe writes (through the engine's WAV writer), read
back by sox.

Usage: probe_test_audio_seam.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_test import run


def _lines(result):
    return result.stdout.decode().splitlines()


class AudioFineBufferProbeTest(unittest.TestCase):
    def playout(self, *args):
        r = run("audio-fine-buffer", "playout", *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        return _lines(r)

    def test_playout_requests(self):
        cases = [
            # 512 frames of 48 kHz stereo take one 3840-byte chunk and leave
            # 1792 bytes: 9 ms.
            (["--rate", "48000", "--channels", "2", "512", "512", "512"],
             ["frames=512 bytes=2048 pulls=1 delay_ms=9 silent=0",
              "frames=512 bytes=2048 pulls=1 delay_ms=18 silent=0",
              "frames=512 bytes=2048 pulls=0 delay_ms=8 silent=0"]),
            # The second pull answers short: silence, and the buffered audio
            # (and its delay) stays for the next request.
            (["--rate", "48000", "--channels", "2", "--short-at", "2",
              "512", "512", "512"],
             ["frames=512 bytes=2048 pulls=1 delay_ms=9 silent=0",
              "frames=512 bytes=2048 pulls=1 delay_ms=9 silent=1",
              "frames=512 bytes=2048 pulls=1 delay_ms=18 silent=0"]),
            (["--rate", "44100", "--channels", "1", "--chunk-ms", "10",
              "512", "441"],
             ["frames=512 bytes=1024 pulls=2 delay_ms=8 silent=0",
              "frames=441 bytes=882 pulls=1 delay_ms=8 silent=0"]),
            (["--rate", "16000", "--channels", "1", "320"],
             ["frames=320 bytes=640 pulls=1 delay_ms=0 silent=0"]),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                self.assertEqual(self.playout(*args), want)

    def test_capture_rates(self):
        # One second of 10 ms device buffers at each rate.
        cases = [(8000, 1, 16000, 320, 50), (16000, 1, 16000, 320, 50),
                 (22050, 1, 32000, 640, 49), (44100, 2, 44100, 882, 50),
                 (96000, 2, 48000, 960, 50)]
        for rate, channels, fine, samples, delivered in cases:
            with self.subTest(rate=rate):
                r = run("audio-fine-buffer", "capture", "--want-rate",
                        str(rate), "--channels", str(channels), "--in-rate",
                        str(rate), "--in-frames", str(rate // 100),
                        "--blocks", "100")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(
                    _lines(r),
                    ["fine_rate=%d block_samples=%d delivered=%d" %
                     (fine, samples, delivered)])

    def test_capture_of_short_buffers_waits_for_a_whole_block(self):
        r = run("audio-fine-buffer", "capture", "--want-rate", "48000",
                "--channels", "1", "--in-rate", "48000", "--in-frames", "480",
                "--blocks", "1")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(_lines(r),
                         ["fine_rate=48000 block_samples=0 delivered=0"])

    def test_bad_arguments_are_usage_errors(self):
        cases = [[], ["record"], ["playout", "--rate", "48000", "512"],
                 ["playout", "--rate", "48000", "--channels", "2"],
                 ["playout", "--rate", "48000", "--channels", "2",
                  "--chunk-ms", "15", "512"],
                 ["playout", "--rate", "0", "--channels", "2", "512"],
                 ["capture", "--want-rate", "48000", "--channels", "1"]]
        for args in cases:
            with self.subTest(args=args):
                r = run("audio-fine-buffer", *args)
                self.assertEqual(r.returncode, 2)
                self.assertIn(b"usage: kora-probe audio-fine-buffer",
                              r.stderr)


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class ProbeWavSoxTest(unittest.TestCase):
    """The probe's WAV output, read by sox; a shorter file written over a
    longer one keeps nothing of it."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="probe-audio-seam-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def sox_in(self, name, rate, channels, seconds):
        path = self.path(name)
        subprocess.run(["sox", "-D", "-n", "-r", str(rate), "-c",
                        str(channels), "-b", "16", path, "synth",
                        str(seconds), "sine", "440"], check=True)
        return path

    def info(self, path, flag):
        return subprocess.run(["sox", "--i", flag, path], check=True,
                              capture_output=True).stdout.decode().strip()

    def test_written_wav_files_read_back(self):
        cases = [(16000, 1, "0.5", 8000), (44100, 2, "0.2", 8820),
                 (48000, 2, "1", 48000)]
        for rate, channels, seconds, samples in cases:
            with self.subTest(rate=rate, channels=channels):
                src = self.sox_in("in.wav", rate, channels, seconds)
                out = self.path("out.wav")
                r = run("audio-volume", "--volume", "100", src, out)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(self.info(out, "-r"), str(rate))
                self.assertEqual(self.info(out, "-c"), str(channels))
                self.assertEqual(self.info(out, "-s"), str(samples))
                self.assertEqual(self.info(out, "-b"), "16")

    def test_shorter_output_replaces_a_longer_file(self):
        out = self.path("out.wav")
        long_src = self.sox_in("long.wav", 16000, 1, "2")
        short_src = self.sox_in("short.wav", 16000, 1, "0.1")
        for src in (long_src, short_src):
            r = run("audio-volume", "--volume", "100", src, out)
            self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(self.info(out, "-s"), "1600")
        self.assertEqual(os.path.getsize(out), 44 + 2 * 1600)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
