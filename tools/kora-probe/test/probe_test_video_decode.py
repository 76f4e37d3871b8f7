#!/usr/bin/env python3
"""Probe tests of the video frame model: the software decoder against
ffmpeg's own decode of streams ffmpeg encoded (libx264, libsvtav1), the NAL
parsers, the SEI codec and the video statistics on virtual time.

Usage: probe_test_video_decode.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test

FRAMECRC = re.compile(r"^0, +(-?\d+), +(-?\d+), +1, +(\d+), (0x[0-9a-f]{8})$")


def run_ok(test, *args, stdin=b""):
    r = probe_test.run(*args, stdin=stdin)
    test.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
    return r.stdout.decode().splitlines()


def framecrc_rows(lines):
    """(pts, size, checksum) of each framecrc line; other lines skipped."""
    rows = []
    for line in lines:
        m = FRAMECRC.match(line)
        if m:
            rows.append((int(m.group(1)), int(m.group(3)), m.group(4)))
    return rows


def has_encoder(name):
    r = subprocess.run(["ffmpeg", "-hide_banner", "-encoders"],
                       capture_output=True, text=True)
    return re.search(r"\s%s\s" % re.escape(name), r.stdout) is not None


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class VidDecodeTest(unittest.TestCase):
    """vid-decode's pictures equal ffmpeg's, frame for frame."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vid_decode_")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def encode(self, name, *codec_args, fmt="h264"):
        out = self.path(name)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=320x240:rate=25", "-frames:v", "50",
                        *codec_args, "-f", fmt, out], check=True,
                       cwd=self.tmp, capture_output=True)
        return out

    def ffmpeg_framecrc(self, src):
        r = subprocess.run(["ffmpeg", "-v", "error", "-i", src, "-f",
                            "framecrc", "-"], capture_output=True, check=True)
        return framecrc_rows(r.stdout.decode().splitlines())

    def check_equal(self, src, codec):
        with open(src, "rb") as f:
            stream = f.read()
        yuv = self.path("out.yuv")
        lines = run_ok(self, "vid-decode", "--codec", codec, "--framecrc",
                       "--out", yuv, stdin=stream)
        self.assertEqual(lines[-1], "frames_in=50 pictures=50 errors=0")
        ours = framecrc_rows(lines)
        theirs = self.ffmpeg_framecrc(src)
        self.assertEqual(len(theirs), 50)
        self.assertEqual(ours, theirs)
        self.assertEqual(os.path.getsize(yuv), 50 * 320 * 240 * 3 // 2)

    def test_h264_single_slice(self):
        src = self.encode("s.h264", "-c:v", "libx264", "-bf", "0", "-g", "25")
        self.check_equal(src, "h264")

    def test_h264_three_slices(self):
        src = self.encode("m.h264", "-c:v", "libx264", "-bf", "0", "-g", "25",
                          "-x264-params", "slices=3")
        self.check_equal(src, "h264")

    def test_av1(self):
        if not has_encoder("libsvtav1"):
            self.skipTest("ffmpeg has no libsvtav1 encoder")
        src = self.encode("a.obu", "-c:v", "libsvtav1", "-preset", "12",
                          fmt="obu")
        self.check_equal(src, "av1")

    def test_damaged_stream_decodes_the_rest(self):
        src = self.encode("s.h264", "-c:v", "libx264", "-bf", "0", "-g", "25")
        with open(src, "rb") as f:
            stream = bytearray(f.read())
        # Garbage in the middle of the stream, and a cut end.
        mid = len(stream) // 2
        stream[mid:mid + 64] = b"\xff" * 64
        stream = bytes(stream[:-100])
        lines = run_ok(self, "vid-decode", "--codec", "h264", "--framecrc",
                       stdin=stream)
        m = re.match(r"^frames_in=(\d+) pictures=(\d+) errors=(\d+)$",
                     lines[-1])
        self.assertIsNotNone(m, lines[-1])
        self.assertGreaterEqual(int(m.group(2)), 40)
        for _, size, _ in framecrc_rows(lines):
            self.assertEqual(size, 115200)

    def test_garbage_and_usage(self):
        for codec in ("h264", "av1"):
            with self.subTest(codec=codec):
                lines = run_ok(self, "vid-decode", "--codec", codec,
                               stdin=bytes(range(256)) * 4)
                self.assertRegex(lines[-1],
                                 r"^frames_in=\d+ pictures=0 errors=\d+$")
        for args in ([], ["--codec", "h265"], ["--codec", "h264", "--bad"]):
            with self.subTest(args=args):
                r = probe_test.run("vid-decode", *args)
                self.assertEqual(r.returncode, 2)


class NalSplitTest(unittest.TestCase):
    def test_cases(self):
        sc4 = b"\x00\x00\x00\x01"
        cases = [
            (["--codec", "h264"],
             sc4 + b"\x67\x01\x02" + sc4 + b"\x68\x03" + sc4 + b"\x65\x04",
             ["nal kind=1 size=3 first=67", "nal kind=2 size=2 first=68",
              "nal kind=3 size=2 first=65", "units=3"]),
            (["--codec", "h264"],
             sc4 + b"\x67\x01\x00\x00\x01\x68\x03",
             ["nal kind=1 size=7 first=67", "units=1"]),
            (["--codec", "h264", "--three-byte"],
             sc4 + b"\x67\x01\x00\x00\x01\x68\x03",
             ["nal kind=1 size=2 first=67", "nal kind=2 size=2 first=68",
              "units=2"]),
            (["--codec", "h265"],
             sc4 + b"\x40\x01" + sc4 + b"\x42\x01" + sc4 + b"\x44\x01" + sc4 +
             b"\x26\x01",
             ["nal kind=0 size=2 first=40", "nal kind=1 size=2 first=42",
              "nal kind=2 size=2 first=44", "nal kind=3 size=2 first=26",
              "units=4"]),
            (["--codec", "h264"],
             b"\x00\x00\x00\x05\x67\x01\x02\x03\x04\x00\x00\x00\x03\x68\x05"
             b"\x06",
             ["nal kind=1 size=5 first=67", "nal kind=2 size=3 first=68",
              "units=2"]),
            (["--codec", "h264"],
             b"\x00\x00\x00\x05\x67\x01\x02\x03\x04\x00\x00\x00\x04\x68\x05"
             b"\x06",
             ["units=0"]),
            (["--codec", "h264", "--length-size", "2"],
             b"\x00\x02\x65\x01\x00\x01\x41",
             ["nal kind=3 size=2 first=65", "nal kind=3 size=1 first=41",
              "units=2"]),
            (["--codec", "h264"], b"\x00\x00\x00", ["units=0"]),
            (["--codec", "h264"], b"", ["units=0"]),
        ]
        for args, data, want in cases:
            with self.subTest(args=args, data=data.hex()):
                self.assertEqual(run_ok(self, "nal-split", *args, stdin=data),
                                 want)

    def test_refusals(self):
        for args in (["--codec", "h264", "--length-size", "3"],
                     ["--codec", "vp8"], []):
            with self.subTest(args=args):
                self.assertEqual(probe_test.run("nal-split", *args).returncode,
                                 2)


class SeiTest(unittest.TestCase):
    def test_encode(self):
        cases = [
            (["5", "000001"], "hex=0605030000030180"),
            (["5", "000000"], "hex=0605030000030080"),
            (["5", "000004"], "hex=06050300000480"),
            (["5", "", "--start-code"], "hex=0000000106050080"),
            (["243", "41", "--hevc"], "hex=4e01f3014180"),
            (["5", "ab" * 254], "hex=0605fe" + "ab" * 254 + "80"),
            (["5", "ab" * 255], "hex=0605ff00" + "ab" * 255 + "80"),
        ]
        for args, want in cases:
            with self.subTest(args=args[:2]):
                self.assertEqual(run_ok(self, "sei", "--encode", *args),
                                 [want])

    def test_decode(self):
        cases = [
            (["0605030000030180"], "type=5 payload=000001"),
            (["4e01f3014180", "--hevc"], "type=243 payload=41"),
            (["0605ff00" + "ab" * 255 + "80"], "type=5 payload=" + "ab" * 255),
            # Cut inside the size field: nothing, never the header bytes.
            (["0605ffff"], "type=5 payload="),
            # A size past the end: what is there, without the stop byte.
            (["06050901020380"], "type=5 payload=010203"),
            (["06"], "type=0 payload="),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                self.assertEqual(run_ok(self, "sei", "--decode", *args),
                                 [want])

    def test_round_trip(self):
        for hevc in ([], ["--hevc"]):
            payload = "00000300000102" * 40
            unit = run_ok(self, "sei", "--encode", "100", payload,
                          *hevc)[0][4:]
            self.assertEqual(run_ok(self, "sei", "--decode", unit, *hevc),
                             ["type=100 payload=" + payload])

    def test_usage(self):
        for args in ([], ["--encode", "5"], ["--decode", "zz"],
                     ["--encode", "256", "00"]):
            with self.subTest(args=args):
                self.assertEqual(probe_test.run("sei", *args).returncode, 2)


def snapshots(lines):
    """The snapshots as dicts, and the callback lines, in order."""
    out, events, current = [], [], None
    for line in lines:
        if line.startswith("snapshot at="):
            current = {}
            out.append(current)
        elif line.startswith(("freeze ", "block ")):
            events.append(line)
        elif current is not None and "=" in line:
            k, v = line.split("=", 1)
            current[k] = v
    return out, events


class VidStatsTest(unittest.TestCase):
    def stats(self, script):
        return snapshots(run_ok(self, "vid-stats",
                                stdin=script.encode()))

    def test_freezes_and_gaps(self):
        script = "\n".join([
            "at 0 event 5000 native 320 240",
            "at 250 event 5000 native 320 240",
            "at 500 event 5000 native 320 240",
            "at 1400 event 5000 native 320 240",
            "at 41400 event 5000 native 320 240",
            "snapshot",
            "snapshot",
        ])
        snaps, events = self.stats(script)
        self.assertEqual(events, ["freeze ms=900", "freeze ms=30000"])
        first, second = snaps
        self.assertEqual(first["gaps_over_200ms"], "4")
        self.assertEqual(first["gaps_over_500ms"], "2")
        self.assertEqual(first["gaps_over_1000ms"], "1")
        self.assertEqual(first["freeze_count"], "2")
        self.assertEqual(first["freeze_ms"], "30900")
        self.assertEqual(first["max_render_gap_ms"], "30000")
        self.assertEqual(first["render_width"], "320")
        # The second snapshot restarts the range, the whole play stays.
        self.assertEqual(second["freeze_count"], "0")
        self.assertEqual(second["gaps_over_200ms"], "0")
        self.assertEqual(second["total_freeze_count"], "2")
        self.assertEqual(second["total_freeze_ms"], "30900")
        self.assertEqual(second["rendered_frames"], "5")

    def test_blocks_threshold_and_input_freeze(self):
        script = "\n".join([
            "threshold 500",
            "at 0 event 5000 native 2 2",
            "at 600 event 5000 native 2 2",
            "interval 40",
            "at 1200 event 5000 native 2 2",
            "at 1500 event 5000 native 2 2",
            "at 1600 event 6000 encoded 1 100",
            "at 2200 event 6000 encoded 1 100",
            "at 2300 event 2000 value 7",
            "snapshot 0",
        ])
        snaps, events = self.stats(script)
        self.assertEqual(events, ["freeze ms=600", "freeze ms=600",
                                  "block ms=560", "block ms=260"])
        s = snaps[0]
        self.assertEqual(s["rendering_block_ms"], "820")
        self.assertEqual(s["input_freeze_ms"], "600")
        self.assertEqual(s["value_2000_sum"], "7")
        self.assertEqual(s["receive_fps"], "2")
        self.assertEqual(s["render_ratio"], "2")

    def test_bad_lines(self):
        for line in ("at x", "at 10 event", "bogus", "at 5 event 5000 native 1",
                     "snapshot a"):
            with self.subTest(line=line):
                r = probe_test.run("vid-stats", stdin=line.encode())
                self.assertEqual(r.returncode, 2)
        r = probe_test.run("vid-stats", stdin=b"at 10\nat 5\n")
        self.assertEqual(r.returncode, 2)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
