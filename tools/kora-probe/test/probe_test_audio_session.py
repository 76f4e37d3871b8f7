#!/usr/bin/env python3
"""Probe tests of the audio session configuration the iOS device derives
from its factors: audio-session-config rows across routes, modes, system
versions and device models.

Usage: probe_test_audio_session.py PATH_TO_KORA_PROBE [unittest args]
"""
import subprocess
import sys
import unittest

PROBE = None

PLAY_AND_RECORD = "AVAudioSessionCategoryPlayAndRecord"
PLAYBACK = "AVAudioSessionCategoryPlayback"
VOICE_CHAT = "AVAudioSessionModeVoiceChat"
DEFAULT = "AVAudioSessionModeDefault"


def _run(args):
    return subprocess.run([PROBE, "audio-session-config"] + args,
                          capture_output=True, text=True, timeout=60)


def _fields(line):
    return dict(w.split("=", 1) for w in line.split() if "=" in w)


class AudioSessionConfigProbeTest(unittest.TestCase):
    """audio-session-config: one line per set of factors."""

    def test_rows(self):
        # args, category, options, mode, io, channels
        rows = [
            ("2 1 1 0 1 1", PLAY_AND_RECORD, "0x6D", VOICE_CHAT, "0.02", "1"),
            ("2 0 1 0 1 4", PLAY_AND_RECORD, "0x69", DEFAULT, "0.04", "2"),
            ("2 1 1 1 0 1", PLAY_AND_RECORD, "0x6D", VOICE_CHAT, "0.005", "1"),
            ("4 1 1 1 0 1", PLAY_AND_RECORD, "0x65", VOICE_CHAT, "0.006", "1"),
            ("1 0 0 0 0 2", PLAY_AND_RECORD, "0x65", DEFAULT, "0.02", "2"),
            ("3 0 0 0 1 3", PLAYBACK, "0x1", DEFAULT, "0.03", "2"),
            ("2 1 1 0 1 1 --model iPhone8,1", PLAY_AND_RECORD, "0x6D",
             VOICE_CHAT, "0.04", "1"),
            ("4 0 0 0 0 1 --model iPod9,1", PLAYBACK, "0x1", DEFAULT, "0.006",
             "2"),
            ("2 0 1 0 1 1 --version 9.3", PLAY_AND_RECORD, "0xD", DEFAULT,
             "0.01", "2"),
            ("1 1 1 0 0 1 --version 9.3 --model iPhone14,2", PLAY_AND_RECORD,
             "0x5", VOICE_CHAT, "0.02", "1"),
        ]
        for args, category, options, mode, io, channels in rows:
            with self.subTest(args=args):
                r = _run(args.split())
                self.assertEqual(r.returncode, 0, r.stderr)
                lines = r.stdout.splitlines()
                self.assertEqual(len(lines), 1, r.stdout)
                self.assertEqual(
                    lines[0],
                    "category=%s options=%s mode=%s rate=48000 io=%s in=%s "
                    "out=%s" % (category, options, mode, io, channels,
                                channels))

    def test_bad_arguments_are_refused(self):
        for args in ["", "2 1 1 0 1", "2 1 1 0 1 x", "2 2 1 0 1 1",
                     "2 1 1 0 1 1 extra"]:
            with self.subTest(args=args):
                r = _run(args.split())
                self.assertNotEqual(r.returncode, 0)
                self.assertIn("usage", r.stderr)
                self.assertEqual(r.stdout, "")


if __name__ == "__main__":
    PROBE = sys.argv[1]
    del sys.argv[1]
    unittest.main()
