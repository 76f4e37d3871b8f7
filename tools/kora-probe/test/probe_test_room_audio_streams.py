#!/usr/bin/env python3
"""Probe tests of the room's audio streams: the audio quality manager as
its client hears it (kora-probe audio-quality) and the on-demand track fed
as a player feeds it (vod-track), its recording read back with sox.

Usage: probe_test_room_audio_streams.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_helpers import ROOM_SIM
from probe_test import _run_sim_script


def _run(args, stdin=""):
    proc = subprocess.run([probe_test.PROBE] + args, input=stdin.encode(),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)
    return proc.returncode, proc.stdout.decode().splitlines()


class AudioQualityProbeTest(unittest.TestCase):
    """Priorities as the local audio manager hears them."""

    def ask(self, lines):
        return _run(["audio-quality"], "\n".join(lines) + "\n")

    def test_presets_yield_to_table_custom_and_server(self):
        rc, out = self.ask(["quality 1", "get", "scene 2", "quality 3",
                            "custom 0 0 64000 0 0 -1 0", "quality 1",
                            "cloud 0 0 20000 1 2 1 0", "custom 0 0 96000 "
                            "0 0 -1 0", "get"])
        self.assertEqual(0, rc, out)
        self.assertEqual([
            "notify bitrate=16384", "notify volume_type=2",
            "notify metadata rate=16000 channels=1",
            "params sample_rate=16000 channels=1 bitrate=16384 encode_mode=0"
            " bitrate_mode=0 volume_type=2 quality=1",
            # scene 2 (priority 1) is refused after quality (2).
            "notify bitrate=131072", "notify volume_type=1",
            "notify metadata rate=48000 channels=2",
            "notify bitrate=64000",
            "notify volume_type=2",
            "notify metadata rate=16000 channels=1",
            "notify bitrate=20000", "notify volume_type=1",
            "params sample_rate=16000 channels=1 bitrate=20000 encode_mode=1"
            " bitrate_mode=2 volume_type=1 quality=1",
        ], out)

    def test_quality_zero_ignored_reset_and_bad_lines(self):
        rc, out = self.ask(["quality 0", "volume-type 2", "spatial 1",
                            "reset", "reset", "get", "quality", "spatial 2"])
        self.assertEqual(2, rc, out)
        self.assertEqual([
            "notify volume_type=2",
            "notify volume_type=0",
            "params sample_rate=48000 channels=1 bitrate=51200 encode_mode=0"
            " bitrate_mode=0 volume_type=0 quality=2",
            "error line 7", "error line 8",
        ], out)


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class VodTrackProbeTest(unittest.TestCase):
    """The on-demand track plays its input at its frequency and length."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vod_track_")
        self.addCleanup(shutil.rmtree, self.dir)

    def tone(self, name, hz, seconds, rate=48000, channels=2):
        path = os.path.join(self.dir, name)
        subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels),
                        "-b", "16", path, "synth", str(seconds), "sine",
                        str(hz), "vol", "0.5"], check=True)
        return path

    def vod(self, *args):
        out = os.path.join(self.dir, "out.wav")
        rc, lines = _run(["vod-track", "--out", out] + list(args))
        self.assertEqual(0, rc, lines)
        self.assertEqual(1, len(lines), lines)
        m = re.match(r"vod written_ms=(\d+) pulled_ms=(\d+) audible_ms=(\d+) "
                     r"silent_pulls=(\d+) speed_changes=(\d+)$", lines[0])
        self.assertTrue(m, lines)
        return out, [int(v) for v in m.groups()]

    def stat(self, path):
        seconds = float(subprocess.run(
            ["soxi", "-D", path], check=True,
            stdout=subprocess.PIPE).stdout.decode())
        err = subprocess.run(["sox", path, "-n", "remix", "1", "stat"],
                             stderr=subprocess.PIPE).stderr.decode()
        hz = int(re.search(r"Rough\s+frequency:\s+(\d+)", err).group(1))
        return seconds, hz

    def test_output_lasts_the_input_at_its_frequency(self):
        cases = [(440, 3, 2, ["--burst-ms", "100"]),
                 (660, 4, 1, ["--burst-ms", "200"]),
                 (440, 3, 2, ["--seek-at", "1000"])]
        for hz, seconds, channels, extra in cases:
            with self.subTest(hz=hz, extra=extra):
                src = self.tone("in.wav", hz, seconds, channels=channels)
                out, (written, pulled, audible, silent, _) = self.vod(
                    "--in", src, *extra)
                self.assertEqual(seconds * 1000, written)
                got_seconds, got_hz = self.stat(out)
                self.assertLess(abs(got_seconds - seconds) / seconds, 0.06)
                self.assertLess(abs(got_hz - hz), hz * 0.03)
                self.assertEqual(pulled, audible)
                self.assertGreater(silent, 0)  # the first refill at least

    def test_catches_up_with_a_full_buffer(self):
        src = self.tone("in.wav", 440, 3)
        out, (written, pulled, _, _, changes) = self.vod(
            "--in", src, "--burst-ms", "400")
        self.assertGreater(changes, 10)
        self.assertLess(pulled, written)  # played faster
        self.assertGreater(pulled, written * 0.9)

    def test_ten_ms_pulls_are_refused(self):
        src = self.tone("in.wav", 440, 1)
        _, (written, pulled, audible, silent, _) = self.vod(
            "--in", src, "--pull-ms", "10")
        self.assertEqual((1000, 0, 0), (written, pulled, audible))
        self.assertGreater(silent, 50)


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class PipelineAudioProbeTest(unittest.TestCase):
    """Two pipelines in one room of room-sim, each with a tone on its
    virtual microphone and its playout recorded: each hears the other's
    frequency through its local and remote audio managers. In a network
    namespace of its own when one can be made."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
sim_start --forward-all
side() {  # NAME HZ OP...
    N=$1; HZ=$2; shift 2
    "$PROBE" pipeline --env "$ENV" --root "$TMP/r$N" --mic tone:$HZ \
        --speaker "$TMP/$N.wav" enter:u$N:5151 until:OnEnterRoom lam:start \
        "$@" > $N.txt 2> $N.err || echo "rc=$?" >> $N.txt
}
side a 440 wait:6000 &
A=$!
side b 660 lam:custom:on wait:5000 lam:mute:1:2 wait:1000 &
B=$!
wait $A
wait $B
exec 3>&-
wait $SIM || true
"""

    def test_each_hears_the_others_tone(self):
        tmp, read = _run_sim_script(self, self.SCRIPT, 120)
        a, b = read("a.txt"), read("b.txt")
        for me, other, out in (("a", "b", a), ("b", "a", b)):
            self.assertNotIn("rc=", out)
            self.assertIn("cb OnCaptureFirstLocalAudioFrame", out)
            self.assertRegex(out, r"(?m)^lam queued=0 sent=[1-9]\d* "
                                  r"dropped=\d+$")
            self.assertIn("cb OnFirstAudioFrame user_id=u" + other, out)
        # A's stream stays bound to the end; B's goes once B's silence has
        # made the room drop its audio.
        m = re.search(r"(?m)^remote user=ua bound=1 pulls=(\d+) "
                      r"frames=(\d+)$", b)
        self.assertIsNotNone(m, b)
        self.assertGreater(int(m.group(2)), 100, b)
        # B muted in mode 2 for its last second: those frames stop
        # at its manager.
        dropped = int(re.search(r"dropped=(\d+)", b).group(1))
        self.assertGreater(dropped, 30, b)
        for me, hz in (("a", 660), ("b", 440)):
            wav = os.path.join(tmp, me + ".wav")
            stat = subprocess.run(["sox", wav, "-n", "trim", "1", "2", "stat"],
                                  capture_output=True, text=True)
            f = re.search(r"Rough\s+frequency:\s+(\d+)", stat.stderr)
            self.assertIsNotNone(f, stat.stderr)
            self.assertLessEqual(abs(int(f.group(1)) - hz), 10,
                                 me + "\n" + stat.stderr)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
