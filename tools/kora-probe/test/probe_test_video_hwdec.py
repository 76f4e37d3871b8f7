#!/usr/bin/env python3
"""Probe tests of the hardware video decoder through video-consume: a
libx264 stream with B-frames and ffprobe's presentation times (--pts)
against ffmpeg's pictures, a repeated presentation time dropped by the
frame sorter, and the decompression session's faults (--vt-fault dec-...)
with the session lines, the key-frame requests and the fallbacks.

Usage: probe_test_video_hwdec.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test

FRAME = 160 * 120 * 3 // 2


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + list(args), check=True,
                   stdin=subprocess.DEVNULL, capture_output=True)


def events(stdout):
    return [line for line in stdout.decode().splitlines() if line]


def decoded(out):
    return int(out[-1].split()[2].split("=")[1])


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class VideoHwDecodeProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="videohwdec")
        src = ["-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30"]
        mkv = os.path.join(cls.tmp, "b.mkv")
        ffmpeg(*src, "-frames:v", "30", "-c:v", "libx264", "-bf", "2", "-g",
               "10", "-pix_fmt", "yuv420p", mkv)
        cls.bframes = os.path.join(cls.tmp, "b.h264")
        ffmpeg("-i", mkv, "-c", "copy", "-f", "h264", cls.bframes)
        cls.bframes_pts = os.path.join(cls.tmp, "b.pts")
        with open(cls.bframes_pts, "w") as f:
            subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v",
                            "-show_entries", "packet=pts", "-of", "csv=p=0",
                            mkv], check=True, stdout=f)
        cls.bframes_ref = os.path.join(cls.tmp, "b.ref.yuv")
        ffmpeg("-i", mkv, "-fps_mode", "passthrough", "-f", "rawvideo",
               "-pix_fmt", "yuv420p", cls.bframes_ref)
        cls.plain = os.path.join(cls.tmp, "plain.h264")
        ffmpeg(*src, "-frames:v", "30", "-c:v", "libx264", "-bf", "0", "-g",
               "10", "-pix_fmt", "yuv420p", cls.plain)
        cls.long = os.path.join(cls.tmp, "long.h264")
        ffmpeg(*src, "-frames:v", "130", "-c:v", "libx264", "-bf", "0", "-g",
               "30", "-pix_fmt", "yuv420p", cls.long)
        # HEVC under a name that does not say so.
        cls.hevc = os.path.join(cls.tmp, "s.bin")
        ffmpeg(*src, "-frames:v", "30", "-c:v", "libx265", "-x265-params",
               "log-level=none:keyint=10", "-f", "hevc", cls.hevc)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def consume(self, *args):
        r = probe_test.run("video-consume", "--fps", "1000", *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        return events(r.stdout)

    # Hardware only: the pictures leave in presentation order as ffmpeg
    # decodes them, all but the few the session and the sorter still hold.
    def test_b_frames_give_ffmpegs_pictures_in_order(self):
        got = os.path.join(self.tmp, "b.yuv")
        out = self.consume("--in", self.bframes, "--pts", self.bframes_pts,
                           "--strategy", "2", "--yuv", got)
        self.assertEqual(out[0], "event decoder_type type=Hardware codec=H264")
        self.assertEqual(out.count("session created n=1"), 1)
        self.assertNotIn("session created n=2", out)
        self.assertFalse([l for l in out if l.startswith(("event warning",
                                                          "event error"))])
        with open(self.bframes_ref, "rb") as f:
            expected = f.read()
        with open(got, "rb") as f:
            data = f.read()
        self.assertEqual(len(expected), 30 * FRAME)
        n = decoded(out)
        self.assertGreaterEqual(n, 22)
        self.assertLess(n, 30)
        self.assertEqual(len(data), n * FRAME)
        self.assertTrue(data == expected[:len(data)],
                        "pictures differ from ffmpeg's decode")

    def test_a_repeated_time_is_dropped_by_the_sorter(self):
        times = [n * 33 for n in range(30)]
        times[6] = times[5]
        pts = os.path.join(self.tmp, "repeat.pts")
        with open(pts, "w") as f:
            f.write("\n".join(str(t) for t in times) + "\n")
        out = self.consume("--in", self.plain, "--pts", pts, "--strategy", "2")
        self.assertEqual(out.count("sorter dropped pts=%d" % times[5]), 1)
        self.assertEqual(len([l for l in out if l.startswith("sorter")]), 1)

    def test_session_faults(self):
        clean = decoded(self.consume("--in", self.plain, "--strategy", "2"))
        # Bad data at frame 5: that frame alone is lost, once.
        out = self.consume("--in", self.plain, "--strategy", "2",
                           "--vt-fault", "dec-status:-8969@5")
        self.assertEqual(decoded(out), clean - 1)
        self.assertEqual(out.count("session created n=1"), 1)
        self.assertNotIn("event request_key_frame", out)
        # An invalid session forgets the parameter sets: the frames up to
        # the next key frame ask for one, which makes a new session.
        out = self.consume("--in", self.plain, "--strategy", "2",
                           "--vt-fault", "dec-status:-12903@5")
        self.assertEqual(out.count("event request_key_frame"), 4)
        self.assertIn("session created n=2", out)
        self.assertEqual(out.count("event decode_first"), 1)
        # One failed creation: warning 2106 and software from then on.
        out = self.consume("--in", self.plain, "--fps", "100", "--vt-fault",
                           "dec-create-fail:1")
        self.assertEqual(out[0], "event decoder_type type=Hardware codec=H264")
        self.assertEqual(out.count("notification id=53 warning=2106"), 1)
        self.assertIn("event decoder_type type=Software codec=H264", out)
        self.assertNotIn("session created n=1", out)
        # A session that gives no pictures: after 100 frames, software.
        # Each frame is decoded before the next is given, so the switch
        # meets the decode queue empty whatever its pace.
        out = self.consume("--in", self.long, "--vt-fault", "dec-no-output",
                           "--lockstep")
        self.assertEqual(out[0], "event decoder_type type=Hardware codec=H264")
        self.assertIn("event decoder_type type=Software codec=H264", out)
        self.assertEqual(out[-1].split()[1], "received=130")
        # Software takes over at the first key frame after the 100th frame
        # (one every 30): pictures 120 to 129.
        self.assertEqual(decoded(out), 10)

    def test_hevc_flag_reads_the_input_as_hevc(self):
        out = self.consume("--in", self.hevc, "--hevc", "--strategy", "3")
        self.assertEqual(
            out.count("event error code=-2304 msg=Video: Could not find "
                      "available hevc decoder."), 3)

    def test_usage_errors(self):
        short = os.path.join(self.tmp, "short.pts")
        with open(short, "w") as f:
            f.write("0\n33\n")
        for flags in (["--vt-fault", "dec-status:x@1"],
                      ["--vt-fault", "dec-create-fail:0"],
                      ["--vt-fault", "stuck"], ["--pts", short]):
            with self.subTest(flags=flags):
                r = probe_test.run("video-consume", "--in", self.plain,
                                   *flags)
                self.assertEqual(r.returncode, 2)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
