#!/ usr / bin / env python3
"""Probe tests of the software H.264 encoder's CABAC streams
(h264enc-encode, sw-video-encode): Main and High profile streams of I and
P pictures, with and without the 8x8 transform, in every complexity and
slice layout, decoded by ffmpeg to exactly the encoder's reconstruction
dump, and their headers read back by ffmpeg's trace_headers.

Usage: probe_test_h264enc_cabac.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_helpers import assert_decodes_to_dump, make_clip
from probe_test_h264enc_d import fields_of, trace_headers

FFMPEG = shutil.which("ffmpeg")

CABAC = ["--set", "iEntropyCodingModeFlag=1"]
SLICES = "sSpatialLayers[0].sSliceArgument."


class CabacFixture:
    """The clips and the encode of both classes below."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="h264enc_cabac_")
        cls.clips = {}
        for w, h in ((320, 240), (176, 144), (330, 250)):
            path = os.path.join(cls.dir, "clip%dx%d.yuv" % (w, h))
            make_clip(path, w, h)
            cls.clips[(w, h)] = path

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def encode(self, size, *args):
        out = os.path.join(self.dir, "out.264")
        rec = os.path.join(self.dir, "out.rec")
        for path in (out, rec):
            if os.path.exists(path):
                os.unlink(path)
        r = probe_test.run("h264enc-encode", "--in", self.clips[size],
                           "--size", "%dx%d" % size, "--fps", "30", "--out",
                           out, "--recon", rec, "--mbstats", *CABAC, *args)
        self.assertNotIn(b"AddressSanitizer", r.stderr)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        lines = r.stdout.decode().splitlines()
        frames = [fields_of(l[6:]) for l in lines if l.startswith("frame ")]
        return frames, out, rec

    def assert_decodes_to_dump(self, out, rec, what):
        assert_decodes_to_dump(self, out, rec, what)


# Every run here codes on one thread (the TSan run leaves this class out);
# the SDK's software encoder, which runs its own thread, is in the class
# after it.
@unittest.skipUnless(FFMPEG, "ffmpeg not installed: no clips, no decoder")
class H264EncCabacProbeTest(CabacFixture, unittest.TestCase):
    def test_intra_pictures_at_every_qp_decode_to_the_dump(self):
        for qp in (12, 26, 40, 51):
            for complexity in ("0", "2"):
                what = "qp %d complexity %s" % (qp, complexity)
                frames, out, rec = self.encode(
                    (320, 240), "--frames", "3", "--set", "iRCMode=-1",
                    "--set", "uiIntraPeriod=1", "--set",
                    "sSpatialLayers[0].iDLayerQp=%d" % qp, "--set",
                    "iComplexityMode=" + complexity)
                self.assertEqual([f["result"] for f in frames], ["0"] * 3,
                                 what)
                self.assertEqual(frames[0]["qp"], str(qp), what)
                self.assertEqual(int(frames[0]["mb_i16"]) +
                                 int(frames[0]["mb_i4"]), 300, what)
                self.assert_decodes_to_dump(out, rec, what)

    def test_intra_8x8_only_with_the_8x8_transform(self):
        for qp in (12, 26, 40, 51):
            counts = {}
            for transform in ("0", "1"):
                for speed in ("0", "1"):
                    what = "qp %d 8x8 %s speed %s" % (qp, transform, speed)
                    frames, out, rec = self.encode(
                        (320, 240), "--frames", "3", "--set", "iRCMode=-1",
                        "--set", "uiIntraPeriod=1", "--set",
                        "sSpatialLayers[0].iDLayerQp=%d" % qp, "--set",
                        "iComplexityMode=2", "--set",
                        "sSpatialLayers[0].uiProfileIdc=100", "--set",
                        "bTransform8x8=" + transform, "--set",
                        "iSpeedI8x8=" + speed)
                    self.assert_decodes_to_dump(out, rec, what)
                    counts[(transform, speed)] = sum(
                        int(f["mb_i8"]) for f in frames)
            self.assertEqual(counts[("0", "0")], 0, qp)
            self.assertEqual(counts[("0", "1")], 0, qp)
            self.assertGreater(counts[("1", "0")], 0, qp)
            self.assertGreater(counts[("1", "1")], 0, qp)

    def test_intra_8x8_in_p_pictures_follows_the_speed_level(self):
        """In P pictures level 1 tries 8x8 against inter at once, level 2
        only when 16x16 came near inter, level 3 only after another intra
        type has beaten inter."""
        counts = {}
        for speed in ("0", "1", "2", "3"):
            what = "speed %s" % speed
            frames, out, rec = self.encode(
                (320, 240), "--frames", "10", "--set", "iRCMode=-1",
                "--set", "sSpatialLayers[0].iDLayerQp=30", "--set",
                "iComplexityMode=2", "--set",
                "sSpatialLayers[0].uiProfileIdc=100", "--set",
                "bTransform8x8=1", "--set", "iSpeedI8x8=" + speed)
            self.assert_decodes_to_dump(out, rec, what)
            counts[speed] = sum(int(f["mb_i8"]) for f in frames[1:])
        self.assertGreater(counts["1"], counts["3"], counts)
        self.assertGreaterEqual(counts["1"], counts["2"], counts)

    def test_p_pictures_in_every_profile_and_complexity(self):
        for profile, transform in (("77", "0"), ("100", "0"), ("100", "1")):
            for complexity in ("0", "1", "2"):
                what = "profile %s 8x8 %s complexity %s" % (
                    profile, transform, complexity)
                frames, out, rec = self.encode(
                    (320, 240), "--frames", "10", "--set",
                    "sSpatialLayers[0].uiProfileIdc=" + profile, "--set",
                    "bTransform8x8=" + transform, "--set",
                    "iComplexityMode=" + complexity, "--set",
                    "iTargetBitrate=500000", "--set",
                    "sSpatialLayers[0].iSpatialBitrate=500000")
                self.assertEqual([f["result"] for f in frames], ["0"] * 10,
                                 what)
#Rate control moves the QP, so the deltas are exercised.
                self.assertGreater(len(set(f["qp"] for f in frames)), 1, what)
                self.assertGreater(sum(int(f["mb_p"]) for f in frames[1:]),
                                   0, what)
                self.assertGreater(sum(int(f["mb_skip"]) for f in frames[1:]),
                                   0, what)
                self.assert_decodes_to_dump(out, rec, what)
                trace = trace_headers(out)
                values = lambda name: set(v for n, v in trace if n == name)
                self.assertEqual(values("profile_idc"), {int(profile)}, what)
                self.assertEqual(values("entropy_coding_mode_flag"), {1}, what)
                self.assertEqual(values("transform_8x8_mode_flag"),
                                 {
  1} if transform == "1" else set(), what)
                self.assertEqual(values("cabac_init_idc"), {0}, what)

    def test_fixed_and_size_limited_slices(self):
        cases = [
            (["--set", SLICES + "uiSliceMode=1", "--set",
              SLICES + "uiSliceNum=4"], "4 fixed slices"),
            (["--set", SLICES + "uiSliceMode=2", "--set",
              SLICES + "uiSliceNum=2", "--set",
              SLICES + "uiSliceMbNum=100,200"], "raster slices"),
            (["--set", SLICES + "uiSliceMode=3", "--set",
              SLICES + "uiSliceSizeConstraint=1200", "--set",
              "uiMaxNalSize=1200"], "size-limited slices"),
        ]
        for args, what in cases:
            frames, out, rec = self.encode(
                (320, 240), "--frames", "6", "--set", "iRCMode=-1", "--set",
                "sSpatialLayers[0].iDLayerQp=20", "--set", "iComplexityMode=1",
                *args)
            self.assertEqual([f["result"] for f in frames], ["0"] * 6, what)
            self.assertGreater(int(frames[0]["slices"]), 1, what)
            self.assert_decodes_to_dump(out, rec, what)
            if "size" in what:
                with open(out, "rb") as f:
                    units = f.read().split(b"\x00\x00\x00\x01")
                sizes = [len(n) for n in units if n and n[0] & 0x1f in (1, 5)]
                self.assertLessEqual(max(sizes), 1200, what)

    def test_feedback_mode_with_lost_pictures(self):
        frames, out, rec = self.encode(
            (320, 240), "--frames", "10", "--set", "iRCMode=-1", "--set",
            "bEnableRefCtrl=1", "--set", "bEnableLongTermReference=1",
            "--set", "sSpatialLayers[0].uiProfileIdc=100", "--set",
            "bTransform8x8=1", "--set", "iComplexityMode=2", "--ack", "2",
            "--lose", "5,6")
        self.assertEqual([f["result"] for f in frames], ["0"] * 10)
        self.assertIn("3", [f["type"] for f in frames])
        self.assert_decodes_to_dump(out, rec, "feedback")

    def test_pictures_of_odd_sizes(self):
        for size in ((176, 144), (330, 250)):
            frames, out, rec = self.encode(
                size, "--frames", "5", "--set", "iComplexityMode=2", "--set",
                "iTargetBitrate=300000", "--set",
                "sSpatialLayers[0].iSpatialBitrate=300000")
            self.assertEqual([f["result"] for f in frames], ["0"] * 5, size)
            self.assert_decodes_to_dump(out, rec, str(size))



@unittest.skipUnless(FFMPEG, "ffmpeg not installed: no clips, no decoder")
class H264EncCabacSoftwareEncoderProbeTest(CabacFixture, unittest.TestCase):
    def test_software_encoder_profiles_1_and_2(self):
        out = os.path.join(self.dir, "sw.264")
        for profile, idc in (("1", 77), ("2", 100)):
            for complexity in ("1", "2"):
                what = "profile %s complexity %s" % (profile, complexity)
                r = probe_test.run("sw-video-encode", "--in",
                                   self.clips[(320, 240)], "--size", "320x240",
                                   "--fps", "30", "--bitrate", "400",
                                   "--profile", profile, "--complexity",
                                   complexity, "--annexb", "1", "--out", out)
                self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
                lines = r.stdout.decode().splitlines()
                self.assertIn("frames=10", lines[-1], what)
                self.assertFalse([l for l in lines if " code=-4" in l], what)
                subprocess.run([FFMPEG, "-nostdin", "-v", "error", "-xerror",
                                "-i", out, "-f", "null", "-"], check=True,
                               timeout=60)
                trace = trace_headers(out)
                self.assertIn(("profile_idc", idc), trace, what)
                self.assertIn(("entropy_coding_mode_flag", 1), trace, what)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
