#!/usr/bin/env python3
"""Probe tests of the C++ room API (kora-probe room-api): two processes in
one room of room-sim, each entering only through the room cloud's shared
instance with a tone on its virtual microphone and its playout recorded,
hear each other's tone; the listener calls come in the order of a call.

Usage: probe_test_room_api.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import subprocess
import sys
import unittest

import probe_test
from probe_test import _run_sim_script


def _stat(path, start, length):
    r = subprocess.run(["sox", path, "-n", "trim", str(start), str(length),
                        "stat"], capture_output=True, text=True)
    rms = re.search(r"RMS\s+amplitude:\s+([\d.]+)", r.stderr)
    freq = re.search(r"Rough\s+frequency:\s+(\d+)", r.stderr)
    return (float(rms.group(1)) if rms else None,
            int(freq.group(1)) if freq else None, r.stderr)


class RoomApiProbeTest(unittest.TestCase):
    """A plays 440 Hz, B 660 Hz, both for 5 s in room 8848."""

    SCRIPT = r"""
set -e
cd "$TMP"
mkfifo sim.in
"$PROBE" room-sim serve --addr auto --forward-all < sim.in > ready.txt \
    2> sim.err &
SIM=$!
exec 3> sim.in
for i in $(seq 100); do [ -s ready.txt ] && break; sleep 0.05; done
ENV=$(sed -n 's/.* env=//p' ready.txt)
export KORA_NTP_SERVER=127.0.0.1
side() {  # NAME HZ [OPTION...]
    "$PROBE" room-api --env "$ENV" --root "$TMP/r$1" --user u$1 \
        --room 8848 --seconds 5 --mic tone:$2 --speaker "$TMP/$1.wav" \
        > $1.txt 2> $1.err || echo "rc=$?" >> $1.txt
}
side a 440 &
A=$!
side b 660 &
B=$!
wait $A
wait $B
exec 3>&-
wait $SIM || true
"""

    def test_two_clouds_hear_each_other(self):
        tmp, read = _run_sim_script(self, self.SCRIPT, 120)
        for me, other in (("a", "b"), ("b", "a")):
            out = read(me + ".txt")
            self.assertNotIn("rc=", out)
            lines = out.splitlines()
            entered = [l for l in lines if l.startswith("event onEnterRoom")]
            self.assertEqual(len(entered), 1, out)
            self.assertGreaterEqual(
                int(entered[0].split("result=")[1]), 0, out)
            self.assertIn("event onRemoteUserEnterRoom user=u" + other, lines)
            self.assertIn(
                "event onUserAudioAvailable user=u%s available=1" % other,
                lines)
            self.assertIn("event onFirstAudioFrame user=u" + other, lines)
            self.assertIn("event onSendFirstLocalAudioFrame", lines)
            self.assertIn("event onExitRoom reason=0", lines)
            self.assertLess(lines.index(entered[0]),
                            lines.index("event onExitRoom reason=0"))
            self.assertRegex(lines[-1], r"^version=\S+ sub_cloud=0$")
        for me, hz in (("a", 660), ("b", 440)):
            rms, freq, text = _stat(os.path.join(tmp, me + ".wav"), 1.5, 2.5)
            self.assertIsNotNone(freq, text)
            self.assertLessEqual(abs(freq - hz), 10, me + "\n" + text)
            self.assertGreater(rms, 0.01, me + "\n" + text)


class RoomApiSubCloudProbeTest(unittest.TestCase):
    """A enters through a sub cloud with a re-entering log listener, B
    through the shared instance; they still hear each other."""

    SCRIPT = RoomApiProbeTest.SCRIPT.replace(
        'side a 440 &', 'side a 440 --sub-cloud --log-reenter &').replace(
        '--speaker "$TMP/$1.wav" \\', '--speaker "$TMP/$1.wav" $3 $4 \\')

    def test_sub_cloud_enters_and_log_listener_reenters(self):
        tmp, read = _run_sim_script(self, self.SCRIPT, 120)
        a, b = read("a.txt"), read("b.txt")
        self.assertNotIn("rc=", a + b)
        self.assertIn("event onFirstAudioFrame user=ub", a.splitlines())
        self.assertIn("event onFirstAudioFrame user=ua", b.splitlines())
        calls = re.search(r"(?m)^log_reenter calls=(\d+)$", a)
        self.assertIsNotNone(calls, a)
        self.assertGreater(int(calls.group(1)), 0, a)
        self.assertRegex(a.splitlines()[-1], r"^version=\S+ sub_cloud=1$")
        self.assertRegex(b.splitlines()[-1], r"^version=\S+ sub_cloud=0$")
        rms, freq, text = _stat(os.path.join(tmp, "a.wav"), 1.5, 2.5)
        self.assertIsNotNone(freq, text)
        self.assertLessEqual(abs(freq - 660), 10, text)


class RoomApiConvertProbeTest(unittest.TestCase):
    CASES = [
        (["rotation", "3"], "degrees=270"),
        (["rotation", "4"], "degrees=0"),
        (["rotation", "-1"], "degrees=0"),
        (["mirror", "0"], "mirror=auto"),
        (["mirror", "5"], "mirror=disable"),
        (["mirror", "-2"], "mirror=disable"),
        (["qos", "1", "0"], "preference=1 control_mode=0"),
        (["qos", "0", "2"], "preference=2 control_mode=1"),
        (["layout", "10", "20", "110", "70"], "x=10 y=20 width=100 height=50"),
        (["pixel", "1"], "format=I420"),
        (["pixel", "0"], "format=-1"),
        (["pixel", "6"], "format=-1"),
    ]

    def test_conversion_rules(self):
        for args, want in self.CASES:
            r = subprocess.run([probe_test.PROBE, "room-api-convert"] + args,
                               capture_output=True, text=True, timeout=20)
            self.assertEqual(r.returncode, 0, args)
            self.assertEqual(r.stdout.strip(), want, args)
        for args in ([], ["rotation"], ["pixel", "x"], ["spin", "1"]):
            r = subprocess.run([probe_test.PROBE, "room-api-convert"] + args,
                               capture_output=True, text=True, timeout=20)
            self.assertEqual(r.returncode, 2, args)


class RoomApiUsageProbeTest(unittest.TestCase):
    def test_bad_arguments(self):
        for args in ([], ["--env", "{}"], ["--env", "{}", "--root", "/tmp",
                                            "--user", "u", "--room", "0"],
                     ["--env", "{}", "--root", "/tmp", "--user", "u",
                      "--room", "1", "--mic", "noise"],
                     ["--bogus"]):
            r = subprocess.run([probe_test.PROBE, "room-api"] + args,
                               capture_output=True, text=True, timeout=20)
            self.assertEqual(r.returncode, 2, args)
            self.assertIn("usage: kora-probe room-api", r.stderr)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
