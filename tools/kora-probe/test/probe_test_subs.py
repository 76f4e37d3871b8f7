#!/usr/bin/env python3
"""Probe tests of the remote channel manager's subscriptions and services:
kora-probe remote-subs runs the manager on virtual time from a script on
standard input and prints what it sends and reports.

Usage: probe_test_subs.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import subprocess
import sys
import unittest

import probe_test


def _remote_subs(script):
    proc = subprocess.run([probe_test.PROBE, "remote-subs"],
                          input=script.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    return proc.returncode, proc.stdout.decode().splitlines()


def _subscribes(lines):
    """(t, {tinyid: bits}) of every subscribe line."""
    out = []
    for line in lines:
        m = re.match(r"t=(\d+) subscribe (.*)$", line)
        if m:
            items = dict(item.split(":") for item in m.group(2).split(","))
            out.append((int(m.group(1)),
                        {int(k): int(v, 16) for k, v in items.items()}))
    return out


class RemoteSubsProbeTest(unittest.TestCase):
    """Scripted scenarios end to end: the automatic hold window, a mute
    sent at once, the ARQ timer on demand and the cache limits."""

    def run_script(self, script):
        rc, lines = _remote_subs(script)
        self.assertEqual(0, rc, lines)
        return lines

    def test_auto_receive_holds_video_for_five_seconds(self):
        lines = self.run_script(
            "0 mode auto\n0 host enter 5:alice\n10 av enter 5:alice:9\n"
            "20 packet 5 2 300\n7100 end\n")
        self.assertIn("t=10 added alice 1", lines)
        self.assertIn("t=10 added alice 2", lines)
        removed = [l for l in lines if " removed " in l]
        self.assertEqual(["t=6000 removed alice 2 reason=5"], removed)
        # The video bit goes with the channel; audio stays.
        subs = _subscribes(lines)
        self.assertIn((6000, {5: 0x8}), subs)

    def test_mute_removes_with_reason_2_and_is_sent_within_100_ms(self):
        base = ("0 mode manual\n0 host enter 5:alice\n"
                "10 av enter 5:alice:9\n20 sub alice 1 on mute\n"
                "30 sub alice 2 on view\n40 packet 5 2 10\n")
        for call, reason in (("mute", 2), ("view", 1)):
            with self.subTest(call=call):
                lines = self.run_script(
                    base + "2000 sub alice 2 off %s\n2300 end\n" % call)
                self.assertIn("t=2000 removed alice 2 reason=%d" % reason,
                              lines)
                sent = [t for t, users in _subscribes(lines)
                        if t >= 2000 and users.get(5) == 0x8]
                self.assertTrue(sent and sent[0] <= 2100, lines)

    def test_subscribe_requests_never_closer_than_100_ms(self):
        lines = self.run_script(
            "0 mode manual\n0 host enter 5:alice 6:bob\n"
            "10 av enter 5:alice:9 6:bob:9\n20 sub alice 1 on mute\n"
            "50 sub bob 1 on mute\n70 sub alice 2 on view\n"
            "90 sub bob 2 on view\n600 end\n")
        times = [t for t, _ in _subscribes(lines)]
        self.assertGreaterEqual(len(times), 2, lines)
        self.assertTrue(all(b - a >= 100 for a, b in zip(times, times[1:])),
                        times)
        # The burst ends merged: both users with audio and video.
        self.assertEqual({5: 0x9, 6: 0x9}, _subscribes(lines)[-1][1])

    def test_arq_timer_on_demand(self):
        lines = self.run_script(
            "0 mode auto\n0 host enter 5:alice\n10 av enter 5:alice:8\n"
            "20 arq\n"
            "6000 arq\n6100 av exit 5:alice:8\n7000 arq\n7500 end\n")
        arq = [l for l in lines if "arq-timer" in l]
        # Off after more than 5 s idle, then with the channel table empty.
        self.assertEqual(["t=20 arq-timer on", "t=5040 arq-timer off",
                          "t=6000 arq-timer on", "t=6600 arq-timer off",
                          "t=7000 arq-timer on", "t=7010 arq-timer off"], arq)

    def test_cache_lines(self):
        lines = self.run_script(
            "0 mode auto\n0 host enter 5:alice\n10 av enter 5:alice:8\n"
            "20 role 21\n30 cache 100 900\n40 chorus 1\n50 chorus 0\n"
            "60 cache -1 -1\n70 play min_cache_audience=600\n80 end\n")
        cache = [l for l in lines if " cache " in l]
        self.assertEqual(["t=10 cache alice 1 min=300 max=1600",
                          "t=20 cache alice 1 min=700 max=2500",
                          "t=30 cache alice 1 min=100 max=900",
                          "t=40 cache alice 1 min=20 max=100",
                          "t=50 cache alice 1 min=100 max=900",
                          "t=60 cache alice 1 min=700 max=2500",
                          "t=70 cache alice 1 min=600 max=2500"], cache)

    def test_bad_line_is_refused(self):
        rc, _ = _remote_subs("10 mode sideways\n")
        self.assertEqual(2, rc)
        rc, _ = _remote_subs("10 reset\n5 start\n")
        self.assertEqual(2, rc)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
