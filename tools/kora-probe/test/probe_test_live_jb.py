#!/usr/bin/env python3
"""Probe tests of the live jitter buffers: live-ajb-ctl (the audio
controller alone) on scripts of virtual time, live-ajb (the normal audio
buffer) on FLV files that ffmpeg makes, its PCM checked against ffmpeg's
own decode and with sox, and live-vjb (the video buffer) on scripted
clocks.

Usage: probe_test_live_jb.py PATH_TO_KORA_PROBE [unittest args]
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_test_audio_codec import sine_fit_snr_db


def _fields(line):
    return dict(w.split("=", 1) for w in line.split() if "=" in w)


class LiveAjbCtlProbeTest(unittest.TestCase):
    def ctl(self, lines, *args):
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as f:
            f.write("\n".join(lines) + "\n")
            f.flush()
            r = probe_test.run("live-ajb-ctl", *args, f.name)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        return [_fields(l) for l in r.stdout.decode().splitlines()]

    def test_calm_stream_lowers_target_after_ten_seconds(self):
        lines = []
        for t in range(20, 11001, 20):
            lines += ["%d recv 20" % t, "%d decoded 1000" % t]
        out = self.ctl(lines, "--cache", "1000,5000,3000,0")
        by_t = {int(o["t"]): o for o in out}
        self.assertEqual(by_t[10000]["target"], "3000")
        self.assertEqual(by_t[11000]["target"], "2500")
        self.assertEqual(by_t[11000]["rate"], "1.00")

    def test_stall_opens_on_second_empty_read(self):
        lines = ["0 need 0", "100 need 200", "899 need 0", "900 need 0",
                 "910 need 0", "920 need 40"]
        out = self.ctl(lines, "--cache", "1000,5000,3000,0")
        got = [(o["t"], o["loading"], o["history_blocks"]) for o in out]
        self.assertEqual(got, [("0", "0", "0"), ("100", "0", "0"),
                               ("899", "0", "0"), ("900", "1", "0"),
                               ("910", "1", "0"), ("920", "0", "1")])

    def test_heavy_jitter_raises_target_to_maximum(self):
        lines = []
        for i in range(1, 200):
            t = i * 80  # 60 ms late on a 20 ms frame
            lines += ["%d recv 20" % t, "%d decoded 1000" % t]
        out = self.ctl(lines, "--cache", "1000,5000,3000,0")
        targets = sorted({int(o["target"]) for o in out})
        self.assertEqual(targets, [3000, 4000, 5000])

    def test_bad_usage_fails(self):
        self.assertNotEqual(probe_test.run("live-ajb-ctl").returncode, 0)
        self.assertNotEqual(
            probe_test.run("live-ajb-ctl", "--cache", "1,2", "x").returncode, 0)


def _wav_left(path):
    """Rate and the first channel of a 16-bit WAV file the probe wrote."""
    with open(path, "rb") as f:
        data = f.read()
    channels, rate = struct.unpack("<HI", data[22:28])
    pcm = data[44:]
    samples = struct.unpack("<%dh" % (len(pcm) // 2), pcm)
    return rate, samples[0::channels]


def _onset(x):
    return next(i for i, v in enumerate(x) if abs(v) > 1000)


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class LiveAjbProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="live-ajb-")
        cls.flv = os.path.join(cls.dir, "sine.flv")
        cls.long_flv = os.path.join(cls.dir, "long.flv")
        for path, seconds in ((cls.flv, 6), (cls.long_flv, 40)):
            subprocess.run(
                ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=48000:duration=%d" % seconds,
                 "-ac", "2", "-c:a", "aac", "-b:a", "128k", "-f", "flv", path],
                check=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def ajb(self, lines, *args, flv=None):
        args = list(args) + ["--flv", flv or self.flv]
        if lines is not None:
            script = os.path.join(self.dir, "script.txt")
            with open(script, "w") as f:
                f.write("\n".join(lines) + "\n")
            args += ["--script", script]
        r = probe_test.run("live-ajb", *args)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        return r.stdout.decode().splitlines()

    @staticmethod
    def pulls(count, ms=10, start=0, *fmt):
        return ["%d pull %d %s" % (start + i * ms, ms, " ".join(fmt))
                for i in range(count)]

    def test_pcm_matches_ffmpeg_decode(self):
        wav = os.path.join(self.dir, "plain.wav")
        out = self.ajb(["0 put 100000"] + self.pulls(700), "--cache",
                       "1000,20000,20000,1", "--pcm-out", wav)
        self.assertFalse([l for l in out if " speed " in l])
        _, ours = _wav_left(wav)
        ff = subprocess.run(
            ["ffmpeg", "-v", "error", "-i", self.flv, "-f", "s16le", "-ac",
             "2", "-ar", "48000", "-"], capture_output=True, check=True,
            timeout=120).stdout
        ff = struct.unpack("<%dh" % (len(ff) // 2), ff)[0::2]
        # Coarse alignment at the tone's onset, then the best lag near it.
        coarse = _onset(ours) - _onset(ff)
        start = 48000
        best = min(range(coarse - 200, coarse + 201), key=lambda lag: sum(
            (ours[start + lag + i] - ff[start + i]) ** 2
            for i in range(0, 4800, 4)))
        span = range(start, len(ff) - 48000)
        signal = sum(ff[i] ** 2 for i in span)
        noise = sum((ours[i + best] - ff[i]) ** 2 for i in span) or 1e-9
        self.assertGreater(10 * math.log10(signal / noise), 40)
        # As clean a tone as ffmpeg's (AAC itself leaves about 35 dB).
        self.assertAlmostEqual(
            sine_fit_snr_db(ours[start + best:start + best + 9600], 48000,
                            440),
            sine_fit_snr_db(ff[start:start + 9600], 48000, 440), delta=0.5)

    @unittest.skipUnless(shutil.which("sox"), "sox not installed")
    def test_speed_changes_keep_the_pitch(self):
        wav = os.path.join(self.dir, "fast.wav")
        out = self.ajb(["0 put 100000"] + self.pulls(600), "--cache",
                       "200,1000,500,0", "--pcm-out", wav)
        speeds = [l.split()[-1] for l in out if " speed " in l]
        self.assertEqual(speeds, ["rate=1.100", "rate=1.000"])
        stat = subprocess.run(["sox", wav, "-n", "trim", "0.5", "2", "remix",
                               "1", "stat"],
                              capture_output=True, timeout=60).stderr.decode()
        hz = float([l for l in stat.splitlines()
                    if l.startswith("Rough")][0].split(":")[1])
        self.assertAlmostEqual(hz, 440, delta=5)
        # Played faster: more of the stream went by than was played.
        ts = [int(_fields(l)["playing_ts"]) for l in out if " pull " in l]
        self.assertGreater(ts[200] - ts[100], 1050)

    def test_stall_reset_and_stats(self):
        lines = ["0 put 20"] + self.pulls(60, 10, 10) + [
            "700 stats", "710 put 100", "720 pull 10", "730 pull 10 44100 1",
            "735 put 100", "736 pull 10", "740 reset", "750 pull 10",
            "760 stats"]
        out = self.ajb(lines, "--cache", "1000,5000,5000,1")
        events = [l.split()[1] for l in out if " pull " not in l]
        self.assertEqual(events[:3], ["decoder", "block_begin", "stats"])
        self.assertIn("block_end", events)
        by_t = {_fields(l)["t"]: _fields(l) for l in out if " pull " in l}
        # Loading after the stall: silent until 3000 ms are cached.
        self.assertEqual(by_t["720"]["silent"], "1")
        self.assertEqual(by_t["730"]["bytes"], "882")
        self.assertEqual(by_t["730"]["silent"], "1")
        self.assertEqual(by_t["736"]["silent"], "0")
        self.assertEqual(by_t["750"]["bytes"], "0")
        stats = [_fields(l) for l in out if " stats " in l]
        self.assertEqual(stats[0]["received"], "20")
        self.assertEqual(stats[0]["target"], "5000")
        self.assertEqual(len(stats[0]["buckets"].split(",")), 9)
        self.assertEqual(stats[1]["received"], "0")

    def test_flood_is_cut_and_unread_packets_drop(self):
        out = self.ajb(["0 put 1500"], flv=self.long_flv)
        cut = [_fields(l) for l in out if " discard " in l]
        self.assertEqual(len(cut), 1)
        # 1407 packets are 30016 ms: cut back to 5000 ms, 21 ms a packet.
        self.assertEqual(cut[0]["n"], str((30016 - 5000) // 21))
        lines = ["0 pull 10", "600 put 10", "610 stats"]
        out = self.ajb(lines, flv=self.long_flv)
        self.assertEqual(_fields(out[-1])["discard"], "9")

    def test_remote_configuration_keys(self):
        out = self.ajb(["0 put 5", "10 stats"], "--cache", "1000,5000,5000,1",
                       "--config",
                       "tarn.audio.jitterbuffer.force_update_cache_time=true",
                       "--config", "tarn.audio.jitterbuffer.max_cache_time=1500")
        self.assertEqual(_fields(out[-1])["target"], "1500")
        r = probe_test.run("live-ajb", "--config", "no.such.key=1", "--flv",
                           self.flv)
        self.assertNotEqual(r.returncode, 0)

    def test_own_pace_plays_the_file(self):
        out = self.ajb(None)
        pulls = [_fields(l) for l in out if " pull " in l]
        self.assertGreater(len(pulls), 690)
        heard = [p for p in pulls if p["silent"] == "0"]
        self.assertGreater(len(heard), 550)
        self.assertFalse([l for l in out if " error " in l])

    def test_low_latency_buffer_plays_the_tone(self):
        wav = os.path.join(self.dir, "quor.wav")
        out = self.ajb(None, "--quor", "--pcm-out", wav)
        pulls = [_fields(l) for l in out if " pull " in l]
        heard = [p for p in pulls if p["silent"] == "0"]
        self.assertGreater(len(heard), 550)
        # Low latency: the cache stays below the 1500 ms maximum.
        self.assertLess(max(int(p["cache_ms"]) for p in pulls[100:500]), 1500)
        _, ours = _wav_left(wav)
        self.assertGreater(sine_fit_snr_db(ours[96000:105600], 48000, 440),
                           30)
        out = self.ajb(["0 put 20", "0 pull 25", "10 pull 10 44100 1",
                        "20 stats"], "--quor")
        by_t = {_fields(l)["t"]: _fields(l) for l in out if " pull " in l}
        self.assertEqual(by_t["0"]["bytes"], "3840")
        self.assertEqual(by_t["10"]["bytes"], "882")
        self.assertEqual(_fields(out[-1])["target"], "500")

    def test_bad_usage_fails(self):
        self.assertNotEqual(probe_test.run("live-ajb").returncode, 0)
        self.assertNotEqual(probe_test.run(
            "live-ajb", "--flv", "/nonexistent.flv").returncode, 0)


class LiveVjbProbeTest(unittest.TestCase):
    def vjb(self, lines, *args):
        with tempfile.NamedTemporaryFile("w", suffix=".txt") as f:
            f.write("\n".join(lines) + "\n")
            f.flush()
            r = probe_test.run("live-vjb", *args, f.name)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        return r.stdout.decode().splitlines()

    @staticmethod
    def frames(count, gap=40, gop=25, start_t=0, prebuffer=None, base=0):
        """Frame lines; with `prebuffer` they come at the stream's pace."""
        out = []
        for i in range(count):
            t = start_t if prebuffer is None else \
                start_t + max(0, i - prebuffer) * gap
            pts = base + i * gap
            out.append("%d frame key=%d pts=%d dts=%d" %
                       (t, 1 if i % gop == 0 else 0, pts, pts))
        return out

    @staticmethod
    def pops(out):
        return [_fields(l) for l in out if " pop " in l]

    def test_pace_follows_the_audio_clock(self):
        cases = [
            ("in sync", 0, 3, "1.00", 40),
            ("video 1 s ahead", -1000, 3, "0.70", 57),
            ("audio ahead", 500, 60, "2.20", 18),
        ]
        for name, lead, prebuffer, speed, interval in cases:
            with self.subTest(name=name):
                lines = ["0 writable 2", "0 audio lead=%d" % lead]
                lines += self.frames(100, prebuffer=prebuffer)
                pops = self.pops(self.vjb(lines, "--auto-render"))[5:25]
                self.assertEqual({p["speed"] for p in pops}, {speed})
                self.assertEqual({int(p["interval"]) for p in pops},
                                 {interval})

    def test_intervals_are_clamped(self):
        lines = ["0 writable 2"] + self.frames(4, gap=5000, base=1000) + [
            "4000 stats"]
        intervals = [int(p["interval"]) for p in self.pops(self.vjb(lines))]
        self.assertEqual(intervals, [0, 1000, 1000, 1000])
        lines = ["0 writable 2", "0 audio lead=1000"] + self.frames(
            40, gap=8, base=1000) + ["100 stats"]
        pops = self.pops(self.vjb(lines, "--auto-render"))
        self.assertEqual(int(pops[3]["interval"]), 5)

    def test_gops_drop_when_audio_leads_by_3001_ms(self):
        # The rule runs as frames come too: the lone key frame, then the
        # GOPs of 1, 2 and 3 s, each as the key frame after it comes.
        for audio, dropped in ((3001, []),
                               (3002, ["n=1", "n=25", "n=25", "n=25"])):
            with self.subTest(audio=audio):
                lines = ["0 writable 2", "0 render 1", "0 audio %d" % audio,
                         "0 frame key=1 pts=0 dts=0"]
                lines += self.frames(125, base=1000)
                lines += ["10 stats"]
                out = self.vjb(lines)
                drops = [l.split()[2] for l in out if " drop " in l]
                self.assertEqual(drops, dropped)
                if dropped:
                    self.assertIn("why=lag", [l for l in out
                                              if " drop " in l][0])

    def test_cache_of_50_s_keeps_the_last_gop(self):
        lines = ["0 writable 2"] + self.frames(1252, gop=50) + ["10 stats"]
        out = self.vjb(lines)
        # Cut as the frame of 50 s comes; the first pop takes its key frame.
        self.assertIn("t=0 drop n=1250 why=cache", out)
        self.assertEqual(_fields(out[-1])["cache_frame_count"], "1")

    def test_held_pops_keep_the_cache_bounded(self):
        # A consumer that never takes a frame: 120 s of frames come.
        lines = ["0 writable 1"] + self.frames(3000, gop=50, prebuffer=0)
        lines += ["120000 stats"]
        out = self.vjb(lines)
        stats = _fields(out[-1])
        self.assertFalse(self.pops(out))
        self.assertLessEqual(int(stats["cache_frame_count"]), 1300)
        self.assertLess(int(stats["cache_duration_ms"]), 50000)
        self.assertGreater(int(stats["dropped_frame_count"]), 1000)

    def test_sei_released_in_pts_order_by_the_audio_clock(self):
        lines = ["0 writable 2", "0 audio 1"] + self.frames(50) + [
            "0 sei type=5 pts=100", "0 sei type=5 pts=200",
            "0 sei type=5 pts=300", "100 audio 150", "200 audio 250",
            "300 audio 1000", "400 stats"]
        out = self.vjb(lines)
        seis = [(l.split()[0], l.split()[-1]) for l in out if " sei " in l]
        self.assertEqual([p for _, p in seis],
                         ["pts=100", "pts=200", "pts=300"])
        ts = [int(t[2:]) for t, _ in seis]
        self.assertTrue(100 <= ts[0] < 200 <= ts[1] < 300 <= ts[2] < 400, ts)

    def test_timer_modes(self):
        lines = ["0 writable 0"] + self.frames(40, gap=25, gop=40,
                                               prebuffer=2) + ["1100 stats"]
        out = self.vjb(lines)
        modes = [l.split()[-1] for l in out if " timer " in l]
        self.assertEqual(modes, ["mode=Fast", "mode=Normal",
                                 "mode=LowLatency"])
        self.assertEqual(_fields(out[-1])["stream_fps"], "40")
        lines = ["0 writable 0"] + self.frames(10, prebuffer=2) + [
            "200 writable 2", "300 stats"]
        modes = [l.split()[-1] for l in self.vjb(lines) if " timer " in l]
        self.assertEqual(modes, ["mode=Fast", "mode=Normal", "mode=Fast"])

    def test_waits_for_a_key_frame(self):
        lines = ["0 frame key=0 pts=0 dts=0", "1000 frame key=0 pts=40 dts=40",
                 "2001 frame key=0 pts=80 dts=80",
                 "2002 frame key=1 pts=120 dts=120", "2100 reset",
                 "2200 frame key=0 pts=160 dts=160", "2300 stats"]
        out = self.vjb(lines)
        self.assertEqual([l for l in out if "keyframe" in l],
                         ["t=0 keyframe_request", "t=2001 keyframe_request",
                          "t=2200 keyframe_request"])
        self.assertEqual([p["pts"] for p in self.pops(out)], ["120"])
        stats = _fields(out[-1])
        self.assertEqual(len(stats) - 1, 19)

    def test_bad_usage_fails(self):
        self.assertNotEqual(probe_test.run("live-vjb").returncode, 0)
        self.assertNotEqual(
            probe_test.run("live-vjb", "/nonexistent.txt").returncode, 0)


class LiveStatsTextProbeTest(unittest.TestCase):
    def test_five_groups(self):
        r = probe_test.run("live-stats-text")
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        lines = r.stdout.decode().splitlines()
        self.assertEqual([l.split(":")[0] for l in lines],
                         ["SVR", "CPU", "FPS", "QUE", "AUDIO"])
        self.assertEqual(lines[2], "FPS:25,24(25),24,25")
        self.assertEqual(
            lines[3],
            "QUE:1493| 320,280,8,2,1,60,55 | -35,-12,0 | 3000|DRP:4 | 3")
        self.assertEqual(lines[4], "AUDIO:44100,1|48000,2|2000,3,812")
        self.assertNotEqual(probe_test.run("live-stats-text", "x").returncode,
                            0)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
