#!/usr/bin/env python3
"""Probe tests of the GL base on headless OpenGL ES: the context (gl-info),
the frame coordinates (frame-coords), the drawers (gl-draw) with ffmpeg as
the colour oracle (a smooth gradient made into '420v', '420f', 'y420' and
709-tagged buffers by ffmpeg, drawn at its own size and read back; every
sample within 3 of ffmpeg's bilinear conversion, the inner ones within 2,
as the edge pixels clamp their chroma taps differently), with the CPU
conversion of pixconv as a second oracle, and the effect texts
(gl-shader) on small images.

Usage: probe_test_video_gl.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_helpers import GL_ENV

W, H = 128, 96


def run(*args, stdin=b""):
    return probe_test.run(*args, stdin=stdin, env=GL_ENV)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + list(args), check=True,
                   stdin=subprocess.DEVNULL, capture_output=True)


def gradient_rgb(w, h):
    """Smooth in both directions and away from the ends of the range, so
    that GL's bilinear chroma and ffmpeg's differ by little."""
    out = bytearray()
    for y in range(h):
        for x in range(w):
            out += bytes((40 + 160 * x // (w - 1), 50 + 150 * y // (h - 1),
                          200 - 120 * (x + y) // (w + h - 2)))
    return bytes(out)


def png_to_bgra(path, tmp):
    raw = os.path.join(tmp, "png.bgra")
    ffmpeg("-i", path, "-f", "rawvideo", "-pix_fmt", "bgra", raw)
    with open(raw, "rb") as f:
        return f.read()


def ffprobe_stream(path):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries",
         "stream=width,height,pix_fmt", "-of", "default=nw=1", path],
        check=True, capture_output=True, text=True).stdout
    return dict(line.split("=", 1) for line in out.split())


def max_diff(a, b, skip_alpha=True, width=None, height=None):
    """The largest difference of two BGRA images; with a size given, of
    their inner pixels only (the edge pixels clamp their chroma taps)."""
    worst = 0
    for i, (x, y) in enumerate(zip(a, b)):
        if skip_alpha and i % 4 == 3:
            continue
        if width:
            px, py = (i // 4) % width, (i // 4) // width
            if px in (0, width - 1) or py in (0, height - 1):
                continue
        worst = max(worst, abs(x - y))
    return worst


class GlInfoTest(unittest.TestCase):
    def test_es3_and_the_es2_path(self):
        r = run("gl-info")
        self.assertEqual(r.returncode, 0, r.stderr)
        fields = dict(kv.split("=", 1) for kv in
                      r.stdout.decode().split(" ") if "=" in kv)
        self.assertEqual(fields["api"], "3")
        self.assertTrue(r.stdout.decode().rstrip().endswith(
            "unpack_row_length=1"))
        r = run("gl-info", "--refuse-es3")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertTrue(out.startswith("api=2 version="), out)
        self.assertTrue(out.rstrip().endswith("unpack_row_length=0"), out)
        self.assertEqual(run("gl-info", "--bogus").returncode, 2)


class FrameCoordsTest(unittest.TestCase):
    def coords(self, *args):
        r = run("frame-coords", *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        v = [float(x) for x in lines[0][len("vertices="):].split(",")]
        c = [float(x) for x in lines[1][len("coords="):].split(",")]
        return v, c, lines[2]

    def test_extents_crop_and_identity(self):
        cases = [
            (["input=1280x720", "output=720x1280", "fill=1"],
             [1, 0.316406], "transform=0 identical=0"),
            (["input=1280x720", "output=720x1280", "fill=0"],
             [3.160494, 1], "transform=0 identical=0"),
            (["input=1280x720", "output=1280x726", "fill=1"], [1, 1],
             "transform=0 identical=0"),
            (["input=1280x720", "output=1280x760", "fill=1"],
             [1, 0.947368], "transform=0 identical=0"),
            (["input=64x64", "output=64x64"], [1, 1],
             "transform=0 identical=1"),
            (["input=64x64", "output=64x64", "orientation=2", "mirror=0"],
             [1, 1], "transform=4 identical=0"),
            (["input=64x64", "output=64x64", "orientation=3", "rotation=3"],
             [1, 1], "transform=1 identical=0"),
        ]
        for args, (x, y), tail in cases:
            with self.subTest(args=args):
                v, _, last = self.coords(*args)
                want = [-x, -y, x, -y, -x, y, x, y]
                for a, b in zip(v, want):
                    self.assertAlmostEqual(a, b, places=5)
                self.assertEqual(last, tail)
        _, c, _ = self.coords("input=1280x720", "crop=320,180,640,360")
        self.assertEqual(c, [0.25, 0.25, 0.75, 0.25, 0.25, 0.75, 0.75, 0.75])

    def test_bad_keys_are_refused(self):
        for arg in ("fill=3", "rotation=4", "bogus=1", "input", "crop=1,2"):
            with self.subTest(arg=arg):
                self.assertEqual(run("frame-coords", arg).returncode, 2)


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("ffprobe"),
                     "ffmpeg not installed")
class GlDrawTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="gldraw")
        cls.rgb = os.path.join(cls.tmp, "gradient.rgb")
        with open(cls.rgb, "wb") as f:
            f.write(gradient_rgb(W, H))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def yuv(self, pix_fmt, matrix, rng):
        out = os.path.join(self.tmp, "%s_%s_%s.yuv" % (pix_fmt, matrix, rng))
        ffmpeg("-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "%dx%d" % (W, H),
               "-i", self.rgb, "-vf",
               "scale=out_color_matrix=%s:out_range=%s" % (matrix, rng),
               "-pix_fmt", pix_fmt, "-f", "rawvideo", out)
        with open(out, "rb") as f:
            return out, f.read()

    def oracle(self, path, pix_fmt, matrix, rng):
        out = path + ".bgra"
        ffmpeg("-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", "%dx%d" % (W, H),
               "-i", path, "-vf",
               "scale=in_color_matrix=%s:in_range=%s:flags=bilinear+"
               "accurate_rnd+full_chroma_int,format=bgra" % (matrix, rng),
               "-f", "rawvideo", out)
        with open(out, "rb") as f:
            return f.read()

    def draw(self, fmt, raw, *extra, out_size=None, name="out"):
        png = os.path.join(self.tmp, name + ".png")
        size = out_size or "%dx%d" % (W, H)
        r = run("gl-draw", "--format", fmt, "--size", "%dx%d" % (W, H),
                "--out-size", size, "--fill", "0", "--rotation", "0",
                "--mirror", "disable", *extra, "--png", png, stdin=raw)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"drawn=1 padding=0", r.stderr)
        return png

    def test_drawers_match_ffmpeg(self):
        cases = [
            ("420v", "nv12", "bt601", "tv", []),
            ("420f", "nv12", "bt601", "pc", []),
            ("y420", "yuv420p", "bt601", "tv", []),
            ("f420", "yuv420p", "bt601", "pc", []),
            ("420v", "nv12", "bt709", "tv", ["--matrix", "709"]),
            ("y420", "yuv420p", "bt709", "tv", ["--matrix", "709"]),
            ("420v", "nv12", "bt601", "tv", ["--matrix", "601"]),
        ]
        for fmt, pix_fmt, matrix, rng, extra in cases:
            with self.subTest(fmt=fmt, matrix=matrix):
                path, raw = self.yuv(pix_fmt, matrix, rng)
                png = self.draw(fmt, raw, *extra, name=fmt + matrix)
                self.assertEqual(ffprobe_stream(png),
                                 {"width": str(W), "height": str(H),
                                  "pix_fmt": "rgba"})
                got = png_to_bgra(png, self.tmp)
                want = self.oracle(path, pix_fmt, matrix, rng)
                self.assertLessEqual(max_diff(got, want), 3)
                self.assertLessEqual(max_diff(got, want, width=W, height=H),
                                     2)

    def test_full_range_matches_the_cpu_conversion(self):
        _, raw = self.yuv("nv12", "bt601", "pc")
        r = run("pixconv", "--from", "420f", "--to", "BGRA", "--size",
                "%dx%d" % (W, H), stdin=raw)
        self.assertEqual(r.returncode, 0, r.stderr)
        got = png_to_bgra(self.draw("420f", raw, name="cpu"), self.tmp)
        self.assertLessEqual(max_diff(got, r.stdout), 2)

    def test_bgra_tag_rotation_and_mirror(self):
        with open(self.rgb, "rb") as f:
            rgb = f.read()
        bgra = bytearray()
        for i in range(0, len(rgb), 3):
            bgra += bytes((rgb[i + 2], rgb[i + 1], rgb[i], 255))
        bgra = bytes(bgra)
        got = png_to_bgra(self.draw("BGRA", bgra, name="bgra"), self.tmp)
        self.assertEqual(max_diff(got, bgra), 0)
        swapped = png_to_bgra(self.draw("BGRA", bgra, "--rgba-tag",
                                        name="tag"), self.tmp)
        self.assertEqual(swapped[0:3], bytes((bgra[2], bgra[1], bgra[0])))
        # A quarter turn into the turned size, compared with ffmpeg's.
        png = os.path.join(self.tmp, "turned.png")
        src = os.path.join(self.tmp, "src.bgra")
        with open(src, "wb") as f:
            f.write(bgra)
        for rotation, mirror, vf in (("1", "disable", "transpose=1"),
                                     ("3", "disable", "transpose=2"),
                                     ("2", "disable", "hflip,vflip"),
                                     ("0", "enable", "hflip")):
            with self.subTest(rotation=rotation, mirror=mirror):
                turned = rotation in ("1", "3")
                size = "%dx%d" % ((H, W) if turned else (W, H))
                r = run("gl-draw", "--format", "BGRA", "--size",
                        "%dx%d" % (W, H), "--out-size", size, "--fill", "1",
                        "--rotation", rotation, "--mirror", mirror, "--png",
                        png, stdin=bgra)
                self.assertEqual(r.returncode, 0, r.stderr)
                want_path = os.path.join(self.tmp, "want.bgra")
                ffmpeg("-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                       "%dx%d" % (W, H), "-i", src, "-vf", vf, "-f",
                       "rawvideo", want_path)
                with open(want_path, "rb") as f:
                    want = f.read()
                got = png_to_bgra(png, self.tmp)
                self.assertLessEqual(max_diff(got, want), 1)

    def test_bad_input_draws_nothing(self):
        png = os.path.join(self.tmp, "bad.png")
        base = ["--size", "4x4", "--out-size", "4x4", "--fill", "0",
                "--rotation", "0", "--mirror", "auto", "--png", png]
        r = run("gl-draw", "--format", "BGRA", *base, stdin=b"\0" * 10)
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"drawn=0", r.stderr)
        for args in (["--format", "ARGB"], ["--format", "BGRA", "--fill",
                                            "3"],
                     ["--format", "BGRA", "--mirror", "sometimes"]):
            with self.subTest(args=args):
                r = run("gl-draw", *base, *args, stdin=b"\0" * 64)
                self.assertEqual(r.returncode, 2)
        r = run("gl-draw", "--format", "BGRA", "--size", "4x4",
                "--out-size", "0x0", "--fill", "0", "--rotation", "0",
                "--mirror", "auto", "--png", png, stdin=b"\0" * 64)
        self.assertNotEqual(r.returncode, 0)


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class GlShaderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="glshader")
        cls.base = os.path.join(cls.tmp, "base.png")
        cls.overlay = os.path.join(cls.tmp, "overlay.png")
        cls.clear = os.path.join(cls.tmp, "clear.png")
        ffmpeg("-f", "lavfi", "-i", "testsrc2=size=32x24", "-frames:v", "1",
               "-pix_fmt", "rgba", cls.base)
        ffmpeg("-f", "lavfi", "-i", "color=c=red:size=32x24", "-frames:v",
               "1", "-pix_fmt", "rgba", cls.overlay)
        ffmpeg("-f", "lavfi", "-i", "color=c=red@0.0:size=32x24,format=rgba",
               "-frames:v", "1", "-pix_fmt", "rgba", cls.clear)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def shade(self, name, *args):
        out = os.path.join(self.tmp, name + ".png")
        r = run("gl-shader", name, *args, "--png", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        return png_to_bgra(out, self.tmp)

    def test_identities(self):
        base = png_to_bgra(self.base, self.tmp)
        cases = [
            ("blendFragment", ["mixturePercent=1", "--in", self.base,
                               "--in2", self.clear]),
            ("blendFragment", ["mixturePercent=0", "--in", self.base,
                               "--in2", self.overlay]),
            ("softBeautifyFragment", ["params=0,0,0,0",
                                      "singleStepOffset=0.03,0.04",
                                      "--in", self.base]),
        ]
        for name, args in cases:
            with self.subTest(name=name, args=args[0]):
                self.assertLessEqual(max_diff(self.shade(name, *args), base,
                                              skip_alpha=False), 1)
        blended = self.shade("blendFragment", "mixturePercent=1", "--in",
                             self.base, "--in2", self.overlay)
        overlay = png_to_bgra(self.overlay, self.tmp)
        self.assertLessEqual(max_diff(blended, overlay), 1)

    def test_smooth_vertical_on_a_flat_area_keeps_the_mask(self):
        flat = os.path.join(self.tmp, "flat.png")
        masked = os.path.join(self.tmp, "masked.png")
        ffmpeg("-f", "lavfi", "-i", "color=c=0x6496C8:size=16x16,format=rgba",
               "-frames:v", "1", "-pix_fmt", "rgba", flat)
        ffmpeg("-f", "lavfi",
               "-i", "color=c=0x6496C8@0.5:size=16x16,format=rgba",
               "-frames:v", "1", "-pix_fmt", "rgba", masked)
        out = self.shade("smoothVerticalFragment", "smoothDegree=0",
                         "texelWidthOffset=0.0625", "texelHeightOffset=0.0625",
                         "--in", flat, "--in2", masked)
        want = png_to_bgra(masked, self.tmp)
        # Variance 0: alpha 1 times the mean of the mask.
        self.assertLessEqual(max_diff(out, want, skip_alpha=False), 1)

    def test_every_effect_text_builds(self):
        for name in ("maskFragment", "smoothHorizontalFragment",
                     "smoothVerticalFragment", "smoothMixFragment"):
            with self.subTest(name=name):
                self.shade(name, "--in", self.base, "--in2", self.base)
        r = run("gl-shader", "noSuchFragment", "--in", self.base, "--png",
                os.path.join(self.tmp, "x.png"))
        self.assertEqual(r.returncode, 2)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
