#!/usr/bin/env python3
"""Probe tests of the audio unit wrapper on the virtual audio hardware and
of the audio device's policies: audio-unit runs in fast mode, one run in
real time with sox making and checking the audio, and audio-policy rows.

Usage: probe_test_audio_unit.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import wave

PROBE = None


def _run(args, stdin=None):
    return subprocess.run([PROBE] + args, input=stdin, capture_output=True,
                          text=True, timeout=120)


def _fields(line):
    return dict(w.split("=", 1) for w in line.split() if "=" in w)


def _read_pcm(path):
    with wave.open(path, "rb") as w:
        raw = w.readframes(w.getnframes())
        return (w.getframerate(), w.getnchannels(),
                [int.from_bytes(raw[i:i + 2], "little", signed=True)
                 for i in range(0, len(raw), 2)])


class AudioUnitFastProbeTest(unittest.TestCase):
    """audio-unit --fast: periods run back to back on virtual time."""

    def test_minute_of_periods_far_faster_than_real_time(self):
        start = time.monotonic()
        r = _run(["audio-unit", "--fast", "--seconds", "60", "--in",
                  "tone:440"])
        wall = time.monotonic() - start
        self.assertEqual(0, r.returncode, r.stderr)
        lines = r.stdout.splitlines()
        self.assertEqual("start code=0 text=", lines[0])
        end = _fields(lines[-1])
        self.assertEqual("3000", end["periods"])
        self.assertEqual(str(3000 * 1920), end["captured_bytes"])
        self.assertEqual(str(3000 * 1920), end["played_bytes"])
        # A tenth of real time at most: enough to tell virtual time from the
        # clock, with room for a sanitizer build on a loaded machine.
        self.assertLess(int(end["elapsed_ms"]), 6000)
        self.assertLess(wall, 15)

    def test_buses_types_and_sizes(self):
        cases = [
            # args, captured per period, played per period
            (["--record", "--play"], 1920, 1920),
            (["--record"], 1920, 0),
            (["--play"], 0, 1920),
            (["--type", "2"], 1920, 1920),
            (["--rate", "44100", "--channels", "2", "--io-ms", "10"],
             1764, 1764),
            (["--rate", "16000", "--io-ms", "32"], 1024, 1024),
        ]
        for args, captured, played in cases:
            with self.subTest(args=args):
                r = _run(["audio-unit", "--fast", "--seconds", "1.28"] + args)
                self.assertEqual(0, r.returncode, r.stderr)
                end = _fields(r.stdout.splitlines()[-1])
                periods = int(end["periods"])
                self.assertGreater(periods, 0)
                self.assertEqual(captured * periods,
                                 int(end["captured_bytes"]))
                self.assertEqual(played * periods, int(end["played_bytes"]))

    def test_faults(self):
        cases = [
            (["--fault", "init:2"], "start code=0 text=", [], 0),
            (["--fault", "init:3"],
             "start code=-10875 text=initialize audio unit failed", [], None),
            (["--fault", "new:-108"],
             "start code=-108 text=AudioComponentInstanceNew failed", [], None),
            # One run of failures over 1 s: one warning; a new run after a
            # success 3 s after the first: a second.
            (["--seconds", "5", "--fault", "render:0:51", "--fault",
              "render:3000:1"], "start code=0 text=",
             ["warning code=1204 text=audiounit render failed.  "
              "error_code=-10863"] * 2, 52),
            (["--seconds", "2", "--fault", "render:0:1", "--fault",
              "render:1000:1"], "start code=0 text=",
             ["warning code=1204 text=audiounit render failed.  "
              "error_code=-10863"], 2),
            (["--fault", "format:100"], "start code=0 text=",
             ["format_changed scope=2 element=1",
              "format_changed scope=1 element=0"], 0),
        ]
        for args, start, events, failures in cases:
            with self.subTest(args=args):
                r = _run(["audio-unit", "--fast"] + args)
                lines = r.stdout.splitlines()
                self.assertEqual(start, lines[0])
                self.assertEqual(events, lines[1:-1])
                end = _fields(lines[-1])
                if failures is None:
                    self.assertEqual(1, r.returncode)
                    self.assertEqual("0", end["periods"])
                else:
                    self.assertEqual(0, r.returncode, r.stderr)
                    self.assertEqual(str(failures), end["render_failures"])

    def test_stall_loses_its_periods(self):
        r = _run(["audio-unit", "--fast", "--record", "--fault",
                  "stall:200:300"])
        self.assertEqual(0, r.returncode, r.stderr)
        end = _fields(r.stdout.splitlines()[-1])
        self.assertEqual("50", end["periods"])
        self.assertEqual(str(35 * 1920), end["captured_bytes"])

    def test_loopback_in_fast_mode_plays_back_what_it_heard(self):
        with tempfile.TemporaryDirectory() as tmp:
            out = os.path.join(tmp, "out.wav")
            r = _run(["audio-unit", "--fast", "--in", "loopback", "--out",
                      "wav:" + out])
            self.assertEqual(0, r.returncode, r.stderr)
            rate, channels, samples = _read_pcm(out)
            self.assertEqual((48000, 1, 48000), (rate, channels, len(samples)))
            # Nothing was ever played, so the loop stays silent.
            self.assertEqual(0, max(abs(s) for s in samples))

    def test_bad_arguments(self):
        for args in (["--in", "mic"], ["--out", "card"], ["--fault", "boom"],
                     ["--channels", "0"], ["--seconds"]):
            with self.subTest(args=args):
                self.assertEqual(2, _run(["audio-unit"] + args).returncode)


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class AudioUnitRealTimeProbeTest(unittest.TestCase):
    """THE one real-time run (10 s of wall time): --seconds 10 takes
    10 s +- 1 %, and the loop-through's output is its input delayed by at
    most one period."""

    def test_ten_seconds_of_loop_through(self):
        with tempfile.TemporaryDirectory() as tmp:
            src = os.path.join(tmp, "in.wav")
            out = os.path.join(tmp, "out.wav")
            subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16",
                            src, "synth", "10", "sine", "300-3000",
                            "vol", "0.5"], check=True)
            start = time.monotonic()
            r = _run(["audio-unit", "--seconds", "10", "--in", "wav:" + src,
                      "--out", "wav:" + out])
            wall = time.monotonic() - start
            self.assertEqual(0, r.returncode, r.stderr)
            end = _fields(r.stdout.splitlines()[-1])
            self.assertEqual("500", end["periods"])
            elapsed = int(end["elapsed_ms"])
            self.assertGreaterEqual(elapsed, 9900)
            self.assertLessEqual(elapsed, 10100)
            self.assertGreaterEqual(wall, 9.9)
            duration = subprocess.run(["soxi", "-D", out], check=True,
                                      capture_output=True, text=True).stdout
            self.assertAlmostEqual(10.0, float(duration), places=2)

            _, _, want = _read_pcm(src)
            _, _, got = _read_pcm(out)
            period = 960
            # Candidates by a short window first, then the whole file.
            delays = [d for d in range(period + 1)
                      if got[d:d + 4800] == want[:4800]]
            delays = [d for d in delays if got[d:] == want[:len(got) - d]]
            self.assertTrue(delays, "output is not the delayed input")
            # sox agrees: the aligned output minus the input is silence.
            aligned = os.path.join(tmp, "aligned.wav")
            clipped = os.path.join(tmp, "clipped.wav")
            d = delays[0]
            subprocess.run(["sox", out, aligned, "trim", "%ds" % d],
                           check=True)
            subprocess.run(["sox", src, clipped, "trim", "0",
                            "%ds" % (len(got) - d)], check=True)
            stat = subprocess.run(
                ["sox", "-m", "-v", "1", aligned, "-v", "-1", clipped, "-n",
                 "stat"], capture_output=True, text=True, check=True).stderr
            peak = [l for l in stat.splitlines()
                    if l.startswith("Maximum amplitude")][0]
            self.assertEqual(0.0, float(peak.split(":")[1]))
            print("real time: elapsed_ms=%d wall=%.3f s delay=%d frames"
                  % (elapsed, wall, d), file=sys.stderr)


class AudioPolicyProbeTest(unittest.TestCase):
    """audio-policy: the device's policies, one answer per line."""

    def _answers(self, lines):
        r = _run(["audio-policy"], stdin="\n".join(lines) + "\n")
        self.assertEqual(0, r.returncode, r.stderr)
        return r.stdout.splitlines()

    def test_rows(self):
        rows = [
            # VOIP: type route record remote force [model version]
            ("voip 1 2 1 1 0", "voip=0 soft3a=0"),
            ("voip 2 3 1 0 0", "voip=1 soft3a=1"),
            ("voip 0 2 1 0 0", "voip=1 soft3a=1"),
            ("voip 0 2 1 0 1", "voip=0 soft3a=0"),
            ("voip 0 4 1 1 0", "voip=0 soft3a=0"),
            ("voip 0 2 0 1 0", "voip=0 soft3a=0"),
            ("voip 2 2 1 1 0 iPhone12,1 13.3", "voip=0 soft3a=1"),
            ("voip 2 2 1 1 0 iPhone12,1 14.0", "voip=1 soft3a=1"),
            # Route: system user
            ("route 3 1", "expect=3"),
            ("route 4 2", "expect=4"),
            ("route 1 0", "expect=2"),
            ("route 2 1", "expect=1"),
            ("route 1 3", "expect=2"),
            # Models
            ("model iPhone8,1 17.0", "low=1 bad3a=0 ipad=0"),
            ("model iPad5,3 17.0", "low=1 bad3a=0 ipad=1"),
            ("model iPhone9,1 17.0", "low=0 bad3a=0 ipad=0"),
            ("model iPad6,3 17.0", "low=0 bad3a=0 ipad=1"),
            ("model iPod9,1 17.0", "low=1 bad3a=0 ipad=0"),
            ("model iPhone10,1 17.0", "low=0 bad3a=0 ipad=0"),
            ("model iPhone12,5 13.3", "low=0 bad3a=1 ipad=0"),
            ("model iPad7,2 17.0", "low=0 bad3a=1 ipad=1"),
            # Options and categories
            ("options 0", "text=0"),
            ("options 8", "text=DefaultToSpeaker"),
            ("options 17",
             "text=MixWithOthers|InterruptSpokenAudioAndMixWithOthers"),
            ("options 32", "text=AllowBluetoothA2DP"),
            ("options 32 9.3", "text=32"),
            ("options 192 14.0", "text=AllowAirPlay"),
            ("options 192 14.5",
             "text=AllowAirPlay|OverrideMutedMicrophoneInterruption"),
            ("category 0", "name=AVAudioSessionCategoryAmbient"),
            ("category 4", "name=AVAudioSessionCategoryPlayAndRecord"),
            ("category 6", "name=AVAudioSessionCategoryMultiRoute"),
            ("category 9999", "name=none"),
        ]
        got = self._answers([q for q, _ in rows])
        self.assertEqual([a for _, a in rows], got)

    def test_watchdog_on_virtual_time(self):
        cases = [
            ("playing with callbacks",
             ["0 want 0 1", "0 start 1000", "500 play", "1500 play",
              "2500 play", "3000 stop"], []),
            ("capturing all zeros",
             ["0 want 1 0", "0 start 1000", "500 capture 0", "1500 capture 0",
              "2100 stop"], ["1000 abnormal", "2000 abnormal"]),
            ("capturing sound, then nothing",
             ["0 want 1 0", "0 start 1000", "500 capture 900", "3100 stop"],
             ["2000 abnormal", "3000 abnormal"]),
            ("nothing wanted", ["0 start 500", "2000 stop"], []),
            ("start 0 does not start", ["0 want 0 1", "0 start 0",
                                        "3000 stop"], []),
            ("second start ignored",
             ["0 want 0 1", "0 start 1000", "100 start 100", "2100 stop"],
             ["2000 abnormal"]),
        ]
        for name, lines, want in cases:
            with self.subTest(name):
                self.assertEqual(want, self._answers(lines))


if __name__ == "__main__":
    PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main()
