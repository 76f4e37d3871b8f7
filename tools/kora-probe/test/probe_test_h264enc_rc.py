#!/usr/bin/env python3
"""Probe tests of the software H.264 encoder's rate control
(h264enc-encode): every mode's stream decodes by ffmpeg to the encoder's
reconstruction, the bitrate and timestamp modes follow the asked rate, and
input times given by --timestamps drive the timestamp mode's buffer; and
the reference each frame line names.

Usage: probe_test_h264enc_rc.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_helpers import assert_decodes_to_dump
from probe_test_h264enc_d import fields_of, make_clip

FFMPEG = shutil.which("ffmpeg")
SIZE = (320, 240)
RATE = 300000


def rate_args(mode, bitrate=RATE):
    return ["--set", "iRCMode=%d" % mode,
            "--set", "iTargetBitrate=%d" % bitrate,
            "--set", "sSpatialLayers[0].iSpatialBitrate=%d" % bitrate,
            "--set", "sSpatialLayers[0].iMaxSpatialBitrate=%d" % (2 * bitrate)]


@unittest.skipUnless(FFMPEG, "ffmpeg not installed: no clips, no decoder")
class H264EncRateControlProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="h264enc_rc_")
        cls.clip = os.path.join(cls.dir, "clip.yuv")
        make_clip(cls.clip, SIZE[0], SIZE[1], frames=60)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def encode(self, *args, frames=60):
        out = os.path.join(self.dir, "out.264")
        rec = os.path.join(self.dir, "out.rec")
        r = probe_test.run("h264enc-encode", "--in", self.clip, "--size",
                           "%dx%d" % SIZE, "--fps", "30", "--frames",
                           str(frames), "--out", out, "--recon", rec, *args)
        self.assertNotIn(b"AddressSanitizer", r.stderr)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        lines = r.stdout.decode().splitlines()
        frames = [fields_of(l[6:]) for l in lines if l.startswith("frame ")]
        for f in frames:
            self.assertEqual(f["result"], "0", args)
        return frames, out, rec

    def assert_decodes_to_dump(self, out, rec, what):
        assert_decodes_to_dump(self, out, rec, what)

    def test_every_mode_decodes_to_the_dump(self):
        for mode in (0, 1, 2, 3):
            frames, out, rec = self.encode(*rate_args(mode), frames=20)
            self.assertEqual(len(frames), 20)
            self.assert_decodes_to_dump(out, rec, "mode %d" % mode)

    def test_bitrate_and_timestamp_modes_follow_the_rate(self):
        for mode in (1, 3):
            for bitrate in (RATE, 2 * RATE):
                frames, out, rec = self.encode(*rate_args(mode, bitrate))
                bits = sum(int(f["bytes"]) for f in frames) * 8
                rate = bits * 30.0 / len(frames)
                self.assertAlmostEqual(rate / bitrate, 1.0, delta=0.15,
                                       msg="mode %d at %d: %d" %
                                       (mode, bitrate, rate))
                qps = [int(f["qp"]) for f in frames]
                self.assertGreater(len(set(qps)), 1, "the QP moves")

    def test_timestamps_drive_the_buffer(self):
        def with_times(times, name):
            path = os.path.join(self.dir, name)
            with open(path, "w") as f:
                f.write("".join("%d\n" % t for t in times))
            frames, out, rec = self.encode(*rate_args(3), "--timestamps",
                                           path, frames=40)
            self.assert_decodes_to_dump(out, rec, name)
            return sum(int(f["bytes"]) for f in frames[1:])

        normal = with_times([n * 1000 // 30 for n in range(40)], "t30")
        # Pictures twice as far apart may spend twice the bits each.
        slow = with_times([n * 1000 // 15 for n in range(40)], "t15")
        self.assertGreater(slow, normal * 1.3)
        # Times going back and jumping by more than a second keep the
        # buffer sane: the stream still follows about the 30 pictures/s rate.
        times = [n * 1000 // 30 for n in range(40)]
        times[10] = 0
        times[20] = times[19] + 5000
        times[21:] = [t + 5000 for t in times[21:]]
        bad = with_times(times, "tbad")
        self.assertLess(abs(bad - normal), normal * 0.3)

    def test_frame_lines_name_the_picture_each_one_predicts_from(self):
        cases = [
            # IPPP: each P picture predicts from the one before (POC 2 n).
            ([], [None, "0", "2", "4", "6", "8"]),
            # Three temporal layers: the highest level is no reference and
            # level 0 predicts from level 0 only; level 2 may predict from
            # levels 1 and 0.
            (["--set", "iTemporalLayerNum=3"],
             [None, "0", "0", "4,0", "0", "8"]),
        ]
        for args, expected in cases:
            frames, _, _ = self.encode("--set", "iRCMode=-1", *args,
                                       frames=len(expected))
            refs = [None if f["refs"] == "-" else f["refs"]
                    for f in frames]
            self.assertEqual(refs, expected, args)
            for f in frames:
                self.assertEqual((f["ltr"], f["mmco"]), ("0", "-"), args)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
