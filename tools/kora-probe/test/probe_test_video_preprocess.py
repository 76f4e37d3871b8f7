#!/usr/bin/env python3
"""Probe tests of the preprocess controller (video-preprocess) with ffmpeg
as the source and the oracle: captured 320x240 frames reach the encoders
converted, mirrored, turned, cropped and scaled as ffmpeg's crop, scale,
transpose and hflip give them (psnr of 35 dB or more); an untouched I420
capture for an encoder that takes it goes through as the same frame; the
background keeps encoding and stops the preview; regions of interest
follow the picture; a remote-only watermark reaches only the encoded
picture; the application's custom result is used, or dropped when its
length is wrong.

Usage: probe_test_video_preprocess.py PATH_TO_KORA_PROBE [unittest args]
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
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y"] + list(args),
                   check=True, capture_output=True, timeout=60)


def psnr(a, b, pix_fmt, size):
    """ffmpeg's average psnr of two raw clips; inf for identical ones."""
    r = subprocess.run(
        ["ffmpeg", "-nostdin", "-f", "rawvideo", "-pix_fmt", pix_fmt, "-s",
         size, "-i", a, "-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", size,
         "-i", b, "-lavfi", "psnr", "-f", "null", "-"],
        capture_output=True, text=True, timeout=60)
    m = re.search(r"average:(\S+)", r.stderr)
    if not m:
        raise AssertionError(r.stderr)
    return float(m.group(1))


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class VideoPreprocessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="preprocess")
        # Smooth pictures, so that samplers of different kinds agree.
        cls.nv12 = cls.path("in.nv12")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=30" % (W, H),
               "-frames:v", "3", "-vf", "gblur=sigma=2", "-pix_fmt", "nv12",
               "-f", "rawvideo", cls.nv12)
        cls.i420 = cls.path("in.i420")
        ffmpeg("-f", "rawvideo", "-pix_fmt", "nv12", "-s", "%dx%d" % (W, H),
               "-i", cls.nv12, "-pix_fmt", "yuv420p", "-f", "rawvideo",
               cls.i420)
        cls.mark = cls.path("mark.png")
        ffmpeg("-f", "lavfi", "-i", "color=c=white:s=32x32", "-frames:v", "1",
               cls.mark)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    @classmethod
    def path(cls, name):
        return os.path.join(cls.tmp, name)

    def preprocess(self, *args, src=None, fmt="nv12", count=3):
        out = self.path("out.yuv")
        frames = self.path("frames.txt")
        r = probe_test.run("video-preprocess", "--in", src or self.nv12,
                           "--size", "%dx%d" % (W, H), "--format", fmt,
                           "--count", str(count), "--out", out, "--frames",
                           frames, *args, env=GL_ENV)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(frames) as f:
            lines = f.read().splitlines()
        return r.stdout.decode(), lines, out

    def reference(self, vf, pix_fmt):
        ref = self.path("ref.yuv")
        ffmpeg("-f", "rawvideo", "-pix_fmt", "nv12", "-s", "%dx%d" % (W, H),
               "-i", self.nv12, "-vf", vf, "-pix_fmt", pix_fmt, "-f",
               "rawvideo", ref)
        return ref

    def test_encoded_pictures_match_ffmpeg(self):
        cases = [
            # what, options, out size, ffmpeg filters, out format
            ("conversion", [], "320x240", "null", "4"),
            ("mirror", ["--mirror", "1"], "320x240", "hflip", "2"),
            ("crop and scale", [], "160x160",
             "crop=240:240,scale=160:160:flags=bilinear", "4"),
            # Without a G-sensor the working picture has the encode ratio
            # before the turn, and the turned picture fills the encode size.
            ("quarter turn", ["--rotation", "1"], "240x320",
             "crop=180:240,transpose=clock,scale=427:320:flags=bilinear,"
             "crop=240:320", "4"),
            ("half turn", ["--rotation", "2"], "320x240", "hflip,vflip",
             "4"),
            # The application inverts the I420 bytes it is given.
            ("custom negate", ["--custom", "4:2:negate"], "320x240",
             "negate", "4"),
        ]
        for what, options, size, vf, out_format in cases:
            with self.subTest(what=what):
                stdout, lines, out = self.preprocess(
                    "--out-size", size, "--out-format", out_format, *options)
                self.assertIn("skip=0 at=0", stdout)
                self.assertIn("frames in=3 out=3", stdout)
                w, h = size.split("x")
                self.assertEqual(len(lines), 3)
                for line in lines:
                    self.assertIn("width=%s height=%s format=%s same=0" %
                                  (w, h, out_format), line)
                pix_fmt = "yuv420p" if out_format == "4" else "nv12"
                self.assertGreaterEqual(
                    psnr(out, self.reference(vf, pix_fmt), pix_fmt, size), 35)

    def test_untouched_capture_goes_through_as_captured(self):
        stdout, lines, out = self.preprocess(
            "--out-size", "320x240", "--out-format", "4", "--features", "8",
            src=self.i420, fmt="i420")
        self.assertTrue(stdout.startswith("skip=1 at=0\n"), stdout)
        self.assertEqual(len(lines), 3)
        for line in lines:
            self.assertIn("same=1", line)
        with open(out, "rb") as a, open(self.i420, "rb") as b:
            self.assertEqual(a.read(), b.read())
        # A mirror changes the picture, for an encoder that crops and
        # scales by itself as well.
        stdout, lines, _ = self.preprocess(
            "--out-size", "320x240", "--out-format", "4", "--features", "30",
            "--mirror", "1", src=self.i420, fmt="i420")
        self.assertIn("skip=0 at=0", stdout)
        self.assertIn("same=0", lines[0])

    def test_custom_result_of_another_length_gives_no_frame(self):
        stdout, lines, out = self.preprocess(
            "--out-size", "320x240", "--out-format", "4", "--custom",
            "4:2:wrong-size")
        self.assertIn("frames in=3 out=0", stdout)
        self.assertEqual(lines, [])
        self.assertEqual(os.path.getsize(out), 0)

    def test_background_keeps_encoding_and_stops_the_preview(self):
        stdout, lines, out = self.preprocess(
            "--out-size", "320x240", "--out-format", "4", "--preview",
            self.path("p.png"), "--background-at", "1")
        self.assertIn("frames in=3 out=3 preview=1", stdout)
        self.assertTrue(os.path.exists(self.path("p.png")))
        self.assertGreaterEqual(
            psnr(out, self.reference("null", "yuv420p"), "yuv420p",
                 "320x240"), 35)

    def test_regions_of_interest_follow_the_picture(self):
        cases = [
            ("as the picture", [], "100,100,50,60,7;"),
            ("scaled", ["--out-size", "160x120"], "50,50,25,30,7;"),
            ("mirror", ["--mirror", "1"], "170,100,50,60,7;"),
            ("given as they are", ["--mirror", "1", "--roi-skip"],
             "100,100,50,60,7;"),
            # Held to the picture.
            ("partly outside", ["--roi", "300,200,50,60,9"],
             "100,100,50,60,7;300,200,20,40,9;"),
        ]
        for what, options, roi in cases:
            with self.subTest(what=what):
                args = ["--out-size", "320x240", "--out-format", "4",
                        "--roi", "100,100,50,60,7"] + options
                _, lines, _ = self.preprocess(*args, count=1)
                self.assertEqual(len(lines), 1)
                self.assertTrue(lines[0].endswith("roi=" + roi), lines[0])

    def test_remote_only_watermark_reaches_only_the_encoded_picture(self):
        def run(*extra):
            preview = self.path("p.png")
            _, _, out = self.preprocess(
                "--out-size", "320x240", "--out-format", "5", "--preview",
                preview, *extra, count=1)
            with open(out, "rb") as f, open(preview, "rb") as p:
                return f.read(), p.read()
        plain_out, plain_preview = run()
        remote_out, remote_preview = run(
            "--watermark", self.mark + ":0.1,0.1,0.2")
        local_out, local_preview = run(
            "--watermark", self.mark + ":0.1,0.1,0.2:local")
        self.assertEqual(remote_preview, plain_preview)
        self.assertNotEqual(remote_out, plain_out)
        self.assertNotEqual(local_preview, plain_preview)
        self.assertNotEqual(local_out, plain_out)

    def test_bad_options_are_refused(self):
        for args in (["--out-format", "3"], ["--rotation", "4"],
                     ["--roi", "1,2,3"]):
            with self.subTest(args=args):
                r = probe_test.run("video-preprocess", "--in", self.nv12,
                                   "--size", "320x240", "--format", "nv12",
                                   "--out-size", "320x240", "--out",
                                   self.path("x.yuv"),
                                   *(["--out-format", "4"] + args),
                                   env=GL_ENV)
                self.assertEqual(r.returncode, 2)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
