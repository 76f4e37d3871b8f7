#!/usr/bin/env python3
"""Probe tests of the C++ room API (kora-probe room-api): two processes in
one room of room-sim, each entering only through the room cloud's shared
instance with a tone on its virtual microphone and its playout recorded,
hear each other's tone; the listener calls come in the order of a call.
kora-probe room-music plays a music file through the room cloud's audio
effect manager; the other side hears it only when it is published.

Usage: probe_test_room_api.py PATH_TO_KORA_PROBE [unittest args]
"""
import cmath
import math
import os
import re
import struct
import subprocess
import sys
import unittest
import wave

import probe_test
from probe_helpers import ROOM_SIM
from probe_test import _run_sim_script


def _stat(path, start, length):
    r = subprocess.run(["sox", path, "-n", "trim", str(start), str(length),
                        "stat"], capture_output=True, text=True)
    rms = re.search(r"RMS\s+amplitude:\s+([\d.]+)", r.stderr)
    freq = re.search(r"Rough\s+frequency:\s+(\d+)", r.stderr)
    return (float(rms.group(1)) if rms else None,
            int(freq.group(1)) if freq else None, r.stderr)


class RoomApiProbeTest(unittest.TestCase):
    """A plays 440 Hz, B 660 Hz, both for 5 s in room 8848."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
sim_start --forward-all
side() {  # NAME HZ [OPTION...]
    "$PROBE" room-api --env "$ENV" --root "$TMP/r$1" --user u$1 \
        --room 8848 --seconds 5 --mic tone:$2 --speaker "$TMP/$1.wav" \
        > $1.txt 2> $1.err || echo "rc=$?" >> $1.txt
}
side a 440 &
A=$!
side b 660 &
B=$!
wait $A
wait $B
exec 3>&-
wait $SIM || true
"""

    def test_two_clouds_hear_each_other(self):
        tmp, read = _run_sim_script(self, self.SCRIPT, 120)
        for me, other in (("a", "b"), ("b", "a")):
            out = read(me + ".txt")
            self.assertNotIn("rc=", out)
            lines = out.splitlines()
            entered = [l for l in lines if l.startswith("event onEnterRoom")]
            self.assertEqual(len(entered), 1, out)
            self.assertGreaterEqual(
                int(entered[0].split("result=")[1]), 0, out)
            self.assertIn("event onRemoteUserEnterRoom user=u" + other, lines)
            self.assertIn(
                "event onUserAudioAvailable user=u%s available=1" % other,
                lines)
            self.assertIn("event onFirstAudioFrame user=u" + other, lines)
            self.assertIn("event onSendFirstLocalAudioFrame", lines)
            self.assertIn("event onExitRoom reason=0", lines)
            self.assertLess(lines.index(entered[0]),
                            lines.index("event onExitRoom reason=0"))
            self.assertRegex(lines[-1], r"^version=\S+ sub_cloud=0$")
        for me, hz in (("a", 660), ("b", 440)):
            rms, freq, text = _stat(os.path.join(tmp, me + ".wav"), 1.5, 2.5)
            self.assertIsNotNone(freq, text)
            self.assertLessEqual(abs(freq - hz), 10, me + "\n" + text)
            self.assertGreater(rms, 0.01, me + "\n" + text)


class RoomApiSubCloudProbeTest(unittest.TestCase):
    """A enters through a sub cloud with a re-entering log listener, B
    through the shared instance; they still hear each other."""

    SCRIPT = RoomApiProbeTest.SCRIPT.replace(
        'side a 440 &', 'side a 440 --sub-cloud --log-reenter &').replace(
        '--speaker "$TMP/$1.wav" \\', '--speaker "$TMP/$1.wav" $3 $4 \\')

    def test_sub_cloud_enters_and_log_listener_reenters(self):
        tmp, read = _run_sim_script(self, self.SCRIPT, 120)
        a, b = read("a.txt"), read("b.txt")
        self.assertNotIn("rc=", a + b)
        self.assertIn("event onFirstAudioFrame user=ub", a.splitlines())
        self.assertIn("event onFirstAudioFrame user=ua", b.splitlines())
        calls = re.search(r"(?m)^log_reenter calls=(\d+)$", a)
        self.assertIsNotNone(calls, a)
        self.assertGreater(int(calls.group(1)), 0, a)
        self.assertRegex(a.splitlines()[-1], r"^version=\S+ sub_cloud=1$")
        self.assertRegex(b.splitlines()[-1], r"^version=\S+ sub_cloud=0$")
        rms, freq, text = _stat(os.path.join(tmp, "a.wav"), 1.5, 2.5)
        self.assertIsNotNone(freq, text)
        self.assertLessEqual(abs(freq - 660), 10, text)


class RoomApiConvertProbeTest(unittest.TestCase):
    CASES = [
        (["rotation", "3"], "degrees=270"),
        (["rotation", "4"], "degrees=0"),
        (["rotation", "-1"], "degrees=0"),
        (["mirror", "0"], "mirror=auto"),
        (["mirror", "5"], "mirror=disable"),
        (["mirror", "-2"], "mirror=disable"),
        (["qos", "1", "0"], "preference=1 control_mode=0"),
        (["qos", "0", "2"], "preference=2 control_mode=1"),
        (["layout", "10", "20", "110", "70"], "x=10 y=20 width=100 height=50"),
        (["pixel", "1"], "format=I420"),
        (["pixel", "0"], "format=-1"),
        (["pixel", "6"], "format=-1"),
    ]

    def test_conversion_rules(self):
        for args, want in self.CASES:
            r = subprocess.run([probe_test.PROBE, "room-api-convert"] + args,
                               capture_output=True, text=True, timeout=20)
            self.assertEqual(r.returncode, 0, args)
            self.assertEqual(r.stdout.strip(), want, args)
        for args in ([], ["rotation"], ["pixel", "x"], ["spin", "1"]):
            r = subprocess.run([probe_test.PROBE, "room-api-convert"] + args,
                               capture_output=True, text=True, timeout=20)
            self.assertEqual(r.returncode, 2, args)


class RoomApiUsageProbeTest(unittest.TestCase):
    def test_bad_arguments(self):
        for args in ([], ["--env", "{}"], ["--env", "{}", "--root", "/tmp",
                                            "--user", "u", "--room", "0"],
                     ["--env", "{}", "--root", "/tmp", "--user", "u",
                      "--room", "1", "--mic", "noise"],
                     ["--bogus"]):
            r = subprocess.run([probe_test.PROBE, "room-api"] + args,
                               capture_output=True, text=True, timeout=20)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("usage: kora-probe room-api", r.stderr)


def _sox_max(path):
    r = subprocess.run(["sox", path, "-n", "stat"], capture_output=True,
                       text=True, timeout=30)
    amp = re.search(r"Maximum amplitude:\s+(\S+)", r.stderr)
    freq = re.search(r"Rough\s+frequency:\s+(\d+)", r.stderr)
    return (float(amp.group(1)) if amp else None,
            int(freq.group(1)) if freq else None, r.stderr)


def _dominant_hz(path, start):
    """The strongest frequency (100 Hz to 4 kHz, 20 Hz steps) of the first
    channel over 0.1 s from `start` (sox's rough frequency misreads a quiet
    tone)."""
    with wave.open(path) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        w.setpos(int(start * rate))
        data = w.readframes(rate // 10)
    samples = struct.unpack("<%dh" % (len(data) // 2), data)[::channels]

    def power(hz):
        step = 2j * math.pi * hz / rate
        return abs(sum(x * cmath.exp(-step * i) for i, x in enumerate(samples)))

    return max(range(100, 4000, 20), key=power)


@unittest.skipUnless(subprocess.run(["sh", "-c", "command -v sox ffmpeg"],
                                    capture_output=True).returncode == 0,
                     "needs sox and ffmpeg")
class RoomApiMusicProbeTest(unittest.TestCase):
    """alice plays a 2 s 1 kHz music file through the room cloud's audio
    effect manager in room 4502 while peer (room-audio) records the room;
    once published, once not. The route goes through the cloud's device
    manager to the audio device."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
ffmpeg -loglevel error -f lavfi -i sine=frequency=1000:duration=2:sample_rate=48000 -ac 2 tone.wav
sim_start
for PUB in 0 1; do
  "$PROBE" room-audio --env "$ENV" --root "$TMP/rp$PUB" --user peer \
      --room 4502 --seconds 7 --record "$TMP/peer$PUB.wav" \
      > p$PUB.txt 2> p$PUB.err &
  P=$!
  "$PROBE" room-music --env "$ENV" --root "$TMP/ra$PUB" --user alice \
      --room 4502 --music 1="$TMP/tone.wav",publish=$PUB --seconds 3 \
      --speaker "$TMP/spk$PUB.wav" --route 1 --reverb 3 --pitch 0.5 \
      > a$PUB.txt 2> a$PUB.err || echo "rc=$?" >> a$PUB.txt
  wait $P || true
done
sim_stop
"""

    @classmethod
    def setUpClass(cls):
        cls.runner = unittest.TestCase()
        cls.tmp, read = _run_sim_script(cls.runner, cls.SCRIPT, 150)
        cls.read = staticmethod(read)

    @classmethod
    def tearDownClass(cls):
        cls.runner.doCleanups()

    def test_observer_hears_start_progress_and_end(self):
        for pub in (0, 1):
            out = self.read("a%d.txt" % pub)
            self.assertNotIn("rc=", out)
            self.assertIn("entered=1 remote=1", out.splitlines())
            music = [l for l in out.splitlines() if l.startswith("music ")]
            self.assertEqual("music start id=1 code=0", music[0], out)
            self.assertEqual("music complete id=1 code=0", music[-1], out)
            progress = [int(l.split("pos_ms=")[1]) for l in music[1:-1]]
            self.assertGreaterEqual(len(progress), 2, out)
            self.assertLessEqual(len(progress), 3, out)
            self.assertEqual(sorted(progress), progress)

    def test_route_reaches_the_audio_device(self):
        for pub in (0, 1):
            lines = self.read("a%d.txt" % pub).splitlines()
            self.assertIn("result route=0", lines)
            self.assertEqual("route=earphone", lines[-1])

    def test_the_speaker_plays_the_music_published_or_not(self):
        for pub in (0, 1):
            amp, freq, text = _sox_max(os.path.join(self.tmp,
                                                    "spk%d.wav" % pub))
            self.assertGreater(amp, 0.01, text)
            self.assertAlmostEqual(1000, freq, delta=30, msg=text)

    def test_the_peer_hears_the_music_only_when_published(self):
        amp, _, text = _sox_max(os.path.join(self.tmp, "peer0.wav"))
        self.assertLess(amp, 0.002, text)
        path = os.path.join(self.tmp, "peer1.wav")
        amp, _, text = _sox_max(path)
        self.assertGreater(amp, 0.005, text)
        # The music fills about 2 s of the recording: its loudest second.
        start = max(range(12), key=lambda t: _stat(path, t / 2.0, 1.0)[0] or 0)
        self.assertAlmostEqual(1000, _dominant_hz(path, start / 2.0 + 0.3),
                               delta=30)


class RoomApiMusicUsageProbeTest(unittest.TestCase):
    def test_bad_arguments(self):
        base = ["--env", "{}", "--root", "/tmp", "--user", "u", "--room", "1"]
        for args in ([], base, base + ["--music", "1"],
                     base + ["--music", "x=/a.wav"],
                     base + ["--music", "1=/a.wav,publish=2"],
                     base + ["--music", "1=/a.wav", "--reverb", "11"],
                     base + ["--music", "1=/a.wav", "--pitch", "high"]):
            r = subprocess.run([probe_test.PROBE, "room-music"] + args,
                               capture_output=True, text=True, timeout=20)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("usage: kora-probe room-music", r.stderr)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
