#!/usr/bin/env python3
"""Probe tests of the encode controller (video-encode) and of its rules
(video-encode-rules): the hardware stage's H.264 and HEVC streams (Annex B
and length-prefixed) that ffmpeg decodes, its session faults; a failing
hardware stage falls back to a software stream, the throttle, key-frame
requests, the length-prefixed form; supervisor picks and error rows, the
throttle's steps, the report's numbering and the resolution fit.

Usage: probe_test_video_encode.py PATH_TO_KORA_PROBE [unittest args]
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
FFPROBE = shutil.which("ffprobe")
W, H = 320, 240
FORMATS = {"nv12": "nv12", "i420": "yuv420p", "bgra": "bgra"}


def fields_of(line):
    return dict(f.split("=", 1) for f in line.split() if "=" in f)


@unittest.skipUnless(FFMPEG and FFPROBE, "ffmpeg not installed")
class VideoEncodeProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="video_encode_")
        cls.clips = {}
        for name, pix in FORMATS.items():
            path = os.path.join(cls.dir, "clip." + name)
            make_clip(path, W, H, frames=30, pix_fmt=pix)
            cls.clips[name] = path

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def encode(self, fmt, *args):
        r = probe_test.run("video-encode", "--in", self.clips[fmt], "--size",
                           "%dx%d" % (W, H), "--format", fmt, *args)
        self.assertNotIn(b"Sanitizer", r.stderr)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        return r.stdout.decode().splitlines()

    def decode(self, path):
        r = subprocess.run([FFMPEG, "-nostdin", "-v", "error", "-xerror",
                            "-i", path, "-f", "null", "-"],
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stderr, b"")
        r = subprocess.run([FFPROBE, "-v", "error", "-count_frames",
                            "-show_entries", "stream=nb_read_frames,width,"
                            "height", "-of", "default=nw=1", path],
                           capture_output=True, timeout=60, check=True)
        return dict(l.split("=", 1) for l in r.stdout.decode().split())

    def test_default_strategy_falls_back_once_to_a_decodable_stream(self):
        for fmt in FORMATS:
            with self.subTest(fmt=fmt):
                out = os.path.join(self.dir, "out_%s.h264" % fmt)
                lines = self.encode(fmt, "--in-fps", "30", "--fps", "15",
                                    "--out", out, "--vt-fault",
                                    "create-fail:always")
                self.assertEqual(lines[0],
                                 "encoder type=Hardware codec=H264 "
                                 "features=30 input_format=5")
                # The notification is delivered on the main queue, the new
                # encoder is made on the controller's: either may print first.
                self.assertEqual(sorted(lines[1:3]), sorted([
                    "notification id=51 stream=0 warning=1103",
                    "encoder type=Software codec=H264 features=8 "
                    "input_format=4"]))
                last = fields_of(lines[-1])
                self.assertTrue(lines[-1].startswith("frames "))
                self.assertEqual(last["in"], "30")
                # 30 fps into 15: every second frame; the first one is
                # lost to the fallback.
                self.assertEqual(last["throttled"], "14")
                self.assertEqual(last["encoded"], "15")
                self.assertEqual(last["keyframes"], "1")
                self.assertEqual(int(last["bytes"]), os.path.getsize(out))
                info = self.decode(out)
                self.assertEqual(info["nb_read_frames"], last["encoded"])
                self.assertEqual((info["width"], info["height"]),
                                 (str(W), str(H)))

    def test_hardware_streams_decode_with_their_profile(self):
        cases = [(False, "1"), (False, "0"), (True, "1"), (True, "0")]
        for hevc, annexb in cases:
            with self.subTest(hevc=hevc, annexb=annexb):
                raw = os.path.join(self.dir, "hw.bin")
                lines = self.encode("bgra", "--in-fps", "15", "--out", raw,
                                    "--annexb", annexb,
                                    *(["--hevc"] if hevc else []))
                codec = "H265" if hevc else "H264"
                self.assertEqual(lines[:2], [
                    "encoder type=Hardware codec=%s features=30 "
                    "input_format=5" % codec, "session created n=1"])
                self.assertEqual(lines[2], "session released")
                self.assertNotIn("notification", "\n".join(lines))
                last = fields_of(lines[-1])
                self.assertEqual(last["encoded"], "30")
                with open(raw, "rb") as f:
                    data = f.read()
                if annexb == "0":
                    self.assertNotEqual(data[:4], b"\x00\x00\x00\x01")
                    units, pos = [], 0
                    while pos < len(data):
                        n = int.from_bytes(data[pos:pos + 4], "big")
                        self.assertGreater(n, 0)
                        units.append(data[pos + 4:pos + 4 + n])
                        pos += 4 + n
                    self.assertEqual(pos, len(data))
                    data = b"".join(b"\x00\x00\x00\x01" + u for u in units)
                out = os.path.join(self.dir, "hw." + ("hevc" if hevc
                                                      else "h264"))
                with open(out, "wb") as f:
                    f.write(data)
                info = self.decode(out)
                self.assertEqual(info["nb_read_frames"], "30")
                r = subprocess.run([FFPROBE, "-v", "error", "-show_entries",
                                    "stream=profile", "-of",
                                    "default=nw=1:nk=1", out],
                                   capture_output=True, timeout=60,
                                   check=True)
                self.assertEqual(r.stdout.decode().strip(),
                                 "Main" if hevc else "High")

    def test_session_faults(self):
        cases = [
            # Two failed calls: two re-creations, the frame re-submitted.
            (["encode-status:-12902@3x2"],
             ["session released", "session released", "session retry n=1",
              "session retry n=2", "session created n=2",
              "session created n=3"], "30", False),
            # Retries exhausted: 6004, the stream moves to software.
            (["encode-status:-12902@3x4"],
             ["session retry n=3", "session created n=4"], "29", True),
            # An output with an error: 6004, software.
            (["output-error@4"], ["session created n=1"], "29", True),
        ]
        for faults, expected, encoded, software in cases:
            with self.subTest(faults=faults):
                args = []
                for f in faults:
                    args += ["--vt-fault", f]
                lines = self.encode("bgra", "--in-fps", "15", *args)
                for line in expected:
                    self.assertIn(line, lines)
                self.assertEqual(software, "encoder type=Software codec=H264 "
                                 "features=8 input_format=4" in lines)
                self.assertEqual(fields_of(lines[-1])["encoded"], encoded)
        for bad in ("encode-status:1@x", "stuck@", "stuck@-1"):
            with self.subTest(bad=bad):
                r = probe_test.run("video-encode", "--in", self.clips["bgra"],
                                   "--size", "%dx%d" % (W, H), "--format",
                                   "bgra", "--vt-fault", bad)
                self.assertEqual(r.returncode, 2)
        r = probe_test.run("help")
        usage = [l for l in r.stderr.decode().splitlines()
                 if l.strip().startswith("video-encode --in")]
        self.assertEqual(len(usage), 1)
        self.assertIn("--vt-fault", usage[0])
        self.assertIn("stuck@K", usage[0])

    def test_stuck_session(self):
        # From frame 5 the session blocks: at 5 fps, 3 s of dropped frames
        # (virtual time) make the stream stuck, 6005 and notification 52.
        cases = [
            # The supervisor moves the stream to software, and the stuck
            # session is let go: 5 hardware and 6 software frames.
            (["--usage", "0"], True, "11"),
            # Screen usage stays on hardware: the error is passed on and
            # the session stays stuck.
            (["--usage", "1"], False, "5"),
        ]
        for usage, software, encoded in cases:
            with self.subTest(usage=usage):
                lines = self.encode("bgra", "--in-fps", "5", "--fps", "5",
                                    "--vt-fault", "stuck@5", *usage)
                self.assertEqual(lines[:2], [
                    "encoder type=Hardware codec=H264 features=30 "
                    "input_format=5", "session created n=1"])
                self.assertIn("notification id=52 stream=0", lines)
                self.assertEqual(software, "encoder type=Software codec=H264 "
                                 "features=8 input_format=4" in lines)
                self.assertEqual(not software,
                                 "error domain=com.mavel.error.encode "
                                 "code=6005" in lines)
                self.assertEqual(not software, "stuck calls=1" in lines)
                self.assertEqual(software, "session released" in lines)
                self.assertEqual(fields_of(lines[-1])["encoded"], encoded)

    def frames(self, *args):
        path = os.path.join(self.dir, "frames.txt")
        lines = self.encode("i420", "--strategy", "3", "--in-fps", "15",
                            "--frames", path, *args)
        self.assertNotIn("notification", "\n".join(lines))
        self.assertEqual(lines[0], "encoder type=Software codec=H264 "
                         "features=8 input_format=4")
        with open(path) as f:
            rows = [fields_of(l) for l in f.read().splitlines()]
        self.assertEqual(str(len(rows)), fields_of(lines[-1])["encoded"])
        self.assertEqual([r["n"] for r in rows], [str(i) for i in
                                                  range(len(rows))])
        return rows

    def test_frame_types_and_key_frame_requests(self):
        # Periodic key frames every second (15 frames).
        rows = self.frames()
        self.assertEqual(len(rows), 30)
        self.assertEqual([i for i, r in enumerate(rows) if r["type"] == "0"],
                         [0, 15])
        self.assertTrue(all(r["type"] in ("0", "1") for r in rows))
        self.assertEqual(int(rows[1]["pts"]) - int(rows[0]["pts"]), 66)
        # Unlimited GOP: P frames are type 7, no periodic key frame.
        rows = self.frames("--ref", "unlimited")
        self.assertEqual(rows[0]["type"], "0")
        self.assertTrue(all(r["type"] in ("0", "7") for r in rows))
        # Reference selection: a request is a key frame at once.
        rows = self.frames("--ref", "rps", "--keyframe-at", "3")
        self.assertEqual(rows[3]["type"], "0")

    def test_length_prefixed_payload(self):
        out = os.path.join(self.dir, "avcc.bin")
        self.encode("nv12", "--strategy", "1", "--in-fps", "15", "--annexb",
                    "0", "--out", out)
        with open(out, "rb") as f:
            data = f.read()
        self.assertNotEqual(data[:4], b"\x00\x00\x00\x01")
        # Walk the 4-byte lengths to the end.
        pos, units = 0, 0
        while pos < len(data):
            n = int.from_bytes(data[pos:pos + 4], "big")
            self.assertGreater(n, 0)
            pos += 4 + n
            units += 1
        self.assertEqual(pos, len(data))
        self.assertGreaterEqual(units, 30)


class VideoEncodeRulesProbeTest(unittest.TestCase):
    def rules(self, text):
        r = probe_test.run("video-encode-rules", stdin=text.encode())
        self.assertNotIn(b"Sanitizer", r.stderr)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        return r.stdout.decode().splitlines()

    def test_supervisor_rules_and_errors(self):
        lines = self.rules(
            "set usage 0\n"            # PreferHardware: hardware.
            "set rps 1\n"              # Rule 4: software.
            "set rps 1\n"              # Same value: nothing.
            "set rps 0\n"
            "set strategy 2\n"         # ForceHardware, same pick.
            "set roi 1\n"              # ROI beats ForceHardware.
            "set roi 0\n"
            "error 6004\n"             # Hardware error, falls back quietly.
            "error 6002\n"             # Late, while software: passed on.
            "set usage 1\n"            # Screen: hardware despite the error.
            "error 6004\n"             # Nothing changes, error given back.
            "set usage 0\n"
            "set supports_hevc 1\n"    # The hardware error stays.
            "set hevc 1\n"             # HEVC beats it.
            "error 6001\n"             # HEVC refused: software, absorbed.
            "set svc 1\n"
            "error 6005\n")            # Late stuck report: id 52.
        self.assertEqual(lines, [
            "pick hardware=1 hevc=0 changed=0",
            "pick hardware=0 hevc=0 changed=1",
            "pick hardware=0 hevc=0 changed=0",
            "pick hardware=1 hevc=0 changed=1",
            "pick hardware=1 hevc=0 changed=0",
            "pick hardware=0 hevc=0 changed=1",
            "pick hardware=1 hevc=0 changed=1",
            "pick hardware=0 hevc=0 changed=1 absorbed=1 notify=none",
            "pick hardware=0 hevc=0 changed=0 absorbed=0 notify=51:1103",
            "pick hardware=1 hevc=0 changed=1",
            "pick hardware=1 hevc=0 changed=0 absorbed=0 notify=none",
            "pick hardware=0 hevc=0 changed=1",
            "pick hardware=0 hevc=0 changed=0",
            "pick hardware=1 hevc=1 changed=1",
            "pick hardware=0 hevc=0 changed=1 absorbed=1 notify=none",
            "pick hardware=0 hevc=0 changed=0",
            "pick hardware=0 hevc=0 changed=0 absorbed=0 notify=52",
        ])

    def test_error_flags_outlive_a_support_change(self):
        # One supervisor for every line: a hardware error while HEVC keeps
        # the stream on hardware still counts once HEVC is out of reach.
        lines = self.rules(
            "set supports_hevc 1\n"
            "set hevc 1\n"
            "error 6004\n"             # HEVC stays on hardware: given back.
            "set supports_hevc 0\n"    # H.264 after a hardware error.
            "set supports_hevc 1\n")   # HEVC again: no HEVC error yet.
        self.assertEqual(lines, [
            "pick hardware=1 hevc=0 changed=0",
            "pick hardware=1 hevc=1 changed=1",
            "pick hardware=1 hevc=1 changed=0 absorbed=0 notify=none",
            "pick hardware=0 hevc=0 changed=1",
            "pick hardware=1 hevc=1 changed=1",
        ])

    def test_throttle_report_and_fit(self):
        lines = self.rules(
            "throttle 10 0 " + " ".join(str(40 * i) for i in range(1, 13)) +
            "\n"
            "throttle 10 0 0 0 0 10 20\n"
            "throttle 30 5 " + " ".join(str(1000 + 33 * i)
                                        for i in range(13)) + "\n"
            "throttle 15 0 " + " ".join(str(1000 + 67 * i)
                                        for i in range(8)) + "\n"
            "report 0 1 1 0 1\n"
            "report 1 1\n"
            "fit 1170 2532 720 1280\n"
            "fit 40 40 720 1280\n"
            "fit 0 0 720 1280\n"
            "fit 1170 2532 0 0\n")
        self.assertEqual(lines, [
            "keep=KKDKDKDDKDKD",
            "keep=KKKKK",
            "keep=KKDDDDDKDDDDD",
            "keep=KKKKKKKK",
            "(0,1,0) (1,1,0) (2,1,1) (0,2,0) (1,2,0)",
            "(1,0,0) (2,0,1)",
            "584x1280",
            "64x64",
            "720x1280",
            "288x640",
        ])


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
