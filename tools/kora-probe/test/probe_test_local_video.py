#!/usr/bin/env python3
"""Probe tests of the room pipeline's local video against the loopback
simulator: a pipeline (kora-probe pipeline --camera-h264) previews a camera
that replays an H.264 file made by ffmpeg, publishes it after entry and
mutes and unmutes it; kora-probe room-video receives it and ffprobe reads
what arrived.

Usage: probe_test_local_video.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import shutil
import subprocess
import sys
import unittest

import probe_test
from probe_helpers import ROOM_SIM
from probe_test import _run_sim_script


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("ffprobe"),
                     "ffmpeg or ffprobe not installed")
class PipelineLocalVideoProbeTest(unittest.TestCase):
    """B (room-video) waits in room 4410 of room-sim serve --forward-all; A
    (a pipeline) enters, starts the front-camera preview on a 320x240
    15-fps file, mutes its video after 2.5 s and unmutes it after 0.5 s.
    In a network namespace of its own when one can be made."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=15 -t 4 \
    -c:v libx264 -g 30 -bf 0 -f h264 src.h264
sim_start --forward-all
"$PROBE" room-video --env "$ENV" --root "$TMP/rb" --user b --room 4410 \
    --seconds 9 --recv "$TMP/recv.h264" --frames "$TMP/frames.txt" \
    > b.txt 2> b.err &
B=$!
sleep 1
"$PROBE" pipeline --env "$ENV" --root "$TMP/ra" --camera-h264 src.h264 \
    enter:alice:4410 until:OnEnterRoom preview:1 beauty:1:5 \
    until:OnCaptureFirstLocalVideoFrame until:OnCameraDidReady \
    until:OnSendFirstLocalVideoFrame wait:2500 mute-video:0:1 wait:500 \
    mute-video:0:0 until:OnSendFirstLocalVideoFrame wait:1500 \
    mute-video:3:1 exit wait:300 release gone \
    > a.txt 2> a.err || echo "rc=$?" >> a.txt
wait $B || echo "rc=$?" >> b.txt
sim_stop
"""

    @classmethod
    def setUpClass(cls):
        cls.runner = unittest.TestCase()
        cls.tmp, read = _run_sim_script(cls.runner, cls.SCRIPT, 120)
        cls.a = read("a.txt")
        cls.b = read("b.txt")

    @classmethod
    def tearDownClass(cls):
        cls.runner.doCleanups()

    def test_preview_reaches_the_far_end_as_decodable_h264_of_its_size(self):
        self.assertNotIn("rc=", self.a + self.b)
        self.assertNotIn("timeout", self.a)
        m = re.search(r"(?m)^recv frames=(\d+) .* width=(\d+) height=(\d+)$",
                      self.b)
        self.assertIsNotNone(m, self.b)
        self.assertGreater(int(m.group(1)), 15, self.b)
        self.assertEqual(("320", "240"), m.group(2, 3))
        r = subprocess.run(
            ["ffprobe", "-v", "error", "-count_frames", "-select_streams",
             "v:0", "-show_entries", "stream=width,height,nb_read_frames",
             "-of", "csv=p=0", os.path.join(self.tmp, "recv.h264")],
            capture_output=True, text=True, timeout=60)
        self.assertEqual("", r.stderr)
        width, height, frames = r.stdout.strip().split(",")
        self.assertEqual(("320", "240"), (width, height))
        self.assertEqual(int(m.group(1)), int(frames))

    def test_the_capture_beauty_and_encoder_calls_are_printed(self):
        lines = self.a.splitlines()
        for want in ("cb OnCaptureFirstLocalVideoFrame type=0",
                     "producer 0 call=SetBeautyStyle style=1",
                     "producer 0 call=SetBeautyLevel level=5.000000",
                     "cb OnCameraDidReady",
                     "cb OnSendFirstLocalVideoFrame type=0",
                     "kpp event=40001 code=300", "kpp event=30003 code=0"):
            self.assertIn(want, lines)
        self.assertTrue(any(
            re.match(r"producer 0 call=StartCapture source=1$", l)
            for l in lines), self.a)
        self.assertTrue(any(
            re.match(r"producer 0 call=StartEncode type=0 width=\d+ "
                     r"height=\d+ fps=\d+ bitrate=\d+ ref=\d+", l)
            for l in lines), self.a)

    def test_mute_video_turns_the_channel_off_and_on_again(self):
        switches = [l for l in self.a.splitlines()
                    if l.startswith("channel 2 ")]
        # On with the preview, off and on with the mute, off at the exit:
        # muting type 3 (the custom-data stream) switches no video.
        self.assertEqual(["channel 2 enabled=1", "channel 2 enabled=0",
                          "channel 2 enabled=1", "channel 2 enabled=0"],
                         switches, self.a)
        self.assertEqual(3, self.a.count("kpp event=40001 code=308"))


class PipelineLocalVideoUsageTest(unittest.TestCase):
    """The local video ops' arguments are checked before anything starts."""

    def test_bad_local_video_ops_are_usage_errors(self):
        env = ["--env", "{}", "--root", "/nonexistent"]
        cases = [
            ["preview:SIDE"],
            ["capture:0"],
            ["capture:0:1:320x240"],
            ["screen:rewind"],
            ["mute-video:0:2"],
            ["mute-image:0:x"],
            ["enc:0:112:1:15"],
            ["small:yes"],
            ["gsensor:0"],
            ["--camera-h264"],
        ]
        for ops in cases:
            with self.subTest(ops=ops):
                r = subprocess.run([probe_test.PROBE, "pipeline"] + env + ops,
                                   capture_output=True, timeout=30)
                self.assertEqual(2, r.returncode, r.stderr)
                self.assertIn(b"usage: kora-probe pipeline", r.stderr)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
