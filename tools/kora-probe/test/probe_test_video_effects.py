#!/usr/bin/env python3
"""Probe tests of the publish-side effect stages (video-effect) on headless
OpenGL ES: the colour lookup against ffmpeg's lut3d on the same table
written as a 64-point cube, the watermark against ffmpeg's overlay, and the
lines each stage prints.

Usage: probe_test_video_effects.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_helpers import GL_ENV

W, H = 128, 96


def run(*args):
    return probe_test.run(*args, env=GL_ENV)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + list(args), check=True,
                   stdin=subprocess.DEVNULL, capture_output=True)


def write_png(path, w, h, rgba, tmp):
    raw = os.path.join(tmp, "w.rgba")
    with open(raw, "wb") as f:
        f.write(bytes(rgba))
    ffmpeg("-f", "rawvideo", "-pix_fmt", "rgba", "-s", "%dx%d" % (w, h),
           "-i", raw, path)


def read_png(path, tmp):
    raw = os.path.join(tmp, "r.rgba")
    ffmpeg("-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", raw)
    with open(raw, "rb") as f:
        return f.read()


def warm(r, g, b):
    """A smooth colour map on the 64-point grid (0..63 each)."""
    fr, fg, fb = r / 63, g / 63, b / 63
    return (min(1.0, 0.9 * fr + 0.1 * fg), fg * fg * 0.8 + 0.1,
            0.5 * fb + 0.3 * fr)


def table_rgba(colour):
    """The 512x512 table: tile n (blue n/63) at column n % 8, row n // 8;
    red along x and green along y inside a tile."""
    out = bytearray(512 * 512 * 4)
    for n in range(64):
        for y in range(64):
            for x in range(64):
                i = (((n // 8) * 64 + y) * 512 + (n % 8) * 64 + x) * 4
                c = colour(x, y, n)
                out[i:i + 4] = bytes([round(v * 255) for v in c] + [255])
    return out


def lines(result):
    return result.stdout.decode().splitlines()


def max_diff(a, b, channels=(0, 1, 2)):
    return max(abs(a[i + k] - b[i + k])
               for i in range(0, len(a), 4) for k in channels)


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class VideoEffectTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.input = os.path.join(cls.tmp, "in.png")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=s=%dx%d" % (W, H),
               "-frames:v", "1", "-pix_fmt", "rgba", cls.input)
        cls.table = os.path.join(cls.tmp, "t.png")
        cls.table_bytes = table_rgba(warm)
        write_png(cls.table, 512, 512, cls.table_bytes, cls.tmp)
        cls.identity = os.path.join(cls.tmp, "id.png")
        write_png(cls.identity, 512, 512,
                  table_rgba(lambda r, g, b: (r / 63, g / 63, b / 63)),
                  cls.tmp)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def out(self, name):
        return os.path.join(self.tmp, name)

    def test_lookup_agrees_with_ffmpeg_lut3d(self):
        cube = self.out("t.cube")
        with open(cube, "w") as f:
            f.write("LUT_3D_SIZE 64\n")
            for b in range(64):
                for g in range(64):
                    for r in range(64):
                        i = (((b // 8) * 64 + g) * 512 + (b % 8) * 64 + r) * 4
                        f.write("%f %f %f\n" % tuple(
                            v / 255 for v in self.table_bytes[i:i + 3]))
        oracle = self.out("lut3d.png")
        ffmpeg("-i", self.input, "-vf",
               "lut3d=file=%s:interp=trilinear" % cube, "-pix_fmt", "rgba",
               oracle)
        r = run("video-effect", "--in", self.input, "--lut", self.table,
                "--out", self.out("lut.png"))
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn("stage=lut mode=single", lines(r))
        self.assertIn("same_frame=0", lines(r))
        self.assertLessEqual(
            max_diff(read_png(oracle, self.tmp),
                     read_png(self.out("lut.png"), self.tmp)), 3)

    def test_identity_table_and_no_intensity(self):
        cases = [
            ("identity", ["--lut", self.identity], 1, "same_frame=0"),
            ("intensity 0", ["--lut", self.table + ":0"], 0, "same_frame=1"),
            ("group", ["--lut2", "%s:%s:1:1:0.5" % (self.identity,
                                                    self.identity)], 1,
             "same_frame=0"),
        ]
        source = read_png(self.input, self.tmp)
        for name, options, tolerance, same in cases:
            with self.subTest(name):
                r = run("video-effect", "--in", self.input, *options,
                        "--out", self.out("id_out.png"))
                self.assertEqual(0, r.returncode, r.stderr)
                self.assertIn(same, lines(r))
                self.assertLessEqual(
                    max_diff(source, read_png(self.out("id_out.png"),
                                              self.tmp), (0, 1, 2, 3)),
                    tolerance)

    def test_watermark_agrees_with_ffmpeg_overlay(self):
        # 32x16 at (16, 24): one image pixel per frame pixel.
        mark = bytearray()
        for y in range(16):
            for x in range(32):
                mark += bytes((255 - 8 * x, 16 * y, 128, (x * 8 + y * 9) % 256))
        mark_png = self.out("mark.png")
        write_png(mark_png, 32, 16, mark, self.tmp)
        oracle = self.out("overlay.png")
        ffmpeg("-i", self.input, "-i", mark_png, "-filter_complex",
               "overlay=16:24:format=rgb", "-pix_fmt", "rgba", oracle)
        r = run("video-effect", "--in", self.input, "--watermark",
                mark_png + ":0.125,0.25,0.25,0:local", "--out",
                self.out("mark_out.png"))
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn("stage=watermark rect=16,24,48,40", lines(r))
        self.assertIn("local_rect=16,24,48,40", lines(r))
        self.assertIn("same_frame=1", lines(r))
        self.assertLessEqual(
            max_diff(read_png(oracle, self.tmp),
                     read_png(self.out("mark_out.png"), self.tmp)), 3)

    def test_beauty_lines(self):
        big = self.out("big.png")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=s=1280x720", "-frames:v", "1",
               "-pix_fmt", "rgba", big)
        cases = [
            (self.input, "1:0.5:0.2:0.1", "style=1 passes=1 reduced=128x96",
             "same_frame=0"),
            (self.input, "1:0.5:0.2:0.1:sharp",
             "style=1 passes=2 reduced=128x96", "same_frame=0"),
            (big, "0:0.5:0.2:0.1", "style=0 passes=5 reduced=640x360",
             "same_frame=0"),
            (big, "2:0.5:0.2:0.1", "style=2 passes=6 reduced=640x360",
             "same_frame=0"),
            # Off, and a style no implementation exists for: passed on.
            (self.input, "-1:0.5:0.2:0.1", "style=-1 passes=0",
             "same_frame=1"),
            (self.input, "7:0.5:0:0", "style=7 passes=0", "same_frame=1"),
        ]
        for image, setting, line, same in cases:
            with self.subTest(setting):
                r = run("video-effect", "--in", image, "--beauty", setting,
                        "--out", self.out("b.png"))
                self.assertEqual(0, r.returncode, r.stderr)
                out = lines(r)
                self.assertTrue(
                    any(l.startswith("stage=beauty " + line) for l in out),
                    out)
                self.assertIn(same, out)

    def test_chain_order_and_repeat(self):
        r = run("video-effect", "--in", self.input, "--beauty",
                "2:0.5:0.5:0.5", "--lut", self.table + ":0.5", "--watermark",
                self.identity + ":0,0,0.5,0", "--repeat", "3", "--out",
                self.out("chain.png"))
        self.assertEqual(0, r.returncode, r.stderr)
        out = lines(r)
        stages = [l.split()[0] for l in out if l.startswith("stage=")]
        self.assertEqual(["stage=beauty", "stage=lut", "stage=watermark"],
                         stages)
        self.assertIn("out width=%d height=%d" % (W, H), out)
        self.assertTrue(any(l.startswith("ms_per_frame=") for l in out), out)

    def test_bad_tables_and_images(self):
        odd = self.out("odd.png")
        write_png(odd, 3, 5, bytes(3 * 5 * 4), self.tmp)
        r = run("video-effect", "--in", self.input, "--lut", odd,
                "--watermark", odd + ":0,0,0.5,0", "--out", self.out("x.png"))
        self.assertEqual(0, r.returncode, r.stderr)
        self.assertIn("stage=lut none", lines(r))
        self.assertIn("same_frame=1", lines(r))
        r = run("video-effect", "--in", self.input, "--beauty", "1:x",
                "--out", self.out("x.png"))
        self.assertNotEqual(0, r.returncode)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
