#!/usr/bin/env python3
"""Probe tests of the camera capturer on the synthetic camera: the lines
the capture report sees (frames, camera events 30 and 32, switch states),
the first frame read back by ffprobe, the raw NV12 frames counted by
ffmpeg with their burnt-in counters read back (none twice, none out of
order), refused access, no camera, a stalled camera and odd sizes.

Usage: probe_test_camera.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test


def camera(*args):
    result = probe_test.run("camera", *args)
    return result.returncode, result.stdout.decode().splitlines()


def frames_of(lines):
    return [dict(kv.split("=") for kv in line.split()[1:])
            for line in lines if line.startswith("frame ")]


def counters_of_raw(path, width, height):
    """The counter burnt into each NV12 frame: 32 blocks in the top rows."""
    size = width * height * 3 // 2
    block = max(1, width // 32)
    with open(path, "rb") as f:
        data = f.read()
    counters = []
    for start in range(0, len(data) - size + 1, size):
        value = 0
        for bit in range(32):
            col = min(width - 1, bit * block + block // 2)
            value = (value << 1) | (1 if data[start + col] > 128 else 0)
        counters.append(value)
    return counters


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("ffprobe"),
                     "ffmpeg not installed")
class CameraProbeTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="camera")

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_front_frames_reach_the_report_and_ffmpeg(self):
        raw = os.path.join(self.tmp, "out.nv12")
        png = os.path.join(self.tmp, "first.png")
        rc, lines = camera("--front", "1", "--size", "640x480", "--fps", "30",
                           "--run", "600", "--raw", raw, "--png-first", png)
        self.assertEqual(rc, 0, lines)
        started = [l for l in lines if l.startswith("event id=30")]
        self.assertEqual(len(started), 1, lines)
        m = re.match(r"event id=30 code=0 startup_ms=(\d+)$", started[0])
        self.assertTrue(m, started)
        # The start-up as the capturer measured it: within what the probe
        # saw from asking for the start to hearing the event, and short of
        # the 3 s after which a camera without frames counts as stuck.
        seen = [int(l.split("=")[-1]) for l in lines
                if l.startswith("seen id=30 after_ms=")]
        self.assertEqual(len(seen), 1, lines)
        self.assertLessEqual(int(m.group(1)), seen[0] + 1, lines)
        self.assertLess(int(m.group(1)), 3000)
        self.assertNotIn("event id=32", lines)
        self.assertEqual(lines[0], "switch state=1")
        self.assertIn("switch state=0", lines)
        frames = frames_of(lines)
        self.assertGreater(len(frames), 5)
        for f in frames:
            self.assertEqual((f["w"], f["h"], f["orientation"]),
                             ("640", "480", "5"))
        self.assertRegex(lines[-1], r"^frames=%d preset=AVCaptureSessionPreset"
                         r"640x480 fps_measured=[\d.]+$" % len(frames))

        probe = subprocess.run(
            ["ffprobe", "-v", "error", "-show_entries",
             "stream=width,height,pix_fmt", "-of", "csv=p=0", png],
            capture_output=True, check=True).stdout.decode().strip()
        self.assertEqual(probe, "640,480,gray")

        crc = subprocess.run(
            ["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "nv12",
             "-s", "640x480", "-i", raw, "-f", "framecrc", "-"],
            capture_output=True, check=True).stdout.decode()
        self.assertEqual(len([l for l in crc.splitlines()
                              if l.startswith("0,")]), len(frames))
        counters = counters_of_raw(raw, 640, 480)
        self.assertEqual(counters, [int(f["n"]) for f in frames])
        self.assertEqual(counters, sorted(set(counters)))

    def test_back_camera_and_switching(self):
        rc, lines = camera("--front", "0", "--size", "640x480", "--fps", "30",
                           "--run", "400", "--switch-at", "200")
        self.assertEqual(rc, 0, lines)
        switches = [l for l in lines if l.startswith("switch")]
        self.assertEqual(switches, ["switch state=2", "switch state=2",
                                    "switch state=1", "switch state=0"])
        orientations = [f["orientation"] for f in frames_of(lines)]
        self.assertEqual(orientations[0], "8")
        self.assertEqual(orientations[-1], "5")

    def test_refused_access_and_no_camera(self):
        cases = (
            # (flag, event 30 lines)
            ("--deny", ["event id=30 code=-1314 startup_ms=0"]),
            ("--no-camera", []),
        )
        for flag, events in cases:
            with self.subTest(flag=flag):
                rc, lines = camera("--front", "1", "--size", "640x480",
                                   "--fps", "30", "--run", "200", flag)
                self.assertEqual(rc, 0, lines)
                self.assertEqual([l for l in lines if l.startswith("event")],
                                 events)
                self.assertEqual(frames_of(lines), [])

    def test_stuck_only_when_the_camera_stalls(self):
        rc, lines = camera("--front", "1", "--size", "640x480", "--fps", "30",
                           "--run", "3400", "--stall")
        self.assertEqual(rc, 0, lines)
        self.assertIn("event id=32", lines)
        self.assertNotIn("event id=30 code=0", " ".join(lines))
        self.assertEqual(frames_of(lines), [])

    def test_odd_sizes_pick_a_preset(self):
        cases = (
            ("0x0", "AVCaptureSessionPreset1920x1080"),
            ("-5x-7", "AVCaptureSessionPreset640x480"),
            ("100x100", "AVCaptureSessionPreset640x480"),
            ("960x540", "AVCaptureSessionPresetiFrame960x540"),
            ("99999x99999", "AVCaptureSessionPreset1920x1080"),
        )
        for size, preset in cases:
            with self.subTest(size=size):
                rc, lines = camera("--front", "1", "--size", size, "--fps",
                                   "30", "--run", "100", "--zoom", "1000")
                self.assertEqual(rc, 0, lines)
                self.assertIn("preset=%s " % preset, lines[-1])
        for args in (["--front", "2", "--run", "10"], ["--run"],
                     ["--size", "12", "--run", "10"], ["--bogus", "1"]):
            with self.subTest(args=args):
                self.assertEqual(camera(*args)[0], 2)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
