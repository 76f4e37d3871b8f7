#!/usr/bin/env python3
"""Probe tests of music playback: music-copyright with and without the
stand-in copyrighted-media component.

Usage: probe_test_audio_bgm.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import sys
import unittest

import probe_test


def _fields(line):
    return dict(part.split("=", 1) for part in line.split()[1:])


class MusicCopyrightProbeTest(unittest.TestCase):
    def probe(self, *args):
        r = probe_test.run("music-copyright", *args)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return r.stdout.decode().splitlines()

    def test_component_resolves_and_hears_every_play_event(self):
        lines = self.probe("CopyRightMusic://song 7", "--room", "room 1/a",
                           "--user", "u\u00e4", "--component", "fake")
        self.assertEqual(lines[0], "resolved=fake-media://song 7")
        kinds = [line.split()[1] for line in lines[1:]]
        self.assertEqual(kinds, ["kind=" + k for k in (
            "start", "progress", "pause", "resume", "seek", "finish")])
        for line in lines[1:]:
            self.assertEqual(_fields(line)["room"], "room%201%2fa")
            self.assertEqual(_fields(line)["user"], "u%c3%a4")

    def test_paths_without_component_or_prefix_are_left_alone(self):
        cases = [
            ("CopyRightMusic://song", ()),
            ("copyrightmusic://song", ("--component", "fake")),
            ("/music/a.mp3", ("--component", "fake")),
        ]
        for path, extra in cases:
            with self.subTest(path=path, extra=extra):
                lines = self.probe(path, "--room", "r", "--user", "u", *extra)
                self.assertEqual(lines, ["resolved=" + path])

    def test_bad_arguments_are_usage_errors(self):
        for args in ([], ["p", "--component", "real"], ["p", "--bogus"]):
            with self.subTest(args=args):
                r = probe_test.run("music-copyright", *args)
                self.assertNotEqual(r.returncode, 0)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
