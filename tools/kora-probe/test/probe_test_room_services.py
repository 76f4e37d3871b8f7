#!/usr/bin/env python3
"""Probe tests of the room pipeline's services against the loopback
simulator: two pipelines in two processes (kora-probe pipeline) meet in a
room; one sends a burst of custom messages, which the other receives, and
tries the services' refusals (cross-room text, recordings, SEI).

Usage: probe_test_room_services.py PATH_TO_KORA_PROBE [unittest args]
A second pair talks (tone microphones): A records the call's playout and
a local MP4 of its audio and camera while both tag their audio packets with
extra data, which the other side prints; ffprobe and sox read the
recordings.
"""
import os
import re
import shutil
import subprocess
import sys
import unittest

import probe_test
from probe_helpers import ROOM_SIM
from probe_test import _run_sim_script


class RoomServicesProbeTest(unittest.TestCase):
    """A (the main pipeline) and B (a sub pipeline) enter room 4501 of
    room-sim serve. A sends 41 custom messages at once, then cross-room
    texts, SEI and recordings; B counts what arrives. In a network namespace
    of its own when one can be made."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
mkdir rec
echo x > plain
sim_start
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
sim_stop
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


@unittest.skipUnless(shutil.which("sox") and shutil.which("ffprobe"),
                     "sox or ffprobe not installed")
class RoomServicesCallProbeTest(unittest.TestCase):
    """A (tone 440, a camera replaying a 320x240 H.264 file) and B (tone
    660) talk in room 4502 for 7 s, both with the extra-data listener. A
    records the call's playout to a WAV file and its local audio and main
    video to an MP4 for 3 s, then its local audio to a raw PCM file that
    is a link to /dev/full, so that every write fails."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
ln -s /dev/full full.pcm
sim_start --forward-all
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=15 -t 8 \
    -c:v libx264 -g 30 -bf 0 -f h264 src.h264
"$PROBE" pipeline --env "$ENV" --root "$TMP/ra" --mic tone:440 \
    --speaker "$TMP/a.wav" --camera-h264 src.h264 enter:ua:4502 \
    until:OnEnterRoom until:OnUserOnline extra-listener:1 local-audio:start \
    preview:1 until:OnSendFirstLocalVideoFrame wait:1000 \
    "audio-rec:$TMP/call.wav:2" "local-rec:$TMP/local.mp4:2:500" wait:3000 \
    audio-rec-stop local-rec-stop wait:300 \
    "audio-rec:$TMP/full.pcm:1" until:OnWarning audio-rec-stop \
    extra-listener:0 \
    local-audio:stop exit until:OnExitRoom release gone \
    > a.txt 2> a.err || echo "rc=$?" >> a.txt &
A=$!
"$PROBE" pipeline --sub --env "$ENV" --root "$TMP/rb" --mic tone:660 \
    --speaker "$TMP/b.wav" enter:ub:4502 until:OnEnterRoom \
    extra-listener:1 local-audio:start until:OnUserOnline wait:7000 \
    extra-listener:0 local-audio:stop exit until:OnExitRoom release gone \
    > b.txt 2> b.err || echo "rc=$?" >> b.txt &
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

    @classmethod
    def tearDownClass(cls):
        cls.runner.doCleanups()

    def _probe(self, name, entries):
        r = subprocess.run(
            ["ffprobe", "-v", "error", "-show_entries", entries, "-of",
             "default=noprint_wrappers=1", os.path.join(self.tmp, name)],
            capture_output=True, text=True)
        self.assertEqual(0, r.returncode, r.stderr)
        return dict(l.split("=", 1) for l in r.stdout.split() if "=" in l)

    def test_both_run_to_the_end(self):
        for out in (self.a, self.b):
            self.assertNotIn("rc=", out)
            self.assertNotIn("timeout", out)
            self.assertRegex(out, r"(?m)^gone after_ms=\d+$")

    def test_the_call_recording_holds_the_far_end(self):
        self.assertIn("result audio-rec value=0", self.a)
        info = self._probe("call.wav", "stream=codec_name,sample_rate,"
                           "channels:format=duration")
        self.assertEqual("pcm_s16le", info["codec_name"], info)
        # The playout of the recording's span, as much of it as the virtual
        # speaker played in real time (less under load): every frame of
        # it, none from before the start or after the stop.
        stop = re.search(r"(?m)^result audio-rec-stop ms=(\d+) "
                         r"played_ms=(\d+)$", self.a)
        self.assertTrue(stop, self.a[-3000:])
        span, played = int(stop.group(1)) / 1000, int(stop.group(2)) / 1000
        self.assertGreaterEqual(span, 3.0)
        duration = float(info["duration"])
        self.assertGreater(duration, 0.2, info)
        self.assertAlmostEqual(played, duration, delta=0.2)
        self.assertLessEqual(duration, span + 0.2)
        # Its middle, as long as it holds.
        start = min(0.5, duration / 4)
        r = subprocess.run(["sox", os.path.join(self.tmp, "call.wav"), "-n",
                            "trim", "%.3f" % start,
                            "%.3f" % min(2.0, duration - start), "stat"],
                           capture_output=True, text=True)
        freq = re.search(r"Rough\s+frequency:\s+(\d+)", r.stderr)
        rms = re.search(r"RMS\s+amplitude:\s+([\d.]+)", r.stderr)
        self.assertTrue(freq and rms, r.stderr)
        self.assertLessEqual(abs(int(freq.group(1)) - 660), 10, r.stderr)
        self.assertGreater(float(rms.group(1)), 0.01, r.stderr)

    def test_the_local_recording_reports_and_writes_an_mp4(self):
        path = os.path.join(self.tmp, "local.mp4")
        self.assertIn("cb OnLocalRecordBegin error_code=0 storage_path=" +
                      path, self.a)
        progress = [int(m) for m in re.findall(
            r"(?m)^cb OnLocalRecording duration_ms=(\d+) storage_path=" +
            re.escape(path) + "$", self.a)]
        self.assertGreaterEqual(len(progress), 3, self.a)
        self.assertEqual(sorted(progress), progress)
        self.assertIn("cb OnLocalRecordComplete error_code=0 storage_path=" +
                      path, self.a)
        r = subprocess.run(
            ["ffprobe", "-v", "error", "-show_entries",
             "stream=codec_type,codec_name,width,height,nb_frames",
             "-of", "csv=p=0", path], capture_output=True, text=True)
        self.assertEqual(0, r.returncode, r.stderr)
        streams = sorted(l.split(",") for l in r.stdout.split())
        self.assertEqual(["aac", "audio"], streams[0][:2], streams)
        # The camera's encoded frames: some of its 3 s at 15 frames a
        # second (how many reach the recorder in real time under a
        # sanitizer varies), more than the two key frames of that time.
        codec, kind, width, height, frames = streams[1]
        self.assertEqual(["h264", "video", "320", "240"],
                         [codec, kind, width, height], streams)
        self.assertGreaterEqual(int(frames), 5, streams)

    def test_a_recording_that_cannot_be_written_warns_once(self):
        warnings = re.findall(r"(?m)^cb OnWarning warning=(\d+) (.*)$",
                              self.a)
        self.assertEqual([("7001", "message=audio recording failed "
                                   "extra={}")], warnings, self.a[-3000:])

    def test_each_side_prints_the_others_extra_data(self):
        for out, other, me in ((self.a, "ub", "ua"), (self.b, "ua", "ub")):
            seqs = [int(m) for m in re.findall(
                r"(?m)^extra received user=%s data=x-%s-(\d+)$"
                % (other, other), out)]
            # 20 ms packets for about 4 s.
            self.assertGreater(len(seqs), 100, out[-2000:])
            self.assertEqual(sorted(seqs), seqs)
            self.assertNotIn("data=x-%s-" % me, out)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
