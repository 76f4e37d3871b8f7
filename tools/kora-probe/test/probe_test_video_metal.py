#!/usr/bin/env python3
"""Probe tests of the pixel transfer session, the Metal renderer, the
timed output and the orientation sensor: metal-draw against ffmpeg's
YUV-to-RGB for uniform frames (BT.709 for untagged buffers); pixtransfer against ffmpeg as the colour oracle (a
fixture whose 2 x 2 blocks are uniform, and a smooth frame halved with
bilinear scaling), on the GPU kernels and on the CPU path; timed-output on
virtual time; the gsensor table.

Usage: probe_test_video_metal.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + list(args), check=True,
                   stdin=subprocess.DEVNULL, capture_output=True)


def max_diff(a, b):
    return max(abs(x - y) for x, y in zip(a, b))


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class PixTransferTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="pixtransfer")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def source(self, name, lavfi, size, vf):
        path = os.path.join(self.tmp, name + ".bgra")
        ffmpeg("-f", "lavfi", "-i", lavfi, "-frames:v", "1", "-vf", vf,
               "-pix_fmt", "bgra", "-f", "rawvideo", path)
        with open(path, "rb") as f:
            return path, f.read()

    def oracle(self, src, size, vf, pix_fmt):
        out = os.path.join(self.tmp, "oracle." + pix_fmt)
        ffmpeg("-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-i", src,
               "-vf", vf + ",format=" + pix_fmt, "-f", "rawvideo", "-pix_fmt",
               pix_fmt, out)
        with open(out, "rb") as f:
            return f.read()

    def pixtransfer(self, data, *args):
        r = probe_test.run("pixtransfer", *args, stdin=data)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout, r.stderr.decode().strip().splitlines()[-1]

    def test_uniform_blocks_match_ffmpeg_on_gpu_and_cpu(self):
        # testsrc2 upscaled with neighbour sampling: every 2 x 2 block is
        # one colour, so chroma subsampling cannot differ.
        src, data = self.source("blocks", "testsrc2=size=160x90", "320x180",
                                "scale=320:180:flags=neighbor")
        luma = 320 * 180
        cases = (
            ("420v", [], "nv12", "bt601", "tv", "gpu", "kernelRGBToNV12"),
            ("420f", [], "nv12", "bt601", "pc", "gpu", "kernelRGBToNV12"),
            ("y420", [], "yuv420p", "bt601", "tv", "gpu", "kernelRGBToI420"),
            ("f420", [], "yuv420p", "bt601", "pc", "gpu", "kernelRGBToI420"),
            ("420v", ["--matrix", "709"], "nv12", "bt709", "tv", "gpu",
             "kernelRGBToNV12"),
            ("y420", ["--matrix", "709"], "yuv420p", "bt709", "tv", "gpu",
             "kernelRGBToI420"),
            ("y420", ["--inactive"], "yuv420p", "bt601", "tv", "cpu", ""),
            ("f420", ["--inactive"], "yuv420p", "bt601", "pc", "cpu", ""),
            ("y420", ["--inactive", "--matrix", "709"], "yuv420p", "bt709",
             "tv", "cpu", ""),
        )
        for to, extra, pix_fmt, matrix, rng, path, kernel in cases:
            with self.subTest(to=to, extra=extra):
                want = self.oracle(
                    src, "320x180",
                    "scale=iw:ih:flags=neighbor:out_color_matrix=%s:"
                    "out_range=%s" % (matrix, rng), pix_fmt)
                got, line = self.pixtransfer(data, "--from", "BGRA", "--to",
                                             to, "--size", "320x180", *extra)
                self.assertEqual(line, "path=%s kernel=%s" % (path, kernel))
                self.assertEqual(len(got), len(want))
                self.assertLessEqual(max_diff(got[:luma], want[:luma]), 1)
                self.assertLessEqual(max_diff(got[luma:], want[luma:]), 2)

    def test_halving_a_smooth_frame_matches_bilinear_ffmpeg(self):
        src, data = self.source(
            "smooth",
            "nullsrc=size=1280x720,format=gbrp,geq=r='X*255/1279':"
            "g='Y*255/719':b='(X+Y)*255/1998'", "1280x720", "null")
        want = self.oracle(
            src, "1280x720",
            "scale=640:360:flags=bilinear:out_color_matrix=bt601:out_range=tv",
            "nv12")
        got, line = self.pixtransfer(data, "--from", "BGRA", "--to", "420v",
                                     "--size", "1280x720", "--dst-size",
                                     "640x360")
        self.assertEqual(line, "path=gpu kernel=kernelRGBToNV12")
        self.assertEqual(len(got), len(want))
        self.assertLessEqual(max_diff(got, want), 2)

    def test_unsupported_pairs_and_bad_input(self):
        nv12 = bytes(16 * 8 * 3 // 2)
        for args, line in (
                (["--from", "420v", "--to", "420f"], "path=none kernel="),
                (["--from", "420v", "--to", "y420"],
                 "path=gpu kernel=kernelNV12ToI420"),
                (["--from", "420v", "--to", "y420", "--inactive"],
                 "path=none kernel="),
        ):
            with self.subTest(args=args):
                _, got = self.pixtransfer(nv12, *args, "--size", "16x8")
                self.assertEqual(got, line)
        r = probe_test.run("pixtransfer", "--from", "BGRA", "--to", "420v",
                           "--size", "16x8", stdin=b"short")
        self.assertEqual(r.returncode, 1)
        for args in ([], ["--from", "BGRA", "--to", "BGRA", "--size", "2x2"],
                     ["--from", "BGRA", "--to", "420v", "--size", "0x2"]):
            with self.subTest(args=args):
                self.assertEqual(probe_test.run("pixtransfer", *args).returncode,
                                 2)


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class MetalDrawTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="metaldraw")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def rgba_of_png(self, path):
        out = os.path.join(self.tmp, "png.rgba")
        ffmpeg("-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", out)
        with open(out, "rb") as f:
            return f.read()

    def test_uniform_frames_match_ffmpeg(self):
        w, h = 16, 8
        colours = ((81, 90, 240), (145, 54, 34), (41, 240, 110),
                   (128, 128, 128))
        for fmt, matrix, oracle in (("420v", "none", "bt709"),
                                    ("420v", "709", "bt709"),
                                    ("420v", "601", "bt601"),
                                    ("y420", "601", "bt601")):
            for y, cb, cr in colours:
                with self.subTest(fmt=fmt, matrix=matrix, yuv=(y, cb, cr)):
                    chroma = w * h // 4
                    if fmt == "420v":
                        raw = bytes([y]) * (w * h) + bytes([cb, cr]) * chroma
                        pix_fmt = "nv12"
                    else:
                        raw = (bytes([y]) * (w * h) + bytes([cb]) * chroma +
                               bytes([cr]) * chroma)
                        pix_fmt = "yuv420p"
                    png = os.path.join(self.tmp, "out.png")
                    r = probe_test.run("metal-draw", "--format", fmt, "--size",
                                       "%dx%d" % (w, h), "--matrix", matrix,
                                       "--png", png, stdin=raw)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    src = os.path.join(self.tmp, "in.yuv")
                    with open(src, "wb") as f:
                        f.write(raw)
                    want_path = os.path.join(self.tmp, "want.rgba")
                    ffmpeg("-f", "rawvideo", "-pix_fmt", pix_fmt, "-s",
                           "%dx%d" % (w, h), "-i", src, "-vf",
                           "scale=in_color_matrix=%s:in_range=tv" % oracle,
                           "-f", "rawvideo", "-pix_fmt", "rgba", want_path)
                    with open(want_path, "rb") as f:
                        want = f.read()
                    got = self.rgba_of_png(png)
                    self.assertEqual(len(got), len(want))
                    self.assertLessEqual(max_diff(got, want), 2)

    def test_bad_input(self):
        png = os.path.join(self.tmp, "out.png")
        r = probe_test.run("metal-draw", "--format", "BGRA", "--size", "4x4",
                           "--png", png, stdin=b"short")
        self.assertEqual(r.returncode, 1)
        for args in ([], ["--format", "420f", "--size", "4x4", "--png", png],
                     ["--format", "BGRA", "--size", "4x4"]):
            with self.subTest(args=args):
                self.assertEqual(probe_test.run("metal-draw", *args).returncode,
                                 2)


class TimedOutputProbeTest(unittest.TestCase):
    def run_timed(self, pushes, *args):
        r = probe_test.run("timed-output", *args, stdin=pushes.encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().splitlines()

    def test_cases(self):
        cases = (
            # Cache 3: A falls out, B C D drain, then nothing until E.
            ("at 0 push A\nat 0 push B\nat 0 push C\nat 0 push D\n"
             "at 100 push E\n",
             ["--interval", "33", "--cache", "3", "--keep-last", "0", "--run",
              "200"],
             ["at 0 out B", "at 33 out C", "at 66 out D", "at 132 out E"]),
            # Keep-last repeats A until B replaces it; a push of a tick's
            # time goes before that tick.
            ("at 0 push A\nat 66 push B\n",
             ["--interval", "33", "--cache", "3", "--keep-last", "1", "--run",
              "132"],
             ["at 0 out A", "at 33 out A", "at 66 out B", "at 99 out B",
              "at 132 out B"]),
        )
        for pushes, args, want in cases:
            with self.subTest(args=args):
                self.assertEqual(self.run_timed(pushes, *args), want)

    def test_bad_input(self):
        r = probe_test.run("timed-output", "--interval", "33", "--cache", "1",
                           "--keep-last", "0", "--run", "10",
                           stdin=b"at x push A\n")
        self.assertEqual(r.returncode, 1)
        for args in ([], ["--interval", "0", "--cache", "1", "--keep-last",
                          "0", "--run", "1"],
                     ["--interval", "5", "--cache", "1", "--keep-last", "2",
                      "--run", "1"]):
            with self.subTest(args=args):
                self.assertEqual(
                    probe_test.run("timed-output", *args).returncode, 2)


class GSensorProbeTest(unittest.TestCase):
    def test_table(self):
        cases = (
            (["--mode", "1", "--device-orientation", "4"],
             "encode=1 render=0 landscape=1"),
            (["--mode", "2", "--interface-orientation", "3", "--rotation",
              "1"], "encode=0 render=0 landscape=1"),
            (["--mode", "3", "--home", "2"], "encode=2 render=2 landscape=0"),
            (["--disabled", "--mode", "1", "--device-orientation", "4",
              "--rotation", "3"], "encode=3 render=3 landscape=0"),
        )
        for args, want in cases:
            with self.subTest(args=args):
                full = {"--device-orientation": "1",
                        "--interface-orientation": "1", "--home": "1",
                        "--rotation": "0"}
                argv = list(args)
                for k, v in full.items():
                    if k not in argv:
                        argv += [k, v]
                r = probe_test.run("gsensor", *argv)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode().strip(), want)
        self.assertEqual(probe_test.run("gsensor", "--mode", "4").returncode,
                         2)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
