#!/usr/bin/env python3
"""Probe tests of the room's experimental JSON API and its debug dashboard
against the loopback simulator: a pipeline in a room takes requests from a
script file and the command line; both users' dashboards are written at
exit.

Usage: probe_test_experimental.py PATH_TO_KORA_PROBE [unittest args]
"""
import glob
import os
import re
import subprocess
import sys
import unittest
import zlib

import probe_test
from probe_helpers import ROOM_SIM
from probe_test import _run_sim_script

REQUESTS = r"""{"api":"setFixedTransportProtocol","params":{"protocol":2}}
{"api":"addCustomMonitorEvent","params":{"eventId":100000,"jsonParam":"{\"k\":1}"}}
{"api":"getEchoDelayInMS"}
{"api":"updatePrivateMapKey","params":{"privateMapKey":"PMK-planted-1"}}
{"api":"updatePrivateMapKey","params":{"privateMapKey":"PMK-planted-2"}
{"api":"noSuchApi","params":{}}
{"api":"setRoomType"}
{"api":"WendixLog","params":{"level":3,"line":12,"file":"app.mm","message":"from the app"}}
{"api":"checkDuplicateEnterRoom","params":{"check":1}}
"""



def _read_logs(tmp):
    """The text of every engine log file under tmp/logs (the compressed
    ones inflated)."""
    texts = []
    for path in glob.glob(os.path.join(tmp, "logs", "**", "*"),
                          recursive=True):
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        if path.endswith(".clog") and "Mavel_C_" in path:
            try:
                data = zlib.decompressobj(-15).decompress(data)
            except zlib.error:
                pass
        texts.append(data.decode("utf-8", "replace"))
    return "\n".join(texts)

class ExperimentalApiProbeTest(unittest.TestCase):
    """A (main pipeline, logging into a folder), B and C (sub pipelines)
    enter room 4501; A runs the requests of a file (one of them malformed, two
    carrying a key), one more from the command line, then enters its room
    again, which the duplicate-entry check switched on by a request
    refuses. A and B write their dashboard's panels while C, who leaves
    last, is still in the room."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
sim_start
"$PROBE" pipeline --env "$ENV" --root "$TMP/ra" --log-dir "$TMP/logs" \
    --dashboard-out "$TMP/dash_a.txt" \
    enter:alice:4501 until:OnEnterRoom until:OnUserOnline until:OnUserOnline \
    xapi-file:"$TMP/requests.txt" \
    'xapi:{"api":"setAudioCacheType","params":{"type":1}}' dash-show:1 \
    wait:500 enter:alice:4501 until:OnEnterRoom wait:4000 \
    > a.txt 2> a.err || echo "rc=$?" >> a.txt &
A=$!
"$PROBE" pipeline --sub --env "$ENV" --root "$TMP/rb" \
    --dashboard-out "$TMP/dash_b.txt" \
    enter:bob:4501 until:OnEnterRoom until:OnUserOnline until:OnUserOnline \
    wait:1500 > b.txt 2> b.err || echo "rc=$?" >> b.txt &
B=$!
"$PROBE" pipeline --sub --env "$ENV" --root "$TMP/rc" \
    enter:carol:4501 until:OnEnterRoom until:OnUserOnline until:OnUserOnline \
    until:OnUserOffline until:OnUserOffline \
    > c.txt 2> c.err || echo "rc=$?" >> c.txt &
C=$!
wait $A || true
wait $B || true
wait $C || true
sim_stop
"""

    @classmethod
    def setUpClass(cls):
        cls.runner = unittest.TestCase()
        import tempfile
        requests = tempfile.NamedTemporaryFile("w", delete=False,
                                               suffix=".txt")
        requests.write(REQUESTS)
        requests.close()
        cls.runner.addCleanup(os.unlink, requests.name)
        script = cls.SCRIPT.replace('"$TMP/requests.txt"',
                                    '"%s"' % requests.name)
        cls.tmp, read = _run_sim_script(cls.runner, script, 150)
        cls.a = read("a.txt")
        cls.b = read("b.txt")
        cls.c = read("c.txt")
        cls.dash_a = read("dash_a.txt")
        cls.dash_b = read("dash_b.txt")
        cls.logs = _read_logs(cls.tmp)

    @classmethod
    def tearDownClass(cls):
        cls.runner.doCleanups()

    def test_requests_answer_and_take_effect(self):
        for out in (self.a, self.b, self.c):
            self.assertNotIn("rc=", out)
            self.assertNotIn("timeout", out)
        results = re.findall(r"(?m)^result xapi n=(\d+) text=(.*)$", self.a)
        self.assertEqual([str(n) for n in range(1, 11)],
                         [n for n, _ in results])
        # Only the echo delay answers.
        self.assertEqual(["", "", "0", "", "", "", "", "", "", ""],
                         [t for _, t in results])
        # The custom monitor event reaches the engine.
        self.assertRegex(self.a, r"(?m)^report id=100000 ")
        # The duplicate-entry check the request switched on refuses the
        # second entry.
        self.assertIn("cb OnEnterRoom result=-3340", self.a)

    def test_log_folder_has_the_lines_and_no_key(self):
        self.assertTrue(self.logs)
        for line in (
                'vexa_api: CallExperimentalApi [msg:ok|json:'
                '{"api":"setFixedTransportProtocol","params":{"protocol":2}}]',
                'vexa_api: CallExperimentalApi [msg:ok|json:'
                '{"api":"setRoomType"}]',
                "vexa_api: CallExperimentalApi "
                "[msg:ok|api:updatePrivateMapKey]",
                "vexa_api: CallExperimentalApi "
                "[msg:invalid json|json_length:71]",
                "vexa_api: CallExperimentalApi "
                "[msg:illegal api|api:noSuchApi]"):
            self.assertIn(line, self.logs)
        self.assertNotIn("getEchoDelayInMS", self.logs)
        # The app's line at the fatal level is an error line; the process
        # went on.
        self.assertRegex(self.logs, r"\[E\]\[[^\n]*\[app\.mm:12\]"
                                    r"Wendix: from the app")
        self.assertNotIn("PMK-planted", self.logs)

    def test_each_dashboard_shows_the_local_and_a_remote_user(self):
        for dash in (self.dash_a, self.dash_b):
            panels = dict(re.findall(r"(?m)^panel (\S+) (.*)$", dash))
            local = [p for p in panels if p.startswith("local_user_0x")]
            self.assertEqual(1, len(local), dash)
            self.assertTrue(local[0].endswith("_main"))
            self.assertRegex(panels[local[0]],
                             r"logs=\d+ first=\d\d:\d\d:\d\d\.\d\d\d   "
                             r"sdkversion:\S+$")
            # Each remote user that is online has a panel; carol stays
            # until both have written theirs.
            self.assertIn("carol_main", panels, dash)
            self.assertRegex(panels["carol_main"], r"^status=.* logs=\d+ ")


class ExperimentalApiMediaProbeTest(unittest.TestCase):
    """Alice and bob send a tone each in room 4511; after 3 s alice asks
    for 44.1 kHz audio, which her encoder cannot make. Alice writes her
    dashboard while bob is still in the room."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
sim_start
"$PROBE" pipeline --env "$ENV" --root "$TMP/ra" --log-dir "$TMP/logs" \
    --mic tone:440 --dashboard-out "$TMP/dash_a.txt" \
    enter:alice:4511 until:OnEnterRoom until:OnUserOnline local-audio:start \
    wait:3000 'xapi:{"api":"setAudioQualityEx","params":{"sampleRate":44100,"channel":1,"bitrate":64}}' \
    wait:2500 > a.txt 2> a.err || echo "rc=$?" >> a.txt &
A=$!
"$PROBE" pipeline --sub --env "$ENV" --root "$TMP/rb" --mic tone:660 \
    --dashboard-out "$TMP/dash_b.txt" \
    enter:bob:4511 until:OnEnterRoom local-audio:start until:OnUserOnline \
    until:OnUserOffline > b.txt 2> b.err || echo "rc=$?" >> b.txt &
B=$!
wait $A || true
wait $B || true
sim_stop
"""

    @classmethod
    def setUpClass(cls):
        cls.runner = unittest.TestCase()
        cls.tmp, read = _run_sim_script(cls.runner, cls.SCRIPT, 150)
        cls.a = read("a.txt")
        cls.b = read("b.txt")
        cls.a_err = read("a.err")
        # The engine's INFO lines are in its log files, not on the console.
        cls.logs = _read_logs(cls.tmp)
        cls.dash_a = read("dash_a.txt")
        cls.dash_b = read("dash_b.txt")

    @classmethod
    def tearDownClass(cls):
        cls.runner.doCleanups()

    def test_panels_show_the_status_of_both_users(self):
        for out in (self.a, self.b):
            self.assertNotIn("rc=", out)
            self.assertNotIn("timeout", out)
        panels = dict(re.findall(r"(?m)^panel (\S+) (.*)$", self.dash_a))
        local = [p for p in panels if p.startswith("local_user_0x")]
        self.assertEqual(1, len(local), self.dash_a)
        self.assertRegex(panels[local[0]],
                         r"^status=RTT:\d+ms SEND: *\d+kbps LOSS:.*"
                         r"\|SVR:127\.0\.0\.\d+ logs=")
        self.assertIn("bob_main", panels, self.dash_a)
        # Bob's tone arrives: the audio figure of the received bitrate.
        self.assertRegex(panels["bob_main"],
                         r"^status=RTT:\d+ms RECV:\d+kbps .*"
                         r"\|BIT:-1\|[1-9]\d*kbps .*\|QUALITY: \d+\| logs=")
        local_b = [p for p in re.findall(r"(?m)^panel (\S+) ", self.dash_b)
                   if p.startswith("local_user_0x")]
        self.assertEqual(1, len(local_b), self.dash_b)
        self.assertRegex(self.dash_b, r"(?m)^panel local_user_0x\S+_main "
                                      r"status=RTT:\d+ms SEND:")

    def test_audio_at_44_1_khz_fails_in_the_encoder_only(self):
        results = re.findall(r"(?m)^result xapi n=(\d+) text=(.*)$", self.a)
        self.assertEqual([("1", "")], results)
        self.assertIn("AudioQualityDeviceParams: sample_rate=44100", self.logs)
        self.assertIn("opus_encoder_create failed", self.a_err)
        # No callback tells the app; the run goes on to its end.
        self.assertNotIn("cb OnError", self.a)
        self.assertIn("cb OnStatsCollected", self.a.split("result xapi")[1])


class ExperimentalProbeUsageTest(unittest.TestCase):
    """The new ops and option are checked before anything starts."""

    def test_bad_ops_are_usage_errors(self):
        env = ["--env", "{}", "--root", "/nonexistent"]
        for args in (env + ["xapi"], env + ["xapi-file:/nonexistent/req"],
                     env + ["dash-show:2"], env + ["dash-show"],
                     env + ["exit", "--dashboard-out"]):
            with self.subTest(args=args):
                r = subprocess.run([probe_test.PROBE, "pipeline"] + args,
                                   capture_output=True, timeout=30)
                self.assertEqual(2, r.returncode, r.stderr)
                self.assertIn(b"usage: kora-probe pipeline", r.stderr)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
