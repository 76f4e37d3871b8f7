#!/usr/bin/env python3
"""Probe tests of the live player's reporting side: live-report (one
playback reporter on virtual time over a printing report channel),
live-whitelist (the report white list, with aliases from a hosts file and
from the platform's resolver inside a private namespace) and live-timing
(the first-frame timing).

Usage: probe_test_live_report.py PATH_TO_KORA_PROBE [unittest args]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test

URL = "http://play.example/live/s1.flv?bizid=7"
HOSTS = ("127.0.0.1 localhost\n"
         "127.0.0.21 edge.partner.test edge.norvane-cdn.test\n"
         "127.0.0.22 other.partner.test other-alias.elsewhere.test\n")


def _script(lines):
    f = tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False)
    f.write("\n".join(lines) + "\n")
    f.close()
    return f.name


class LiveReportProbeTest(unittest.TestCase):
    def report(self, lines, *args):
        path = _script(lines)
        try:
            r = probe_test.run("live-report", *args, path)
        finally:
            os.unlink(path)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        out = []
        for line in r.stdout.decode().splitlines():
            head, _, body = line.partition(" json=")
            fields = dict(w.split("=", 1) for w in head.split() if "=" in w)
            kind = head.split()[1]
            if body:
                fields["data"] = json.loads(body)["data"][0]
            out.append((int(fields["t"]), kind, fields))
        return out

    def tick(self, extra=""):
        return ("tick start_ms=0 url=%s stream_id=s1 bizid=b connect_ms=80 "
                "first_audio_ms=300 first_video_recv_ms=200 "
                "first_video_decoded_ms=250 first_video_rendered_ms=400 %s"
                % (URL, extra)).strip()

    def test_begin_interval_end_and_the_channel_interval(self):
        out = self.report([
            "0 start", "0 " + self.tick("errors=3,5"),
            "2000 tick decode_fps=20", "4000 channel_interval 5000",
            "8000 tick decode_fps=30", "12000 config datareport.enable=0",
            "16000 config datareport.enable=1", "17000 stop"])
        got = [(t, kind, f.get("command"), f.get("reason")) for t, kind, f
               in out]
        self.assertEqual(got, [
            (0, "report", "40101", None),
            (10000, "report", "40100", None),
            # The 5 s pace of the channel from the interval report on.
            (15000, "dropped", "40100", "disabled"),
            (17000, "report", "40100", None),
            (17000, "report", "40102", None)])
        begin = out[0][2]["data"]
        self.assertEqual(begin["u32_first_frame_down"], "200")
        self.assertEqual(begin["u32_first_i_frame"], "400")
        self.assertEqual(begin["u32_connect_server_time"], "80")
        self.assertEqual(begin["u32_video_decode_type"], "-1")
        self.assertEqual(begin["uint32_module_id"], 1005)
        interval = out[1][2]["data"]
        self.assertEqual(interval["u32_fps"], "16")  # (0 + 20 + 30) / 3
        self.assertEqual(interval["str_error_code_arr"], "[3,5]")
        self.assertEqual(interval["u32_internal_time_in_ms"], "10000")
        self.assertEqual(interval["uint32_data_type"], 2)
        self.assertEqual(out[3][2]["data"]["str_error_code_arr"], "[]")
        end = out[4][2]["data"]
        self.assertEqual(end["u64_playtime"], "17")
        self.assertEqual(end["u32_first_frame_black"], "0")

    def test_fail_report_and_the_extra_report_of_acceleration(self):
        out = self.report([
            "0 start", "0 tick start_ms=0 url=%s errors=1,2" % URL,
            "3000 stop"], "--type", "1")
        self.assertEqual([(t, f["command"], f["module"]) for t, _, f in out],
                         [(3000, "40501", "1005"), (3000, "40402", "1004")])
        self.assertEqual(out[0][2]["data"]["str_error_code_arr"], "[1,2]")
        self.assertEqual(out[0][2]["data"]["u32_stream_begin"], "-1")
        self.assertEqual(out[1][2]["data"]["total_time"], "3000")

    def test_interval_of_a_refused_url_is_withheld(self):
        tick = self.tick().replace(URL, "http://refused.example/live/x")
        out = self.report(["0 start", "0 " + tick, "10000 stop"])
        self.assertEqual(
            [(t, kind, f["command"], f.get("reason")) for t, kind, f in out],
            [(0, "report", "40101", None),
             (10000, "dropped", "40100", "whitelist"),
             (10000, "report", "40102", None)])

    def test_bad_scripts_fail(self):
        path = _script(["0 tick nosuch=1"])
        try:
            self.assertNotEqual(
                probe_test.run("live-report", path).returncode, 0)
        finally:
            os.unlink(path)
        self.assertNotEqual(probe_test.run("live-report").returncode, 0)


class LiveWhitelistProbeTest(unittest.TestCase):
    URLS = ["http://edge.partner.test/a", "http://other.partner.test/b",
            "WEBRTC://any.test/c", "http://x.test/d?BizId=1", ""]

    def lines(self, r):
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        return r.stdout.decode().splitlines()

    def test_alias_from_a_hosts_file_turns_true_after_the_lookup(self):
        with tempfile.NamedTemporaryFile("w", suffix=".hosts") as f:
            f.write(HOSTS)
            f.flush()
            lines = self.lines(probe_test.run(
                "live-whitelist", "--list", "norvane", "--hosts", f.name,
                "--wait-ms", "100", *self.URLS))
        first = ["url=%s allowed=%d" % (u, a)
                 for u, a in zip(self.URLS, [0, 0, 1, 1, 0])]
        second = ["url=%s allowed=%d" % (u, a)
                  for u, a in zip(self.URLS, [1, 0, 1, 1, 0])]
        self.assertEqual(lines, first + second)

    def test_empty_list_entry_allows_every_host(self):
        lines = self.lines(probe_test.run(
            "live-whitelist", "--list", "x,", "--wait-ms", "0",
            "http://any.test/a"))
        self.assertEqual(lines, ["url=http://any.test/a allowed=1"] * 2)

    def test_platform_resolver_in_a_private_namespace(self):
        if os.geteuid() != 0 or not shutil.which("unshare"):
            self.skipTest("needs root and unshare (runs in its own "
                          "namespace)")
        with tempfile.NamedTemporaryFile("w", suffix=".hosts") as f:
            f.write(HOSTS)
            f.flush()
            r = subprocess.run(
                ["unshare", "-m", "-n", "sh", "-c",
                 'ip link set lo up && mount --bind "$0" /etc/hosts && '
                 'exec "$1" live-whitelist --list norvane --wait-ms 300 '
                 'http://edge.partner.test/a http://other.partner.test/b',
                 f.name, probe_test.PROBE],
                capture_output=True, timeout=60)
        self.assertEqual(self.lines(r), [
            "url=http://edge.partner.test/a allowed=0",
            "url=http://other.partner.test/b allowed=0",
            "url=http://edge.partner.test/a allowed=1",
            "url=http://other.partner.test/b allowed=0"])


class LiveTimingProbeTest(unittest.TestCase):
    def test_points_and_repeats(self):
        path = _script(["50 point 1", "100 point 0", "250 point 1",
                        "400 point 2", "450 point 2", "500 point 3 0",
                        "500 point 4 1", "600 point 5 -7", "700 point 9 3"])
        try:
            r = probe_test.run("live-timing", path)
        finally:
            os.unlink(path)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        fields = [dict(w.split("=", 1) for w in l.split())
                  for l in r.stdout.decode().splitlines()]
        got = [(f["t"], f["received"], f["decoded"], f["rendered"],
                f["decoder"], f["codec"], f["error"]) for f in fields]
        self.assertEqual(got, [
            # A decode before any reception is kept.
            ("50", "0", "50", "0", "1", "0", "0"),
            ("100", "100", "50", "0", "1", "0", "0"),
            ("250", "100", "50", "0", "1", "0", "0"),
            ("400", "100", "50", "400", "1", "0", "0"),
            ("450", "100", "50", "400", "1", "0", "0"),
            ("500", "100", "50", "400", "0", "0", "0"),
            ("500", "100", "50", "400", "0", "1", "0"),
            ("600", "100", "50", "400", "0", "1", "-7"),
            ("700", "100", "50", "400", "0", "1", "-7")])


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
