#!/usr/bin/env python3
"""Probe tests of the room pipeline's remote video against the loopback
simulator: a remote publisher (kora-probe room-video --send 2) sends an
H.264 file that ffmpeg made; the pipeline (kora-probe pipeline, with the
recording consumer under its remote streams) shows it through a remote
view, takes a snapshot and stops the view; ffprobe reads what the consumer
received.

Usage: probe_test_remote_video.py PATH_TO_KORA_PROBE [unittest args]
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
class PipelineRemoteVideoProbeTest(unittest.TestCase):
    """bob publishes 320x240 video in room 4400 of room-sim serve
    --forward-all; alice's pipeline receives video only on request, shows
    bob's big stream, snapshots it, stops it, and asks for a view of an
    empty user id. In a network namespace of its own when one can be
    made."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=15 -t 6 \
    -c:v libx264 -g 15 -bf 0 -pix_fmt yuv420p -f h264 src.h264
mkdir -p out
sim_start --forward-all
"$PROBE" room-video --env "$ENV" --root "$TMP/rb" --user bob --room 4400 \
    --seconds 12 --send 2 --h264 "$TMP/src.h264" > b.txt 2> b.err &
B=$!
"$PROBE" pipeline --env "$ENV" --root "$TMP/ra" --consumer-out "$TMP/out" \
    recv-mode:1:0 enter:alice:4400 until:OnEnterRoom \
    until:OnUserVideoAvailable remote-view:bob:0 until:OnFirstVideoFrame \
    wait:2000 snapshot:bob:0:0 snapshot:bob:3:0 stop-remote:bob:0:1 \
    wait:1500 remote-view::0 exit until:OnExitRoom release gone \
    > a.txt 2> a.err || echo "rc=$?" >> a.txt
wait $B || true
sim_stop
"""

    @classmethod
    def setUpClass(cls):
        cls.runner = unittest.TestCase()
        cls.tmp, read = _run_sim_script(cls.runner, cls.SCRIPT, 120)
        cls.a = read("a.txt")
        cls.lines = cls.a.splitlines()

    @classmethod
    def tearDownClass(cls):
        cls.runner.doCleanups()

    def index(self, line):
        self.assertIn(line, self.lines, self.a)
        return self.lines.index(line)

    def test_view_gives_availability_then_the_first_frame_of_the_file(self):
        self.assertNotIn("rc=", self.a)
        self.assertNotIn("timeout", self.a)
        available = self.index(
            "cb OnUserVideoAvailable user_id=bob type=0 available=1")
        view = self.index("report id=4015 first=1 second=- text=bob")
        self.index(
            "cb OnFirstVideoFrame user_id=bob type=0 width=320 height=240")
        # The view is asked for once the video is announced, so its report
        # follows the announcement. The first frame is the decoder's: the
        # media can outrun the signalling's announcement (seen under TSan,
        # where the first frame and its key-path points came before it),
        # and the view's report reaches the printing client through the
        # engine's own thread: nothing orders those lines, only that each
        # comes.
        self.assertLess(available, view)
        self.assertLess(available, self.index("consumer bob BigStream "
                                              "call=SetDisplayView view=1"))
        self.assertIn("kpp event=32003 code=0", self.lines)
        self.assertIn("kpp event=32004 code=0", self.lines)
        self.assertIn(
            "cb OnUserVideoSizeChanged user_id=bob type=0 width=320 "
            "height=240", self.lines)

    def test_consumer_file_decodes_to_the_same_size(self):
        path = os.path.join(self.tmp, "out", "bob-BigStream.h264")
        self.assertGreater(os.path.getsize(path), 0)
        probe = subprocess.run(
            ["ffprobe", "-v", "error", "-select_streams", "v:0",
             "-show_entries", "stream=width,height", "-of", "csv=p=0", path],
            capture_output=True, text=True)
        self.assertEqual(0, probe.returncode, probe.stderr)
        self.assertEqual("320,240", probe.stdout.strip())
        dec = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f",
                              "null", "-"], capture_output=True, text=True)
        self.assertEqual(0, dec.returncode, dec.stderr)

    def test_snapshots_answer_also_for_a_bad_stream_type(self):
        self.assertIn("consumer bob BigStream call=Snapshot source=0",
                      self.lines)
        self.assertIn("snapshot user=bob type=0 image=empty", self.lines)
        self.assertIn("snapshot user=bob type=3 image=empty", self.lines)

    def test_stop_remote_ends_the_subscription(self):
        stop = self.index("report id=4015 first=0 second=- text=bob")
        after = self.lines[stop:]
        self.assertIn("consumer bob BigStream call=SetDisplayView view=0",
                      after)
        # The engine removes the channel: the stream stops its consumer,
        # and no frame arrives after.
        stopped = stop + after.index(
            "consumer bob BigStream call=Stop clear=1")
        self.assertFalse([l for l in self.lines[stopped:]
                          if l.startswith("consumer bob BigStream "
                                          "call=DeliverFrame")])
        self.assertRegex(self.a, r"(?m)^cb OnRemoteVideoStatusUpdate "
                                 r"user_id=bob type=0 status=0 reason=\d+$")

    def test_empty_user_id_is_an_error(self):
        self.assertIn("cb OnError error=-2 message=[API][StartRemoteView]:"
                      "invalid param user_id", self.lines)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
