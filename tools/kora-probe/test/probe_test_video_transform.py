#!/usr/bin/env python3
"""Probe tests of the pixel-buffer transform (pixtransform) with ffmpeg as
the oracle: halving a fixture whose 2 x 2 blocks are uniform gives the
unscaled frame (bilinear sampling between equal pixels), quarter turns and
mirrors match ffmpeg's transpose and flips pixel for pixel, the YUV
layouts stay within the colour tolerances, fitted frames leave black
bands, and bad input is refused.

Usage: probe_test_video_transform.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + list(args), check=True,
                   stdin=subprocess.DEVNULL, capture_output=True)


def max_diff(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class PixTransformTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="pixtransform")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def frame(self, w, h, pix_fmt, vf=""):
        """testsrc2 at 160x90, scaled (nearest) to w x h, then `vf`."""
        out = os.path.join(self.tmp, "f.raw")
        chain = "scale=%d:%d:flags=neighbor" % (w, h)
        if vf:
            chain += "," + vf
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x90", "-frames:v", "1",
               "-vf", chain, "-pix_fmt", pix_fmt, "-f", "rawvideo", out)
        with open(out, "rb") as f:
            return f.read()

    def transform(self, frm, to, src, dst, data, rotation=0, mirror=0,
                  fill=0):
        r = probe_test.run("pixtransform", "--from", frm, "--to", to,
                           "--src", "%dx%d" % src, "--dst", "%dx%d" % dst,
                           "--rotation", str(rotation), "--mirror",
                           str(mirror), "--fill", str(fill), stdin=data)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"transformed=1 bytes=%d" % len(r.stdout), r.stderr)
        return r.stdout

    def test_halving_uniform_blocks_gives_the_unscaled_frame(self):
        src = self.frame(320, 180, "bgra")
        want = self.frame(160, 90, "bgra")
        got = self.transform("BGRA", "BGRA", (320, 180), (160, 90), src)
        self.assertEqual(len(got), len(want))
        self.assertLessEqual(max_diff(got, want), 1)

    def test_turns_and_mirrors_match_ffmpeg(self):
        src = self.frame(160, 90, "bgra")
        cases = [
            # rotation, mirror, ffmpeg filter, destination size
            (0, 1, "hflip", (160, 90)),
            (1, 0, "transpose=clock", (90, 160)),
            (2, 0, "hflip,vflip", (160, 90)),
            (3, 0, "transpose=cclock", (90, 160)),
            (1, 1, "hflip,transpose=clock", (90, 160)),
        ]
        for rotation, mirror, vf, dst in cases:
            with self.subTest(rotation=rotation, mirror=mirror):
                want = self.frame(160, 90, "bgra", vf)
                got = self.transform("BGRA", "BGRA", (160, 90), dst, src,
                                     rotation, mirror)
                self.assertEqual(got, want)

    def convert_raw(self, data, size, in_fmt, vf, out_fmt):
        """ffmpeg's conversion of raw `data` (the colour oracle)."""
        src = os.path.join(self.tmp, "in.raw")
        out = os.path.join(self.tmp, "oracle.raw")
        with open(src, "wb") as f:
            f.write(data)
        ffmpeg("-f", "rawvideo", "-pix_fmt", in_fmt, "-s", "%dx%d" % size,
               "-i", src, "-vf", vf, "-f", "rawvideo", "-pix_fmt", out_fmt,
               out)
        with open(out, "rb") as f:
            return f.read()

    def pixconv(self, frm, to, size, data):
        r = probe_test.run("pixconv", "--from", frm, "--to", to, "--size",
                           "%dx%d" % size, stdin=data)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def test_yuv_layouts_within_the_colour_tolerances(self):
        # Halving 4 x 4 uniform blocks into 2 x 2 uniform ones, the fixture
        # on which chroma subsampling cannot differ from ffmpeg's.
        w, h = 320, 180
        n = w * h
        # Area chroma: ffmpeg's default chroma filter reaches past each
        # 2 x 2 block, the box mean does not.
        to_tv = ("scale=out_color_matrix=bt601:out_range=tv:flags=area,"
                 "format=nv12")
        small = self.frame(w, h, "bgra")
        big = self.frame(2 * w, 2 * h, "bgra")
        cases = [
            # from, to, source, oracle, luma / chroma tolerance
            ("BGRA", "420v", big,
             self.convert_raw(small, (w, h), "bgra", to_tv, "nv12"), 1, 2),
            ("420v", "420v", self.pixconv("BGRA", "420v", (2 * w, 2 * h), big),
             self.pixconv("BGRA", "420v", (w, h), small), 1, 1),
            # I420 goes through NV12 and BGRA intermediates.
            ("y420", "y420", self.pixconv("BGRA", "y420", (2 * w, 2 * h), big),
             self.pixconv("BGRA", "y420", (w, h), small), 2, 2),
        ]
        for frm, to, src, want, luma_tol, chroma_tol in cases:
            with self.subTest(frm=frm, to=to):
                got = self.transform(frm, to, (2 * w, 2 * h), (w, h), src)
                self.assertEqual(len(got), len(want))
                self.assertLessEqual(max_diff(got[:n], want[:n]), luma_tol)
                self.assertLessEqual(max_diff(got[n:], want[n:]), chroma_tol)

    def test_fitted_frame_leaves_black_bands(self):
        src = self.frame(320, 180, "bgra")
        got = self.transform("BGRA", "BGRA", (320, 180), (180, 180), src,
                             fill=1)
        row = 180 * 4
        # 320 x 180 at 0.5625 is 180 x 101.25: bands of about 39 rows.
        self.assertEqual(set(got[:38 * row]), {0})
        self.assertEqual(set(got[-38 * row:]), {0})
        self.assertNotEqual(set(got[90 * row:91 * row]), {0})
        # Covering (fill 0) cuts the sides and leaves no band.
        got = self.transform("BGRA", "BGRA", (320, 180), (180, 180), src)
        self.assertNotIn(b"\0\0\0\0", got[:row])

    def test_bad_input_is_refused(self):
        r = probe_test.run("pixtransform", "--from", "BGRA", "--to", "BGRA",
                           "--src", "4x2", "--dst", "2x2", "--rotation", "0",
                           "--mirror", "0", "--fill", "0", stdin=b"\1" * 31)
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stderr.rstrip().endswith(b"transformed=0"))
        for args in (["--rotation", "4"], ["--mirror", "2"], ["--fill", "3"],
                     ["--from", "ARGB"], ["--bogus", "1"]):
            with self.subTest(args=args):
                base = {"--from": "BGRA", "--to": "BGRA", "--src": "4x2",
                        "--dst": "2x2"}
                flat = []
                for k, v in base.items():
                    flat += [k, v]
                r = probe_test.run("pixtransform", *flat, *args,
                                   stdin=b"\1" * 32)
                self.assertEqual(r.returncode, 2)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
