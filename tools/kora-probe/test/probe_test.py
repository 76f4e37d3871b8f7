#!/usr/bin/env python3
"""Black-box tests of kora-probe: runs the binary and checks what it prints.

Usage: probe_test.py PATH_TO_KORA_PROBE [unittest args]
"""
import base64
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import unittest

PROBE = None

# [I][12-31/09:20:40.377+0.0][3138,3138][file.cc:5]text
HEADER = re.compile(
    r"^\[(?P<sev>[IWEF]|V\d+|UNKNOWN)\]"
    r"\[(?P<mon>\d\d)-(?P<day>\d\d)/\d\d:\d\d:\d\d\.\d{3}\+(?P<off>-?\d+\.\d)\]"
    r"\[(?P<pid>\d+),(?P<tid>\d+)\]\[(?P<file>[^:\]]+):(?P<line>\d+)\]")


def run(*args, stdin=b"", env=None):
    full_env = dict(os.environ)
    full_env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
    if env:
        full_env.update(env)
    return subprocess.run([PROBE, *args], input=stdin, capture_output=True,
                          env=full_env, timeout=60)


class LogTest(unittest.TestCase):
    def test_levels_print_one_header_line(self):
        cases = [("I", "I"), ("W", "W"), ("E", "E"), ("0", "I"), ("2", "E"),
                 ("V1", "V1")]
        for level, letter in cases:
            with self.subTest(level=level):
                r = run("log", level, "hello probe", env={"TZ": "UTC"})
                self.assertEqual(r.returncode, 0, r.stderr)
                lines = r.stderr.decode().splitlines()
                matching = [l for l in lines if l.endswith("hello probe")]
                self.assertEqual(len(matching), 1, lines)
                m = HEADER.match(matching[0])
                self.assertIsNotNone(m, matching[0])
                self.assertEqual(m.group("sev"), letter)
                self.assertEqual(m.group("off"), "0.0")

    def test_zone_offset_in_header(self):
        for tz, off in [("UTC", "0.0"), ("EST5", "-5.0"), ("IST-5:30", "5.5"),
                        ("CST-8", "8.0")]:
            with self.subTest(tz=tz):
                r = run("log", "I", "zoned", env={"TZ": tz})
                m = HEADER.match(r.stderr.decode().splitlines()[-1])
                self.assertIsNotNone(m, r.stderr)
                self.assertEqual(m.group("off"), off)

    def test_check_ends_process_abnormally(self):
        r = run("check")
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b"Check failed: ", r.stderr)


class TimeTest(unittest.TestCase):
    def test_time_utc(self):
        cases = [
            ("0", "1970-01-01 00:00:00.000 UTC"),
            ("1709622489.010", "2024-03-05 07:08:09.010 UTC"),
            ("-0.001", "1969-12-31 23:59:59.999 UTC"),
            ("951782400", "2000-02-29 00:00:00.000 UTC"),
        ]
        for arg, want in cases:
            with self.subTest(arg=arg):
                r = run("time-utc", arg)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode().strip(), want)

    def test_time_utc_rejects_garbage(self):
        self.assertNotEqual(run("time-utc", "soon").returncode, 0)
        self.assertNotEqual(run("time-utc").returncode, 0)


class DigestAndBase64Test(unittest.TestCase):
    def test_md5_matches_hashlib(self):
        for size in (0, 1, 63, 64, 65, 1 << 20):
            with self.subTest(size=size):
                data = bytes((i * 7 + 3) & 0xFF for i in range(size))
                with tempfile.NamedTemporaryFile(delete=False) as f:
                    f.write(data)
                try:
                    r = run("md5", f.name)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(r.stdout.decode().strip(),
                                     hashlib.md5(data).hexdigest())
                finally:
                    os.unlink(f.name)

    def test_md5_missing_file_fails(self):
        self.assertNotEqual(run("md5", "/nonexistent/kora").returncode, 0)

    def test_base64_decode_round_trip(self):
        for data in (b"", b"f", b"fo", b"foo", bytes(range(256))):
            with self.subTest(data=data[:8]):
                r = run("base64", "decode", stdin=base64.b64encode(data))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, data)

    def test_base64_decode_is_strict(self):
        for text in (b"QUJD\n", b"QUJ", b"QU=D", b"Q UJD", b"QUJD===="):
            with self.subTest(text=text):
                r = run("base64", "decode", stdin=text)
                self.assertNotEqual(r.returncode, 0)
                self.assertEqual(r.stdout, b"")


class Utf8Test(unittest.TestCase):
    def test_utf8_check(self):
        cases = [
            (b"", "valid"),
            ("h\u00e9llo \u20ac \U0001F600".encode(), "valid"),
            (b"\xc0\xaf", "invalid"),          # overlong
            (b"\xed\xa0\x80", "invalid"),      # surrogate
            (b"\xef\xbf\xbf", "invalid"),      # noncharacter
            (b"\xf4\x90\x80\x80", "invalid"),  # beyond U+10FFFF
            (b"abc\xe2\x82", "invalid"),       # truncated
        ]
        for data, want in cases:
            with self.subTest(data=data):
                r = run("utf8-check", stdin=data)
                self.assertEqual(r.stdout.decode().strip(), want)
                self.assertEqual(r.returncode, 0 if want == "valid" else 1)


class CmdlineTest(unittest.TestCase):
    def test_switches_and_arguments(self):
        r = run("cmdline", "-v=1", "--vmodule=a=2", "file", "--", "--x")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(), [
            "switch v=1",
            "switch vmodule=a=2",
            "arg file",
            "arg --",
            "arg --x",
        ])


class UnknownCommandTest(unittest.TestCase):
    def test_unknown_command_is_a_usage_error(self):
        r = run("no-such-command")
        self.assertEqual(r.returncode, 2)


if __name__ == "__main__":
    PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
