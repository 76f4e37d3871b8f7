#!/usr/bin/env python3
"""Probe tests of the software H.264 encoder's pixel kernels, motion-vector
prediction and encoder context (h264enc-block, h264enc-mvp, h264enc-init's
context lines).

Usage: probe_test_h264enc_b.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import random
import sys
import unittest

import probe_test

RATE = ["iTargetBitrate=1000000", "iRCMode=1", "fMaxFrameRate=30"]


def run_ok(*args, stdin=b""):
    r = probe_test.run(*args, stdin=stdin)
    if r.returncode != 0:
        raise AssertionError("%s: exit %d: %s" % (args, r.returncode,
                                                   r.stderr.decode()))
    return r.stdout.decode().splitlines()


def block(op, values, *args):
    out = run_ok("h264enc-block", *op.split(), *args,
                 stdin=" ".join(str(v) for v in values).encode())
    assert len(out) == 1 and out[0].startswith("out="), out
    return [int(v) for v in out[0][len("out="):].split(",")]


NORM4 = [(10, 16, 13), (11, 18, 14), (13, 20, 16), (14, 23, 18),
         (16, 25, 20), (18, 29, 23)]


def ref_idct4(levels, pred, qp):
    """Clauses 8.5.12.1 and 8.5.12.2 with flat scaling."""
    d = []
    for i in range(4):
        row = []
        for j in range(4):
            n = NORM4[qp % 6]
            v = n[0] if i % 2 == 0 and j % 2 == 0 else (
                n[1] if i % 2 == 1 and j % 2 == 1 else n[2])
            x = levels[i * 4 + j] * 16 * v
            row.append(x << (qp // 6 - 4) if qp >= 24 else
                       (x + (1 << (3 - qp // 6))) >> (4 - qp // 6))
        d.append(row)

    def one(v):
        e, f = v[0] + v[2], v[0] - v[2]
        g, h = (v[1] >> 1) - v[3], v[1] + (v[3] >> 1)
        return [e + h, f + g, f - g, e - h]
    rows = [one(r) for r in d]
    cols = [one([rows[i][j] for i in range(4)]) for j in range(4)]
    return [min(255, max(0, pred[i * 4 + j] + ((cols[j][i] + 32) >> 6)))
            for i in range(4) for j in range(4)]


class H264EncBlockProbeTest(unittest.TestCase):
    def test_idct4_matches_the_standard(self):
        rng = random.Random(7)
        for qp in (0, 11, 23, 24, 35, 51):
            # Small enough that every dequantised level fits 16 bits.
            r = 6 if qp < 36 else 1
            levels = [rng.randint(-r, r) for _ in range(16)]
            pred = [rng.randint(0, 255) for _ in range(16)]
            self.assertEqual(block("idct4", levels + pred, "--qp", str(qp)),
                             ref_idct4(levels, pred, qp), qp)

    def test_quantisation_at_qp_0(self):
        cases = [(1, 0), (3, 1), (-3, -1)]
        for residual, level in cases:
            out = block("quant4", [residual] + [0] * 15, "--qp", "0",
                        "--intra", "1")
            self.assertEqual(out[0], level, residual)

    def test_dc16_at_qp_11_and_12(self):
        # One DC level of 1 spreads as the inverse Hadamard's 1s, scaled by
        # LevelScale(qp % 6, 0, 0) = 16 * 10 or 16 * 11 as clause 8.5.10 does.
        dc = [1] + [0] * 15
        self.assertEqual(block("dc16", dc, "--qp", "12"),
                         [(16 * 10 + 8) >> 4] * 16)
        self.assertEqual(block("dc16", dc, "--qp", "11"),
                         [(16 * 18 + 16) >> 5] * 16)

    def test_costs(self):
        a, b = [101] * 16, [100] * 16
        self.assertEqual(block("satd 4x4", a + b), [8])
        self.assertEqual(block("sad 4x4", a + b), [16])
        self.assertEqual(block("sa8d", [101] * 64 + [100] * 64), [16])

    def test_motion_compensation(self):
        rng = random.Random(3)
        patch = [rng.randint(0, 255) for _ in range(21 * 21)]
        whole = [patch[(2 + y) * 21 + 2 + x]
                 for y in range(16) for x in range(16)]
        self.assertEqual(block("mc-luma 0 0", patch), whole)
        self.assertEqual(block("mc-luma 2 2", [77] * 441), [77] * 256)
        chroma = [rng.randint(0, 255) for _ in range(81)]
        out = block("mc-chroma 4 0", chroma)
        self.assertEqual(out[0], (32 * chroma[0] + 32 * chroma[1] + 32) >> 6)

    def test_intra_predictors(self):
        top = list(range(10, 26))
        left = list(range(100, 116))
        self.assertEqual(block("pred16x16 6", [50] + top + left), [128] * 256)
        self.assertEqual(block("pred4x4 0", [50] + top[:8] + left[:4]),
                         top[:4] * 4)
        self.assertEqual(block("pred4x4 1", [50] + top[:8] + left[:4]),
                         [v for v in left[:4] for _ in range(4)])
        # Chroma DC of the top-right block uses the top samples only.
        out = block("predchroma 0", [50] + top[:8] + left[:8])
        self.assertEqual(out[4], (sum(top[4:8]) + 2) >> 2)
        out = block("pred8x8 2", [80] * 25, "--avail", "15")
        self.assertEqual(out, [80] * 64)


class H264EncMvpProbeTest(unittest.TestCase):
    def test_predictions(self):
        cases = [
            ("left=3,4,1 top=- topright=- topleft=- ref=0 part=16x16", "3,4"),
            ("left=1,1,0 top=5,5,1 topright=9,9,1 topleft=- ref=0 "
             "part=16x16", "1,1"),
            ("left=1,8,0 top=5,2,0 topright=9,4,0 topleft=- ref=0 "
             "part=16x16", "5,4"),
            ("left=1,1,0 top=6,6,0 topright=9,9,0 topleft=- ref=0 "
             "part=16x8:0", "6,6"),
            ("left=2,3,0 top=6,6,0 topright=9,9,0 topleft=- ref=0 "
             "part=16x8:1", "2,3"),
            ("left=2,3,0 top=6,6,0 topright=9,9,0 topleft=- ref=0 "
             "part=8x16:1", "9,9"),
            ("left=- top=- topright=- topleft=- ref=0 part=skip", "0,0"),
            ("left=0,0,0 top=6,6,0 topright=9,9,0 topleft=- ref=0 "
             "part=skip", "0,0"),
        ]
        out = run_ok("h264enc-mvp",
                     stdin="\n".join(c[0] for c in cases).encode())
        self.assertEqual(out, ["mvp=" + c[1] for c in cases])


class H264EncContextProbeTest(unittest.TestCase):
    def context(self, *args):
        out = [l for l in run_ok("h264enc-init", *args)
               if not l.startswith("log ")]
        self.assertEqual(out[0], "init=0", out)
        fields = [dict(kv.split("=") for kv in l.split()[1:])
                  for l in out if l.startswith("context ")]
        rest = [l for l in out if l.startswith(("adjust=", "memory_after"))]
        return fields, rest

    def test_sizes_of_a_720p_camera_stream(self):
        ctx, rest = self.context("--size", "1280x720", *RATE)
        self.assertEqual(ctx[0]["frame_bs"], "1383200")
        self.assertEqual(ctx[0]["slice_bs"], str(2 * 1383200 + 800))
        self.assertEqual((ctx[0]["mv_range"], ctx[0]["mvd_range"]),
                         ("64", "130"))
        self.assertEqual(ctx[0]["threads"], "1")
        self.assertEqual(rest, ["memory_after_free=0"])

    def test_screen_content_ranges(self):
        # The ranges follow the level the SPS carries: 640x480 needs only
        # level 3.0 (vertical vectors within 256 samples) unless a higher
        # one is configured.
        cases = [
            (["sSpatialLayers[0].uiLevelIdc=52"], ("504", "1010")),
            ([], ("255", "512")),
        ]
        for level, ranges in cases:
            ctx, _ = self.context("--size", "640x480", *RATE, "iUsageType=2",
                                  *level)
            self.assertEqual((ctx[0]["mv_range"], ctx[0]["mvd_range"]),
                             ranges, level)

    def test_changes_in_place_or_by_reset(self):
        cases = [
            (["iTargetBitrate=500000"], "inplace", "461600"),
            (["iPicWidth=320", "iPicHeight=240"], "reset", "116000"),
        ]
        for change, how, frame_bs in cases:
            ctx, rest = self.context("--size", "640x480", *RATE, "--adjust",
                                     *change)
            self.assertEqual(rest, ["adjust=%s result=0" % how,
                                    "memory_after_free=0"], change)
            self.assertEqual(ctx[1]["frame_bs"], frame_bs, change)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
