#!/usr/bin/env python3
"""Probe tests of the room pipeline against the loopback simulator: two
pipelines in two processes (kora-probe pipeline) meet in a room, one leaves,
the other switches room, tries to enter the room it is in and is kicked out
by the simulator.

Usage: probe_test_pipeline_core.py PATH_TO_KORA_PROBE [unittest args]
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


class PipelineRoomProbeTest(unittest.TestCase):
    """A (the main pipeline, logging into a folder) and B (a sub pipeline)
    enter room 4401 of room-sim serve; B leaves with ExitRoomSync; A files an
    abnormal audio event, switches to room 4402, enters 4402 again with the
    duplicate-entry check off and then on, and is kicked out with code 2.
    In a network namespace of its own when one can be made."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
sim_start
"$PROBE" pipeline --env "$ENV" --root "$TMP/ra" --log-dir "$TMP/logs" \
    enter:alice:4401 until:OnEnterRoom until:OnUserOnline abnormal:10018 \
    until:OnUserOffline switch-room:4402 until:OnSwitchRoom \
    enter:alice:4402 wait:1500 dup-check:1 enter:alice:4402 \
    until:OnEnterRoom until:OnExitRoom:20000 release gone \
    > a.txt 2> a.err || echo "rc=$?" >> a.txt &
A=$!
"$PROBE" pipeline --sub --env "$ENV" --root "$TMP/rb" \
    enter:bob:4401 until:OnEnterRoom until:OnUserOnline wait:1000 \
    exit-sync:2 until:OnExitRoom release gone \
    > b.txt 2> b.err || echo "rc=$?" >> b.txt &
B=$!
wait $B || true
for i in $(seq 400); do grep -q 'result=-3340' a.txt && break; sleep 0.05; done
T=$(sed -n 's/^joined tinyid=//p' a.txt | head -1)
echo "kick $T 2 go away" >&3
wait $A || true
sim_stop
"""

    @classmethod
    def setUpClass(cls):
        # One run of the script serves every test of the class; its folder
        # goes with the class.
        cls.runner = unittest.TestCase()
        cls.tmp, read = _run_sim_script(cls.runner, cls.SCRIPT, 150)
        cls.a = read("a.txt")
        cls.b = read("b.txt")

    @classmethod
    def tearDownClass(cls):
        cls.runner.doCleanups()

    def callbacks(self, out):
        return [l for l in out.splitlines() if l.startswith("cb ")]

    def test_both_enter_and_see_each_other_on_and_offline(self):
        for out, me, other in ((self.a, "alice", "bob"),
                               (self.b, "bob", "alice")):
            self.assertNotIn("rc=", out)
            self.assertNotIn("timeout", out)
            self.assertRegex(out, r"(?m)^joined tinyid=[1-9]\d*$")
            self.assertRegex(out, r"(?m)^cb OnEnterRoom result=\d+ message=")
            self.assertIn("cb OnUserOnline user_id=%s" % other, out)
            # The entry's key-path point and its request and result events.
            self.assertRegex(out, r"(?m)^kpp event=40001 code=200$")
            self.assertRegex(out, r"(?m)^report id=5001 first=4401 ")
            self.assertRegex(out, r"(?m)^report id=5003 first=1 ")
            self.assertRegex(out, r"(?m)^gone after_ms=\d+$")
        self.assertRegex(self.a,
                         r"(?m)^cb OnUserOffline user_id=bob reason=\d+$")
        # B, an anchor without a microphone, leaves at once.
        m = re.search(r"(?m)^result exit-sync ms=(\d+)$", self.b)
        self.assertIsNotNone(m, self.b)
        self.assertLess(int(m.group(1)), 1500)
        self.assertIn("cb OnExitRoom code=0 message=", self.b)

    def test_abnormal_event_is_filed_while_in_the_room(self):
        self.assertRegex(self.a, r"(?m)^kpp event=39001 code=10018$")

    def test_switch_then_duplicate_entry_then_kick_out(self):
        cbs = self.callbacks(self.a)
        names = [l.split()[1] for l in cbs]
        switch = names.index("OnSwitchRoom")
        self.assertEqual("cb OnSwitchRoom error=0 message=", cbs[switch])
        self.assertRegex(self.a, r"(?m)^kpp event=40001 code=203$")
        self.assertRegex(self.a, r"(?m)^report id=5001 first=4402 ")
        # The first entry into the room A is in is swallowed; with the check
        # on, the engine's refusal reaches the client as entry result and
        # error.
        after = cbs[switch + 1:]
        self.assertEqual(
            ["cb OnEnterRoom result=-3340 message=Enter the same room.",
             "cb OnError error=-3340 message=Enter the same room."],
            [l for l in after if "-3340" in l])
        self.assertEqual(2, len(re.findall(r"(?m)^report id=5003 first=0 ",
                                           self.a)))
        # The simulator's kick ends in OnExitRoom with its code.
        self.assertRegex(after[-1], r"^cb OnExitRoom code=2 message=")

    def test_log_folder_has_the_api_lines_and_no_secrets(self):
        texts = []
        for path in glob.glob(os.path.join(self.tmp, "logs", "**", "*"),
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
        self.assertTrue(texts)
        joined = "\n".join(texts)
        self.assertIn("vexa_api: EnterRoom [", joined)
        self.assertNotIn("sig-", joined)
        self.assertNotIn("pmk-", joined)



class PipelineProbeUsageTest(unittest.TestCase):
    """Options and ops are checked before anything starts."""

    def test_bad_options_and_ops_are_usage_errors(self):
        env = ["--env", "{}", "--root", "/nonexistent"]
        cases = [
            [],
            ["--root", "/tmp", "exit"],
            env + ["enter:alice"],
            env + ["enter::1"],
            env + ["enter:alice:1:x"],
            env + ["until:"],
            env + ["until:OnExitRoom:x"],
            env + ["dup-check:2"],
            env + ["exit-sync"],
            env + ["wait:-1"],
            env + ["release:now"],
            env + ["fly:away"],
            env + ["--mystery", "exit"],
        ]
        for args in cases:
            with self.subTest(args=args):
                r = subprocess.run([probe_test.PROBE, "pipeline"] + args,
                                   capture_output=True, timeout=30)
                self.assertEqual(2, r.returncode, r.stderr)
                self.assertIn(b"usage: kora-probe pipeline", r.stderr)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
