#!/usr/bin/env python3
"""Probe tests of the audio records, value texts and channel utilities:
audio-text, audio-event and audio-remix on WAV fixtures that sox makes.

Usage: probe_test_audio_a.py PATH_TO_KORA_PROBE [unittest args]
"""
import array
import os
import shutil
import subprocess
import sys
import tempfile
import struct
import unittest

import probe_test


def _fields(line):
    """The key=value words of a line, as a dict of strings."""
    return dict(w.split("=", 1) for w in line.split() if "=" in w)


def _read_wav(path):
    """(rate, channels, interleaved samples) of a 16-bit PCM WAV file, the
    extensible header (which sox writes for more than two channels)
    included."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    pos, rate, channels, pcm = 12, None, None, None
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            _, channels, rate = struct.unpack_from("<HHI", body)
            assert struct.unpack_from("<H", body, 14)[0] == 16, path
        elif cid == b"data":
            pcm = body
        pos += 8 + size + (size & 1)
    samples = array.array("h", pcm)
    if sys.byteorder != "little":
        samples.byteswap()
    return rate, channels, list(samples)


class AudioTextProbeTest(unittest.TestCase):
    def test_prints_the_text_alone(self):
        cases = [
            ("route", "0", "kUnknown"),
            ("route", "4", "kBluetoothHeadset"),
            ("route", "5", "InvalidType"),
            ("route", "-1", "InvalidType"),
            ("iosource", "0", "recorder "),
            ("iosource", "1", "loopback recorder "),
            ("iosource", "2", "player "),
            ("iosource", "3", "unknown source"),
            ("scene", "3", "kVoiceChatRoom"),
            ("scene", "4", "kInvalid"),
            ("quality", "0", "kUnknown"),
            ("quality", "3", "kMusic"),
            ("volumetype", "-1", "kInvalid"),
            ("volumetype", "2", "kVoip"),
        ]
        for kind, value, text in cases:
            with self.subTest(kind=kind, value=value):
                r = probe_test.run("audio-text", kind, value)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode(), text + "\n")

    def test_refuses_unknown_kinds_and_values(self):
        for args in (["bogus", "1"], ["route", "x"], ["route"], []):
            with self.subTest(args=args):
                r = probe_test.run("audio-text", *args)
                self.assertEqual(r.returncode, 2)
                self.assertIn(b"usage: kora-probe audio-text", r.stderr)


class AudioEventProbeTest(unittest.TestCase):
    def test_joins_text_error_and_detail(self):
        cases = [
            (["start capture device failed. ", "-1", "restart too fast!"],
             "message=AudioDevice: start capture device failed. "
             "system error:-1.  detail=restart too fast! "
             "string=AudioDevice: start capture device failed. "
             "system error:-1. restart too fast!"),
            (["set category failed. ", "561017449", "busy. ", "retry"],
             "message=AudioDevice: set category failed. "
             "system error:561017449.  detail=busy. retry "
             "string=AudioDevice: set category failed. "
             "system error:561017449. busy. retry"),
            (["stopped. ", "0", ""],
             "message=AudioDevice: stopped.  detail= "
             "string=AudioDevice: stopped. "),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                r = probe_test.run("audio-event", *args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode(), line + "\n")

    def test_refuses_a_code_that_is_not_a_number(self):
        for args in (["t", "x", "m"], ["t", "1"], ["t", "1", "m", "d", "e"]):
            with self.subTest(args=args):
                self.assertEqual(probe_test.run("audio-event", *args)
                                 .returncode, 2)


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class AudioRemixProbeTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def sox(self, *args):
        subprocess.run(["sox", "-D", *args], check=True,
                       capture_output=True)

    def remix(self, *args):
        r = probe_test.run("audio-remix", *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        return _fields(r.stdout.decode())

    def test_anti_phase_stream_is_silent_for_2s_then_left(self):
        # 3 s of 48 kHz stereo whose right channel is the left negated.
        src = self.path("anti.wav")
        self.sox("-n", "-r", "48000", "-c", "2", "-b", "16", src, "synth",
                 "3", "sine", "440", "gain", "-6", "remix", "1", "1v-1")
        _, _, samples = _read_wav(src)
        left, right = samples[0::2], samples[1::2]
        self.assertEqual(right, [-v for v in left])

        for relation, inverted in ((["--relation"], "1"), ([], "0")):
            with self.subTest(relation=relation):
                out = self.path("mono%d.wav" % len(relation))
                f = self.remix("--channels", "1", *relation, src, out)
                self.assertEqual(f, {"frames": "144000", "channels": "1",
                                     "inverted": inverted})
                rate, channels, mono = _read_wav(out)
                self.assertEqual((rate, channels, len(mono)),
                                 (48000, 1, 144000))
                self.assertEqual(mono[:96000], [0] * 96000)
                self.assertEqual(mono[96000:], left[96000:] if relation
                                 else [0] * 48000)

    def test_channel_counts(self):
        mono = self.path("mono.wav")
        self.sox("-n", "-r", "16000", "-c", "1", "-b", "16", mono, "synth",
                 "0.5", "sine", "300", "gain", "-3")
        quad = self.path("quad.wav")
        self.sox("-n", "-r", "16000", "-c", "4", "-b", "16", quad, "synth",
                 "0.5", "sine", "300", "sine", "500", "sine", "700", "sine",
                 "900", "gain", "-3")
        stereo = self.path("stereo.wav")
        self.sox("-n", "-r", "44100", "-c", "2", "-b", "16", stereo,
                 "synth", "0.3", "sine", "300", "sine", "500", "gain", "-3")

        def average(frames, n):
            # The per-frame mean, truncated towards zero.
            out = []
            for i in range(0, len(frames), n):
                s = sum(frames[i:i + n])
                out.append(abs(s) // n * (1 if s >= 0 else -1))
            return out

        def spread(values, n):
            return [v for v in values for _ in range(n)]

        cases = [
            (mono, 2, lambda s: spread(s, 2)),
            (mono, 1, lambda s: s),
            (quad, 2, lambda s: spread(average(s, 4), 2)),
            (quad, 1, lambda s: average(s, 4)),
            (stereo, 1, lambda s: average(s, 2)),
            (stereo, 6, lambda s: spread(average(s, 2), 6)),
        ]
        for src, channels, expect in cases:
            with self.subTest(src=os.path.basename(src), channels=channels):
                out = self.path("out.wav")
                rate_in, _, samples = _read_wav(src)
                f = self.remix("--channels", str(channels), src, out)
                rate, got_channels, got = _read_wav(out)
                self.assertEqual((rate, got_channels), (rate_in, channels))
                self.assertEqual(f["channels"], str(channels))
                self.assertEqual(f["inverted"], "0")
                self.assertEqual(int(f["frames"]), len(got) // channels)
                self.assertEqual(got, expect(samples))

    def test_refuses_bad_arguments_and_files(self):
        src = self.path("mono.wav")
        self.sox("-n", "-r", "8000", "-c", "1", "-b", "16", src, "synth",
                 "0.1", "sine", "300")
        text = self.path("text.wav")
        with open(text, "w") as f:
            f.write("not a wave file")
        out = self.path("out.wav")
        cases = [
            (["--channels", "0", src, out], 2),
            (["--channels", "-1", src, out], 2),
            (["--channels", "x", src, out], 2),
            (["--channels", "2", src], 2),
            (["--channels", "2", self.path("missing.wav"), out], 1),
            (["--channels", "2", text, out], 1),
        ]
        for args, rc in cases:
            with self.subTest(args=args):
                self.assertEqual(probe_test.run("audio-remix", *args)
                                 .returncode, rc)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
