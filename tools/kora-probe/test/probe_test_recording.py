#!/usr/bin/env python3
"""Probe tests of the local recorder: `record` writes each of the five file
formats from inputs ffmpeg makes (a 1 kHz tone as 44.1 kHz stereo WAV, a
2 s 320x240 25 fps H.264 test picture in Annex B), and the peers read them
back: ffprobe and ffmpeg (MP4, M4A, ADTS), sox (WAV), mediainfo where it is
installed (MP4). Also the bad-input codes, silent filling across a dropped
second, progress lines, adts-header and annexb-to-avcc.

Usage: probe_test_recording.py PATH_TO_KORA_PROBE [unittest args]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test

# One AAC frame at 48 kHz.
AAC_FRAME_S = 1024 / 48000


def _fields(line):
    return dict(w.split("=", 1) for w in line.split() if "=" in w)


def _ffprobe(path, *extra):
    out = subprocess.run(["ffprobe", "-v", "error", "-print_format", "json",
                          "-show_streams", "-show_format", *extra, path],
                         capture_output=True, check=True, timeout=60).stdout
    return json.loads(out)


def _decodes(path):
    r = subprocess.run(["ffmpeg", "-v", "error", "-xerror", "-i", path,
                        "-f", "null", "-"], capture_output=True, timeout=120)
    return r.returncode == 0 and not r.stderr.strip(), r.stderr.decode()


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("ffprobe"),
                     "ffmpeg/ffprobe not installed")
class RecordingProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="recording-probe-")
        # 2 s inputs, and 0.6 s ones for the cases whose outcome does not
        # depend on the length (they are fed in real time).
        cls.inputs = {}
        for name, seconds in (("in", 2), ("short", 0.6)):
            wav = os.path.join(cls.dir, name + ".wav")
            h264 = os.path.join(cls.dir, name + ".h264")
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi",
                            "-i", "sine=f=1000:sample_rate=44100:duration=%s"
                            % seconds, "-ac", "2", wav],
                           check=True, timeout=60)
            # No B-frames: the recorder takes frames in presentation order,
            # as the engine's encoders give them.
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi",
                            "-i", "testsrc=size=320x240:rate=25:duration=%s"
                            % seconds, "-pix_fmt", "yuv420p", "-c:v",
                            "libx264", "-bf", "0", "-bsf:v",
                            "h264_mp4toannexb", "-f", "h264", h264],
                           check=True, timeout=60)
            cls.inputs[name] = (wav, h264)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def record(self, out, fmt, rtype, *extra, video=True, audio=True,
               inputs="in"):
        wav, h264 = self.inputs[inputs]
        args = ["record", "--out", out, "--format", str(fmt), "--type",
                str(rtype)]
        if audio:
            args += ["--audio-wav", wav]
        if video:
            args += ["--video-h264", h264, "--fps", "25"]
        r = probe_test.run(*args, *extra)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        lines = r.stdout.decode().splitlines()
        starts = [_fields(l) for l in lines if l.startswith("start ")]
        completes = [_fields(l) for l in lines if l.startswith("complete ")]
        progress = [int(_fields(l)["ms"]) for l in lines
                    if l.startswith("progress ")]
        self.assertEqual(len(starts), 1, lines)
        return starts[0], completes, progress

    def assert_completed(self, completes, code=0):
        self.assertEqual(len(completes), 1, completes)
        self.assertEqual(int(completes[0]["code"]), code, completes)
        return completes[0]

    def test_every_format_passes_the_peers(self):
        cases = [(1, "out.mp4", 2), (5, "out.m4a", 0), (4, "out.aac", 0),
                 (2, "out.wav", 0), (3, "out.pcm", 0)]
        for fmt, name, rtype in cases:
            with self.subTest(format=fmt):
                out = self.path(name)
                start, completes, _ = self.record(out, fmt, rtype,
                                                  video=(fmt == 1))
                self.assertEqual(start["code"], "0")
                done = self.assert_completed(completes)
                self.assertTrue(os.path.exists(out))
                self.assertGreater(int(done["duration_ms"]), 1800)
                if fmt in (1, 4, 5):
                    ok, err = _decodes(out)
                    self.assertTrue(ok, err[-2000:])
                if fmt in (1, 5):
                    self.check_mpeg4(out, with_video=(fmt == 1))
                elif fmt == 4:
                    s = _ffprobe(out)["streams"]
                    self.assertEqual(len(s), 1)
                    self.assertEqual(s[0]["codec_name"], "aac")
                    self.assertEqual(s[0]["profile"], "LC")
                    self.assertEqual(int(s[0]["sample_rate"]), 48000)
                    self.assertEqual(s[0]["channels"], 1)
                elif fmt == 2:
                    self.check_wav(out, done)
                else:
                    size = os.path.getsize(out)
                    self.assertEqual(size, int(done["size"]))
                    self.assertEqual(size % 2, 0)
                    # 2 bytes per 48 kHz mono sample, about 2 s of them.
                    self.assertAlmostEqual(size / 2 / 48000, 2.0, delta=0.1)

    def check_mpeg4(self, out, with_video):
        info = _ffprobe(out)
        streams = info["streams"]
        audio = [s for s in streams if s["codec_type"] == "audio"]
        video = [s for s in streams if s["codec_type"] == "video"]
        self.assertEqual(len(audio), 1)
        self.assertEqual(audio[0]["codec_name"], "aac")
        self.assertEqual(audio[0]["profile"], "LC")
        self.assertEqual(int(audio[0]["sample_rate"]), 48000)
        self.assertEqual(audio[0]["channels"], 1)
        a_start = float(audio[0]["start_time"])
        self.assertAlmostEqual(a_start, 0, delta=AAC_FRAME_S)
        brand = info["format"]["tags"]["major_brand"]
        if not with_video:
            self.assertEqual(video, [])
            self.assertEqual(brand.strip(), "M4A")
            return
        self.assertEqual(len(video), 1)
        self.assertEqual(video[0]["codec_name"], "h264")
        self.assertEqual((video[0]["width"], video[0]["height"]), (320, 240))
        v_start = float(video[0]["start_time"])
        self.assertAlmostEqual(v_start, 0, delta=AAC_FRAME_S)
        self.assertLessEqual(abs(a_start - v_start), AAC_FRAME_S)
        if shutil.which("mediainfo"):
            r = subprocess.run(["mediainfo", "--Output=JSON", out],
                               capture_output=True, check=True, timeout=60)
            tracks = json.loads(r.stdout)["media"]["track"]
            kinds = {t["@type"]: t for t in tracks}
            self.assertEqual(kinds["General"]["Format"], "MPEG-4")
            self.assertEqual(kinds["Video"]["Format"], "AVC")
            self.assertEqual(kinds["Audio"]["Format"], "AAC")
            self.assertEqual(kinds["Video"]["Width"], "320")

    def check_wav(self, out, done):
        if not shutil.which("sox"):
            self.skipTest("sox not installed")
        info = subprocess.run(["sox", "--i", out], capture_output=True,
                              check=True, timeout=60).stdout.decode()
        fields = {k.strip(): v.strip() for k, v in
                  (l.split(":", 1) for l in info.splitlines() if ":" in l)}
        self.assertEqual(fields["Sample Rate"], "48000")
        self.assertEqual(fields["Channels"], "1")
        self.assertEqual(fields["Precision"], "16-bit")
        self.assertEqual(os.path.getsize(out), 44 + int(done["size"]))

    def audio_packets(self, out):
        r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a",
                            "-count_packets", "-show_entries",
                            "stream=nb_read_packets", "-of", "csv=p=0", out],
                           capture_output=True, check=True, timeout=60)
        return int(r.stdout.decode().strip())

    def test_filling_across_a_dropped_second(self):
        counts = {}
        for fill in (False, True):
            out = self.path("drop-%d.mp4" % fill)
            extra = ["--drop-audio", "500:1000"] + (["--fill"] if fill else [])
            _, completes, _ = self.record(out, 1, 2, *extra)
            self.assert_completed(completes)
            ok, err = _decodes(out)
            self.assertTrue(ok, err[-2000:])
            counts[fill] = self.audio_packets(out)
        # About 47 AAC frames make a second: filling puts most of them back
        # (a frame arriving less than five frames ahead of the filler is
        # taken as it is; a loaded machine may leave the filler behind at
        # Stop).
        self.assertGreaterEqual(counts[True] - counts[False], 30, counts)
        self.assertGreaterEqual(counts[True], 75, counts)

    def test_bad_input_ends_with_its_code(self):
        _, completes, _ = self.record(self.path("resize.mp4"), 1, 2,
                                      "--resize-at", "10", inputs="short")
        self.assert_completed(completes, 6)
        _, completes, _ = self.record(
            self.path("missing/out.mp4"), 1, 2, inputs="short")
        self.assert_completed(completes, 5)
        _, completes, _ = self.record(self.path("missing/out.pcm"), 3, 0,
                                      video=False, inputs="short")
        self.assert_completed(completes, 5)
        start, completes, _ = self.record(self.path("zero"), 0, 0,
                                          video=False, inputs="short")
        self.assertEqual(start["code"], "2")
        self.assertEqual(completes, [])

    def test_stop_before_the_streams_leaves_the_apps_file(self):
        out = self.path("apps.mp4")
        with open(out, "wb") as f:
            f.write(b"the app's own file")
        # Audio and video asked for, only audio given.
        _, completes, _ = self.record(out, 1, 2, video=False, inputs="short")
        done = self.assert_completed(completes, 8)
        self.assertEqual(done["size"], "0")
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"the app's own file")

    def test_progress_counts_up_from_the_first_frame(self):
        _, completes, progress = self.record(self.path("progress.mp4"), 1, 2,
                                             "--interval", "400")
        self.assert_completed(completes)
        self.assertGreaterEqual(len(progress), 3, progress)
        self.assertEqual(progress, sorted(progress))
        self.assertLess(progress[0], 800)
        self.assertLessEqual(progress[-1], 2000)

    def test_adts_header(self):
        cases = [("137", "48000", "1", "fff94c40121ffc"),
                 ("1100", "48000", "1", "fff94c408a7ffc"),
                 ("100", "44100", "2", "fff950800d7ffc")]
        for length, rate, channels, hex_out in cases:
            with self.subTest(length=length, rate=rate):
                r = probe_test.run("adts-header", length, rate, channels)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout.decode().strip(), hex_out)
        r = probe_test.run("adts-header", "137", "50000", "1")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, b"")

    def test_annexb_to_avcc(self):
        cases = [("000000016701000001680200000165070809",
                  "0000000267010000000268020000000465070809"),
                 ("00000165aabb", "0000000365aabb"),
                 ("0000000365aabb", "0000000365aabb")]
        for hex_in, hex_out in cases:
            with self.subTest(hex_in=hex_in):
                r = probe_test.run("annexb-to-avcc", hex_in)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout.decode().strip(), hex_out)
        self.assertEqual(probe_test.run("annexb-to-avcc", "0g").returncode, 2)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
