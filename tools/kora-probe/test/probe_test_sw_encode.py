#!/usr/bin/env python3
"""Probe tests of the engine's software H.264 encoder (sw-video-encode):
Annex B output that ffmpeg decodes without error, length-prefixed output
that decodes to the same pictures once rewritten to start codes, frame
types, reference selection with its callback, temporal layers and ROI.

Usage: probe_test_sw_encode.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_helpers import assert_decodes_to_dump, make_clip
from probe_test_h264enc_d import trace_headers

FFMPEG = shutil.which("ffmpeg")
W, H = 176, 144
# The wrapper's own configuration (High profile, complexity 2, CABAC,
# timestamp rate control, colour description), as production sends it.
BASE = ["--size", "%dx%d" % (W, H), "--fps", "15"]


def fields_of(line):
    return dict(f.split("=", 1) for f in line.split()[1:])


@unittest.skipUnless(FFMPEG, "ffmpeg not installed: no clip, no decoder")
class SwVideoEncodeProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="sw_encode_")
        cls.clip = os.path.join(cls.dir, "clip.yuv")
        make_clip(cls.clip, W, H, frames=10, rate=15)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def encode(self, *args):
        r = probe_test.run("sw-video-encode", "--in", self.clip, *BASE, *args)
        self.assertNotIn(b"AddressSanitizer", r.stderr)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        return r.stdout.decode().splitlines()

    def framemd5(self, path):
        r = subprocess.run([FFMPEG, "-nostdin", "-v", "error", "-xerror",
                            "-f", "h264", "-i", path, "-f", "framemd5", "-"],
                           capture_output=True, timeout=60, check=True)
        return [l for l in r.stdout.decode().splitlines()
                if not l.startswith("#")]

    def test_production_configuration_decodes_to_the_reconstruction(self):
        for what, args in (("defaults", []),
                           ("four threads", ["--threads", "4"]),
                           ("baseline", ["--profile", "0"])):
            out = os.path.join(self.dir, "prod.264")
            rec = os.path.join(self.dir, "prod.yuv")
            lines = self.encode("--annexb", "1", "--out", out, "--recon",
                                rec, *args)
            self.assertEqual(lines[-1].split()[0], "frames=10", what)
            assert_decodes_to_dump(self, out, rec, what, (W, H))
            if not args:
                trace = trace_headers(out)
                self.assertIn(("profile_idc", 100), trace)
                self.assertIn(("entropy_coding_mode_flag", 1), trace)
                self.assertIn(("colour_description_present_flag", 1), trace)

    def test_annexb_and_length_prefixed_give_the_same_pictures(self):
        a = os.path.join(self.dir, "a.264")
        b = os.path.join(self.dir, "b.bin")
        lines_a = self.encode("--annexb", "1", "--out", a)
        lines_b = self.encode("--annexb", "0", "--out", b)
        self.assertEqual(lines_a[-1].split()[0], "frames=10")
        with open(b, "rb") as f:
            data = f.read()
        units, i = [], 0
        while i < len(data):
            n = int.from_bytes(data[i:i + 4], "big")
            units.append(data[i + 4:i + 4 + n])
            i += 4 + n
        self.assertEqual(i, len(data))
        rewritten = os.path.join(self.dir, "b.264")
        with open(rewritten, "wb") as f:
            f.write(b"".join(b"\x00\x00\x00\x01" + u for u in units))
        want = self.framemd5(a)
        self.assertEqual(len(want), 10)
        self.assertEqual(self.framemd5(rewritten), want)
        # Length-prefixed sizes count a four-byte length for every unit.
        sa = [int(fields_of(l)["size"]) for l in lines_a
              if l.startswith("frame ")]
        sb = [int(fields_of(l)["size"]) for l in lines_b
              if l.startswith("frame ")]
        self.assertTrue(all(y >= x for x, y in zip(sa, sb)), (sa, sb))

    def test_frame_types_and_indexes(self):
        lines = self.encode("--at", "4:idr", "--at", "6:bitrate=200",
                            "--at", "7:bitrate=900", "--at", "8:fps=10")
        frames = [fields_of(l) for l in lines if l.startswith("frame ")]
        self.assertEqual([f["type"] for f in frames],
                         ["0", "1", "1", "1", "0", "1", "1", "1", "1", "1"])
        self.assertEqual([f["code"] for f in frames], ["0"] * 10)
        self.assertEqual([f["gop"] for f in frames],
                         ["3"] * 4 + ["4"] * 6)
        self.assertEqual([f["index"] for f in frames],
                         ["0", "1", "2", "3", "0", "1", "2", "3", "4", "5"])

    def test_reference_selection_tells_the_key_frame_rate(self):
        # The receiver acknowledges the IDR (index 20) before picture 1:
        # P pictures from then on.
        lines = self.encode("--rps", "--at", "1:ack=20:0x8000")
        self.assertEqual(lines[0], "rps_mode on=1 fps=8")
        later = lines.index("rps_mode on=0 fps=15")
        self.assertEqual(lines[later - 2].split()[1:3], ["n=0", "code=0"])
        frames = [fields_of(l) for l in lines if l.startswith("frame ")]
        self.assertEqual([f["type"] for f in frames], ["0"] + ["7"] * 9)
        # The frame index runs from the configured base (20).
        self.assertEqual([f["index"] for f in frames],
                         [str(20 + k) for k in range(10)])

    def test_acknowledging_unknown_frames_changes_nothing(self):
        plain = os.path.join(self.dir, "plain.264")
        acked = os.path.join(self.dir, "acked.264")
        a = self.encode("--rps", "--out", plain)
        b = self.encode("--rps", "--out", acked, "--at", "3:ack=9999:0xffff",
                        "--at", "5:ack=-40:0x00ff")
        self.assertEqual(a, b)
        with open(plain, "rb") as f, open(acked, "rb") as g:
            self.assertEqual(f.read() == g.read(), True)

    def test_temporal_layers_and_roi_decode(self):
        out = os.path.join(self.dir, "svc.264")
        lines = self.encode("--svc", "--roi", "16,16,32,32,6", "--roi",
                            "100,80,40,40,20", "--out", out)
        frames = [fields_of(l) for l in lines if l.startswith("frame ")]
        self.assertEqual([f["tid"] for f in frames[:4]],
                         ["0", "2", "1", "2"])
        self.assertEqual(len(self.framemd5(out)), 10)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
