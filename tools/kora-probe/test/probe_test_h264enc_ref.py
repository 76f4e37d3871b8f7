#!/usr/bin/env python3
"""Probe tests of the software H.264 encoder's reference lists
(h264enc-encode): long-term references and the receiver-feedback mode,
where pictures predict only from pictures acknowledged through option 30
(--ack, --lose). ffmpeg decodes each stream to the encoder's reconstruction
and its trace_headers shows the marking and reordering syntax.

Usage: probe_test_h264enc_ref.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_helpers import assert_decodes_to_dump
from probe_test_h264enc_d import fields_of, make_clip, trace_headers

FFMPEG = shutil.which("ffmpeg")
FEEDBACK = ["--set", "iRCMode=-1", "--set", "bEnableRefCtrl=1",
            "--set", "bEnableLongTermReference=1"]
FRAMES = 30


@unittest.skipUnless(FFMPEG, "ffmpeg not installed: no clips, no decoder")
class H264EncReferenceProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="h264enc_ref_")
        cls.clips = {}
        for size in ((320, 240), (176, 144)):
            path = os.path.join(cls.dir, "clip%dx%d.yuv" % size)
            make_clip(path, size[0], size[1], frames=FRAMES)
            cls.clips[size] = path

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def encode(self, size, *args, name="out", stats=False):
        out = os.path.join(self.dir, name + ".264")
        rec = os.path.join(self.dir, name + ".rec")
        extra = ["--stats"] if stats else []
        r = probe_test.run("h264enc-encode", "--in", self.clips[size],
                           "--size", "%dx%d" % size, "--fps", "30",
                           "--frames", str(FRAMES), "--out", out, "--recon",
                           rec, *extra, *args)
        self.assertNotIn(b"AddressSanitizer", r.stderr)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        lines = r.stdout.decode().splitlines()
        frames = [fields_of(l[6:]) for l in lines if l.startswith("frame ")]
        st = [fields_of(l[6:]) for l in lines if l.startswith("stats ")]
        for f in frames:
            self.assertEqual(f["result"], "0", args)
        return frames, out, rec, (st[0] if st else None)

    def assert_decodes_to_dump(self, out, rec, what):
        assert_decodes_to_dump(self, out, rec, what)

    @staticmethod
    def predicted_from(frames):
        """Per frame: the index of the frame it predicts from, or None."""
        last_idr, pocs, out = 0, {}, []
        for n, f in enumerate(frames):
            if f["type"] == "1":
                last_idr = n
            pocs[2 * (n - last_idr)] = n
            out.append(None if f["refs"] == "-" else pocs[int(f["refs"])])
        return out

    def test_feedback_mode_decodes_to_the_dump_and_uses_acknowledged_pictures(
            self):
        cases = [
            (1, []),
            (2, []),
            (2, [5, 6, 11]),
            (3, [4, 9, 10, 17, 22]),
        ]
        for size in self.clips:
            for lag, lost in cases:
                what = "%s lag %d lost %s" % (size, lag, lost)
                args = FEEDBACK + ["--ack", str(lag)]
                if lost:
                    args += ["--lose", ",".join(map(str, lost))]
                frames, out, rec, _ = self.encode(size, *args)
                self.assert_decodes_to_dump(out, rec, what)
                # Until the first acknowledgement is back only intra
                # pictures; then P pictures, each from a picture the
                # receiver had acknowledged before it was coded.
                refs = self.predicted_from(frames)
                self.assertGreater(sum(f["type"] == "3" for f in frames),
                                   FRAMES // 2, what)
                for n, m in enumerate(refs):
                    if m is None:
                        continue
                    self.assertNotIn(m, lost, (what, n))
                    self.assertLessEqual(m + lag, n - 1, (what, n))

    def test_long_term_marking_and_reordering_in_the_headers(self):
        frames, out, rec, st = self.encode(
            (176, 144), *FEEDBACK, "--ack", "2", "--lose", "5,6,11",
            stats=True)
        self.assert_decodes_to_dump(out, rec, "feedback")
        marked = [f for f in frames if f["ltr"] == "1"]
        # The IDR and every marked P picture are long-term.
        self.assertGreater(len(marked), 3)
        # Marked P pictures raise the long-term maximum, and once the
        # buffer is full drop its oldest short-term picture first.
        for f in marked:
            if f["type"] == "3":
                self.assertIn(f["mmco"], ("4,6", "4,1,6"))
        self.assertIn("4,1,6", [f["mmco"] for f in marked])
        for f in frames:
            if f["ltr"] == "0":
                self.assertEqual(f["mmco"], "-")
        self.assertEqual(int(st["ltr_sent"]), len(marked))
        fields = trace_headers(out)
        names = [k for k, _ in fields]
        self.assertIn(("long_term_reference_flag", 1), fields)
        self.assertIn(("memory_management_control_operation", 6), fields)
        self.assertIn(("memory_management_control_operation", 4), fields)
        self.assertIn(("memory_management_control_operation", 1), fields)
        # After the losses a picture names a long-term reference.
        self.assertIn(("modification_of_pic_nums_idc", 2), fields)
        # P slices name their single reference.
        overrides = [v for k, v in fields
                     if k == "num_ref_idx_active_override_flag"]
        self.assertTrue(overrides and all(v == 1 for v in overrides))
        self.assertTrue(all(v == 0 for k, v in fields
                            if k == "num_ref_idx_l0_active_minus1"))
        self.assertIn("abs_diff_pic_num_minus1", names)

    def test_temporal_layers_name_every_reference_and_decode_to_the_dump(
            self):
        """Pictures above level 0 may predict from every lower-level
        picture the decoder holds: the slices name them all and each
        partition writes its reference index."""
        # POCs of each picture's list, first the one motion is searched in.
        expected = {
            3: [None, [0], [0], [4, 0], [0], [8], [8], [12, 8], [8]],
            4: [None, [0], [0], [4, 0], [0], [8, 4, 0], [8, 4, 0],
                [12, 8, 4, 0], [0]],
        }
        for size in self.clips:
            for layers, lists in expected.items():
                for complexity in (0, 1, 2):
                    for deblock in (0, 1):
                        what = "%s %d layers complexity %d deblocking %d" % (
                            size, layers, complexity, deblock)
                        frames, out, rec, _ = self.encode(
                            size, "--set", "iRCMode=-1", "--set",
                            "iTemporalLayerNum=%d" % layers, "--set",
                            "iComplexityMode=%d" % complexity, "--set",
                            "iLoopFilterDisableIdc=%d" % deblock,
                            name="tl")
                        refs = [None if f["refs"] == "-" else
                                [int(p) for p in f["refs"].split(",")]
                                for f in frames]
                        self.assertEqual(refs[:len(lists)], lists, what)
                        active = self.active_counts(out)
                        self.assertEqual(active, [len(r) for r in refs if r],
                                         what)
                        self.assertIn(max(map(len, lists[1:])), active, what)
                        # Filtered or not, every picture is the dump.
                        self.assert_decodes_to_dump(out, rec, what)

    def test_cabac_slices_with_several_references_decode_to_the_dump(self):
        """CABAC writes each partition's reference index as its own bins."""
        for layers in (3, 4):
            for transform in ("0", "1"):
                what = "CABAC %d layers 8x8 %s" % (layers, transform)
                frames, out, rec, _ = self.encode(
                    (320, 240), "--set", "iRCMode=-1", "--set",
                    "iTemporalLayerNum=%d" % layers, "--set",
                    "iEntropyCodingModeFlag=1", "--set",
                    "sSpatialLayers[0].uiProfileIdc=100", "--set",
                    "bTransform8x8=" + transform, "--set",
                    "iLoopFilterDisableIdc=0", name="cabac")
                self.assertIn(("entropy_coding_mode_flag", 1),
                              list(trace_headers(out)), what)
                self.assertIn(layers - 1, self.active_counts(out), what)
                self.assert_decodes_to_dump(out, rec, what)

    @staticmethod
    def active_counts(out):
        """num_ref_idx_l0_active of each P slice (the PPS's 1 without the
        override)."""
        active = []
        for k, v in trace_headers(out):
            if k == "num_ref_idx_active_override_flag":
                active.append(1)
            elif k == "num_ref_idx_l0_active_minus1":
                active[-1] = v + 1
        return active


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
