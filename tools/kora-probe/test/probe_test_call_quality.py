#!/usr/bin/env python3
"""Probe tests of the call-quality measure (kora-probe call-quality): the
analysis of two recordings made here with a known delay, hole and lost
mark, and short runs of two room clients through room-sim, clean and with
5 % loss, whose lines must have the interface's shape and sane values
(no real-time bound: the runs share a loaded machine under sanitizers).

Usage: probe_test_call_quality.py PATH_TO_KORA_PROBE [unittest args]
"""
import array
import os
import re
import subprocess
import sys
import tempfile
import unittest
import wave

import probe_test

LINE = re.compile(
    r"call-quality case=(\w+) cache=(\w+) direction=(a2b|b2a) marks=(\d+) "
    r"latency_p50_ms=(\d+) latency_p95_ms=(\d+) latency_max_ms=(\d+) "
    r"longest_gap_ms=(\d+) expand_pct=(\d+\.\d\d|none) "
    r"jb_delay_ms=(\d+|none)")
ANALYSIS = re.compile(
    r"marks=(\d+) latency_p50_ms=(\d+|none) latency_p95_ms=(\d+|none) "
    r"latency_max_ms=(\d+|none) longest_gap_ms=(\d+|none) "
    r"clock_starts=(\d+)/(\d+)")
RATE = 48000


def probe(*args, timeout=60):
    return subprocess.run([probe_test.PROBE] + list(args),
                          capture_output=True, text=True, timeout=timeout)


def read_samples(path):
    with wave.open(path) as w:
        return array.array("h", w.readframes(w.getnframes()))


def write_samples(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(samples.tobytes())


def write_clock(path, ns):
    with open(path, "w") as f:
        f.write("clock_start_ns=%d\n" % ns)


class CallQualityAnalyseProbeTest(unittest.TestCase):
    """A heard recording made from the sent signal: its card started 50 ms
    after the sender's, the signal 120 ms late (70 ms of silence at its
    start), a 100 ms hole (block-aligned) over one mark."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="kora-cq-test-")
        self.sent = os.path.join(self.tmp, "sent.wav")
        r = probe("call-quality", "--make-signal", self.sent, "--hz", "440",
                  "--seconds", "8")
        self.assertEqual(r.returncode, 0, r.stderr)
        write_clock(os.path.join(self.tmp, "sent_clock.txt"), 10 ** 12)
        write_clock(os.path.join(self.tmp, "heard_clock.txt"),
                    10 ** 12 + 50 * 10 ** 6)

    def tearDown(self):
        subprocess.run(["rm", "-rf", self.tmp])

    def analyse(self, samples, *extra):
        heard = os.path.join(self.tmp, "heard.wav")
        write_samples(heard, samples)
        r = probe("call-quality", "--analyse", self.sent,
                  os.path.join(self.tmp, "sent_clock.txt"), heard,
                  os.path.join(self.tmp, "heard_clock.txt"), *extra)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.splitlines()

    def heard(self, hole_at=None):
        samples = read_samples(self.sent)
        out = array.array("h", bytes(2 * RATE * 70 // 1000)) + samples
        if hole_at is not None:
            at = int(hole_at * RATE)
            for i in range(at, at + RATE // 10):
                out[i] = 0
        return out

    def marks_of(self, lines):
        return [l for l in lines if l.startswith("mark ")]

    def test_delay_and_gap(self):
        whole = self.analyse(self.heard(), "--series")
        m = ANALYSIS.fullmatch(whole[-1])
        self.assertIsNotNone(m, whole)
        marks = int(m.group(1))
        # The marks of 8 s from 0.5 s on, 250 to 349 ms apart; those of the
        # first 500 ms of the heard signal do not count.
        self.assertGreaterEqual(marks, 18)
        for value in m.group(2, 3, 4):
            self.assertAlmostEqual(int(value), 120, delta=6, msg=whole[-1])
        self.assertEqual(m.group(5), "0")
        self.assertEqual(m.group(6, 7), ("1", "1"))
        self.assertGreaterEqual(len(self.marks_of(whole)), marks)

        # The hole swallows the mark at 3.465 s of the sent signal (3.535 s
        # of the heard one): the others keep their latency.
        holed = self.analyse(self.heard(hole_at=3.5), "--series")
        m = ANALYSIS.fullmatch(holed[-1])
        self.assertIsNotNone(m, holed)
        self.assertEqual(int(m.group(1)), marks - 1, holed[-1])
        for value in m.group(2, 3, 4):
            self.assertAlmostEqual(int(value), 120, delta=6, msg=holed[-1])
        self.assertIn(int(m.group(5)), (90, 100), holed[-1])
        # --gaps names where each gap of at least its length begins.
        gaps = [l for l in self.analyse(self.heard(hole_at=3.5), "--gaps",
                                        "50") if l.startswith("gap ")]
        self.assertEqual(len(gaps), 1, gaps)
        m = re.fullmatch(r"gap at_ms=(\d+) gap_ms=(\d+)", gaps[0])
        self.assertIsNotNone(m, gaps)
        self.assertAlmostEqual(int(m.group(1)), 3500, delta=10, msg=gaps)
        self.assertIn(int(m.group(2)), (90, 100), gaps)
        self.assertFalse([l for l in self.analyse(self.heard(hole_at=3.5),
                                                  "--gaps", "200")
                          if l.startswith("gap ")])

    def test_a_mark_made_up_by_playout_is_left_out(self):
        samples = self.heard()
        # 20 ms of 1 kHz between two marks, as concealment could play it.
        mark = read_samples(self.sent)[RATE // 2:RATE // 2 + RATE // 50]
        at = int(2.2 * RATE)
        samples[at:at + len(mark)] = mark
        lines = self.analyse(samples, "--series")
        m = ANALYSIS.fullmatch(lines[-1])
        self.assertIsNotNone(m, lines)
        self.assertIn("latency_ms=none", "\n".join(self.marks_of(lines)))
        for value in m.group(2, 3, 4):
            self.assertAlmostEqual(int(value), 120, delta=6, msg=lines[-1])

    def test_after_a_long_outage_the_nearer_latency_is_taken(self):
        # 0.9 s of silence at 5.07 s, then the signal 60 ms further on: its
        # marks come 60 ms sooner.
        sent = read_samples(self.sent)
        samples = self.heard()[:int(5.07 * RATE)]
        samples += array.array("h", bytes(2 * int(0.9 * RATE)))
        samples += sent[int(5.96 * RATE):]
        lines = self.analyse(samples, "--series")
        marks = [re.fullmatch(r"mark at_ms=(\d+) latency_ms=(\d+|none)", l)
                 for l in self.marks_of(lines)]
        self.assertTrue(all(marks), lines)
        late = [int(m.group(2)) for m in marks if int(m.group(1)) > 6000]
        early = [int(m.group(2)) for m in marks
                 if 1000 < int(m.group(1)) < 5000]
        self.assertTrue(late and early, lines)
        for ms in late:
            self.assertAlmostEqual(ms, 60, delta=6, msg=lines)
        for ms in early:
            self.assertAlmostEqual(ms, 120, delta=6, msg=lines)

    def test_a_silent_recording_tells_nothing(self):
        lines = self.analyse(array.array("h", bytes(2 * RATE * 2)))
        self.assertEqual(lines, [
            "marks=0 latency_p50_ms=none latency_p95_ms=none "
            "latency_max_ms=none longest_gap_ms=none clock_starts=1/1"])


class CallQualityProbeTest(unittest.TestCase):
    """Two room clients for 10 s, the voice-call cache pair."""

    def measure(self, case, *extra):
        r = probe("call-quality", "--case", case, "--cache", "voice",
                  "--seconds", "10", *extra, timeout=150)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr[-3000:])
        lines = r.stdout.splitlines()
        self.assertEqual(len(lines), 2, r.stdout)
        found = {}
        for line in lines:
            m = LINE.fullmatch(line)
            self.assertIsNotNone(m, line)
            self.assertEqual(m.group(1, 2), (case, "voice"), line)
            found[m.group(3)] = m
        self.assertEqual(sorted(found), ["a2b", "b2a"], r.stdout)
        for m in found.values():
            line = m.group(0)
            # The far side's signal plays several seconds of the 10.
            self.assertGreaterEqual(int(m.group(4)), 8, line)
            p50, p95, top = (int(v) for v in m.group(5, 6, 7))
            self.assertLessEqual(p50, p95, line)
            self.assertLessEqual(p95, top, line)
            self.assertGreater(p50, 0, line)
            self.assertLess(top, 3000, line)
            self.assertLess(int(m.group(8)), 10000, line)
            if m.group(9) != "none":
                self.assertLessEqual(float(m.group(9)), 100.0, line)
            if m.group(10) != "none":
                self.assertLess(int(m.group(10)), 3000, line)
        return found

    def test_clean(self):
        found = self.measure("clean")
        for m in found.values():
            # The buffer's figures come from its collections while the far
            # side plays (every 2 s).
            self.assertNotEqual(m.group(10), "none", m.group(0))
            self.assertNotEqual(m.group(9), "none", m.group(0))

    def test_random_loss(self):
        # A kept run keeps the relay's packet trace and the simulator's
        # transcript of signalling beside the recordings.
        with tempfile.TemporaryDirectory() as keep:
            self.measure("loss5", "--keep", keep)
            for name in ("a_heard.wav", "b_heard.wav", "relay-trace.txt",
                         "room-sim-transcript.txt"):
                self.assertTrue(os.path.isfile(os.path.join(keep, name)),
                                name)
            with open(os.path.join(keep, "relay-trace.txt")) as f:
                self.assertIn('"cmd":1009', f.read())
            with open(os.path.join(keep, "room-sim-transcript.txt")) as f:
                heartbeats = [l for l in f if '"cmd":"0x2003"' in l]
            self.assertTrue(heartbeats)


class CallQualityUsageProbeTest(unittest.TestCase):
    def test_bad_arguments(self):
        for args in ([], ["--case", "clean"], ["--cache", "voice"],
                     ["--case", "rain", "--cache", "voice"],
                     ["--case", "clean", "--cache", "big"],
                     ["--case", "clean", "--cache", "voice", "--seconds",
                      "1"],
                     ["--make-signal", "/tmp/x.wav", "--hz", "440"],
                     ["--analyse", "a", "b", "c"],
                     ["--case", "clean", "--cache", "voice", "--audio-qos",
                      "0,20,25,4"],
                     ["--case", "clean", "--cache", "voice", "--audio-qos",
                      "0,20,25,4,x"]):
            r = probe("call-quality", *args, timeout=20)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("usage: kora-probe call-quality", r.stderr)
        r = probe("room-api", "--env", "{}", "--root", "/tmp", "--user", "u",
                  "--room", "1", "--jb-stats", "--log-reenter", timeout=20)
        self.assertEqual(r.returncode, 2)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
