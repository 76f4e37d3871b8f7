#!/usr/bin/env python3
"""Probe tests of the room API's Objective-C face (objc-room-values,
objc-room-convert, objc-effect-ids, objc-adapter, objc-vod, objc-room);
skipped where kora-probe was built without GNUstep.

Usage: probe_test_room_objc.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_test import _run_sim_script


def probe(*args, code=0):
    r = probe_test.run(*args, env={"ASAN_OPTIONS": probe_test.OBJC_ASAN})
    if r.returncode != code:
        raise AssertionError("exit %d: %s" % (r.returncode,
                                               r.stderr.decode()[-2000:]))
    return r.stdout.decode().splitlines()


class RoomObjcProbeTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        if not probe_test.probe_has("objc-adapter"):
            self.skipTest("kora-probe built without the Objective-C face "
                          "(GNUstep base not found)")

    def test_fresh_objects_hold_their_defaults(self):
        self.assertEqual(
            probe("objc-room-values", "VexaParams", "VexaVideoEncParam",
                  "VexaNetworkQosParam", "VexaPublishCdnUrl"),
            ['VexaParams sdkAppId=0 userId="" userSig="" roomId=0 '
             'strRoomId=nil role=20 streamId=nil userDefineRecordId=nil '
             'privateMapKey="" bussInfo=""',
             "VexaParams copy_independent=1",
             "VexaVideoEncParam videoResolution=108 resMode=1 videoFps=15 "
             "videoBitrate=500 minVideoBitrate=0 enableAdjustRes=0 "
             "rcMethod=0 gop=nil minQP=nil maxQP=nil codecType=nil",
             "VexaNetworkQosParam preference=2 controlMode=1",
             'VexaPublishCdnUrl rtmpUrl="" isInternalLine=1',
             "VexaPublishCdnUrl copy_independent=1"])
        probe("objc-room-values", "NoSuchClass", code=2)

    def test_conversions_print_the_engine_records(self):
        out = probe("objc-room-convert", "VexaMixUser", "inputType=0",
                    "pureAudio=1", "rect=1.9,2,30.5,-4", "streamType=2")
        for want in ["input_type=3", "is_pure_audio=0", "stream_type=7",
                     "x=1", "width=30", "height=4294967292",
                     "sound_level=100"]:
            self.assertIn(want, out)
        out = probe("objc-room-convert", "VexaVideoEncParam", "rcMethod=0",
                    "codecType=2")
        self.assertIn("rc_method=unset", out)
        self.assertIn("strategy=1", out)
        self.assertIn("gop=unset", out)
        self.assertIn("video_fps=15", out)
        self.assertEqual(
            probe("objc-room-convert", "VexaAudioParallelParams",
                  "maxCount=2", "includeUsers=a,,b"),
            ["max_count=2", "default_selected_users=a,b",
             "ignore_server_config=0"])
        probe("objc-room-convert", "VexaMixUser", "noSuchKey=1", code=2)

    def test_legacy_effects_take_their_own_music_ids(self):
        self.assertEqual(
            probe("objc-effect-ids", "1", "-1"),
            ["effect=1 music_id=8589934593", "effect=-1 music_id=12884901887",
             "legacy_bgm=4294967296"])

    def test_adapter_sends_only_answered_messages(self):
        self.assertEqual(
            probe("objc-adapter", "--implements", "onEnterRoom:",
                  "enter:120", "user-online:u1"),
            ["delegate onEnterRoom: result=120"])
        self.assertEqual(
            probe("objc-adapter", "video-available:u:1:1",
                  "video-available:u:2:0", "bad-utf8", "volume::10:r:20"),
            ['delegate onUserSubStreamAvailable:available: userId="u" '
             'available=0',
             "delegate onRemoteUserEnterRoom: userId=nil",
             "delegate onUserVoiceVolume:totalVolume: "
             "userVolumes=[nil:10:vad0:spectrum0,r:20:vad0:spectrum0] "
             "totalVolume=30"])

    def test_side_data_limit_and_reentrant_speed_test(self):
        out = probe("objc-adapter", "extra:100", "extra:101",
                    "speed-legacy-reenter")
        self.assertEqual(
            out,
            ["delegate onLocalProcessedAudioFrame: bytes=960",
             "frame extra_size=100",
             "delegate onLocalProcessedAudioFrame: bytes=960",
             "frame extra_size=0",
             "block speedTest: finished=1 total=2 ip=127.0.0.1",
             "speed-legacy returned"])


def _stat(path, start, length):
    r = subprocess.run(["sox", path, "-n", "trim", str(start), str(length),
                        "stat"], capture_output=True, text=True)
    rms = re.search(r"RMS\s+amplitude:\s+([\d.]+)", r.stderr)
    freq = re.search(r"Rough\s+frequency:\s+(\d+)", r.stderr)
    return (float(rms.group(1)) if rms else None,
            int(freq.group(1)) if freq else None, r.stderr)


def _dominant(path, start, length):
    """The strongest frequency of the stretch (sox's spectrum), in Hz."""
    r = subprocess.run(["sox", path, "-n", "trim", str(start), str(length),
                        "stat", "-freq"], capture_output=True, text=True)
    best, power = None, -1.0
    for line in r.stderr.splitlines():
        parts = line.split()
        if len(parts) != 2:
            continue
        try:
            hz, p = float(parts[0]), float(parts[1])
        except ValueError:
            continue
        if p > power:
            best, power = hz, p
    return best


class RoomObjcVodProbeTest(unittest.TestCase):
    """2 s of a 1 kHz tone written through VexaAudioVodTrack."""

    def setUp(self):
        if not probe_test.probe_has("objc-vod"):
            self.skipTest("kora-probe built without the Objective-C face "
                          "(GNUstep base not found)")
        for tool in ("ffmpeg", "sox"):
            if not shutil.which(tool):
                self.skipTest(tool + " not installed")
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.pcm = os.path.join(self.dir.name, "tone.pcm")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi",
                        "-i", "sine=f=1000:d=2", "-ar", "48000", "-ac", "2",
                        "-f", "s16le", self.pcm], check=True)

    def test_written_pcm_plays_and_pauses(self):
        out_wav = os.path.join(self.dir.name, "out.wav")
        out = probe("objc-vod", "--pcm", self.pcm, "--rate", "48000",
                    "--channels", "2", "--speaker", out_wav,
                    "--pause-at", "800", "--resume-at", "1300")
        self.assertEqual(out, ["written=100 frames", "tracks_in_engine=1"])
        # Real time on a shared machine: the windows keep 100 ms or more
        # away from the pause's edges.
        for start, length in ((0.2, 0.5), (1.6, 0.5)):
            rms, freq, text = _stat(out_wav, start, length)
            self.assertIsNotNone(freq, text)
            self.assertLessEqual(abs(freq - 1000), 20, text)
            self.assertGreater(rms, 0.02, text)
        rms, _, text = _stat(out_wav, 1.0, 0.2)
        self.assertLess(rms, 0.002, text)

    def test_bad_arguments(self):
        probe("objc-vod", "--pcm", self.pcm, code=2)
        probe("objc-vod", "--pcm", self.pcm, "--rate", "48000",
              "--channels", "2", "--speaker", "x.wav", "--pause-at", "5",
              code=2)


class RoomObjcSimProbeTest(unittest.TestCase):
    """The Objective-C side (microphone: a 660 Hz WAV) and a room-audio
    peer playing 440 Hz, in room 8850 of room-sim."""

    SCRIPT = r"""
set -e
cd "$TMP"
ffmpeg -loglevel error -y -f lavfi -i sine=f=660:d=8 -ar 48000 -ac 1 mic.wav
mkfifo sim.in
"$PROBE" room-sim serve --addr auto --forward-all < sim.in > ready.txt \
    2> sim.err &
SIM=$!
exec 3> sim.in
for i in $(seq 100); do [ -s ready.txt ] && break; sleep 0.05; done
ENV=$(sed -n 's/.* env=//p' ready.txt)
export KORA_NTP_SERVER=127.0.0.1
"$PROBE" room-audio --env "$ENV" --root "$TMP/rp" --user peer --room 8850 \
    --tone 440 --seconds 7 --record peer.wav > peer.txt 2> peer.err &
PEER=$!
"$PROBE" objc-room --env "$ENV" --root "$TMP/ro" --user objc --room 8850 \
    --seconds 5 --mic wav:mic.wav --speaker objc.wav --queue $QUEUE \
    $EXTRA > objc.txt 2> objc.err || echo "rc=$?" >> objc.txt
wait $PEER
exec 3>&-
wait $SIM || true
"""

    def setUp(self):
        if not probe_test.probe_has("objc-room"):
            self.skipTest("kora-probe built without the Objective-C face "
                          "(GNUstep base not found)")
        for tool in ("ffmpeg", "sox"):
            if not shutil.which(tool):
                self.skipTest(tool + " not installed")

    def run_side(self, queue, extra=""):
        return _run_sim_script(self, self.SCRIPT, 120, QUEUE=queue,
                               EXTRA=extra,
                               ASAN_OPTIONS=probe_test.OBJC_ASAN)

    def test_objc_side_enters_and_both_sides_hear(self):
        tmp, read = self.run_side("own", "--sub-clouds 2")
        out = read("objc.txt")
        self.assertNotIn("rc=", out)
        lines = out.splitlines()
        self.assertEqual(lines[0], "sub_clouds=2 pipelines=2")
        self.assertEqual(lines[1], "sub_of_sub=nil")
        entered = [l for l in lines
                   if l.startswith("delegate onEnterRoom: result=")]
        self.assertEqual(len(entered), 1, out)
        self.assertGreater(
            int(entered[0].split("result=")[1].split()[0]), 0, out)
        self.assertTrue(entered[0].endswith(" queue=own"), out)
        self.assertIn("delegate onRemoteUserEnterRoom: user=peer queue=own",
                      lines)
        self.assertIn("delegate onExitRoom: reason=0 queue=own", lines)
        self.assertRegex(lines[-1], r"^version=\S+$")
        for wav, hz in (("objc.wav", 440), ("peer.wav", 660)):
            path = os.path.join(tmp, wav)
            rms, _, text = _stat(path, 2.0, 1.0)
            self.assertGreater(rms, 0.01, wav + "\n" + text)
            freq = _dominant(path, 2.0, 1.0)
            self.assertIsNotNone(freq, wav)
            self.assertLessEqual(abs(freq - hz), 15, wav)

    def test_legacy_selectors_on_the_main_queue(self):
        tmp, read = self.run_side("main", "--legacy")
        out = read("objc.txt")
        self.assertNotIn("rc=", out)
        lines = out.splitlines()
        entered = [l for l in lines
                   if l.startswith("delegate onEnterRoom: result=")]
        self.assertEqual(len(entered), 1, out)
        self.assertTrue(entered[0].endswith(" queue=main"), out)
        self.assertIn("delegate onRemoteUserEnterRoom: user=peer queue=main",
                      lines)
        freq = _dominant(os.path.join(tmp, "objc.wav"), 2.0, 1.0)
        self.assertIsNotNone(freq)
        self.assertLessEqual(abs(freq - 440), 15)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
