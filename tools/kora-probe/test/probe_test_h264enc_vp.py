#!/usr/bin/env python3
"""Probe tests of the software H.264 encoder's video processing
(h264enc-vp): rotation equal to ffmpeg's transpose byte for byte, scene
change, statistics, background, complexity and scroll detection on
testsrc2 pictures, downsampling and denoising.

Usage: probe_test_h264enc_vp.py PATH_TO_KORA_PROBE [unittest args]
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test

FFMPEG = shutil.which("ffmpeg")
W, H = 160, 128


def fields_of(text):
    out = {}
    for line in text.splitlines():
        for f in line.split():
            k, v = f.split("=", 1)
            out[k] = v
    return out


def ffmpeg_raw(args, out, size="%dx%d" % (W, H)):
    subprocess.run([FFMPEG, "-nostdin", "-v", "error", "-y", *args,
                    "-pix_fmt", "yuv420p", "-f", "rawvideo", out],
                   check=True, timeout=60)


@unittest.skipUnless(FFMPEG, "ffmpeg not installed: no pictures to process")
class H264EncVpProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="h264enc_vp_")
        cls.src = os.path.join(cls.dir, "src.yuv")
        ffmpeg_raw(["-f", "lavfi", "-i",
                    "testsrc2=size=%dx%d:rate=30" % (W, H), "-frames:v", "1"],
                   cls.src)
        with open(cls.src, "rb") as f:
            cls.picture = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def vp(self, method, *args, stdin=None, size=(W, H)):
        r = probe_test.run("h264enc-vp", str(method), "--size",
                           "%dx%d" % size, *args,
                           stdin=self.picture if stdin is None else stdin)
        self.assertNotIn(b"AddressSanitizer", r.stderr)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        return fields_of(r.stdout.decode())

    def write(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_rotation_equals_ffmpeg_transpose(self):
        for angle, vf in ((90, "transpose=1"),
                          (180, "transpose=1,transpose=1"),
                          (270, "transpose=2")):
            out = os.path.join(self.dir, "rot%d.yuv" % angle)
            want = os.path.join(self.dir, "want%d.yuv" % angle)
            f = self.vp(8, "--angle", str(angle), "--out", out)
            self.assertEqual(f["result"], "0", angle)
            ffmpeg_raw(["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                        "%dx%d" % (W, H), "-i", self.src, "-vf", vf], want)
            with open(out, "rb") as a, open(want, "rb") as b:
                self.assertEqual(a.read() == b.read(), True, angle)
        self.assertEqual(self.vp(8, "--angle", "45")["result"], "-4")

    def test_method_zero_is_colour_conversion_and_not_supported(self):
        self.assertEqual(self.vp(0)["result"], "-4")
        self.assertEqual(self.vp(1)["result"], "-4")

    def test_scene_change_against_the_same_and_another_picture(self):
        f = self.vp(3)
        self.assertEqual((f["result"], f["change"], f["blocks"]),
                         ("0", "0", "0"))
        # Every sample moved far: each 8x8 block has a SAD above 320.
        other = bytes((b + 128) & 0xFF for b in self.picture)
        f = self.vp(3, "--ref", self.write("other.yuv", other))
        self.assertEqual((f["change"], f["blocks"]),
                         ("2", str((W // 8) * (H // 8))))

    def test_statistics_background_and_complexity(self):
        ref = bytearray(self.picture)
        # Brighten one macroblock's luma (row 1, column 2) by 40.
        for y in range(16, 32):
            for x in range(32, 48):
                ref[y * W + x] = min(255, ref[y * W + x] + 40)
        ref_path = self.write("ref.yuv", bytes(ref))
        sad = sum(abs(a - b) for a, b in zip(self.picture[:W * H],
                                             ref[:W * H]))
        f = self.vp(5, "--ref", ref_path)
        self.assertEqual((f["result"], f["sad"]), ("0", str(sad)))
        f = self.vp(7, "--ref", ref_path)
        self.assertEqual((f["result"], f["complexity"]), ("0", str(sad)))
        f = self.vp(6)
        mbs = (W // 16) * (H // 16)
        self.assertEqual(f["result"], "0")
        self.assertEqual(f["background"], "ff" * (mbs // 8))
        f = self.vp(6, "--ref", ref_path)
        bits = bin(int(f["background"], 16))[2:].zfill(mbs)
        self.assertEqual(bits[1 * (W // 16) + 2], "0", bits)
        self.assertEqual(bits.count("0"), 1, bits)

    def test_scroll_detection_finds_the_offset(self):
        # Text-like rows moved up by 5: picture row y is reference row y+5.
        size = (320, 240)
        w, h = size
        src = os.path.join(self.dir, "noise.yuv")
        ffmpeg_raw(["-f", "lavfi", "-i", "testsrc2=size=%dx%d" % size,
                    "-frames:v", "1"], src)
        with open(src, "rb") as f:
            ref = f.read()
        luma = b"".join(ref[min(y + 5, h - 1) * w:(min(y + 5, h - 1) + 1) * w]
                        for y in range(h))
        cur = luma + ref[w * h:]
        f = self.vp(9, "--ref", src, stdin=cur, size=size)
        self.assertEqual((f["result"], f["scroll"], f["offset"]),
                         ("0", "1", "5"))
        f = self.vp(9, "--ref", src, stdin=ref, size=size)
        self.assertEqual(f["scroll"], "0")

    def test_downsampling_and_denoise_write_their_pictures(self):
        for dst in ((80, 64), (40, 32), (100, 70)):
            out = os.path.join(self.dir, "small.yuv")
            f = self.vp(4, "--dst", "%dx%d" % dst, "--out", out)
            self.assertEqual(f["result"], "0", dst)
            with open(out, "rb") as g:
                small = g.read()
            self.assertEqual(len(small),
                             dst[0] * dst[1] + 2 * (dst[0] // 2) *
                             (dst[1] // 2))
            # Close to ffmpeg's own area scaling of the same picture.
            want = os.path.join(self.dir, "want_small.yuv")
            ffmpeg_raw(["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                        "%dx%d" % (W, H), "-i", self.src, "-vf",
                        "scale=%d:%d:flags=area" % dst], want)
            with open(want, "rb") as g:
                ref = g.read()
            n = dst[0] * dst[1]
            mse = sum((a - b) ** 2 for a, b in zip(small[:n], ref[:n])) / n
            self.assertGreater(10 * math.log10(255 * 255 / max(mse, 1e-9)),
                               20, dst)
        self.assertEqual(self.vp(4, "--dst", "%dx%d" % (W, H))["result"],
                         "-2")
        out = os.path.join(self.dir, "denoised.yuv")
        f = self.vp(2, "--out", out)
        self.assertEqual(f["result"], "0")
        with open(out, "rb") as g:
            denoised = g.read()
        self.assertEqual(len(denoised), len(self.picture))
        # The outer rows are kept.
        self.assertEqual(denoised[:W], self.picture[:W])


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
