#!/usr/bin/env python3
"""Probe tests of the software H.264 encoder's run-time options and
statistics (h264enc-encode --at N:option=.., --stats) on a testsrc2 clip.

Usage: probe_test_h264enc_opts.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_helpers import make_clip

FFMPEG = shutil.which("ffmpeg")
W, H = 160, 96


def fields_of(line):
    return dict(f.split("=", 1) for f in line.split()[1:])


@unittest.skipUnless(FFMPEG, "ffmpeg not installed: no clip to encode")
class H264EncOptionsProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="h264enc_opts_")
        cls.clip = os.path.join(cls.dir, "clip.yuv")
        make_clip(cls.clip, W, H, frames=12)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def encode(self, *args):
        out = os.path.join(self.dir, "out.264")
        r = probe_test.run("h264enc-encode", "--in", self.clip, "--size",
                           "%dx%d" % (W, H), "--fps", "30", "--out", out,
                           "--set", "iRCMode=-1", "--set",
                           "iLoopFilterDisableIdc=1",
                           "--set", "sSpatialLayers[0].iSpatialBitrate=200000",
                           *args)
        self.assertNotIn(b"AddressSanitizer", r.stderr)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        return r.stdout.decode().splitlines(), out

    def test_options_report_their_results(self):
        cases = [
            ("1:option=4:120", "4", "0"),      # frame rate, kept at 60
            ("1:option=4:0", "4", "2"),        # no frame rate
            ("2:option=1:-5", "1", "0"),       # IDR interval, taken as 0
            ("2:option=40:1", "40", "2"),      # no such code
            ("3:bitrate=4:150000", "5", "0"),
            ("3:bitrate=5:150000", "5", "2"),
            ("4:maxbitrate=0:400000", "6", "0"),
            ("4:option=20:4", "20", "0"),      # logged, unchanged
            ("5:option=26:0", "26", "0"),      # get-only
            ("5:option=27:1000", "27", "0"),
            ("6:option=31:1", "31", "0"),
            ("6:option=30:3", "30", "0"),
            ("7:ltr=0", "17", "0"),
        ]
        args = []
        for at, _, _ in cases:
            args += ["--at", at]
        lines, out = self.encode(*args)
        options = [fields_of(l) for l in lines if l.startswith("option ")]
        self.assertEqual([(o["code"], o["result"]) for o in options],
                         [(c, r) for _, c, r in cases])
        self.assertEqual([o["n"] for o in options],
                         [at.split(":")[0] for at, _, _ in cases])
        frames = [fields_of(l) for l in lines if l.startswith("frame ")]
        self.assertEqual(len(frames), 12)
        self.assertTrue(all(f["result"] == "0" for f in frames))
        subprocess.run([FFMPEG, "-nostdin", "-v", "error", "-xerror", "-i",
                        out, "-f", "null", "-"], check=True, timeout=60)

    def test_statistics_record_comes_last(self):
        lines, _ = self.encode("--stats", "--at", "5:idr")
        self.assertTrue(lines[-1].startswith("stats "), lines[-1])
        s = fields_of(lines[-1])
        self.assertEqual((s["width"], s["height"], s["input"]),
                         (str(W), str(H), "12"))
        # The first picture and the one asked for.
        self.assertEqual(s["idr_sent"], "2")
        self.assertEqual(s["idr_req"], "1")
        self.assertEqual(s["ltr_sent"], "0")
        # 367 ms of pictures: too short for an average or a latest rate.
        self.assertEqual((s["fps"], s["latest_fps"], s["latest_bitrate"]),
                         ("0.00", "0.00", "0"))


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
