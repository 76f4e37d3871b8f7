#!/usr/bin/env python3
"""Probe tests of the software H.264 encoder's P pictures (h264enc-encode):
IPPP streams with the in-loop deblocking filter in every setting, decoded
by ffmpeg to exactly the encoder's reconstruction dump, and the slice
header fields ffmpeg's trace_headers reads back.

Usage: probe_test_h264enc_e.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_helpers import assert_decodes_to_dump, decode_yuv, make_clip
from probe_test_h264enc_d import fields_of, trace_headers

FFMPEG = shutil.which("ffmpeg")

FIXED_QP = ["--set", "iRCMode=-1"]
SLICES = "sSpatialLayers[0].sSliceArgument."


class PPicturesFixture:
    """The clips and the encode of both classes below."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="h264enc_p_")
        cls.clips = {}
        for w, h in ((320, 240), (176, 144)):
            path = os.path.join(cls.dir, "clip%dx%d.yuv" % (w, h))
            make_clip(path, w, h, frames=12)
            cls.clips[(w, h)] = path

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def encode(self, size, *args):
        out = os.path.join(self.dir, "out.264")
        rec = os.path.join(self.dir, "out.rec")
        r = probe_test.run("h264enc-encode", "--in", self.clips[size],
                           "--size", "%dx%d" % size, "--fps", "30", "--out",
                           out, "--recon", rec, *args)
        self.assertNotIn(b"AddressSanitizer", r.stderr)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        lines = r.stdout.decode().splitlines()
        frames = [fields_of(l[6:]) for l in lines if l.startswith("frame ")]
        for f in frames:
            self.assertEqual(f["result"], "0", args)
        return frames, out, rec

    def decoded_pictures(self, out, size):
        decoded, said = decode_yuv(out)
        self.assertEqual(said, "", out)
        n = size[0] * size[1] * 3 // 2
        return [decoded[i:i + n] for i in range(0, len(decoded), n)]

    @staticmethod
    def pictures(path, size):
        n = size[0] * size[1] * 3 // 2
        with open(path, "rb") as f:
            data = f.read()
        return [data[i:i + n] for i in range(0, len(data), n)]

    def assert_decodes_to_dump(self, size, args, what):
        """Every picture, references and the top layer's alike, decodes to
        its dump."""
        frames, out, rec = self.encode(size, *args)
        self.assertEqual(len(self.pictures(rec, size)), len(frames), what)
        assert_decodes_to_dump(self, out, rec, what, size)
        return frames, out

    def assert_each_complexity_decodes_to_the_dump(self, cases):
        for complexity in (0, 1, 2):
            for what, args in cases:
                with self.subTest(complexity=complexity, what=what):
                    self.assert_decodes_to_dump(
                        (320, 240), FIXED_QP + args + [
                            "--set", "iComplexityMode=%d" % complexity,
                            "--set", "sSpatialLayers[0].iDLayerQp=32"],
                        "%s complexity %d" % (what, complexity))


# Every run here codes on one thread (the TSan run leaves this class out);
# the threaded slices are in the class after it.
@unittest.skipUnless(FFMPEG, "ffmpeg not installed: no clips, no decoder")
class H264EncDeblockingProbeTest(PPicturesFixture, unittest.TestCase):
    def test_every_filter_setting_decodes_to_the_dump(self):
        cases = [
            ("filter on", []),
            ("filter off", ["--set", "iLoopFilterDisableIdc=1"]),
            ("within slices", ["--set", "iLoopFilterDisableIdc=2"]),
            ("offsets -6", ["--set", "iLoopFilterAlphaC0Offset=-6", "--set",
                            "iLoopFilterBetaOffset=-6"]),
            ("offsets +6", ["--set", "iLoopFilterAlphaC0Offset=6", "--set",
                            "iLoopFilterBetaOffset=6"]),
        ]
        for size in self.clips:
            for qp in (24, 36, 46):
                for what, args in cases:
                    with self.subTest(size=size, qp=qp, what=what):
                        self.assert_decodes_to_dump(
                            size, FIXED_QP + args + [
                                "--set", "sSpatialLayers[0].iDLayerQp=%d" % qp],
                            "%s qp %d" % (what, qp))

    def test_slices_complexity_and_intra_periods_decode_to_the_dump(self):
        cases = [
            ("4 slices across", ["--set", SLICES + "uiSliceMode=1", "--set",
                                 SLICES + "uiSliceNum=4"]),
            ("4 slices within", ["--set", SLICES + "uiSliceMode=1", "--set",
                                 SLICES + "uiSliceNum=4", "--set",
                                 "iLoopFilterDisableIdc=2"]),
            ("size-limited", ["--set", SLICES + "uiSliceMode=3", "--set",
                              SLICES + "uiSliceSizeConstraint=600"]),
            ("intra period 8", ["--set", "uiIntraPeriod=8"]),
            ("intra period 0", ["--set", "uiIntraPeriod=0"]),
            ("all intra", ["--set", "uiIntraPeriod=1"]),
            ("three temporal layers", ["--set", "iTemporalLayerNum=3"]),
            ("screen content", ["--set", "iUsageType=2"]),
            ("no sub-sample refinement",
             ["--set", "bEnableSubPelRefine=0"]),
        ]
        self.assert_each_complexity_decodes_to_the_dump(cases)

    def psnr_y(self, out, size):
        """ffmpeg's mean Y-PSNR of the stream against the clip."""
        r = subprocess.run(
            [FFMPEG, "-nostdin", "-hide_banner", "-r", "30", "-i", out,
             "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % size,
             "-r", "30", "-i", self.clips[size], "-lavfi", "psnr", "-f",
             "null", "-"], capture_output=True, timeout=60)
        m = re.search(r"PSNR y:([\d.]+)", r.stderr.decode(errors="replace"))
        self.assertTrue(m, r.stderr.decode(errors="replace")[-1000:])
        return float(m.group(1))

    def test_moving_pictures_are_predicted_and_keep_quality(self):
        size = (320, 240)
        last = None
        for qp in (22, 30, 38):
            frames, out, _ = self.encode(
                size, *FIXED_QP, "--mbstats", "--set",
                "sSpatialLayers[0].iDLayerQp=%d" % qp)
            p = [f for f in frames if f["type"] == "3"]
            self.assertEqual(len(p), len(frames) - 1)
            # The clip moves: P pictures predict macroblocks, skip most
            # of the still background, and cost less than the IDR.
            self.assertGreater(sum(int(f["mb_p"]) for f in p), 0, qp)
            self.assertGreater(sum(int(f["mb_skip"]) for f in p), 0, qp)
            idr = int(frames[0]["bytes"])
            for f in p:
                self.assertLess(int(f["bytes"]), idr, qp)
            psnr = self.psnr_y(out, size)
            self.assertGreater(psnr, {22: 42, 30: 36, 38: 30}[qp], qp)
            if last is not None:
                self.assertLess(psnr, last, qp)
            last = psnr

    def test_slice_headers_carry_the_filter_settings(self):
        cases = [
            # One slice: within-slice filtering is the same as filtering
            # everything, and is written so.
            ([], 0, 0, 0),
            (["--set", "iLoopFilterDisableIdc=1"], 1, None, None),
            (["--set", "iLoopFilterDisableIdc=2", "--set",
              SLICES + "uiSliceMode=1", "--set", SLICES + "uiSliceNum=2"],
             2, 0, 0),
            (["--set", "iLoopFilterAlphaC0Offset=-6", "--set",
              "iLoopFilterBetaOffset=5"], 0, -6, 5),
        ]
        for args, idc, alpha, beta in cases:
            with self.subTest(args=args):
                _, out, _ = self.encode((176, 144), *FIXED_QP, *args,
                                        "--frames", "2")
                fields = trace_headers(out)
                idcs = [v for k, v in fields
                        if k == "disable_deblocking_filter_idc"]
                self.assertTrue(idcs)
                self.assertEqual(set(idcs), {idc})
                alphas = [v for k, v in fields
                          if k == "slice_alpha_c0_offset_div2"]
                betas = [v for k, v in fields if k == "slice_beta_offset_div2"]
                if alpha is None:
                    self.assertEqual(alphas, [])
                else:
                    self.assertEqual(set(alphas), {alpha})
                    self.assertEqual(set(betas), {beta})


@unittest.skipUnless(FFMPEG, "ffmpeg not installed: no clips, no decoder")
class H264EncDeblockingThreadsProbeTest(PPicturesFixture, unittest.TestCase):
    def test_slices_on_four_threads_decode_to_the_dump(self):
        self.assert_each_complexity_decodes_to_the_dump([
            ("4 slices, 4 threads", ["--set", SLICES + "uiSliceMode=1",
                                     "--set", SLICES + "uiSliceNum=4",
                                     "--set", "iMultipleThreadIdc=4"])])


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
