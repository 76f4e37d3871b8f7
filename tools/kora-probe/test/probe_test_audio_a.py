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


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class AudioCallbackProbeTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        # 1 s of 48 kHz stereo and half a second of another tone.
        self.tone = self.path("tone.wav")
        self.sox("-n", "-r", "48000", "-c", "2", "-b", "16", self.tone,
                 "synth", "1", "sine", "440", "gain", "-6")
        self.half = self.path("half.wav")
        self.sox("-n", "-r", "48000", "-c", "2", "-b", "16", self.half,
                 "synth", "0.5", "sine", "660", "gain", "-6")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def sox(self, *args):
        subprocess.run(["sox", "-D", *args], check=True,
                       capture_output=True)

    def callback(self, *args):
        out = self.path("out.wav")
        r = probe_test.run("audio-callback", *args, self.tone, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        return _fields(r.stdout.decode()), _read_wav(out), r.stderr.decode()

    def test_formats_and_blocks(self):
        # format, accepted, blocks (low, high), block bytes, OUT rate and
        # channels.
        cases = [
            ("0,0,0,ro", "1", (50, 50), "3840", 48000, 2),
            ("48000,2,960,ro", "1", (50, 50), "3840", 48000, 2),
            ("16000,1,160,ro", "1", (99, 100), "320", 16000, 1),
            ("44100,2,441,ro", "1", (99, 100), "1764", 44100, 2),
            ("0,0,80,ro", "1", (600, 600), "320", 48000, 2),
            ("0,0,15360,ro", "1", (3, 3), "61440", 48000, 2),
            # Refused: the callback keeps the format in force (the
            # engine's own).
            ("22050,1,0,ro", "0", (50, 50), "3840", 48000, 2),
            ("48000,2,79,ro", "0", (50, 50), "3840", 48000, 2),
            ("48000,2,15361,ro", "0", (50, 50), "3840", 48000, 2),
        ]
        _, _, tone = _read_wav(self.tone)
        for fmt, accepted, (low, high), block_bytes, rate, channels in cases:
            with self.subTest(format=fmt):
                f, (got_rate, got_channels, got), err = self.callback(
                    "--format", fmt)
                self.assertEqual(f["accepted"], accepted)
                self.assertGreaterEqual(int(f["blocks"]), low)
                self.assertLessEqual(int(f["blocks"]), high)
                self.assertEqual(f["block_bytes"], block_bytes)
                self.assertEqual((got_rate, got_channels), (rate, channels))
                self.assertEqual(len(got),
                                 int(f["blocks"]) * int(block_bytes) // 2)
                if rate == 48000 and channels == 2:
                    self.assertEqual(got, tone[:len(got)])
                self.assertEqual("SetCallbackFormat invalid format." in err,
                                 accepted == "0")

    def test_writable_conversion_comes_back_delayed(self):
        f, (rate, channels, got), _ = self.callback(
            "--format", "48000,1,441,rw")
        self.assertEqual(f, {"accepted": "1", "blocks": "108",
                             "block_bytes": "882"})
        _, _, tone = _read_wav(self.tone)
        self.assertEqual((rate, channels, len(got)), (48000, 2, len(tone)))
        # Silence until a whole 20 ms block has come back, then the tone.
        self.assertEqual(got[:1920], [0] * 1920)
        self.assertGreater(max(got[1920:]), 0.9 * max(tone))
        self.assertLessEqual(max(got[1920:]), max(tone) + 1)

    def test_writable_at_own_format_is_unchanged_and_undelayed(self):
        f, (_, _, got), _ = self.callback("--format", "0,0,0,rw")
        self.assertEqual(f["accepted"], "1")
        self.assertEqual(got, _read_wav(self.tone)[2])

    def test_mixed_pairs_capture_and_playout(self):
        _, _, tone = _read_wav(self.tone)
        cases = [
            (self.tone, "50", "50"),
            # Playout stops after 25 blocks; capture goes on alone in
            # bursts once more than 140 ms ahead (3 x 8 blocks).
            (self.half, "49", "25"),
        ]
        for playout, delivered, paired in cases:
            with self.subTest(playout=os.path.basename(playout)):
                f, (rate, channels, got), _ = self.callback(
                    "--mixed", playout)
                self.assertEqual(f, {"delivered": delivered,
                                     "paired": paired})
                self.assertEqual((rate, channels), (48000, 2))
                self.assertEqual(len(got), int(delivered) * 1920)
                _, _, play = _read_wav(playout)
                n = int(paired) * 1920
                self.assertEqual(got[:n], [max(-32768, min(32767, a + b))
                                           for a, b in zip(tone, play[:n])])
                self.assertEqual(got[n:], tone[n:len(got)])

    def test_mixed_in_another_format(self):
        f, (rate, channels, got), _ = self.callback(
            "--format", "16000,1,320,ro", "--mixed", self.tone)
        self.assertEqual(f["paired"], f["delivered"])
        self.assertGreaterEqual(int(f["delivered"]), 49)
        self.assertEqual((rate, channels), (16000, 1))

    def test_refuses_bad_arguments(self):
        out = self.path("out.wav")
        cases = [
            ([self.tone, out], 2),
            (["--format", "48000,2", self.tone, out], 2),
            (["--format", "48000,2,960,xx", self.tone, out], 2),
            (["--format", "a,2,960,ro", self.tone, out], 2),
            (["--format", "0,0,0,ro", self.tone], 2),
            (["--format", "0,0,0,ro", self.path("none.wav"), out], 1),
            (["--mixed", self.path("none.wav"), self.tone, out], 1),
        ]
        for args, rc in cases:
            with self.subTest(args=args):
                self.assertEqual(probe_test.run("audio-callback", *args)
                                 .returncode, rc)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
