#!/usr/bin/env python3
"""Probe tests of the custom capturer fed with app frames (kora-probe
custom-source: the steady rate, repeats, dropped kinds, transcoding) and of
the camera device manager's observers (kora-probe camera-manager: each on
its own thread, 2 then 0).

Usage: probe_test_capture_sources.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import sys
import unittest

import probe_test


def outs(result):
    return [dict(kv.split("=") for kv in line.split()[1:])
            for line in result.stdout.decode().splitlines()
            if line.startswith("out ")]


class CustomSourceProbeTest(unittest.TestCase):
    def test_fifteen_frames_per_second_repeating_the_last_frame(self):
        # The one frame keeps coming, never sooner than 15 a second allows:
        # the pacing timer fires on a fixed phase from its start, late or
        # skipped on a loaded machine but never early, so the n-th frame
        # comes n - 1 intervals after the start at the soonest.
        script = b"at 0 64x48 bgra pattern\n"
        result = probe_test.run("custom-source", "--fps", "15", "--run",
                                "1100", "--min-frames", "14", stdin=script)
        self.assertEqual(result.returncode, 0, result.stderr)
        got = outs(result)
        self.assertGreaterEqual(len(got), 14)
        times = [int(o["at"]) for o in got]
        for i, at in enumerate(times):
            self.assertGreaterEqual(at, i * 1000 // 15, times)
        self.assertTrue(all(o["w"] == "64" and o["h"] == "48" for o in got))

    def test_app_frames_replace_the_last_or_are_dropped(self):
        hexfile = os.path.join(os.environ.get("TMPDIR", "/tmp"),
                               "custom_source_%d.hex" % os.getpid())
        with open(hexfile, "w") as f:
            f.write("00" * (4 * 2 * 4))
        self.addCleanup(os.remove, hexfile)
        script = ("at 0 32x16 rgba pattern\n"
                  "at 150 8x8 texture x\n"
                  "at 200 8x8 encoded x\n"
                  "at 250 0x0 bgra pattern\n"
                  "at 300 4x2 bgra %s\n" % hexfile).encode()
        # Three frames out after the last push, however late.
        result = probe_test.run("custom-source", "--fps", "15", "--run",
                                "600", "--min-frames", "3", stdin=script)
        self.assertEqual(result.returncode, 0, result.stderr)
        sizes = [(o["w"], o["h"], int(o["at"])) for o in outs(result)]
        self.assertTrue(all((w, h) in (("32", "16"), ("4", "2"))
                            for w, h, _ in sizes), sizes)
        self.assertTrue(all(at >= 300 for w, h, at in sizes if w == "4"))
        self.assertIn(("4", "2"), [(w, h) for w, h, _ in sizes])

    def test_transcoding_emits_each_frame_once(self):
        script = b"at 0 16x16 nv12v pattern\nat 100 16x16 i420f pattern\n"
        result = probe_test.run("custom-source", "--fps", "15", "--run",
                                "400", "--transcoding", stdin=script)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(outs(result)), 2)

    def test_usage_errors(self):
        for args, stdin in ((["--fps", "15"], b""),
                            (["--run", "10"], b"at x 1x1 bgra pattern\n"),
                            (["--run", "10"], b"at 0 1x1 yuv9 pattern\n"),
                            (["--run", "10", "--min-frames", "0"], b""),
                            (["--bogus", "1"], b"")):
            with self.subTest(args=args, stdin=stdin):
                self.assertEqual(probe_test.run("custom-source", *args,
                                                stdin=stdin).returncode, 2)


class CameraManagerProbeTest(unittest.TestCase):
    def test_each_observer_hears_two_then_zero_on_its_own_thread(self):
        result = probe_test.run("camera-manager", "--observe", "3", "--run",
                                "300")
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        for i in (1, 2, 3):
            mine = [l for l in lines if l.startswith("observer=%d " % i)]
            self.assertEqual(mine, ["observer=%d state=2 thread=seq" % i,
                                    "observer=%d state=0 thread=seq" % i])

    def test_usage_errors(self):
        for args in (["--observe", "2"], ["--run", "10"], ["--observe"],
                     ["--observe", "-1", "--run", "10"]):
            with self.subTest(args=args):
                self.assertEqual(
                    probe_test.run("camera-manager", *args).returncode, 2)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
