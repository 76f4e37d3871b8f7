#!/usr/bin/env python3
"""Probe test of camera video through the room: A's video producer
(kora-probe room-video --camera) feeds A's local video channel through the
loopback room simulator to B, which joins later, asks for a key frame and
decodes every frame it outputs with a video consumer (--decode-yuv);
ffmpeg's decode of B's received stream must equal B's pictures, and the
frame counter the synthetic camera stamps into its pictures, read back from
each of B's pictures (--counter), must show A's camera frames in order.

Usage: probe_test_room_camera.py PATH_TO_KORA_PROBE [unittest args]
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import unittest

import probe_test
from probe_helpers import GL_ENV, ROOM_SIM
from probe_test import _run_sim_script


def _fields(line):
    return dict(w.split("=", 1) for w in line.split()[1:] if "=" in w)


def _assert_steady(test, counters):
    """Camera counters as shown: never repeated or out of order; frames
    skipped where the encoder takes only some of the camera's frames (its
    rate, or its drops when it falls behind, as under a sanitizer), but
    never for more than a second of the camera."""
    test.assertEqual(counters, sorted(set(counters)), counters)
    gaps = [c2 - c1 for c1, c2 in zip(counters, counters[1:])]
    test.assertLessEqual(max(gaps), 30, gaps)


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class RoomCameraProbeTest(unittest.TestCase):
    # A long GOP: B's first picture can only be the IDR its request brings.
    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
sim_start --forward-all
"$PROBE" room-video --env "$ENV" --root "$TMP/ra" --user a --room 4420 \
    --seconds 9 --send 2 --camera 320x240@15 --encode 320x240:15:500:100 \
    --until-file "$TMP/enough" > a.txt 2> a.err &
A=$!
sleep 3
"$PROBE" room-video --env "$ENV" --root "$TMP/rb" --user b --room 4420 \
    --seconds 8 --recv "$TMP/recv.h264" --frames "$TMP/frames.txt" \
    --decode-yuv "$TMP/b.yuv" --counter --mark "41:$TMP/enough" \
    --until-file "$TMP/enough" > b.txt 2> b.err &
B=$!
wait $A || echo "rc=$?" >> a.txt
wait $B || echo "rc=$?" >> b.txt
exec 3>&-
wait $SIM || true
"""

    def test_camera_reaches_the_other_engine_and_decodes_alike(self):
        tmp, read = _run_sim_script(self, self.SCRIPT, 120, **GL_ENV)
        a, b = read("a.txt"), read("b.txt")
        self.assertNotIn("rc=", a + b)
        sent = _fields(re.search(r"(?m)^sent .*$", a).group(0))
        recv = _fields(re.search(r"(?m)^recv .*$", b).group(0))
        # Both run on until B has output 41 frames (on a loaded machine
        # that takes longer than 8 s); B outputs only what A sent.
        self.assertGreaterEqual(int(sent["keyframe_requests"]), 1, a)
        self.assertGreaterEqual(int(recv["keyframe_requests"]), 1, b)
        self.assertGreater(int(recv["frames"]), 40, b)
        self.assertGreaterEqual(int(sent["frames"]), int(recv["frames"]),
                                a + b)
        self.assertEqual((recv["width"], recv["height"]), ("320", "240"), b)
        frames = read("frames.txt").splitlines()
        self.assertEqual(len(frames), int(recv["frames"]))
        self.assertEqual(_fields("f " + frames[0])["type"], "0")
        # Every output frame decoded, and alike with ffmpeg's decode.
        self.assertEqual(recv["decoded"], recv["frames"], b)
        recv_path = os.path.join(tmp, "recv.h264")
        dec = subprocess.run(
            ["ffmpeg", "-v", "error", "-xerror", "-i", recv_path, "-f",
             "rawvideo", "-pix_fmt", "yuv420p", "-"], capture_output=True)
        self.assertEqual(dec.returncode, 0, dec.stderr)
        self.assertEqual(dec.stderr, b"")
        with open(os.path.join(tmp, "b.yuv"), "rb") as f:
            ours = f.read()
        self.assertEqual(len(ours), int(recv["frames"]) * 320 * 240 * 3 // 2)
        self.assertEqual(hashlib.md5(ours).hexdigest(),
                         hashlib.md5(dec.stdout).hexdigest())

        # The pictures are the camera's: each carries a counter, and they
        # rise as the camera made them.
        lines = re.findall(r"(?m)^frame n=(\d+) counter=(\d+)$", b)
        self.assertEqual(len(lines), int(recv["decoded"]), b)
        self.assertEqual([int(n) for n, _ in lines], list(range(len(lines))))
        counters = [int(c) for _, c in lines]
        self.assertNotIn(0, counters, b)
        _assert_steady(self, counters)


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class PipelineCameraCounterProbeTest(unittest.TestCase):
    """The SDK's own send path: a pipeline (kora-probe pipeline) enters
    room 4430 and previews the synthetic front camera, which its local
    video stream captures, preprocesses and encodes with the real producer
    and publishes; B (room-video --counter) receives it through room-sim
    serve --forward-all and reads the camera's counter back from every
    decoded picture."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
sim_start --forward-all
"$PROBE" room-video --env "$ENV" --root "$TMP/rb" --user b --room 4430 \
    --seconds 9 --recv "$TMP/recv.h264" --counter --mark "20:$TMP/enough" \
    --until-file "$TMP/enough" > b.txt 2> b.err &
B=$!
sleep 1
"$PROBE" pipeline --env "$ENV" --root "$TMP/ra" \
    enter:alice:4430 until:OnEnterRoom enc:0:56:0:15:400 preview:1 \
    until:OnSendFirstLocalVideoFrame wait:4000 until-file:$TMP/enough:60000 \
    exit wait:300 release gone \
    > a.txt 2> a.err || echo "rc=$?" >> a.txt
wait $B || echo "rc=$?" >> b.txt
exec 3>&-
wait $SIM || true
"""

    def test_the_far_end_shows_the_cameras_frames_in_order(self):
        _, read = _run_sim_script(self, self.SCRIPT, 120, **GL_ENV)
        a, b = read("a.txt"), read("b.txt")
        self.assertNotIn("rc=", a + b)
        self.assertNotIn("timeout", a)
        recv = _fields(re.search(r"(?m)^recv .*$", b).group(0))
        lines = re.findall(r"(?m)^frame n=(\d+) counter=(\d+)$", b)
        # A sends on until B has 20 (on a loaded machine, past its 4 s).
        self.assertGreaterEqual(len(lines), 20, b)
        self.assertEqual(len(lines), int(recv["decoded"]), b)
        counters = [int(c) for _, c in lines]
        self.assertNotIn(0, counters, b)
        self.assertEqual(counters, sorted(set(counters)), b)
        _assert_steady(self, counters)
        # The capture-to-render age of the pictures, from their stamps.
        glass = _fields(re.search(r"(?m)^glass .*$", b).group(0))
        self.assertEqual(int(glass["frames"]), len(lines), b)
        self.assertLessEqual(int(glass["p50_ms"]), int(glass["p95_ms"]), b)


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class PipelineToPipelineCounterProbeTest(unittest.TestCase):
    """The SDK's own path at both ends: A's pipeline previews the synthetic
    camera into room 4450 of room-sim serve --forward-all (local video
    stream, real producer and encoders); B's pipeline views A's stream
    through its remote video stream with the real consumer, drawn by the GL
    view renderer (EGL, no display) into a view and rendered to the app
    (custom render); the camera's counter is read back from every picture
    the app gets, from every image the view presents and from a snapshot
    of the view."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
sim_start --forward-all
"$PROBE" pipeline --env "$ENV" --root "$TMP/ra" \
    enter:alice:4450 until:OnEnterRoom enc:0:108:0:15:800 preview:1 \
    until:OnSendFirstLocalVideoFrame wait:7000 exit wait:300 release gone \
    > a.txt 2> a.err &
A=$!
"$PROBE" pipeline --env "$ENV" --root "$TMP/rb" \
    enter:bob:4450 until:OnEnterRoom until:OnUserVideoAvailable \
    remote-glview:alice:640:360 remote-counter:alice \
    until:OnFirstVideoFrame wait:3000 snapshot:alice:0:1 wait:500 \
    exit until:OnExitRoom release gone > b.txt 2> b.err \
    || echo "rc=$?" >> b.txt
wait $A || echo "rc=$?" >> a.txt
exec 3>&-
wait $SIM || true
"""

    def test_the_app_and_the_view_show_the_cameras_frames_in_order(self):
        _, read = _run_sim_script(self, self.SCRIPT, 120, **GL_ENV)
        a, b = read("a.txt"), read("b.txt")
        self.assertNotIn("rc=", a + b)
        self.assertNotIn("timeout", a + b)
        counters = [int(c) for c in re.findall(
            r"(?m)^render user=alice n=\d+ counter=(\d+)$", b)]
        # Some of the 3.5 s of camera reach the app (how many a sanitizer
        # build encodes in real time varies; the order is what counts).
        self.assertGreaterEqual(len(counters), 5, b)
        self.assertNotIn(0, counters, b)
        self.assertEqual(counters, sorted(set(counters)), b)
        _assert_steady(self, counters)
        # Every image the GL view presented is a camera frame, in order.
        drawn = [int(c) for c in re.findall(
            r"(?m)^glview user=alice n=\d+ counter=(\d+) age_ms=\S+$", b)]
        self.assertGreaterEqual(len(drawn), 1, b)
        self.assertNotIn(0, drawn, b)
        self.assertEqual(drawn, sorted(set(drawn)), b)
        _assert_steady(self, drawn)
        # The view renderer sits before the app's renderer and draws each
        # frame before passing it on (a frame it refuses, by its backlog or
        # rate limit, goes no further): once it draws, the app gets exactly
        # the frames the view showed, but for the last one at the exit.
        shown = [c for c in counters if c >= drawn[0]]
        self.assertEqual(shown, drawn[:len(shown)], (drawn, counters))
        self.assertLessEqual(len(drawn) - len(shown), 1, (drawn, counters))
        # A snapshot of the view shows a camera frame of that run too.
        shot = re.search(
            r"(?m)^snapshot user=alice type=0 image=640x360 counter=(\d+)$",
            b)
        self.assertIsNotNone(shot, b)
        self.assertTrue(counters[0] <= int(shot.group(1)) <= counters[-1] + 15,
                        (shot.group(0), counters[0], counters[-1]))


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
