#!/usr/bin/env python3
"""Probe tests of the video consumer: streams made by ffmpeg (libx264 with
and without B-frames, a cut that starts on a delta frame, libx265) into
video-consume, with the decoder events, the key-frame requests, the
decoder notifications, the stream snapshot (against ffmpeg's first picture
with the psnr filter), custom rendering of I420 bytes (against ffmpeg's
decode), the view and its snapshot, and the last statistics line.

Usage: probe_test_video_consume.py PATH_TO_KORA_PROBE [unittest args]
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


def events(stdout):
    return [line for line in stdout.decode().splitlines() if line]


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class VideoConsumeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="videoconsume")
        src = ["-f", "lavfi", "-i", "testsrc2=size=160x120:rate=30",
               "-frames:v", "30"]
        cls.plain = os.path.join(cls.tmp, "plain.h264")
        ffmpeg(*src, "-c:v", "libx264", "-bf", "0", "-g", "10",
               "-pix_fmt", "yuv420p", cls.plain)
        cls.bframes = os.path.join(cls.tmp, "b.h264")
        ffmpeg(*src, "-c:v", "libx264", "-bf", "2", "-g", "10",
               "-pix_fmt", "yuv420p", cls.bframes)
        # The same stream from its fourth frame on: it starts on a delta.
        cls.cut = os.path.join(cls.tmp, "cut.h264")
        ffmpeg("-i", cls.plain, "-c", "copy", "-bsf:v",
               "noise=drop='lt(n\\,3)'", cls.cut)
        cls.hevc = os.path.join(cls.tmp, "s.h265")
        ffmpeg(*src, "-c:v", "libx265", "-x265-params",
               "log-level=none:keyint=10", cls.hevc)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def consume(self, *args):
        r = probe_test.run("video-consume", "--fps", "1000", *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        return events(r.stdout)

    def test_hardware_first_falls_back_to_software_once(self):
        for strategy in ("0", "2"):
            with self.subTest(strategy=strategy):
                # Paced so that the fallback is made before the next key
                # frame comes, as with a live sender.
                # The hardware session cannot be made.
                out = self.consume("--in", self.plain, "--strategy", strategy,
                                   "--fps", "100", "--vt-fault",
                                   "dec-create-fail:always")
                self.assertEqual(out[0],
                                 "event decoder_type type=Hardware codec=H264")
                self.assertIn("event decoder_type type=Software codec=H264",
                              out)
                self.assertEqual(out.count("notification id=53 warning=2106"),
                                 1)
                self.assertEqual(out.count("event request_key_frame"), 1)
                self.assertEqual(out.count("event decode_first"), 1)
                self.assertEqual(out[-1], "stats received=30 decoded=20 "
                                 "rendered=20 render_ts=290")

    def test_software_strategies_decode_every_frame(self):
        for strategy in ("1", "3"):
            with self.subTest(strategy=strategy):
                out = self.consume("--in", self.plain, "--strategy", strategy)
                self.assertEqual(out[0],
                                 "event decoder_type type=Software codec=H264")
                self.assertNotIn("event request_key_frame", out)
                self.assertEqual(out[-1], "stats received=30 decoded=30 "
                                 "rendered=30 render_ts=29")

    def test_b_frames_decode_all_but_the_held_back_pictures(self):
        out = self.consume("--in", self.bframes, "--strategy", "3")
        decoded = int(out[-1].split()[2].split("=")[1])
        self.assertGreaterEqual(decoded, 26)
        self.assertLessEqual(decoded, 30)

    def test_a_cut_asks_for_key_frames_until_one_comes(self):
        out = self.consume("--in", self.cut, "--strategy", "3")
        self.assertEqual(out.count("event request_key_frame"), 7)
        self.assertEqual(out[7], "event decoder_type type=Software codec=H264")
        self.assertTrue(out[-1].startswith("stats received=27 decoded=20 "))

    def test_hevc_without_a_decoder_is_an_error_per_key_frame(self):
        out = self.consume("--in", self.hevc, "--strategy", "3")
        self.assertEqual(
            out.count("event error code=-2304 msg=Video: Could not find "
                      "available hevc decoder."), 3)
        self.assertNotIn("event decode_first", out)
        self.assertTrue(out[-1].startswith("stats received=30 decoded=0 "))

    def test_background_decodes_nothing_and_moves_the_render_time(self):
        out = self.consume("--in", self.plain, "--strategy", "3",
                           "--background-at", "15")
        # Decoded pictures and frames dropped in the background both
        # count as rendered.
        self.assertEqual(out[-1], "stats received=30 decoded=15 "
                         "rendered=30 render_ts=29")

    def test_pause_keeps_decoding(self):
        out = self.consume("--in", self.plain, "--strategy", "3",
                           "--pause-at", "5", "--resume-at", "8")
        self.assertEqual(out.count("event decode_first"), 1)
        # How many pictures come out while paused depends on the pace.
        self.assertTrue(out[-1].startswith("stats received=30 decoded=30 "))
        self.assertTrue(out[-1].endswith(" render_ts=29"))

    # A stop resets the decoder: the key frame after the start makes it
    # again and its first picture is first again.
    def test_restart_raises_decode_first_again(self):
        out = self.consume("--in", self.plain, "--strategy", "3",
                           "--restart-at", "20")
        self.assertEqual(out.count("event decode_first"), 2)
        self.assertEqual(
            out.count("event decoder_type type=Software codec=H264"), 2)
        self.assertNotIn("event request_key_frame", out)
        self.assertEqual(out[-1], "stats received=30 decoded=30 "
                         "rendered=30 render_ts=29")

    # The stream snapshot is the first decoded picture: against ffmpeg's
    # own conversion of it to RGB.
    def test_stream_snapshot_matches_ffmpegs_first_picture(self):
        snap = os.path.join(self.tmp, "snap.png")
        out = self.consume("--in", self.plain, "--strategy", "3",
                           "--snapshot", "stream:" + snap)
        self.assertIn("snapshot stream width=160 height=120", out)
        first = os.path.join(self.tmp, "first.png")
        ffmpeg("-i", self.plain, "-frames:v", "1", first)
        r = subprocess.run(["ffmpeg", "-i", snap, "-i", first, "-lavfi",
                            "psnr", "-f", "null", "-"],
                           stdin=subprocess.DEVNULL, capture_output=True)
        line = [x for x in r.stderr.decode().splitlines() if "average:" in x]
        self.assertTrue(line, r.stderr)
        average = line[-1].split("average:")[1].split()[0]
        self.assertTrue(average == "inf" or float(average) >= 40, line[-1])

    def psnr(self, a, b, lavfi="psnr"):
        r = subprocess.run(["ffmpeg", "-i", a, "-i", b, "-lavfi", lavfi,
                            "-f", "null", "-"],
                           stdin=subprocess.DEVNULL, capture_output=True)
        line = [x for x in r.stderr.decode().splitlines() if "average:" in x]
        self.assertTrue(line, r.stderr)
        average = line[-1].split("average:")[1].split()[0]
        return float("inf") if average == "inf" else float(average)

    # Custom rendering of I420 bytes hands over every picture in order as
    # ffmpeg decodes it; with B-frames the pictures the decoder still holds
    # for reordering when the input ends are not handed over.
    def test_yuv_equals_ffmpegs_decode(self):
        frame = 160 * 120 * 3 // 2
        for name, stream, held in (("plain", self.plain, 0),
                                   ("bframes", self.bframes, 2)):
            with self.subTest(stream=name):
                ref = os.path.join(self.tmp, name + ".ref.yuv")
                ffmpeg("-i", stream, "-f", "rawvideo", "-pix_fmt", "yuv420p",
                       ref)
                got = os.path.join(self.tmp, name + ".yuv")
                out = self.consume("--in", stream, "--strategy", "1",
                                   "--yuv", got)
                with open(ref, "rb") as f:
                    expected = f.read()
                with open(got, "rb") as f:
                    data = f.read()
                self.assertEqual(len(expected), 30 * frame)
                self.assertEqual(len(data), (30 - held) * frame)
                self.assertTrue(data == expected[:len(data)],
                                "pictures differ from ffmpeg's decode")
                self.assertEqual(out.count(
                    "event render_first width=160 height=120"), 1)
                self.assertEqual(out.count(
                    "event resolution width=160 height=120"), 1)
                self.assertTrue(out[-1].startswith(
                    "stats received=30 decoded=%d rendered=%d " %
                    (30 - held, 30 - held)), out[-1])

    # A view of the stream's size shows the last picture drawn (the view's
    # rate gate may have left out the very last ones): its luma against
    # ffmpeg's decode of one of the last pictures.
    def test_view_snapshot_shows_the_last_picture(self):
        snap = os.path.join(self.tmp, "view.png")
        out = self.consume("--in", self.plain, "--strategy", "1", "--fps",
                           "60", "--view", "160x120", "--snapshot",
                           "view:" + snap)
        self.assertIn("snapshot view width=160 height=120", out)
        self.assertEqual(out.count("event render_first width=160 height=120"),
                         1)
        best = 0
        for n in range(20, 30):
            last = os.path.join(self.tmp, "last%d.png" % n)
            ffmpeg("-i", self.plain, "-vf", "select=eq(n\\,%d)" % n,
                   "-frames:v", "1", last)
            best = max(best, self.psnr(
                snap, last, "[0]format=gray[a];[1]format=gray[b];[a][b]psnr"))
        self.assertGreaterEqual(best, 40)

    def test_usage_errors(self):
        for flags in (["--view", "x"], ["--view", "0x5"],
                      ["--snapshot", "view:x.png"], ["--snapshot", "x"],
                      ["--yuv"]):
            with self.subTest(flags=flags):
                r = probe_test.run("video-consume", "--in", self.plain,
                                   *flags)
                self.assertEqual(r.returncode, 2)
        self.assertEqual(probe_test.run("video-consume").returncode, 2)

if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
