#!/usr/bin/env python3
"""Probe tests of the software H.264 encoder on several threads
(h264enc-encode, h264enc-parallel): fixed slices coded by one to four
threads give the same bytes, encoders running at once give what one alone
gives, four-thread and size-limited streams decode with ffmpeg to exactly
the encoder's reconstruction, and size-limited slices keep their budget.

Usage: probe_test_h264enc_mt.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_helpers import assert_decodes_to_dump, make_clip
from probe_test_h264enc_d import fields_of

FFMPEG = shutil.which("ffmpeg")
SLICES = "sSpatialLayers[0].sSliceArgument."
FOUR_FIXED = ["--set", SLICES + "uiSliceMode=1", "--set",
              SLICES + "uiSliceNum=4", "--set", "bSliceLoadBalancing=0"]
SIZE = (640, 368)


@unittest.skipUnless(FFMPEG, "ffmpeg not installed: no clips, no decoder")
class H264EncThreadsProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="h264enc_mt_")
        cls.clip = os.path.join(cls.dir, "clip.yuv")
        make_clip(cls.clip, SIZE[0], SIZE[1], frames=12)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def base_args(self):
        return ["--in", self.clip, "--size", "%dx%d" % SIZE, "--fps", "30",
                "--set", "iTargetBitrate=1200000", "--set",
                "sSpatialLayers[0].iSpatialBitrate=1200000"]

    def encode(self, name, *args):
        out = os.path.join(self.dir, name + ".264")
        rec = os.path.join(self.dir, name + ".rec")
        r = probe_test.run("h264enc-encode", *self.base_args(), "--out", out,
                           "--recon", rec, *args)
        self.assertNotIn(b"Sanitizer", r.stderr)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        frames = [fields_of(l[6:]) for l in r.stdout.decode().splitlines()
                  if l.startswith("frame ")]
        # Pictures a lookahead holds back come out on the flush.
        coded = [f for f in frames if f["result"] == "0"]
        self.assertEqual(len(coded), 12, args)
        for f in frames:
            self.assertIn(f["result"], ("0", "1"), args)
        return coded, out, rec

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def assert_decodes_to_dump(self, out, rec, what):
        self.assertEqual(len(self.read(rec)), 12 * SIZE[0] * SIZE[1] * 3 // 2,
                         what)
        assert_decodes_to_dump(self, out, rec, what, SIZE)

    def test_fixed_slices_give_the_same_bytes_on_one_and_four_threads(self):
        for deblocking, complexity, cabac in ((2, 0, 0), (2, 1, 0), (1, 0, 0),
                                              (1, 1, 0), (2, 1, 1)):
            args = FOUR_FIXED + [
                "--set", "iLoopFilterDisableIdc=%d" % deblocking,
                "--set", "iComplexityMode=%d" % complexity,
                "--set", "iEntropyCodingModeFlag=%d" % cabac]
            streams = []
            for threads in (1, 4):
                frames, out, _ = self.encode(
                    "t%d" % threads, "--set",
                    "iMultipleThreadIdc=%d" % threads, *args)
                for f in frames:
                    self.assertEqual(f["slices"], "4")
                    self.assertEqual(len(f["slice_bytes"].split(",")), 4)
                streams.append(self.read(out))
            self.assertTrue(streams[0] == streams[1],
                            "deblocking %d complexity %d CABAC %d" %
                            (deblocking, complexity, cabac))

    def test_encoders_at_once_give_what_one_alone_gives(self):
        args = self.base_args() + FOUR_FIXED + [
            "--set", "iMultipleThreadIdc=4", "--set",
            "iLoopFilterDisableIdc=2"]
        _, out, _ = self.encode("solo", *FOUR_FIXED, "--set",
                                "iMultipleThreadIdc=4", "--set",
                                "iLoopFilterDisableIdc=2")
        solo = subprocess.run(["md5sum", out], check=True,
                              capture_output=True).stdout.split()[0].decode()
        r = probe_test.run("h264enc-parallel", "3", *args)
        self.assertNotIn(b"Sanitizer", r.stderr)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        lines = r.stdout.decode().splitlines()
        self.assertEqual(len(lines), 3, lines)
        for i, line in enumerate(lines):
            self.assertEqual(line, "encoder i=%d frames=12 md5=%s" % (i, solo))

    def test_threaded_and_size_limited_streams_decode_to_the_dump(self):
        cases = [
            ("4 threads, balancing", FOUR_FIXED[:-2] + [
                "--set", "bSliceLoadBalancing=1", "--set",
                "iMultipleThreadIdc=4"]),
            ("size-limited, 1 thread", [
                "--set", SLICES + "uiSliceMode=3", "--set",
                SLICES + "uiSliceSizeConstraint=1200", "--set",
                "iMultipleThreadIdc=1"]),
            ("lookahead 10, macroblock tree", [
                "--set", "iLookahead=10", "--set", "bEnableMbtree=1",
                "--set", "iComplexityMode=1", "--flush"]),
            ("size-limited, 4 threads", [
                "--set", SLICES + "uiSliceMode=3", "--set",
                SLICES + "uiSliceSizeConstraint=1200", "--set",
                "iMultipleThreadIdc=4"]),
            ("CABAC with the 8x8 transform, 4 threads", FOUR_FIXED + [
                "--set", "iEntropyCodingModeFlag=1", "--set",
                "sSpatialLayers[0].uiProfileIdc=100", "--set",
                "bTransform8x8=1", "--set", "iMultipleThreadIdc=4"]),
            ("CABAC size-limited, 4 threads", [
                "--set", "iEntropyCodingModeFlag=1", "--set",
                SLICES + "uiSliceMode=3", "--set",
                SLICES + "uiSliceSizeConstraint=1200", "--set",
                "iMultipleThreadIdc=4"]),
        ]
        for what, args in cases:
            with self.subTest(what=what):
                _, out, rec = self.encode("conf", *args)
                self.assert_decodes_to_dump(out, rec, what)

    def macroblock_qps(self, stream):
        # ffmpeg's QP debug prints each macroblock row as two digits per
        # macroblock.
        r = subprocess.run([FFMPEG, "-nostdin", "-threads", "1", "-debug",
                            "qp", "-i", stream, "-f", "null", "-"],
                           capture_output=True, check=True, timeout=60)
        width = SIZE[0] // 16
        qps = []
        for line in r.stderr.decode(errors="replace").splitlines():
            row = line.rsplit("] ", 1)[-1].strip()
            if len(row) == 2 * width and row.isdigit():
                qps += [int(row[i:i + 2]) for i in range(0, len(row), 2)]
        return qps

    def test_macroblock_tree_moves_the_macroblock_qps(self):
        # A fixed QP of 26: without the tree every macroblock keeps it; with
        # it the blocks later pictures predict from get lower ones, and the
        # stream still decodes to the reconstruction.
        for tree in (0, 1):
            _, out, rec = self.encode(
                "tree%d" % tree, "--set", "iRCMode=-1", "--set",
                "sSpatialLayers[0].iDLayerQp=26", "--set", "iLookahead=10",
                "--set", "bEnableMbtree=%d" % tree, "--set",
                "iComplexityMode=1", "--flush")
            self.assert_decodes_to_dump(out, rec, "tree %d" % tree)
            qps = self.macroblock_qps(out)
            self.assertGreaterEqual(len(qps), 12 * (SIZE[0] // 16), tree)
            if tree:
                self.assertLessEqual(max(qps), 26)
                self.assertGreater(len(set(qps)), 4, sorted(set(qps)))
            else:
                self.assertEqual(set(qps), {26})

    def test_a_budget_below_one_macroblock_still_codes_each_one(self):
        # The smallest budget validation takes, at QP 0: macroblocks of more
        # than the budget become slices of their own, and coding goes on.
        frames, out, rec = self.encode(
            "tiny", "--set", SLICES + "uiSliceMode=3", "--set",
            SLICES + "uiSliceSizeConstraint=401", "--set", "iRCMode=-1",
            "--set", "sSpatialLayers[0].iDLayerQp=0", "--set",
            "iMultipleThreadIdc=4")
        singles = 0
        for n, f in enumerate(frames):
            sizes = [int(b) for b in f["slice_bytes"].split(",")]
            firsts = [int(m) for m in f["first_mb"].split(",")]
            ends = firsts[1:] + [(SIZE[0] // 16) * (SIZE[1] // 16)]
            for s, size in enumerate(sizes):
                self.assertGreater(ends[s], firsts[s], (n, s))
                if ends[s] - firsts[s] == 1:
                    singles += 1
                else:
                    self.assertLessEqual(size, 401, (n, s))
        self.assertGreater(singles, 0)
        self.assert_decodes_to_dump(out, rec, "budget below a macroblock")

    def test_size_limited_slices_keep_their_budget(self):
        # 720p at QP 14 needs about twice the 35 slots a layer plans.
        clip = os.path.join(self.dir, "clip720.yuv")
        make_clip(clip, 1280, 720, frames=2)
        streams = []
        for threads in (1, 4, 4):
            out = os.path.join(self.dir, "budget%d.264" % len(streams))
            r = probe_test.run(
                "h264enc-encode", "--in", clip, "--size", "1280x720", "--fps",
                "30", "--set", SLICES + "uiSliceMode=3", "--set",
                SLICES + "uiSliceSizeConstraint=1200", "--set",
                "iMultipleThreadIdc=%d" % threads, "--set", "iRCMode=-1",
                "--set", "sSpatialLayers[0].iDLayerQp=14", "--out", out)
            self.assertNotIn(b"Sanitizer", r.stderr)
            self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
            with open(out, "rb") as f:
                streams.append(f.read())
            frames = [fields_of(l[6:]) for l in r.stdout.decode().splitlines()
                      if l.startswith("frame ")]
            self.assertEqual(len(frames), 2)
            self.assertGreater(int(frames[0]["slices"]), 35)
            for n, f in enumerate(frames):
                self.assertEqual(f["result"], "0")
                sizes = [int(b) for b in f["slice_bytes"].split(",")]
                firsts = [int(m) for m in f["first_mb"].split(",")]
                self.assertEqual(len(sizes), int(f["slices"]))
                # Raster order of first macroblocks.
                self.assertEqual(firsts[0], 0)
                self.assertEqual(firsts, sorted(set(firsts)), (threads, n))
                # Four threads code a quarter of the picture each: a slice
                # starts at each quarter, and a thread needs more than the
                # nine slots it starts with.
                if threads == 4:
                    quarters = [q * 900 for q in range(4)]
                    for q in quarters:
                        self.assertIn(q, firsts, (n, q))
                    inside = [len([m for m in firsts if q <= m < q + 900])
                              for q in quarters]
                    self.assertGreater(max(inside), 9, (n, inside))
                ends = firsts[1:] + [80 * 45]
                for s, size in enumerate(sizes):
                    # A slice of one macroblock may be as large as it is.
                    if ends[s] - firsts[s] > 1:
                        self.assertLessEqual(size, 1200, (threads, n, s))
        # Four threads twice give the same bytes.
        self.assertEqual(streams[1], streams[2])

    def test_lookahead_over_temporal_layers_decodes_to_the_dump(self):
        # GOPs of four and eight pictures: each picture's lowres analysis
        # runs against the picture it is predicted from, and the stream
        # still decodes to the reconstruction, with the loop filter on (the
        # top layer's pictures, which nothing references, are filtered in
        # the dump as a decoder filters them).
        for layers in (3, 4):
            _, out, rec = self.encode(
                "layers%d" % layers, "--set", "iTemporalLayerNum=%d" % layers,
                "--set", "iLookahead=4", "--set", "iComplexityMode=1",
                "--set", "iLoopFilterDisableIdc=0", "--flush")
            self.assert_decodes_to_dump(out, rec, "%d layers" % layers)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
