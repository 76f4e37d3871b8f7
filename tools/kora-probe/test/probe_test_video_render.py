#!/usr/bin/env python3
"""Probe tests of the renderers of a play chain (video-render): the GL view
renderer's geometry, snapshot and pacing, the custom renderer's rotations
and pass-through against ffmpeg (transpose, hflip/vflip, PSNR), the CPU
path while the app is in the background, and the Metal renderer's lines.

Usage: probe_test_video_render.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_helpers import GL_ENV

W, H = 320, 240


def ffmpeg(*args):
    return subprocess.run(["ffmpeg", "-v", "info", "-y"] + list(args),
                          check=True, stdin=subprocess.DEVNULL,
                          capture_output=True)


def psnr(a_args, b_args, fmt):
    """Average PSNR of the first inputs, both turned into `fmt`."""
    r = ffmpeg(*a_args, *b_args, "-lavfi",
               "[0]format=%s,trim=end_frame=1[a];[1]format=%s,"
               "trim=end_frame=1[b];[a][b]psnr" % (fmt, fmt), "-f", "null",
               "-")
    m = re.search(r"average:([0-9.]+|inf)", r.stderr.decode())
    return float("inf") if m.group(1) == "inf" else float(m.group(1))


def fields(line):
    return dict(kv.split("=") for kv in line.split() if "=" in kv)


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class VideoRenderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="videorender")
        cls.nv12 = os.path.join(cls.tmp, "in.nv12")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=25" % (W, H),
               "-frames:v", "4", "-pix_fmt", "nv12", "-f", "rawvideo",
               cls.nv12)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    # Frames 100 ms apart: even a slow first draw (shader set-up under a
    # sanitizer) leaves the next frame past the 120 fps gate.
    def render(self, *args, interval="100"):
        r = probe_test.run("video-render", "--in", self.nv12, "--size",
                           "%dx%d" % (W, H), "--format", "nv12",
                           "--interval-ms", interval, *args, env=GL_ENV)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().strip().splitlines()
        self.assertTrue(lines[-1].startswith("frames="), lines)
        return lines

    def raw_frame(self, index, vf, pix_fmt, name):
        out = os.path.join(self.tmp, name)
        ffmpeg("-f", "rawvideo", "-pix_fmt", "nv12", "-s", "%dx%d" % (W, H),
               "-i", self.nv12, "-vf", "select=eq(n\\,%d)%s" % (index, vf),
               "-frames:v", "1", "-pix_fmt", pix_fmt, "-f", "rawvideo", out)
        return out

    def test_fit_geometry_point_and_snapshot(self):
        cases = (
            ("320x480", "0,120,320,240"),
            ("480x240", "80,0,320,240"),
        )
        for view, rect in cases:
            with self.subTest(view=view):
                snap = os.path.join(self.tmp, "snap.png")
                lines = self.render("--view", view, "--fill", "1", "--bg",
                                    "0x0000FFFF", "--snapshot", snap,
                                    "--point", "%s,%s" % tuple(
                                        int(v) // 2 for v in view.split("x")))
                x, y, w, h = rect.split(",")
                self.assertEqual(lines[0],
                                 "render_rect x=%s y=%s w=%s h=%s" %
                                 (x, y, w, h))
                self.assertEqual(lines[1], "video_point x=0.5000 y=0.5000")
                self.assertEqual(fields(lines[-1]),
                                 {"frames": "4", "drawn": "4",
                                  "dropped_backlog": "0", "dropped_rate": "0",
                                  "first_in_view": "1"})
                # The snapshot is exactly the fitted video: the last frame.
                ref = os.path.join(self.tmp, "ref.png")
                ffmpeg("-f", "rawvideo", "-pix_fmt", "nv12", "-s",
                       "%dx%d" % (W, H), "-i", self.nv12, "-vf",
                       "select=eq(n\\,3),scale=%d:%d:flags=bilinear" % (W, H),
                       "-frames:v", "1", ref)
                probe = subprocess.run(
                    ["ffprobe", "-v", "error", "-show_entries",
                     "stream=width,height", "-of", "csv=p=0", snap],
                    capture_output=True, check=True)
                self.assertEqual(probe.stdout.decode().strip(), "320,240")
                self.assertGreater(psnr(["-i", snap], ["-i", ref], "gray"),
                                   40)
                self.assertGreater(psnr(["-i", snap], ["-i", ref], "rgb24"),
                                   25)

    def test_custom_frames_turn_as_ffmpeg_does(self):
        cases = (
            ("1", ",transpose=clock", "%dx%d" % (H, W)),
            ("2", ",hflip,vflip", "%dx%d" % (W, H)),
            ("3", ",transpose=cclock", "%dx%d" % (H, W)),
        )
        for rotation, vf, size in cases:
            with self.subTest(rotation=rotation):
                out = os.path.join(self.tmp, "custom.i420")
                lines = self.render("--view", "%dx%d" % (W, H), "--rotation",
                                    rotation, "--custom", "i420:1",
                                    "--custom-out", out)
                custom = [l for l in lines if l.startswith("custom ")]
                self.assertEqual(len(custom), 4)
                cw, ch = size.split("x")
                self.assertEqual(fields(custom[0])["width"], cw)
                self.assertEqual(fields(custom[0])["height"], ch)
                ref = self.raw_frame(0, vf, "yuv420p", "ref.i420")
                raw = ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size]
                self.assertGreater(psnr(raw + ["-i", out], raw + ["-i", ref],
                                        "yuv420p"), 30)

    def test_matching_frames_pass_through_byte_for_byte(self):
        out = os.path.join(self.tmp, "same.nv12")
        lines = self.render("--view", "%dx%d" % (W, H), "--custom", "nv12:1",
                            "--custom-size", "160x120", "--custom-out", out)
        custom = [l for l in lines if l.startswith("custom ")]
        self.assertEqual(len(custom), 4)
        self.assertEqual(fields(custom[0])["width"], str(W))
        with open(out, "rb") as a, open(self.nv12, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_burst_is_paced_and_counted(self):
        lines = self.render("--view", "%dx%d" % (W, H), interval="0")
        f = {k: int(v) for k, v in fields(lines[-1]).items()}
        self.assertEqual(f["frames"], 4)
        self.assertGreaterEqual(f["drawn"], 1)
        self.assertEqual(f["drawn"] + f["dropped_rate"] + f["dropped_backlog"],
                         4)

    def test_background_converts_on_the_cpu(self):
        out = os.path.join(self.tmp, "bg.bgra")
        lines = self.render("--view", "%dx%d" % (W, H), "--custom", "bgra:2",
                            "--custom-out", out, "--background")
        custom = [l for l in lines if l.startswith("custom ")]
        self.assertEqual(len(custom), 4)
        for line in custom:
            self.assertEqual(fields(line)["bytes"], str(W * H * 4))
        ref = self.raw_frame(3, "", "bgra", "ref.bgra")
        raw = ["-f", "rawvideo", "-pix_fmt", "bgra", "-s", "%dx%d" % (W, H)]
        with open(out, "rb") as f:
            last = f.read()[-W * H * 4:]
        last_path = os.path.join(self.tmp, "last.bgra")
        with open(last_path, "wb") as f:
            f.write(last)
        self.assertGreater(psnr(raw + ["-i", last_path], raw + ["-i", ref],
                                "gray"), 35)

    def test_metal_renderer_has_no_geometry(self):
        lines = self.render("--view", "%dx%d" % (W, H), "--renderer", "metal",
                            "--point", "10,10")
        self.assertEqual(lines[0], "render_rect x=0 y=0 w=0 h=0")
        self.assertEqual(lines[1], "video_point none")
        self.assertEqual(fields(lines[-1])["drawn"], "4")

    def test_bad_arguments_are_usage_errors(self):
        for args in (["--format", "yuv"], ["--fill", "3"], ["--bg", "red"],
                     ["--custom", "nv12:4"], ["--point", "1"]):
            with self.subTest(args=args):
                r = probe_test.run("video-render", "--in", self.nv12,
                                   "--size", "%dx%d" % (W, H), "--format",
                                   "nv12", "--view", "8x8", *args, env=GL_ENV)
                self.assertEqual(r.returncode, 2, r.stderr)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
