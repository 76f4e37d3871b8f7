#!/usr/bin/env python3
"""Probe tests of the live audio jitter buffer's controller: live-ajb-ctl
on scripts of virtual time.

Usage: probe_test_live_jb.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import sys
import tempfile
import unittest

import probe_test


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


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
