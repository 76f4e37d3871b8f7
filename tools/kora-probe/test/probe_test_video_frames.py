#!/usr/bin/env python3
"""Probe tests of the platform pixel buffers and codec utilities: the CPU
colour conversions of pixconv against ffmpeg as the colour oracle (a
fixture whose 2 x 2 blocks are uniform, so chroma subsampling cannot
differ), the planar/interleaved copies, the PNG dump read back by ffprobe,
bad input, and annexb on ffmpeg's Annex B output.

Usage: probe_test_video_frames.py PATH_TO_KORA_PROBE [unittest args]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test

W, H = 320, 180


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + list(args), check=True,
                   stdin=subprocess.DEVNULL, capture_output=True)


def max_diff(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("ffprobe"),
                     "ffmpeg not installed")
class PixConvTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="pixconv")
        cls.bgra_path = os.path.join(cls.tmp, "in.bgra")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x90", "-frames:v", "1",
               "-vf", "scale=320:180:flags=neighbor", "-pix_fmt", "bgra",
               "-f", "rawvideo", cls.bgra_path)
        with open(cls.bgra_path, "rb") as f:
            cls.bgra = f.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def ffmpeg_convert(self, src, in_fmt, vf, out_fmt):
        out = os.path.join(self.tmp, "oracle." + out_fmt)
        ffmpeg("-f", "rawvideo", "-pix_fmt", in_fmt, "-s", "%dx%d" % (W, H),
               "-i", src, "-vf", vf, "-f", "rawvideo", "-pix_fmt", out_fmt,
               out)
        with open(out, "rb") as f:
            return f.read()

    def pixconv(self, frm, to, data, *extra):
        r = probe_test.run("pixconv", "--from", frm, "--to", to, "--size",
                           "%dx%d" % (W, H), *extra, stdin=data)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr.decode().strip().splitlines()[-1],
                         "converted=1 bytes=%d" % len(r.stdout))
        return r.stdout

    def test_bgra_to_yuv_matches_ffmpeg(self):
        # Area scaling: ffmpeg's default chroma filter reaches past each
        # 2 x 2 block, the box mean does not.
        vf = "scale=out_color_matrix=bt601:out_range=tv:flags=area,format=%s"
        luma = W * H
        for to, pix_fmt in (("420v", "nv12"), ("420f", "nv12"),
                            ("y420", "yuv420p"), ("f420", "yuv420p")):
            with self.subTest(to=to):
                want = self.ffmpeg_convert(self.bgra_path, "bgra",
                                           vf % pix_fmt, pix_fmt)
                got = self.pixconv("BGRA", to, self.bgra)
                self.assertEqual(len(got), len(want))
                self.assertLessEqual(max_diff(got[:luma], want[:luma]), 1)
                self.assertLessEqual(max_diff(got[luma:], want[luma:]), 2)

    def test_nv12_to_bgra_matches_ffmpeg(self):
        nv12_path = os.path.join(self.tmp, "in.nv12")
        nv12 = self.ffmpeg_convert(
            self.bgra_path, "bgra",
            "scale=out_color_matrix=bt601:out_range=tv,format=nv12", "nv12")
        with open(nv12_path, "wb") as f:
            f.write(nv12)
        # The source range is not consulted: both NV12 kinds read full range.
        want = self.ffmpeg_convert(
            nv12_path, "nv12",
            "scale=in_color_matrix=bt601:in_range=pc:"
            "flags=neighbor+full_chroma_int,format=bgra", "bgra")
        for frm in ("420v", "420f"):
            with self.subTest(frm=frm):
                got = self.pixconv(frm, "BGRA", nv12)
                self.assertEqual(len(got), len(want))
                self.assertLessEqual(max_diff(got, want), 2)

    def test_planar_and_interleaved_chroma_round_trip(self):
        for w, h in ((W, H), (5, 3), (1, 1)):
            with self.subTest(size=(w, h)):
                cw, ch = (w + 1) // 2, (h + 1) // 2
                y = bytes((i * 7) % 256 for i in range(w * h))
                u = bytes((i * 3 + 1) % 256 for i in range(cw * ch))
                v = bytes((i * 5 + 2) % 256 for i in range(cw * ch))
                uv = bytes(b for pair in zip(u, v) for b in pair)
                size = "%dx%d" % (w, h)
                r = probe_test.run("pixconv", "--from", "y420", "--to", "420v",
                                   "--size", size, stdin=y + u + v)
                self.assertEqual(r.stdout, y + uv)
                r = probe_test.run("pixconv", "--from", "420f", "--to", "f420",
                                   "--size", size, stdin=y + uv)
                self.assertEqual(r.stdout, y + u + v)

    def test_png_dump_reads_as_rgba(self):
        png = os.path.join(self.tmp, "out.png")
        for to in ("BGRA", "420v", "y420"):
            with self.subTest(to=to):
                self.pixconv("BGRA", to, self.bgra, "--png", png)
                r = subprocess.run(
                    ["ffprobe", "-v", "error", "-of", "json", "-show_streams",
                     png], capture_output=True, check=True)
                s = json.loads(r.stdout)["streams"][0]
                self.assertEqual((s["width"], s["height"], s["pix_fmt"]),
                                 (W, H, "rgba"))

    def test_refusals(self):
        cases = (
            # (from, to, input bytes, return code)
            ("BGRA", "420v", self.bgra[:-1], 1),
            ("420v", "420v", b"\0" * (W * H * 3 // 2 + 1), 1),
            ("y420", "BGRA", b"\0" * (W * H * 3 // 2), 0),  # not converted
            ("420f", "420v", b"\0" * (W * H * 3 // 2), 0),  # ranges differ
        )
        for frm, to, data, rc in cases:
            with self.subTest(frm=frm, to=to, n=len(data)):
                r = probe_test.run("pixconv", "--from", frm, "--to", to,
                                   "--size", "%dx%d" % (W, H), stdin=data)
                self.assertEqual(r.returncode, rc)
                self.assertEqual(r.stdout, b"")
                self.assertEqual(r.stderr.decode().strip().splitlines()[-1],
                                 "converted=0")
        for args in (["--from", "NV21", "--to", "BGRA", "--size", "2x2"],
                     ["--from", "BGRA", "--to", "BGRA", "--size", "0x2"],
                     ["--from", "BGRA", "--to", "BGRA"]):
            with self.subTest(args=args):
                self.assertEqual(probe_test.run("pixconv", *args).returncode,
                                 2)


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class AnnexBTest(unittest.TestCase):
    def annex_b(self, codec, bsf, tmp):
        mp4 = os.path.join(tmp, "in.mp4")
        out = os.path.join(tmp, "out.bit")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25",
               "-frames:v", "10", "-c:v", codec, "-g", "5", mp4)
        ffmpeg("-i", mp4, "-c", "copy", "-bsf:v", bsf, "-f",
               "h264" if codec == "libx264" else "hevc", out)
        with open(out, "rb") as f:
            return f.read()

    def test_round_trips_ffmpeg_annex_b(self):
        for codec, bsf, extra in (("libx264", "h264_mp4toannexb", []),
                                  ("libx265", "hevc_mp4toannexb",
                                   ["--hevc"])):
            with self.subTest(codec=codec), \
                    tempfile.TemporaryDirectory() as tmp:
                try:
                    stream = self.annex_b(codec, bsf, tmp)
                except subprocess.CalledProcessError:
                    self.skipTest("ffmpeg has no %s encoder" % codec)
                units = re.split(b"\x00\x00\x00\x01|\x00\x00\x01",
                                 stream)[1:]
                avcc = probe_test.run("annexb", "--to-avcc", *extra,
                                      stdin=stream).stdout
                self.assertEqual(avcc, b"".join(
                    len(u).to_bytes(4, "big") + u for u in units))
                back = probe_test.run("annexb", "--from-avcc", *extra,
                                      stdin=avcc).stdout
                # ffmpeg writes some three-byte codes; ours are all four.
                self.assertEqual(back, b"".join(b"\0\0\0\1" + u
                                                for u in units))
                self.assertEqual(probe_test.run("annexb", "--to-avcc",
                                                stdin=back).stdout, avcc)

    def test_bad_input(self):
        cases = (
            # (args, input, output)
            (["--from-avcc"], b"\0\0\0\2ab\0\0\0\9xy", b"\0\0\0\1ab"),
            (["--from-avcc"], b"\xff\xff\xff\xffab", b""),
            # Bytes before the first start code are no unit, and a code
            # that ends the block begins none.
            (["--to-avcc"], b"\x07\x00\x00\x01", b""),
            (["--to-avcc"], b"\x07\x00\x00\x01\x41\x00\x00\x01",
             b"\0\0\0\1\x41"),
        )
        for args, data, want in cases:
            with self.subTest(args=args, data=data):
                self.assertEqual(probe_test.run("annexb", *args,
                                                stdin=data).stdout, want)
        for args in ([], ["--to-avcc", "--from-avcc"], ["--bogus"]):
            with self.subTest(args=args):
                self.assertEqual(probe_test.run("annexb", *args).returncode, 2)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
