#!/usr/bin/env python3
"""Probe tests of the software H.264 encoder's intra pictures
(h264enc-encode): Baseline CAVLC streams of IDR pictures in every slice
layout, decoded by ffmpeg to exactly the encoder's reconstruction dump,
their slice headers read back by ffmpeg's trace_headers, and the
macroblock statistics of the probe.

Usage: probe_test_h264enc_d.py PATH_TO_KORA_PROBE [unittest args]
"""
import math
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_helpers import assert_decodes_to_dump, decode_yuv, make_clip

FFMPEG = shutil.which("ffmpeg")

# Fixed QP, intra only, no deblocking (the filter has tests of its own).
INTRA = ["--set", "iRCMode=-1", "--set", "uiIntraPeriod=1", "--set",
         "iLoopFilterDisableIdc=1"]


def fields_of(line):
    return dict(f.split("=", 1) for f in line.split())


def y_psnr(a, b, w, h):
    """Mean Y-PSNR over the pictures of two I420 files' contents."""
    size = w * h * 3 // 2
    total = 0.0
    n = len(a) // size
    for k in range(n):
        ya = a[k * size:k * size + w * h]
        yb = b[k * size:k * size + w * h]
        mse = sum((x - y) ** 2 for x, y in zip(ya, yb)) / (w * h)
        total += 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)
    return total / n


def trace_headers(path):
    """(name, value) of every element ffmpeg's trace_headers prints."""
    r = subprocess.run([FFMPEG, "-nostdin", "-hide_banner", "-f", "h264",
                        "-i", path, "-c", "copy", "-bsf:v", "trace_headers",
                        "-f", "null", "-"], capture_output=True, timeout=60)
    out = []
    for line in r.stderr.decode(errors="replace").splitlines():
        m = re.search(r"trace_headers @ [^]]*\] \d+\s+(\S+)\s+\S+ = (-?\d+)$",
                      line)
        if m:
            out.append((m.group(1), int(m.group(2))))
    return out


@unittest.skipUnless(FFMPEG, "ffmpeg not installed: no clips, no decoder")
class H264EncIntraProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="h264enc_intra_")
        cls.clips = {}
        for w, h in ((320, 240), (176, 144), (330, 250)):
            path = os.path.join(cls.dir, "clip%dx%d.yuv" % (w, h))
            make_clip(path, w, h)
            cls.clips[(w, h)] = path

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def encode(self, size, *args, src=None, name="out"):
        w, h = size
        out = os.path.join(self.dir, name + ".264")
        rec = os.path.join(self.dir, name + ".rec")
        r = probe_test.run("h264enc-encode", "--in", src or self.clips[size],
                           "--size", "%dx%d" % size, "--fps", "30", "--out",
                           out, "--recon", rec, "--mbstats", *args)
        self.assertNotIn(b"AddressSanitizer", r.stderr)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        lines = r.stdout.decode().splitlines()
        frames = [fields_of(l[6:]) for l in lines if l.startswith("frame ")]
        return frames, out, rec

    def decode(self, out):
        decoded, said = decode_yuv(out)
        self.assertEqual(said, "", out)
        return decoded

    def assert_decodes_to_dump(self, out, rec, what):
        assert_decodes_to_dump(self, out, rec, what)

    def test_every_qp_decodes_to_the_dump_and_keeps_quality(self):
        size = (320, 240)
        with open(self.clips[size], "rb") as f:
            source = f.read()
        psnrs = []
        for qp in (12, 26, 40, 51):
            frames, out, rec = self.encode(
                size, *INTRA, "--set", "sSpatialLayers[0].iDLayerQp=%d" % qp)
            self.assertEqual(len(frames), 10)
            for f in frames:
                self.assertEqual(f["result"], "0")
                self.assertEqual(f["type"], "1")
                self.assertEqual(f["qp"], str(qp))
                self.assertEqual(int(f["mb_i16"]) + int(f["mb_i4"]), 300)
                self.assertEqual(f["mb_i8"], "0")
            self.assert_decodes_to_dump(out, rec, "qp %d" % qp)
            psnrs.append(y_psnr(source, self.decode(out), *size))
        # Finer QPs look better; QP 26 is a usual quality.
        self.assertEqual(psnrs, sorted(psnrs, reverse=True), psnrs)
        self.assertGreater(psnrs[0], 45, psnrs)
        self.assertGreater(psnrs[1], 35, psnrs)
        self.assertGreater(psnrs[3], 20, psnrs)

    def test_slice_modes_decode_to_the_dump(self):
        slices = "sSpatialLayers[0].sSliceArgument."
        cases = [
            ("single", (176, 144), [], [0]),
            ("four fixed", (320, 240),
             ["--set", slices + "uiSliceMode=1", "--set",
              slices + "uiSliceNum=4"], [0, 75, 150, 225]),
            ("rows", (176, 144),
             ["--set", slices + "uiSliceMode=2", "--set",
              slices + "uiSliceNum=0"], [11 * k for k in range(9)]),
            ("list", (176, 144),
             ["--set", slices + "uiSliceMode=2", "--set",
              slices + "uiSliceNum=2", "--set", slices + "uiSliceMbNum=40,30"],
             [0, 40, 70]),
        ]
        for name, size, args, first_mbs in cases:
            for qp in (26, 40):
                frames, out, rec = self.encode(
                    size, *INTRA, "--frames", "3", "--set",
                    "sSpatialLayers[0].iDLayerQp=%d" % qp, *args)
                what = "%s qp %d" % (name, qp)
                for f in frames:
                    self.assertEqual(f["slices"], str(len(first_mbs)), what)
                    self.assertEqual(f["first_mb"],
                                     ",".join(map(str, first_mbs)), what)
                    self.assertEqual(f["nals"].split(",")[2:],
                                     ["5"] * len(first_mbs), what)
                self.assert_decodes_to_dump(out, rec, what)
                trace = trace_headers(out)
                self.assertEqual(
                    [v for n, v in trace if n == "first_mb_in_slice"],
                    first_mbs * 3, what)
                self.assertEqual(
                    set(v for n, v in trace if n == "slice_qp_delta"),
                    {qp - 26}, what)

    def test_stream_is_baseline_cavlc(self):
        frames, out, rec = self.encode((176, 144), *INTRA, "--frames", "2",
                                       "--set",
                                       "sSpatialLayers[0].iDLayerQp=12")
        trace = trace_headers(out)
        self.assertEqual(set(v for n, v in trace if n == "profile_idc"), {66})
        self.assertEqual(
            set(v for n, v in trace if n == "entropy_coding_mode_flag"), {0})
        self.assertEqual([v for n, v in trace if n == "slice_qp_delta"],
                         [12 - 26] * 2)

    def test_complexity_levels_and_cropping_decode_to_the_dump(self):
        for size in ((320, 240), (330, 250)):
            for complexity in ("0", "1", "2"):
                frames, out, rec = self.encode(
                    size, *INTRA, "--frames", "4", "--set",
                    "iComplexityMode=" + complexity, "--set",
                    "sSpatialLayers[0].iDLayerQp=30")
                what = "%dx%d complexity %s" % (size + (complexity,))
                mbs = ((size[0] + 15) // 16) * ((size[1] + 15) // 16)
                self.assertEqual(
                    int(frames[0]["mb_i16"]) + int(frames[0]["mb_i4"]), mbs,
                    what)
                # Both luma types occur on this clip.
                self.assertGreater(int(frames[0]["mb_i4"]), 0, what)
                self.assertGreater(int(frames[0]["mb_i16"]), 0, what)
                self.assert_decodes_to_dump(out, rec, what)

    def test_flat_pictures_stay_intra_16x16_in_low_complexity(self):
        src = os.path.join(self.dir, "flat.yuv")
        w, h = 64, 48
        with open(src, "wb") as f:
            for n in range(2):
                f.write(bytes((100 + (x // 8 + y // 8) % 2) & 255
                              for y in range(h) for x in range(w)))
                f.write(bytes([128]) * (w * h // 2))
        frames, out, rec = self.encode((w, h), *INTRA, "--set",
                                       "iComplexityMode=0", src=src,
                                       name="flat")
        for f in frames:
            self.assertEqual(f["mb_i4"], "0")
            self.assertEqual(f["mb_i16"], "12")
        self.assert_decodes_to_dump(out, rec, "flat")

    def test_noise_exercises_every_coefficient_count_and_escapes(self):
        # Noise gives blocks of every coefficient count (so every nC class
        # of coeff_token, total_zeros and run_before) and large levels; a
        # buffer that runs short makes macroblocks take coarser QPs.
        rng = random.Random(88)
        src = os.path.join(self.dir, "noise.yuv")
        w, h = 96, 64
        # Moderate noise with rare full-scale spikes; two pictures.
        with open(src, "wb") as f:
            f.write(bytes(128 + rng.randrange(-20, 21) if rng.random() > 0.02
                          else rng.choice((0, 255))
                          for _ in range(w * h * 3)))
        for qp in (12, 20, 32):
            frames, out, rec = self.encode(
                (w, h), *INTRA, "--set", "sSpatialLayers[0].iDLayerQp=%d" % qp,
                src=src, name="noise")
            self.assertEqual([f["result"] for f in frames], ["0", "0"], qp)
            self.assert_decodes_to_dump(out, rec, "noise qp %d" % qp)

    def test_size_limited_slices_stay_within_their_budget(self):
        slices = "sSpatialLayers[0].sSliceArgument."
        for limit in (1500, 3000):
            frames, out, rec = self.encode(
                (320, 240), *INTRA, "--frames", "3", "--set",
                "sSpatialLayers[0].iDLayerQp=26", "--set",
                slices + "uiSliceMode=3", "--set",
                slices + "uiSliceSizeConstraint=%d" % limit)
            with open(out, "rb") as f:
                units = [u for u in f.read().split(b"\x00\x00\x00\x01") if u]
            coded = [u for u in units if u[0] & 0x1f == 5]
            self.assertGreater(len(coded), 3, limit)
            for u in coded:
                self.assertLessEqual(len(u) + 4, limit, limit)
            first_mbs = [v for n, v in trace_headers(out)
                         if n == "first_mb_in_slice"]
            listed = []
            for f in frames:
                self.assertEqual(int(f["slices"]), len(f["first_mb"].split(",")))
                listed += [int(x) for x in f["first_mb"].split(",")]
            self.assertEqual(first_mbs, listed, limit)
            self.assert_decodes_to_dump(out, rec, "limit %d" % limit)

    def test_p_pictures_of_a_still_picture_skip_every_macroblock(self):
        # The first picture three times: nothing moves, nothing is left to
        # code after the IDR.
        size = 176 * 144 * 3 // 2
        with open(self.clips[(176, 144)], "rb") as f:
            first = f.read(size)
        still = os.path.join(self.dir, "still176x144.yuv")
        with open(still, "wb") as f:
            f.write(first * 3)
        frames, out, rec = self.encode(
            (176, 144), "--set", "iRCMode=-1", "--set",
            "iLoopFilterDisableIdc=1", "--frames", "3", src=still)
        self.assertEqual([f["type"] for f in frames], ["1", "3", "3"])
        self.assertEqual(frames[1]["mb_skip"], "99")
        self.assert_decodes_to_dump(out, rec, "skipped P")


class H264EncOverflowProbeTest(unittest.TestCase):
    def test_noise_that_cannot_fit_fails_without_writing_past_the_buffer(self):
        tmp = tempfile.mkdtemp(prefix="h264enc_overflow_")
        try:
            src = os.path.join(tmp, "noise.yuv")
            w, h = 1920, 1088
            with open(src, "wb") as f:
                f.write(os.urandom(w * h * 3 // 2))
            for qp in ("0", "12"):
                r = probe_test.run(
                    "h264enc-encode", "--in", src, "--size", "%dx%d" % (w, h),
                    "--fps", "30", *INTRA, "--set",
                    "sSpatialLayers[0].iDLayerQp=" + qp)
                self.assertNotIn(b"AddressSanitizer", r.stderr, qp)
                line = [l for l in r.stdout.decode().splitlines()
                        if l.startswith("frame ")][0]
                # The picture does not fit even at QP 50: the API fails.
                self.assertEqual(fields_of(line[6:])["result"], "4", qp)
        finally:
            shutil.rmtree(tmp)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
