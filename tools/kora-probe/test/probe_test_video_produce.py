#!/usr/bin/env python3
"""Probe tests of the video producer: camera, custom and still pictures
through video-produce, with the client's events, the per-stream Annex B
files read back by ffprobe and decoded by ffmpeg with -xerror, key-frame
requests, pause and resume, and the frame counts.

Usage: probe_test_video_produce.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test


def ffmpeg(*args):
    return subprocess.run(["ffmpeg", "-v", "error", "-y"] + list(args),
                          stdin=subprocess.DEVNULL, capture_output=True)


def probe_stream(path):
    r = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
         "-show_entries", "stream=width,height,nb_read_frames", "-of",
         "csv=p=0", path], capture_output=True, check=True)
    w, h, n = r.stdout.decode().strip().split(",")
    return int(w), int(h), int(n)


def keyframes(path):
    r = subprocess.run(
        ["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
         "frame=key_frame", "-of", "csv=p=0", path],
        capture_output=True, check=True)
    return [int(line.split(",")[0]) for line in r.stdout.decode().split()]


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("ffprobe"),
                     "ffmpeg not installed")
class VideoProduceTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="videoproduce")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def produce(self, *args):
        r = probe_test.run("video-produce", "--out-dir", self.tmp, *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        return [line for line in r.stdout.decode().splitlines() if line]

    def encoded(self, lines, stream=0):
        for line in lines:
            m = re.match(r"encoded stream=%d frames=(\d+) keyframes=(\d+) "
                         r"bytes=(\d+) width=(\d+) height=(\d+)$" % stream,
                         line)
            if m:
                return [int(x) for x in m.groups()]
        self.fail("no encoded line for stream %d in %s" % (stream, lines))

    def check_decodes(self, path):
        r = ffmpeg("-xerror", "-i", path, "-f", "null", "-")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")

    def test_camera_ten_seconds(self):
        # At least 135 frames (about nine seconds' worth; a loaded machine
        # may take longer to encode them), never more than the camera's
        # 15 a second makes while it runs.
        lines = self.produce("--source", "camera", "--camera", "640x360@15",
                             "--seconds", "10", "--min-frames", "135",
                             "--encode", "0:640x360:15:600")
        self.assertIn("event camera_started", lines)
        self.assertIn("event capture_first_frame", lines)
        self.assertTrue(any(l.startswith("event encoder_type stream=0 ")
                            for l in lines), lines)
        ran_ms = [int(l.split("=")[1]) for l in lines
                  if l.startswith("ran_ms=")]
        self.assertEqual(len(ran_ms), 1)
        self.assertGreaterEqual(ran_ms[0], 10000)
        most = ran_ms[0] * 15 * 1.1 / 1000 + 1
        captured = [int(l.split("=")[1]) for l in lines
                    if l.startswith("captured=")]
        self.assertEqual(len(captured), 1)
        self.assertTrue(135 <= captured[0] <= most, (captured, ran_ms))
        frames, keys, size, w, h = self.encoded(lines)
        self.assertTrue(135 <= frames <= most, (frames, ran_ms))
        self.assertEqual((w, h), (640, 360))
        self.assertGreaterEqual(keys, 1)
        path = os.path.join(self.tmp, "stream-0.h264")
        self.assertEqual(os.path.getsize(path), size)
        self.assertEqual(probe_stream(path), (640, 360, frames))
        self.check_decodes(path)

    def test_custom_frames_two_streams_and_key_request(self):
        clip = os.path.join(self.tmp, "in.yuv")
        r = ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240:rate=15",
                   "-frames:v", "15", "-pix_fmt", "yuv420p", "-f", "rawvideo",
                   clip)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = self.produce("--source", "custom", "--in", clip, "--size",
                             "320x240", "--format", "i420", "--camera",
                             "320x240@15", "--seconds", "4",
                             "--min-frames", "45",
                             "--encode", "0:320x240:15:500:100",
                             "--encode", "1:160x120:15:100:100",
                             "--key-at", "3000")
        for stream, size in ((0, (320, 240)), (1, (160, 120))):
            with self.subTest(stream=stream):
                frames, keys, _, w, h = self.encoded(lines, stream)
                self.assertGreaterEqual(frames, 45)
                self.assertEqual((w, h), size)
                path = os.path.join(self.tmp, "stream-%d.h264" % stream)
                self.assertEqual(probe_stream(path), size + (frames,))
                self.check_decodes(path)
                # The first frame and the one asked for at 3 s (the
                # encoder keeps key frames 2.5 s apart), GOP 100 s.
                self.assertGreaterEqual(sum(keyframes(path)), 2)
                self.assertEqual(keys, sum(keyframes(path)))

    def test_pause_cuts_frames(self):
        clip = os.path.join(self.tmp, "in.yuv")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x120:rate=15",
               "-frames:v", "5", "-pix_fmt", "yuv420p", "-f", "rawvideo",
               clip)
        lines = self.produce("--source", "custom", "--in", clip, "--size",
                             "160x120", "--camera", "160x120@15",
                             "--seconds", "2", "--min-frames", "8",
                             "--pause-at", "500", "--resume-at", "1500",
                             "--encode", "0:160x120:15:200")
        frames = self.encoded(lines)[0]
        ran_ms = [int(l.split("=")[1]) for l in lines
                  if l.startswith("ran_ms=")][0]
        # A second of the frames sent at 15 a second is cut (a loaded
        # machine may run longer until 8 are encoded).
        self.assertTrue(8 <= frames <= (ran_ms - 1000) * 15 / 1000 + 7,
                        (frames, ran_ms))

    def test_view_snapshots_and_custom_render(self):
        for source in ("view", "stream"):
            with self.subTest(source=source):
                png = os.path.join(self.tmp, source + ".png")
                lines = self.produce("--source", "camera", "--camera",
                                     "640x360@15", "--seconds", "1",
                                     "--min-frames", "10",
                                     "--view", "320x180", "--snapshot",
                                     "%s:%s" % (source, png),
                                     "--custom-render", "i420:bytes")
                self.assertTrue(any(l.startswith("event render_first ")
                                    for l in lines), lines)
                # The stream's snapshot is taken after the preprocessing,
                # which fits the camera's 640x480 to the encode size.
                size = ("320x180" if source == "view" else "640x360")
                w, h = size.split("x")
                self.assertIn("snapshot %s width=%s height=%s"
                              % (source, w, h), lines)
                r = subprocess.run(
                    ["ffprobe", "-v", "error", "-show_entries",
                     "stream=width,height", "-of", "csv=p=0", png],
                    capture_output=True, check=True)
                self.assertEqual(r.stdout.decode().strip(), "%s,%s" % (w, h))
                custom = [l for l in lines if l.startswith("custom_render ")]
                self.assertEqual(len(custom), 1, lines)
                self.assertGreaterEqual(
                    int(re.search(r"frames=(\d+)", custom[0]).group(1)), 10)

    def test_still_image(self):
        png = os.path.join(self.tmp, "still.png")
        r = ffmpeg("-f", "lavfi", "-i", "testsrc2=size=320x240", "-frames:v",
                   "1", png)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = self.produce("--source", "still", "--image", png,
                             "--camera", "320x240@15", "--seconds", "1",
                             "--min-frames", "10",
                             "--encode", "0:320x240:15:300")
        self.assertIn("event capture_first_frame", lines)
        frames, _, _, w, h = self.encoded(lines)
        self.assertGreaterEqual(frames, 10)
        self.assertEqual((w, h), (320, 240))
        self.check_decodes(os.path.join(self.tmp, "stream-0.h264"))

    def test_app_screen_fits_the_encode_size(self):
        lines = self.produce("--source", "app-screen", "--camera",
                             "640x360@15", "--seconds", "1",
                             "--min-frames", "10",
                             "--encode", "0:640x360:15:800")
        frames, _, _, w, h = self.encoded(lines)
        self.assertGreaterEqual(frames, 10)
        # The screen keeps its shape inside the asked size, sides of 8.
        self.assertTrue(w <= 640 and h <= 360 and (w == 640 or h == 360),
                        (w, h))
        self.assertEqual((w % 8, h % 8), (0, 0))
        path = os.path.join(self.tmp, "stream-0.h264")
        self.assertEqual(probe_stream(path), (w, h, frames))
        self.check_decodes(path)

    def test_usage_errors(self):
        for flags in ([], ["--source", "nothing"], ["--source", "custom"],
                      ["--source", "still"],
                      ["--source", "camera", "--encode", "9:1x1:1:1"],
                      ["--source", "camera", "--camera", "x"],
                      ["--source", "camera", "--min-frames", "0"],
                      ["--source", "camera", "--snapshot", "view:x.png"],
                      ["--source", "camera", "--custom-render", "yuv:bytes"]):
            with self.subTest(flags=flags):
                r = probe_test.run("video-produce", "--out-dir", self.tmp,
                                   *flags)
                self.assertEqual(r.returncode, 2)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
