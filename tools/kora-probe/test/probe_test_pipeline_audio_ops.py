#!/usr/bin/env python3
"""Probe tests of the room pipeline's own audio operations (kora-probe
pipeline with local-audio, volume-eval, mute-remote, ... ops): two
pipelines in one room of room-sim, each with a tone on its virtual
microphone and its playout recorded, hear each other through the
pipeline's operations; the volume reports name the other user; muting the
other user silences it. Plus the ops that need no peer.

Usage: probe_test_pipeline_audio_ops.py PATH_TO_KORA_PROBE [unittest args]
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


def _logs(folder):
    """The text of every log file under `folder` (the first, compressed
    one inflated)."""
    texts = []
    for path in glob.glob(os.path.join(folder, "**", "*"), recursive=True):
        if not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        if path.endswith(".clog"):
            try:
                data = zlib.decompressobj(-15).decompress(data)
            except zlib.error:
                pass
        texts.append(data.decode("utf-8", "replace"))
    return "\n".join(texts)


def _stat(path, start, length):
    r = subprocess.run(["sox", path, "-n", "trim", str(start), str(length),
                        "stat"], capture_output=True, text=True)
    rms = re.search(r"RMS\s+amplitude:\s+([\d.]+)", r.stderr)
    freq = re.search(r"Rough\s+frequency:\s+(\d+)", r.stderr)
    return (float(rms.group(1)) if rms else None,
            int(freq.group(1)) if freq else None, r.stderr)


class PipelineAudioOpsProbeTest(unittest.TestCase):
    """A starts its audio with the music quality, B without; both report
    volumes every 300 ms. After 5 s A mutes B for its last 2 s."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
sim_start --forward-all
side() {  # NAME HZ OP...
    N=$1; HZ=$2; shift 2
    "$PROBE" pipeline --env "$ENV" --root "$TMP/r$N" --log-dir "$TMP/l$N" \
        --mic tone:$HZ --speaker "$TMP/$N.wav" enter:u$N:5151 \
        until:OnEnterRoom volume-eval:300 "$@" > $N.txt 2> $N.err \
        || echo "rc=$?" >> $N.txt
}
side a 440 local-audio:start:3 playout-volume:90 playout-volume:80 \
    playout-volume:100 wait:5000 mute-remote:ub:1 get-volumes wait:2000 &
A=$!
side b 660 local-audio:start wait:7000 local-audio:stop wait:300 &
B=$!
wait $A
wait $B
exec 3>&-
wait $SIM || true
"""

    def test_two_pipelines_hear_report_and_mute_each_other(self):
        tmp, read = _run_sim_script(self, self.SCRIPT, 120)
        a, b = read("a.txt"), read("b.txt")
        for me, other, out in (("a", "b", a), ("b", "a", b)):
            self.assertNotIn("rc=", out)
            self.assertIn("cb OnMicDidReady", out)
            self.assertIn("cb OnFirstAudioFrame user_id=u" + other, out)
            # Event 3001 with 0: local audio started.
            self.assertRegex(out, r"(?m)^report id=3001 first=0 ")
            reports = [(int(m.group(1)), m.group(2)) for m in re.finditer(
                r"(?m)^cb OnUserVoiceVolume t_ms=(\d+) total=\d+ "
                r"users=(\S*)$", out)]
            self.assertGreater(len(reports), 10, out)
            named = [t for t, users in reports if "u" + other + ":" in users]
            self.assertTrue(named, out)
            # The local user comes last.
            self.assertTrue(all(u.split(",")[-1].startswith("-:")
                                for _, u in reports), out)
            gaps = [t2 - t1 for (t1, _), (t2, _) in zip(reports, reports[1:])]
            gaps.sort()
            median = gaps[len(gaps) // 2]
            self.assertGreaterEqual(median, 250, gaps)
            self.assertLessEqual(median, 400, gaps)
        # Quality given: its key-path point carries 3.
        self.assertRegex(a, r"(?m)^kpp event=40001 code=400$")
        self.assertIn("report id=3002 first=1 second=- text=ub", a)
        self.assertIn("volumes capture=100 playout=100", a)
        # B stopped its audio: event 3001 with 2.
        self.assertRegex(b, r"(?m)^report id=3001 first=2 ")
        # The slider's burst (90, 80, 100): the chain gets 90 at once and
        # 100 at the window's end, and the applied-volume lines say so.
        logs = _logs(os.path.join(tmp, "la"))
        self.assertIn("vexa_api: DoSetAudioPlayoutVolume [volume:90]", logs)
        self.assertIn("vexa_api: DoSetAudioPlayoutVolume [volume:100]", logs)
        self.assertNotIn("vexa_api: DoSetAudioPlayoutVolume [volume:80]", logs)
        for me, hz in (("a", 660), ("b", 440)):
            rms, freq, text = _stat(os.path.join(tmp, me + ".wav"), 1.5, 3)
            self.assertIsNotNone(freq, text)
            self.assertLessEqual(abs(freq - hz), 10, me + "\n" + text)
            self.assertGreater(rms, 0.01, me + "\n" + text)
        # A's last second after the mute is silent, B still hears A.
        rms, _, text = _stat(os.path.join(tmp, "a.wav"), 6, 0.8)
        self.assertLess(rms, 0.002, text)
        rms, _, text = _stat(os.path.join(tmp, "b.wav"), 6, 0.8)
        self.assertGreater(rms, 0.01, text)


class PipelineAudioDeviceProbeTest(unittest.TestCase):
    """One pipeline whose audio session is scripted: route changes,
    interruption, custom capture and a denied microphone as the room
    engine's events and the clients' callbacks; the data callbacks and
    their formats."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
sim_start --forward-all
"$PROBE" pipeline --env "$ENV" --root "$TMP/ra" --mic tone:440 \
    enter:ua:5151 until:OnEnterRoom frame-notify:1 \
    data-format:capture:48000:1:480:1 data-format:capture:12345:7:3:1 \
    local-audio:start until:OnMicDidReady wait:500 \
    device:plug:wired wait:300 device:plug:bluetooth wait:300 \
    device:plug:none wait:300 device:interrupt:begin:0 wait:300 \
    device:interrupt:end:1 wait:300 local-audio:stop wait:500 \
    custom-capture:1 wait:200 local-audio:start wait:300 \
    custom-capture:0 wait:200 \
    device:permission:denied local-audio:start wait:1000 \
    > a.txt 2> a.err || echo "rc=$?" >> a.txt
exec 3>&-
wait $SIM || true
"""

    def test_device_events_callbacks_and_data(self):
        _, read = _run_sim_script(self, self.SCRIPT, 120)
        out = read("a.txt")
        self.assertNotIn("rc=", out)
        # The events come from the device's thread, the callbacks through
        # the dispatcher: each in its own order.
        lines = out.splitlines()
        reports = [l for l in lines
                   if l.startswith(("report id=1", "report id=2",
                                    "report id=3", "result data-format"))]
        self.assertEqual([
            "result data-format code=0",
            "result data-format code=-1",
            "report id=3001 first=0 second=- text=",
            # Wired in, then Bluetooth: leaving the wired headset first.
            "report id=1001 first=1 second=- text=",
            "report id=1001 first=0 second=- text=",
            "report id=1002 first=1 second=- text=",
            "report id=1002 first=0 second=- text=",
            "report id=3004 first=0 second=- text=",
            "report id=2003 first=2 second=- text=",
            "report id=2003 first=0 second=- text=",
            "report id=3001 first=2 second=- text=",
            # Started while custom capture ran: refused, reported all the
            # same.
            "report id=3001 first=0 second=- text=",
            "report id=3001 first=0 second=- text=",
            "report id=2002 first=4 second=- text=",
        ], reports[:14])
        callbacks = [l for l in lines
                     if l.startswith(("cb OnAudioRoute", "cb OnMicDidReady"))]
        self.assertEqual(["cb OnMicDidReady"] +
                         ["cb OnAudioRouteChanged route=0 previous=0"] * 3,
                         callbacks)
        self.assertRegex(out, r"(?m)^cb OnError error=-1317 message=")
        for point in ("capture", "mixed", "local"):
            m = re.search(r"(?m)^data %s frames=(\d+) rate=48000 "
                          r"channels=\d$" % point, out)
            self.assertIsNotNone(m, point + "\n" + out)
            self.assertGreater(int(m.group(1)), 20, point)
        self.assertRegex(out, r"(?m)^data capture frames=\d+ rate=48000 "
                              r"channels=1$")


class PipelineAudioOpsUsageProbeTest(unittest.TestCase):
    """Bad op arguments are refused before anything starts."""

    def test_bad_arguments(self):
        for op in ("local-audio:go", "mute-local:2", "remote-volume:u:-1",
                   "mute-remote::1", "volume-eval:x", "data-format:mic:48000"
                   ":1:480:1", "device:plug:usb", "device:route:car",
                   "custom-wav:/nonexistent.wav", "selector:-1"):
            r = subprocess.run([probe_test.PROBE, "pipeline", "--env", "x",
                                "--root", "/tmp", op], capture_output=True,
                               text=True, timeout=30)
            self.assertNotEqual(r.returncode, 0, op)
            self.assertIn("bad op " + op, r.stderr)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
