#!/usr/bin/env python3
"""Probe tests of the room pipeline's services against the loopback
simulator: two pipelines in two processes (kora-probe pipeline) meet in a
room; one sends a burst of custom messages, which the other receives, and
tries the services' refusals (cross-room text, recordings, SEI).

Usage: probe_test_room_services.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import sys
import unittest

import probe_test
from probe_test import _run_sim_script


class RoomServicesProbeTest(unittest.TestCase):
    """A (the main pipeline) and B (a sub pipeline) enter room 4501 of
    room-sim serve. A sends 41 custom messages at once, then cross-room
    texts, SEI and recordings; B counts what arrives. In a network namespace
    of its own when one can be made."""

    SCRIPT = r"""
set -e
cd "$TMP"
mkdir rec
echo x > plain
mkfifo sim.in
"$PROBE" room-sim serve --addr auto < sim.in > ready.txt 2> sim.err &
SIM=$!
exec 3> sim.in
for i in $(seq 100); do [ -s ready.txt ] && break; sleep 0.05; done
ENV=$(sed -n 's/.* env=//p' ready.txt)
export KORA_NTP_SERVER=127.0.0.1
"$PROBE" pipeline --env "$ENV" --root "$TMP/ra" \
    enter:alice:4501 until:OnEnterRoom until:OnUserOnline wait:500 \
    msgs:41:5:10 msg:6:late \
    'connect-room:roomId=1' 'connect-room:{"userId":"carol"}' \
    until:OnError \
    sei:00:-6 sei:0102:1 \
    "audio-rec:$TMP/rec/a.ogg:0" "audio-rec:$TMP/plain/sub/a.wav:0" \
    "audio-rec:$TMP/rec/call.wav:0" "audio-rec:$TMP/rec/again.wav:0" \
    audio-rec-stop extra-listener:1 wait:1500 extra-listener:0 \
    exit until:OnExitRoom release gone \
    > a.txt 2> a.err || echo "rc=$?" >> a.txt &
A=$!
"$PROBE" pipeline --sub --env "$ENV" --root "$TMP/rb" \
    enter:bob:4501 until:OnEnterRoom until:OnUserOnline wait:4000 \
    exit until:OnExitRoom release gone \
    > b.txt 2> b.err || echo "rc=$?" >> b.txt &
B=$!
wait $A || true
wait $B || true
echo quit >&3
exec 3>&-
wait $SIM || true
"""

    @classmethod
    def setUpClass(cls):
        cls.runner = unittest.TestCase()
        cls.tmp, read = _run_sim_script(cls.runner, cls.SCRIPT, 150)
        cls.a = read("a.txt")
        cls.b = read("b.txt")

    @classmethod
    def tearDownClass(cls):
        cls.runner.doCleanups()

    def test_both_run_to_the_end(self):
        for out in (self.a, self.b):
            self.assertNotIn("rc=", out)
            self.assertNotIn("timeout", out)
            self.assertRegex(out, r"(?m)^gone after_ms=\d+$")

    def test_forty_of_forty_one_messages_are_sent_and_received(self):
        self.assertIn("result msgs accepted=40 refused=1", self.a)
        # The window is still full.
        self.assertIn("result msg value=0", self.a)
        got = re.findall(
            r"(?m)^cb OnCustomMessageReceived user_id=alice cmd_id=5 "
            r"seq=\d+ message=(\d+)-m* message_size=10$", self.b)
        self.assertEqual([str(i) for i in range(40)], got)
        self.assertNotIn("cmd_id=6", self.b)

    def test_cross_room_text_without_a_pair_of_keys_is_an_error(self):
        errors = [l for l in self.a.splitlines() if "ConnectOtherRoom" in l]
        # The unparsable text leaves no callback.
        self.assertEqual(
            ["cb OnError error=-2 message=[API][ConnectOtherRoom]:invalid "
             "param none user or room param"], errors)
        self.assertNotIn("event=40001 code=206", self.a)

    def test_sei_commands_and_data(self):
        results = re.findall(r"(?m)^result sei value=(\d)$", self.a)
        # A command of no meaning is refused; SEI data past the burst too.
        self.assertEqual(["0", "0"], results)

    def test_audio_recording_start_codes(self):
        self.assertEqual(
            ["-3", "-2", "0", "-1"],
            re.findall(r"(?m)^result audio-rec value=(-?\d+)$", self.a))


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
