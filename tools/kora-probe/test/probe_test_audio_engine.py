#!/usr/bin/env python3
"""Probe tests of the audio engine: audio-engine on the virtual audio
hardware (microphone, custom capture, loopback and tracks through the
engine to what is sent and played), and room-call, two processes calling
each other through a room simulator, each hearing the other's tone.

Usage: probe_test_audio_engine.py PATH_TO_KORA_PROBE [unittest args]
"""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import wave

import probe_test
from probe_helpers import ROOM_SIM
from probe_test import _run_sim_script, run


def _fields(line):
    """The key=value words of a line, as a dict of ints."""
    return {k: int(v) for k, v in
            (w.split("=", 1) for w in line.split() if "=" in w)}


def _tone_amplitude(path, hz, skip_seconds=1.0):
    """The amplitude (full scale 1) of the `hz` component of a mono WAV
    after its first `skip_seconds`: one DFT bin over the rest."""
    with wave.open(path, "rb") as w:
        rate = w.getframerate()
        data = w.readframes(w.getnframes())
    samples = struct.unpack("<%dh" % (len(data) // 2), data)
    samples = samples[int(rate * skip_seconds):]
    if not samples:
        return 0.0
    step = 2 * math.pi * hz / rate
    re_ = sum(x * math.cos(step * i) for i, x in enumerate(samples))
    im = sum(x * math.sin(step * i) for i, x in enumerate(samples))
    return 2 * math.hypot(re_, im) / len(samples) / 32768


def _rough_frequency(path):
    r = subprocess.run(["sox", path, "-n", "stat"], capture_output=True,
                       text=True, check=True)
    return int(re.search(r"Rough\s+frequency:\s+(\d+)", r.stderr).group(1))


def _db(a, b):
    return 20 * math.log10(max(a, 1e-9) / max(b, 1e-9))


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class AudioEngineProbeTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="probe-audio-engine-")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def tone(self, name, rate, channels, hz, seconds=2, vol=0.5):
        path = self.path(name)
        subprocess.run(["sox", "-D", "-n", "-r", str(rate), "-c",
                        str(channels), "-b", "16", path, "synth",
                        str(seconds), "sine", str(hz), "vol", str(vol)],
                       check=True)
        return path

    def engine(self, *args):
        r = run("audio-engine", *args, "--speaker", self.path("out.wav"),
                "--sent", self.path("sent.wav"), "--seconds", "2", "--fast")
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        lines = r.stdout.decode().splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(lines[1].startswith("stats "), lines)
        return _fields(lines[0]), _fields(lines[1])

    def test_sends_the_voice_and_plays_the_tracks(self):
        track = self.tone("track.wav", 44100, 2, 660)
        cases = [
            # name, args, capture type, sent frequency, speaker frequency
            ("microphone", ["--mic", "tone:440", "--track", track], 1, 440,
             660),
            ("microphone wav", ["--mic", "wav:" + self.tone(
                "mic.wav", 16000, 1, 300), "--track", track], 1, 300, 660),
            ("custom capture", ["--mic", "silence", "--custom-capture",
                                self.tone("custom.wav", 48000, 1, 500),
                                "--track", track], 2, 500, 660),
        ]
        for name, args, capture_type, sent_hz, speaker_hz in cases:
            with self.subTest(name):
                out, stats = self.engine(*args)
                self.assertEqual(out["capture_type"], capture_type, out)
                self.assertGreaterEqual(out["sent_frames"], 95, out)
                self.assertEqual(out["muted_frames"], 0, out)
                self.assertGreaterEqual(out["played_frames"], 95, out)
                self.assertGreater(out["level"], 50, out)
                self.assertGreater(stats["capture_energy"], 10000, stats)
                self.assertGreater(stats["playout_buffer_ms"], 0, stats)
                self.assertLessEqual(
                    abs(_rough_frequency(self.path("sent.wav")) - sent_hz),
                    sent_hz // 20, name)
                self.assertLessEqual(
                    abs(_rough_frequency(self.path("out.wav")) - speaker_hz),
                    speaker_hz // 20, name)

    def test_volumes_and_loopback(self):
        track = self.tone("track.wav", 48000, 1, 660)
        loop = self.tone("loop.wav", 44100, 2, 1000, vol=0.3)
        # Capture volume 0 with nothing mixed: every sent frame is muted.
        out, _ = self.engine("--mic", "tone:440", "--capture-volume", "0")
        self.assertGreaterEqual(out["sent_frames"], 95, out)
        self.assertEqual(out["muted_frames"], out["sent_frames"], out)
        self.assertEqual(out["level"], 0, out)
        # ... but loopback audio keeps them sent, and alone in them.
        out, _ = self.engine("--mic", "tone:440", "--capture-volume", "0",
                             "--loopback", loop)
        # (The first frame may leave before the first loopback block.)
        self.assertLessEqual(out["muted_frames"], 2, out)
        sent = self.path("sent.wav")
        self.assertGreater(_db(_tone_amplitude(sent, 1000),
                               _tone_amplitude(sent, 440)), 30)
        # Playout volume 0 silences the speaker, 150 leaves the track loud.
        for volume, loud in (("0", False), ("150", True)):
            out, _ = self.engine("--mic", "silence", "--track", track,
                                 "--playout-volume", volume)
            level = _tone_amplitude(self.path("out.wav"), 660, 0.2)
            self.assertEqual(level > 0.3, loud, (volume, level))


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class RoomCallProbeTest(unittest.TestCase):
    """Two room-call processes, one with a 440 Hz microphone and one with
    660 Hz, in one room of room-sim serve; each hears the other."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
sox -D -n -r 48000 -c 1 -b 16 a.wav synth 8 sine 440 vol 0.5
sox -D -n -r 48000 -c 1 -b 16 b.wav synth 8 sine 660 vol 0.5
sim_start --forward-all
for N in a b; do
    "$PROBE" room-call --env "$ENV" --root "$TMP/r$N" --user "$N" \
        --room 5151 --mic "wav:$N.wav" --speaker "$TMP/$N-out.wav" \
        --seconds 5 > $N.txt 2> $N.err &
    eval PID_$N=$!
done
wait $PID_a || echo "rc=$?" >> a.txt
wait $PID_b || echo "rc=$?" >> b.txt
exec 3>&-
wait $SIM || true
"""

    def test_each_hears_the_other(self):
        tmp, read = _run_sim_script(self, self.SCRIPT, 120)
        own = {"a": 440, "b": 660}
        for me, other in (("a", "b"), ("b", "a")):
            out = read(me + ".txt")
            self.assertNotIn("rc=", out)
            self.assertRegex(out, r"(?m)^joined tinyid=[1-9]\d* "
                                  r"room_index=\d+$")
            sent = re.search(r"(?m)^sent frames=(\d+)$", out)
            self.assertIsNotNone(sent, out)
            self.assertGreater(int(sent.group(1)), 200, out)
            played = re.search(r"(?m)^played remote_tracks=(\d+) "
                               r"frames=(\d+)$", out)
            self.assertIsNotNone(played, out)
            self.assertEqual(played.group(1), "1", out)
            self.assertGreater(int(played.group(2)), 150, out)
            self.assertRegex(out, r"(?m)^device capture_started=1 "
                                  r"playout_started=1$")
            wav = os.path.join(tmp, me + "-out.wav")
            heard = _rough_frequency(wav)
            self.assertLessEqual(abs(heard - own[other]), 10, (me, heard))
            theirs = _tone_amplitude(wav, own[other])
            mine = _tone_amplitude(wav, own[me])
            self.assertGreaterEqual(_db(theirs, mine), 30, (me, theirs, mine))


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
