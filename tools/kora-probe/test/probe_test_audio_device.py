#!/usr/bin/env python3
"""Probe tests of the iOS audio device on the virtual hardware and the
session stand-in: scripted audio-session runs (unit recreation by mode,
interruptions, routes, permission, abnormal events) and a real-time
full-duplex run whose speaker output sox measures.

Usage: probe_test_audio_device.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROBE = None

PAR = "AVAudioSessionCategoryPlayAndRecord"
PLAYBACK = "AVAudioSessionCategoryPlayback"
VOICE = "AVAudioSessionModeVoiceChat"
DEFAULT = "AVAudioSessionModeDefault"

SESSION_MEDIA_PLAY = ("session category=%s mode=%s options=0x1 rate=48000 "
                      "io_ms=10" % (PLAYBACK, DEFAULT))
SESSION_VOIP = ("session category=%s mode=%s options=0x6D rate=48000 "
                "io_ms=20" % (PAR, VOICE))
SESSION_MEDIA_RECORD = ("session category=%s mode=%s options=0x65 "
                        "rate=48000 io_ms=10" % (PAR, DEFAULT))
UNIT_PLAY = "unit need_record=0 voip=0 type=1 channels=2"
UNIT_VOIP = "unit need_record=1 voip=1 type=2 channels=1"
UNIT_MEDIA_RECORD = "unit need_record=1 voip=0 type=1 channels=2"


def _run(script, extra=(), timeout=60):
    return subprocess.run([PROBE, "audio-session"] + list(extra),
                          input=script, capture_output=True, text=True,
                          timeout=timeout)


def _lines(stdout):
    """The printed lines without the first-frame notices, whose place
    depends on the audio thread."""
    return [l for l in stdout.splitlines()
            if "event=capture_started" not in l and
            "event=playout_started" not in l]


class AudioSessionDeviceProbeTest(unittest.TestCase):
    """audio-session --fast: the device's lines for a script."""

    def test_scripts(self):
        rows = [
            ("duplex, a headset in and out",
             "0 start-playout\n0 start-recording\n500 plug wired\n"
             "1000 plug none\n1500 end\n",
             ["0 " + SESSION_MEDIA_PLAY, "0 " + UNIT_PLAY,
              "0 " + SESSION_VOIP, "0 " + UNIT_VOIP,
              "500 " + SESSION_MEDIA_RECORD, "500 " + UNIT_MEDIA_RECORD,
              '500 event=volume_type_changed code=0 msg="AudioDevice: switch '
              'to media volume type because of plugging in headset. "',
              '500 event=device_changed code=3 msg="AudioDevice: audio route '
              'changed from kSpeakerPhone to kWiredHeadset. "',
              "1000 " + SESSION_VOIP, "1000 " + UNIT_VOIP,
              '1000 event=volume_type_changed code=1 msg="AudioDevice: switch '
              'to VOIP volume type because of unplugging headset. "',
              '1000 event=device_changed code=2 msg="AudioDevice: audio route '
              'changed from kWiredHeadset to kSpeakerPhone. "']),
            ("an interruption that resumes",
             "0 start-playout\n100 interrupt begin 0\n300 interrupt end 1\n"
             "400 end\n",
             ["0 " + SESSION_MEDIA_PLAY, "0 " + UNIT_PLAY,
              '100 event=interrupted code=0 msg="AudioDevice: interrupted by '
              'another audio session"',
              "300 " + SESSION_MEDIA_PLAY, "300 " + UNIT_PLAY,
              '300 event=resumed code=0 msg="AudioDevice: resume from '
              'interruption"']),
            ("a refused route and a denied microphone",
             "0 route wired\n0 permission denied\n0 start-recording\n"
             "100 stop-recording\n200 end\n",
             ['0 event=error code=-1317 msg="AudioDevice: no microphone '
              'permission. system error:-1317. "',
              '0 abnormal code=10003 text="AudioDevice: no microphone '
              'permission. system error:-1317. "']),
            ("forced media capture",
             "0 volume-type media\n0 start-recording\n100 stop-recording\n"
             "200 end\n",
             ["0 session category=%s mode=%s options=0x6D rate=48000 "
              "io_ms=10" % (PAR, DEFAULT), "0 " + UNIT_MEDIA_RECORD,
              '100 event=capture_stopped code=0 msg="AudioDevice: stop '
              'capture device success. "']),
            ("other apps",
             "0 start-playout\n100 other-app 1\n200 other-app 0\n300 end\n",
             ["0 " + SESSION_MEDIA_PLAY, "0 " + UNIT_PLAY,
              '100 event=other_app code=0 msg="AudioDevice: other app start '
              'playing(iOS)"',
              '200 event=other_app code=0 msg="AudioDevice: other app stop '
              'playing(iOS)"']),
            ("a render failure restarts the unit",
             "0 start-playout\n0 render-fail 3\n0 start-recording\n"
             "300 end\n",
             ["0 " + SESSION_MEDIA_PLAY, "0 " + UNIT_PLAY,
              "0 " + SESSION_VOIP, "0 " + UNIT_VOIP,
              "0 " + SESSION_VOIP, "0 " + UNIT_VOIP,
              '0 event=restarted code=1 msg="AudioDevice: restart capture '
              'device. "',
              '0 event=warning code=1204 msg="AudioDevice: audiounit render '
              'failed. system error:-1. "']),
        ]
        for name, script, want in rows:
            with self.subTest(name):
                r = _run(script, ["--fast"])
                self.assertEqual(r.returncode, 0, r.stderr)
                # Abnormal events come through the main queue, observer
                # events on their own sequence: each kind keeps its order.
                got = _lines(r.stdout)
                self.assertEqual([l for l in got if " abnormal " not in l],
                                 [l for l in want if " abnormal " not in l],
                                 r.stdout)
                self.assertEqual([l for l in got if " abnormal " in l],
                                 [l for l in want if " abnormal " in l],
                                 r.stdout)

    def test_bad_lines_are_refused(self):
        for script in ["0 fly\n", "x start-playout\n", "0 remote 2\n",
                       "0 server {nope\n", "0 interrupt begin\n"]:
            with self.subTest(script=script):
                r = _run(script, ["--fast"])
                self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                self.assertIn("bad line", r.stderr)


class AudioSessionRealTimeProbeTest(unittest.TestCase):
    """A real-time full-duplex run with a headset plugged and unplugged and
    an interruption: the speaker's tone goes on, with no silent stretch
    longer than one restart."""

    def test_tone_survives_restarts(self):
        if shutil.which("sox") is None:
            self.skipTest("sox not installed")
        with tempfile.TemporaryDirectory() as tmp:
            track = os.path.join(tmp, "tone.wav")
            speaker = os.path.join(tmp, "speaker.wav")
            subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16",
                            track, "synth", "4", "sine", "440", "vol", "0.5"],
                           check=True, timeout=60)
            script = ("0 start-playout\n0 start-recording\n800 plug wired\n"
                      "1600 plug none\n2000 interrupt begin 0\n"
                      "2300 interrupt end 1\n3000 end\n")
            r = _run(script, ["--mic", "tone:300", "--track", track,
                              "--speaker", speaker])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout.count(" unit "), 5, r.stdout)
            length = float(subprocess.run(
                ["soxi", "-D", speaker], capture_output=True, text=True,
                check=True, timeout=60).stdout)
            self.assertGreater(length, 2.7)
            # The quietest 40 ms window between the first and the last
            # 100 ms: a gap as long as the window would show as a silent
            # one (the tone's windows sit near -9 dB; a restart under a
            # sanitizer's slower threads may take most of one window).
            stats = subprocess.run(
                ["sox", speaker, "-n", "trim", "0.1", "-0.1", "stats", "-w",
                 "0.04"], capture_output=True, text=True, check=True,
                timeout=60).stderr
            trough = [l for l in stats.splitlines()
                      if l.startswith("RMS Tr dB")]
            self.assertEqual(len(trough), 1, stats)
            self.assertGreater(float(trough[0].split()[-1]), -30.0, stats)


class AudioSessionWatchdogProbeTest(unittest.TestCase):
    """A stalled unit in real time: the watchdog's warning, a restart and
    abnormal event 10012."""

    def test_stalled_unit_is_restarted(self):
        script = ('0 server {"common":{"min_restart_device_interval_ms":300}}'
                  "\n0 start-playout\n0 stall 1500\n0 start-recording\n"
                  "900 end\n")
        r = _run(script, ["--mic", "tone:300"])
        self.assertEqual(r.returncode, 0, r.stderr)
        events = [l.split(" ", 1)[1] for l in _lines(r.stdout)
                  if "event=" in l or "abnormal" in l]
        self.assertEqual(events[0],
            'event=warning code=1204 msg="AudioDevice: may be a problem with '
            'the audio capture device. "', r.stdout)
        # The restart reaches the observer on its sequence and the abnormal
        # event comes through the main queue: either may print first.
        self.assertEqual(sorted(events[1:3]), sorted([
            'event=restarted code=1 msg="AudioDevice: restart capture '
            'device. "',
            'abnormal code=10012 text="AudioDevice: may be a problem with the '
            'audio capture device. "']), r.stdout)


if __name__ == "__main__":
    PROBE = sys.argv[1]
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
