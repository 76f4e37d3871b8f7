#!/usr/bin/env python3
"""Black-box tests of kora-probe: runs the binary and checks what it prints.

Usage: probe_test.py PATH_TO_KORA_PROBE [unittest args]
"""
import base64
import hashlib
import os
import re
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import zlib

from probe_helpers import ROOM_SIM

PROBE = None

# [I][12-31/09:20:40.377+0.0][3138,3138][file.cc:5]text
HEADER = re.compile(
    r"^\[(?P<sev>[IWEF]|V\d+|UNKNOWN)\]"
    r"\[(?P<mon>\d\d)-(?P<day>\d\d)/\d\d:\d\d:\d\d\.\d{3}\+(?P<off>-?\d+\.\d)\]"
    r"\[(?P<pid>\d+),(?P<tid>\d+)\]\[(?P<file>[^:\]]+):(?P<line>\d+)\]")



_loopback_block = []


def reserve_loopback_block():
    """A 127.0.B.x block for this process alone, held by a lock file for
    its life, as the C++ tests' peer helpers reserve theirs."""
    import fcntl
    if not _loopback_block:
        first = os.getpid() % 200
        for i in range(200):
            block = 10 + (first + i) % 200
            f = open("/tmp/mav-loopback-block-%d.lock" % block, "a+")
            try:
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                f.close()
                continue
            _loopback_block.append((block, f))
            break
        else:
            _loopback_block.append((10 + first, None))
    return _loopback_block[0][0]


def without_dialog_set_lines(lines):
    """The dialog sets mark their lives on standard output; most probe
    tests look only at the other lines."""
    return [l for l in lines if not (l.startswith("UAC(") and
                                     "BasicAppDialogSet: " in l)]


def completion_report_pb2(proto_dir):
    """The completion report's test .proto compiled for python (protoc and
    python3-protobuf), or None when either is missing."""
    import shutil
    if shutil.which("protoc") is None:
        return None
    try:
        import google.protobuf  # noqa: F401
    except ImportError:
        # Debian's python3-protobuf, for an interpreter of another prefix.
        sys.path.append("/usr/lib/python3/dist-packages")
        try:
            import google.protobuf  # noqa: F401,F811
        except ImportError:
            return None
    out = tempfile.mkdtemp()
    subprocess.run(["protoc", "--python_out=" + out,
                    "--proto_path=" + proto_dir,
                    "completion_report_test.proto"], check=True)
    sys.path.insert(0, out)
    import completion_report_test_pb2
    return completion_report_test_pb2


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


import shutil  # noqa: E402
import zipfile  # noqa: E402


class ZipTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="probe-zip-")
        self.src = os.path.join(self.dir, "src")
        self.dest = os.path.join(self.dir, "out.zip")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def write(self, relative, data):
        path = os.path.join(self.src, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def test_packs_tree_by_the_log_rules(self):
        media = bytes((i * 131 + 7) % 256 for i in range(40000))
        self.write("app.log", b"line\n" * 2000)
        self.write("sub/\u65e5\u672c.txt", b"utf-8 name")
        self.write("sub/clip.MP4", media)
        self.write(".hidden", b"left out")
        outside = os.path.join(self.dir, "outside")
        os.makedirs(outside)
        with open(os.path.join(outside, "secret"), "wb") as f:
            f.write(b"secret")
        os.symlink(outside, os.path.join(self.src, "sub", "out"))
        os.symlink("..", os.path.join(self.src, "sub", "loop"))

        r = run("zip", self.src, self.dest)
        self.assertEqual(r.returncode, 0, r.stderr)
        t = subprocess.run(["unzip", "-t", self.dest], capture_output=True)
        self.assertEqual(t.returncode, 0, t.stdout + t.stderr)

        with zipfile.ZipFile(self.dest) as z:
            self.assertIsNone(z.testzip())
            infos = {i.filename: i for i in z.infolist()}
            self.assertEqual(set(infos), {
                "app.log", "sub/", "sub/\u65e5\u672c.txt", "sub/clip.MP4"})
            self.assertEqual(infos["app.log"].compress_type,
                             zipfile.ZIP_DEFLATED)
            self.assertEqual(infos["sub/clip.MP4"].compress_type,
                             zipfile.ZIP_STORED)
            self.assertEqual(z.read("sub/clip.MP4"), media)
            self.assertEqual(z.read("app.log"), b"line\n" * 2000)
            for info in infos.values():
                self.assertTrue(info.flag_bits & 0x800, info.filename)
        # Files of a directory come before its subdirectories.
        names = [i.filename for i in zipfile.ZipFile(self.dest).infolist()]
        self.assertEqual(names[0], "app.log")

    def test_empty_directory_gives_empty_archive(self):
        os.makedirs(self.src)
        r = run("zip", self.src, self.dest)
        self.assertEqual(r.returncode, 0, r.stderr)
        with zipfile.ZipFile(self.dest) as z:
            self.assertEqual(z.infolist(), [])

    def test_failures_exit_non_zero(self):
        os.makedirs(self.src)
        cases = [
            ((os.path.join(self.dir, "missing"), self.dest), 1),
            ((self.src, os.path.join(self.dir, "no", "dir", "x.zip")), 1),
            ((self.src,), 2),
        ]
        for args, code in cases:
            with self.subTest(args=args):
                self.assertEqual(run("zip", *args).returncode, code)


class PbCodecTest(unittest.TestCase):
    """pb-encode and pb-decode against protoc's own reading and writing."""

    PROTO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "..", "..", "..", "mavel_base", "core", "test",
                             "data")

    def setUp(self):
        import shutil
        if shutil.which("protoc") is None:
            self.skipTest("protoc is not installed")

    def protoc(self, *args, stdin=b""):
        r = subprocess.run(["protoc", *args], input=stdin,
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def encode(self, *fields):
        r = run("pb-encode", *fields)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def test_encoded_bytes_read_by_protoc(self):
        cases = [
            (["int32:1=-1"], "1: 18446744073709551615\n"),
            (["uint32:1=150"], "1: 150\n"),
            (["fixed32:2=7", "fixed64:3=1"],
             "2: 0x00000007\n3: 0x0000000000000001\n"),
            (["bool:4=true", "int64:5=-2", "uint64:6=18446744073709551615"],
             "4: 1\n5: 18446744073709551614\n6: 18446744073709551615\n"),
            (["string:2=a", "string:2=b c"], '2: "a"\n2: "b c"\n'),
            (["bytes:9=00ff01"], '9: "\\000\\377\\001"\n'),
            (["uint32:5=1", "uint32:1=2"], "1: 2\n5: 1\n"),
            (["msg:3={", "int32:1=5", "msg:4={", "string:1=zz", "}", "}"],
             '3 {\n  1: 5\n  4 {\n    1: "zz"\n  }\n}\n'),
        ]
        for fields, want in cases:
            with self.subTest(fields=fields):
                self.assertEqual(
                    self.protoc("--decode_raw",
                                stdin=self.encode(*fields)).decode(), want)

    def test_braces_attached_or_apart(self):
        apart = self.encode("msg:3={", "int32:1=5", "}", "uint32:4=1")
        self.assertEqual(self.encode("msg:3={int32:1=5}", "uint32:4=1"),
                         apart)
        self.assertEqual(self.encode("msg:3={int32:1=5", "}", "uint32:4=1"),
                         apart)
        self.assertEqual(self.encode("msg:1={msg:2={int32:1=1}}"),
                         bytes([0x0A, 0x04, 0x12, 0x02, 0x08, 0x01]))
        self.assertEqual(self.encode("msg:3={}"), bytes([0x1A, 0x00]))

    def test_bad_fields_are_usage_errors(self):
        for fields in [[], ["int33:1=1"], ["int32:0=1"], ["int32:1=x"],
                      ["uint32:1=-1"], ["bool:1=maybe"], ["bytes:1=abc"],
                      ["msg:1={"], ["}"], ["int32:1"], ["msg:x={"]]:
            with self.subTest(fields=fields):
                r = run("pb-encode", *fields)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, b"")

    def test_decode_prints_what_protoc_wrote(self):
        text = (b'i32: -7 u32: 150 flag: true f32: 4 f64: 5 text: "hi there" '
                b'inner { id: 1 codes: 2 codes: 3 child { name: "x" } } '
                b'values: 1 values: -1 far: 70')
        data = self.protoc("--encode=mavel_test.Kinds",
                           "--proto_path=" + self.PROTO_DIR,
                           os.path.join(self.PROTO_DIR, "pb_kinds.proto"),
                           stdin=text)
        r = run("pb-decode", stdin=data)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(),
                         "1 0 18446744073709551609\n"
                         "3 0 150\n"
                         "5 0 1\n"
                         "6 5 0x00000004\n"
                         "7 1 0x0000000000000005\n"
                         '8 2 "hi there"\n'
                         "10 2 {\n"
                         "  1 0 1\n"
                         "  3 0 2\n"
                         "  3 0 3\n"
                         "  4 2 {\n"
                         '    2 2 "x"\n'
                         "  }\n"
                         "}\n"
                         "12 0 1\n"
                         "12 0 18446744073709551615\n"
                         "70 0 70\n")

    def test_round_trip_through_both(self):
        fields = ["int32:1=-5", "string:2=x", "msg:3={", "uint64:1=9",
                 "bytes:2=0102", "}", "fixed32:4=10"]
        data = self.encode(*fields)
        raw = self.protoc("--decode_raw", stdin=data).decode()
        self.assertIn("1: 18446744073709551611\n", raw)
        r = run("pb-decode", stdin=data)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(),
                         "1 0 18446744073709551611\n"
                         '2 2 "x"\n'
                         "3 2 {\n"
                         "  1 0 9\n"
                         '  2 2 "\\001\\002"\n'
                         "}\n"
                         "4 5 0x0000000a\n")

    def test_decode_failures(self):
        cases = [(b"", 0, b""), (b"\x08", 1, b""), (b"\x0b", 1, b""),
                 (b"\x08\x01\x12\x05a", 1, b"1 0 1\n")]
        for data, code, out in cases:
            with self.subTest(data=data):
                r = run("pb-decode", stdin=data)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertEqual(r.stdout, out)


class JsonTest(unittest.TestCase):
    def _with_file(self, data, *args):
        with tempfile.NamedTemporaryFile(delete=False, suffix=".json") as f:
            f.write(data)
        try:
            return run(*args, f.name)
        finally:
            os.unlink(f.name)

    def test_json_read(self):
        cases = [
            (b'{"b":1,"a":[true,null]}', 'ok\n{"a":[true,null],"b":1}\n', 0),
            (b'\xef\xbb\xbf// lead\n[1, /* two */ 2] // end', "ok\n[1,2]\n", 0),
            (b'{"a":1,"a":2}', 'ok\n{"a":2}\n', 0),
            (b"[2147483648, 18446744073709551615, -0.5, 1e2, -0]",
             "ok\n[2147483648,18446744073709551615,-0.50,100.00,0]\n", 0),
            (b'"\\x41\\v<\xe2\x80\xa8\\ud83d\\ude00"',
             'ok\n"A\\u000B\\u003C\\u2028\U0001F600"\n', 0),
            (b"[1,\n2,]", "error 4 2:4 Trailing comma not allowed.\n", 1),
            (b"{a:1}", "error 8 1:2 Dictionary keys must be quoted.\n", 1),
            (b'["\xc0"]',
             "error 7 1:3 Unsupported encoding. JSON must be UTF-8.\n", 1),
            (b"[" * 200, "error 5 1:200 Too much nesting.\n", 1),
            (b"[1] x", "error 6 1:5 Unexpected data after root element.\n", 1),
            (b"", "error 3 1:1 Unexpected token.\n", 1),
            (b"1e999", "error 0 0:0\n", 1),
        ]
        for data, want, code in cases:
            with self.subTest(data=data[:40]):
                r = self._with_file(data, "json-read")
                self.assertEqual(r.stdout.decode(), want, r.stderr)
                self.assertEqual(r.returncode, code, r.stderr)

    def test_json_write_pretty(self):
        cases = [
            (b'{"b":1,"a":[true,null]}',
             '{\n   "a": [ true, null ],\n   "b": 1\n}\n'),
            (b"{}", "{\n\n}\n"),
            (b"[]", "[  ]\n"),
            (b'{"x":{"y":[1.5]}}',
             '{\n   "x": {\n      "y": [ 1.50 ]\n   }\n}\n'),
        ]
        for data, want in cases:
            with self.subTest(data=data):
                r = self._with_file(data, "json-write", "--pretty")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode(), want)
                # The pretty text reads back to the same tree.
                back = self._with_file(r.stdout, "json-read")
                self.assertEqual(back.returncode, 0, back.stderr)
                first = self._with_file(data, "json-read")
                self.assertEqual(back.stdout, first.stdout)

    def test_json_write_reports_errors(self):
        r = self._with_file(b"[1 2]", "json-write", "--pretty")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.decode(), "error 2 1:4 Syntax error.\n")

    def test_json_usage_and_missing_file(self):
        self.assertEqual(run("json-read").returncode, 2)
        self.assertEqual(run("json-write", "--pretty").returncode, 2)
        r = run("json-read", "/nonexistent/kora.json")
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, b"")


class PostBenchTest(unittest.TestCase):
    LAST_LINE = re.compile(
        r"^tasks=(?P<n>\d+) order_violations=(?P<k>\d+) "
        r"tasks_per_sec=(?P<r>\d+)$")

    def test_counts_every_task_and_keeps_producer_order(self):
        for producers, tasks in [(1, 500), (4, 300), (8, 200), (3, 0)]:
            with self.subTest(producers=producers, tasks=tasks):
                r = run("post-bench", str(producers), str(tasks))
                self.assertEqual(r.returncode, 0, r.stderr)
                lines = r.stdout.decode().splitlines()
                self.assertTrue(lines, r.stderr)
                m = self.LAST_LINE.match(lines[-1])
                self.assertIsNotNone(m, lines[-1])
                self.assertEqual(int(m.group("n")), producers * tasks)
                self.assertEqual(int(m.group("k")), 0)
                if tasks:
                    self.assertGreater(int(m.group("r")), 0)

    def test_rejects_bad_arguments(self):
        for args in [(), ("4",), ("0", "10"), ("x", "10"), ("2", "-1"),
                     ("257", "1"), ("2", "ten"), ("1", "2", "3")]:
            with self.subTest(args=args):
                r = run("post-bench", *args)
                self.assertEqual(r.returncode, 2, r.stdout)
                self.assertIn(b"usage: kora-probe post-bench", r.stderr)


class StoreTest(unittest.TestCase):
    """store, pts and env: the persistent store, the presentation clock and
    the environment configuration, each run in fresh processes."""

    GLOBAL = "com.mavel.storage.global"

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        # Nothing may reach the user's own sandbox.
        self.env = {"KORA_SANDBOX_ROOT": self.root}

    def tearDown(self):
        self.dir.cleanup()

    def store(self, *args, root=True):
        extra = ("--root", self.root) if root else ()
        return run("store", *extra, *args, env=self.env)

    def test_values_persist_across_processes_and_fall_back_to_global(self):
        steps = [
            (("set", self.GLOBAL, "shared", "from global"), 0, None),
            (("get", "com.test.app", "shared"), 0, "from global"),
            (("set", "com.test.app", "shared", "own value"), 0, None),
            (("get", "com.test.app", "shared"), 0, "own value"),
            (("get", self.GLOBAL, "shared"), 0, "from global"),
            (("remove", "com.test.app", "shared"), 0, None),
            (("get", "com.test.app", "shared"), 0, "from global"),
            (("remove", self.GLOBAL, "shared"), 0, None),
            (("get", "com.test.app", "shared"), 1, None),
            (("set", "com.test.app", "text", "two words \u00e9"), 0, None),
            (("get", "com.test.app", "text"), 0, "two words \u00e9"),
        ]
        for args, code, out in steps:
            with self.subTest(args=args):
                r = self.store(*args)
                self.assertEqual(r.returncode, code, r.stderr)
                if out is not None:
                    self.assertEqual(r.stdout.decode().rstrip("\n"), out)
        prefs = os.path.join(self.root, "Library", "Preferences")
        self.assertEqual(sorted(os.listdir(prefs)),
                         ["com.mavel.storage.global.defaults",
                          "com.test.app.defaults"])

    def test_root_defaults_to_the_sandbox_setting(self):
        self.assertEqual(self.store("set", "d", "k", "v", root=False)
                         .returncode, 0)
        r = self.store("get", "d", "k")
        self.assertEqual(r.stdout, b"v\n", r.stderr)

    def test_damaged_suite_reads_as_empty(self):
        self.assertEqual(self.store("set", "d", "k", "v").returncode, 0)
        path = os.path.join(self.root, "Library", "Preferences", "d.defaults")
        with open(path, "r+b") as f:
            f.truncate(os.path.getsize(path) - 4)
        r = self.store("get", "d", "k")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"is damaged", r.stderr)
        self.assertEqual(self.store("set", "d", "k2", "v2").returncode, 0)
        self.assertEqual(self.store("get", "d", "k2").stdout, b"v2\n")

    def test_refuses_bad_domains_and_arguments(self):
        for domain in ["../escape", "a/b", "..", ".hidden"]:
            with self.subTest(domain=domain):
                r = self.store("set", domain, "k", "v")
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertFalse(os.path.exists(
                    os.path.join(self.root, "escape.defaults")))
        for args in [("set", "d", "k"), ("get", "d"), ("get", "d", "k", "v"),
                     ("put", "d", "k"), ("--root",), ()]:
            with self.subTest(args=args):
                r = run("store", *args, env=self.env)
                self.assertEqual(r.returncode, 2)
                self.assertIn(b"usage: kora-probe store", r.stderr)

    def pts(self):
        r = run("pts", env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        m = re.fullmatch(rb"base (\d+)\nnow (\d+)\n", r.stdout)
        self.assertIsNotNone(m, r.stdout)
        return int(m.group(1)), int(m.group(2))

    def test_pts_continues_after_a_restart(self):
        base1, now1 = self.pts()
        self.assertEqual(base1, 100)
        self.assertGreaterEqual(now1, base1)
        base2, now2 = self.pts()
        # The second run starts where the first one's save left off, plus
        # the gap between the runs.
        self.assertGreaterEqual(base2, base1)
        self.assertLess(base2, base1 + 60000)
        self.assertGreaterEqual(now2, base2)
        # Saved at start-up, a moment after the base was taken.
        saved = int(self.store("get", self.GLOBAL, "last_pts_time").stdout)
        self.assertGreaterEqual(saved, base2)
        self.assertLessEqual(saved, now2)
        # A saved wall time in the future restarts the count.
        self.assertEqual(self.store("set", self.GLOBAL, "last_utc_time",
                                    str(2 ** 62)).returncode, 0)
        r = run("pts", env=self.env)
        self.assertIn(b"UTC time wrap around", r.stderr)
        self.assertTrue(r.stdout.startswith(b"base 100\n"), r.stdout)
        self.assertIn(b"usage: kora-probe pts", run("pts", "x").stderr)

    @staticmethod
    def hosts(described):
        import json
        d = json.loads(described)
        v, k = d["vexa_env"], d["kibana_env"]
        urls = [d["log_env"][n] for n in ("sign_url", "kob_url",
                                          "report_url")]
        urls += [d["server_config"]["path"], v["end_report"],
                 v["speed_test"]["req_url"], v["speed_test"]["report_url"],
                 k["domain"]]
        names = v["access_ip"] + d["ping_env"]["ip_list"] + k["access_ip"]
        names += [v["access_host"], v["anycast_domain"],
                  k["anycast_ip"], d["proxy_env"]["domain"]]
        names += [re.match(r"https://([^/]+)/", u).group(1) for u in urls]
        return d, names

    def assert_loopback(self, names):
        for n in names:
            self.assertTrue(n == "::1" or n.startswith("127.") or
                            n.endswith(".localhost"), n)

    def test_env_by_name(self):
        for name, number in [("default", 0), ("Development", 1),
                             ("Experience", 2), ("PSTN", 3),
                             ("default_old", 4), ("GDPR", 5)]:
            with self.subTest(name=name):
                r = run("env", name, env=self.env)
                self.assertEqual(r.returncode, 0, r.stderr)
                d, names = self.hosts(r.stdout)
                self.assertEqual((d["env"], d["type"]), (name, number))
                self.assertEqual(d["vexa_env"]["first_ports"],
                                 [8000, 8080, 16285])
                self.assertEqual(d["vexa_env"]["second_ports"],
                                 [443, 13275, 23275])
                self.assertFalse(d["server_config"]["has_dec_key"])
                self.assert_loopback(names)

    def test_env_by_json_and_from_a_deployment_file(self):
        custom = ('{"vexa_env": {"access_ip": ["127.0.7.1"]},'
                  ' "server_config": {"dec_key": "probe-secret"}}')
        r = run("env", custom, env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        d, names = self.hosts(r.stdout)
        self.assertEqual((d["env"], d["type"]), ("Custom", 6))
        self.assertEqual(d["vexa_env"]["access_ip"], ["127.0.7.1"])
        self.assertTrue(d["server_config"]["has_dec_key"])
        self.assertNotIn(b"probe-secret", r.stdout + r.stderr)
        self.assert_loopback(names)

        tables = os.path.join(self.root, "env.json")
        with open(tables, "w") as f:
            f.write('{"GDPR": {"proxy_env": {"domain": "p.gdpr.localhost",'
                    ' "sdk_appid": 77}}}')
        r = run("env", "GDPR", env={**self.env, "KORA_ENV_CONFIG": tables})
        d, _ = self.hosts(r.stdout)
        self.assertEqual(d["proxy_env"], {"domain": "p.gdpr.localhost",
                                          "sdk_appid": 77})

        for text in ["Custom", "[1]", "{", "development", ""]:
            with self.subTest(text=text):
                r = run("env", text, env=self.env)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertIn(b"env_config is invalid", r.stderr)
        self.assertEqual(run("env").returncode, 2)


class SysProbeTest(unittest.TestCase):
    """base64 encode, rsa-decrypt and sysinfo."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def openssl(self, *args, stdin=b""):
        r = subprocess.run(["openssl", *args], input=stdin,
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def make_key(self, name, bits=2048):
        self.openssl("genrsa", "-out", self.path(name + ".key"), str(bits))
        self.openssl("pkey", "-in", self.path(name + ".key"), "-pubout",
                     "-out", self.path(name + ".pub"))
        return self.path(name + ".pub")

    def sign(self, name, payload, op="sign", padding="pkcs1"):
        return self.openssl("pkeyutl", "-" + op, "-inkey",
                            self.path(name + ".key"), "-pkeyopt",
                            "rsa_padding_mode:" + padding, stdin=payload)

    def test_base64_encode(self):
        for data in (b"f", b"fo", b"foo", b"foobar", bytes(range(256)),
                     bytes((i * 31) & 0xFF for i in range(100000))):
            with self.subTest(size=len(data)):
                r = run("base64", "encode", stdin=data)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, base64.b64encode(data))
                back = run("base64", "decode", stdin=r.stdout)
                self.assertEqual(back.stdout, data)
        r = run("base64", "encode")
        self.assertEqual((r.returncode, r.stdout), (0, b""))
        self.assertEqual(run("base64", "other").returncode, 2)

    def test_rsa_decrypt_multi_block(self):
        pub = self.make_key("k")
        payload = bytes((i * 13 + 1) & 0xFF for i in range(150)) + b"\0\0end"
        chunks = [payload[i:i + 64] for i in range(0, len(payload), 64)]
        blob = b"".join(self.sign("k", c) for c in chunks)
        self.assertEqual(len(blob), 256 * len(chunks))
        r = run("rsa-decrypt", pub, stdin=blob)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, payload)

        # A 1024-bit key works too.
        small = self.make_key("small", 1024)
        r = run("rsa-decrypt", small, stdin=self.sign("small", b"short key"))
        self.assertEqual((r.returncode, r.stdout), (0, b"short key"))

    def test_rsa_decrypt_refuses_malformed_input(self):
        pub = self.make_key("k")
        other = self.make_key("other")
        good = self.sign("k", b"payload")
        ff = b"\xff" * 20
        bad_blocks = {
            "type 2": b"\x00\x02" + ff + b"\x00payload",
            "missing 00": b"\x00\x01" + b"\xff" * 254,
            "short FF run": b"\x00\x01" + b"\xff" * 7 + b"\x00payload",
        }
        cases = {
            "truncated": (pub, good[:-1]),
            "extra byte": (pub, good + b"x"),
            "wrong key": (other, good),
            "empty": (pub, b""),
        }
        for name, block in bad_blocks.items():
            block = block + b"x" * (256 - len(block))
            cases[name] = (pub, self.sign("k", block, "decrypt", "none"))
        for name, (key, blob) in cases.items():
            with self.subTest(case=name):
                r = run("rsa-decrypt", key, stdin=blob)
                self.assertEqual(r.returncode, 1, r.stdout)
                self.assertEqual(r.stdout, b"")
        self.assertEqual(run("rsa-decrypt", self.path("none.pem"),
                             stdin=good).returncode, 1)
        self.assertEqual(run("rsa-decrypt").returncode, 2)

    def sysinfo(self):
        r = run("sysinfo", env={"KORA_SANDBOX_ROOT": self.dir})
        self.assertEqual(r.returncode, 0, r.stderr)
        fields = {}
        for line in r.stdout.decode().splitlines():
            key, _, value = line.partition(": ")
            fields[key] = value
        return fields

    def test_sysinfo_reports_the_host(self):
        first = self.sysinfo()
        self.assertEqual(first["platform"], "ios")
        self.assertEqual(first["platform_identifier"], os.uname().machine)
        self.assertRegex(first["device_id"],
                         r"^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB]"
                         r"[0-9A-F]{3}-[0-9A-F]{12}$")
        self.assertGreater(int(first["memory_mib"]), 0)
        self.assertGreater(int(first["cpu_count"]), 0)
        try:
            with open("/etc/os-release") as f:
                ids = [l.split("=", 1)[1].strip().strip('"')
                       for l in f if l.startswith("VERSION_ID=")]
        except OSError:
            ids = []
        if ids:
            self.assertEqual(first["os_version"], ids[0])

        # The identifier survives a restart.
        self.assertEqual(self.sysinfo()["device_id"], first["device_id"])

        try:
            route = subprocess.run(["ip", "-4", "route", "show", "default"],
                                   capture_output=True, timeout=10)
        except OSError:
            self.skipTest("no ip tool")
        m = re.search(rb"default via (\S+)", route.stdout)
        self.assertEqual(first["gateway"], m.group(1).decode() if m else "none")
        self.assertEqual(first["network_type"],
                         "1" if route.stdout.strip() else "0")


class TimerLatenessTest(unittest.TestCase):
    LINE = re.compile(r"^fired=(\d+) median_late_us=(-?\d+) p99_late_us=(-?\d+)$")

    def test_fires_count_times_and_reports_lateness(self):
        for period_ms, count in [(1, 20), (5, 8)]:
            with self.subTest(period_ms=period_ms, count=count):
                r = run("timer-lateness", str(period_ms), str(count))
                self.assertEqual(r.returncode, 0, r.stderr)
                m = self.LINE.match(r.stdout.decode().strip().splitlines()[-1])
                self.assertIsNotNone(m, r.stdout)
                fired, median, p99 = (int(g) for g in m.groups())
                self.assertEqual(fired, count)
                # Loose: a loaded machine may be late, never a period early.
                self.assertGreater(median, -period_ms * 1000)
                self.assertGreaterEqual(p99, median)

    def test_bad_arguments_are_usage_errors(self):
        for args in [[], ["5"], ["0", "3"], ["-5", "3"], ["5", "0"],
                     ["x", "3"], ["5", "3", "extra"], ["10001", "1"]]:
            with self.subTest(args=args):
                r = run("timer-lateness", *args)
                self.assertEqual(r.returncode, 2)
                self.assertIn(b"usage: kora-probe timer-lateness", r.stderr)


class PumpThreadProbeTest(unittest.TestCase):
    """thread-echo (64 KiB through a socket pair watched on an I/O thread)
    and post-bench on a real thread of either pump."""

    def test_payload_arrives_on_the_named_io_thread(self):
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                r = run("thread-echo")
                self.assertEqual(r.returncode, 0, r.stderr)
                lines = r.stdout.decode().splitlines()
                self.assertEqual(lines, ["bytes=65536 thread=KoraProbeEcho"])

    def test_arguments_are_usage_errors(self):
        r = run("thread-echo", "extra")
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"usage: kora-probe thread-echo", r.stderr)

    def test_post_bench_runs_on_both_pumps(self):
        line = re.compile(r"^tasks=(\d+) order_violations=(\d+) "
                          r"tasks_per_sec=(\d+)$")
        for pump in ("0", "3"):
            for producers, tasks in [(1, 300), (8, 200)]:
                with self.subTest(pump=pump, producers=producers):
                    r = run("post-bench", "--pump", pump, str(producers),
                            str(tasks))
                    self.assertEqual(r.returncode, 0, r.stderr)
                    m = line.match(r.stdout.decode().splitlines()[-1])
                    self.assertIsNotNone(m, r.stdout)
                    self.assertEqual(int(m.group(1)), producers * tasks)
                    self.assertEqual(int(m.group(2)), 0)

    def test_post_bench_takes_only_pumps_0_and_3(self):
        for args in [("--pump", "4", "1", "1"), ("--pump", "x", "1", "1"),
                     ("--pump", "3"), ("--pump", "3", "1")]:
            with self.subTest(args=args):
                r = run("post-bench", *args)
                self.assertEqual(r.returncode, 2)
                self.assertIn(b"usage: kora-probe post-bench", r.stderr)


class StartupProbeTest(unittest.TestCase):
    """startup: the engine-base start-up, called from two threads at once in
    a sandbox of the test's own."""

    STEPS = [
        "CommandLine::Init",
        "PersistStorageFactory::Initialize",
        "LogSetting::SetLogPath",
        "LogSetting::Initialize",
        "ThreadPoolInstance::CreateAndStartWithDefaultParams",
        "Event4XReportChannel::Initialize",
        "PTS::Initialize",
        "GlobalCdnConfig::Initialize",
    ]

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.env = {"KORA_SANDBOX_ROOT": self.root,
                    "KORA_CDN_CONFIG_DEC_KEY": ""}

    def tearDown(self):
        self.dir.cleanup()

    def startup(self, *args, env=None):
        full_env = dict(self.env)
        full_env.update(env or {})
        r = run("startup", "--root", self.root, *args, env=full_env)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().splitlines(), r.stderr.decode()

    def test_runs_once_in_order_and_keeps_the_log_path(self):
        log_dir = os.path.join(self.root, "Documents", "probe-logs")
        out, err = self.startup("--log-path", log_dir)
        self.assertEqual(out, ["version=11.0.0.14127 int_version=184563503"]
                         + ["step " + s for s in self.STEPS]
                         + ["log_path=" + log_dir, "cdn_key=unset"])
        # One start-up although two threads called. Its INFO lines are in
        # the engine's log file (the console shows warnings and errors only).
        logs = ""
        for name in os.listdir(log_dir):
            with open(os.path.join(log_dir, name), "rb") as f:
                data = f.read()
            if name.endswith(".clog"):
                data = zlib.decompressobj(-15).decompress(data)
            logs += data.decode("utf-8", "replace")
        self.assertEqual(logs.count("Initialize ThreadPool"), 1, logs)
        self.assertEqual(logs.count("Initialize success. path:" + log_dir), 1,
                         logs)
        self.assertNotIn("[I][", err)
        r = run("store", "--root", self.root, "get",
                "com.mavel.storage.global", "Mavel.setting.log.path",
                env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().strip(), "/Documents/probe-logs")

        # The next run without a path skips SetLogPath and finds the saved
        # one under the home directory.
        out, _ = self.startup()
        steps = [l[len("step "):] for l in out if l.startswith("step ")]
        self.assertEqual(steps,
                         [s for s in self.STEPS if s != "LogSetting::SetLogPath"])
        self.assertIn("log_path=" + log_dir, out)

    def test_fresh_sandbox_logs_to_documents_log(self):
        out, _ = self.startup()
        self.assertIn("log_path=" + os.path.join(self.root, "Documents", "log"),
                      out)

    def test_key_comes_only_from_the_deployment(self):
        for value, shown in [("", "unset"), ("MIIBIjANBgkqh", "set")]:
            with self.subTest(shown=shown):
                out, _ = self.startup(env={"KORA_CDN_CONFIG_DEC_KEY": value})
                self.assertEqual(out[-1], "cdn_key=" + shown)

    def test_bad_arguments_are_usage_errors(self):
        for args in [("--root",), ("--log-path", ""), ("--other", "x"),
                     ("extra",)]:
            with self.subTest(args=args):
                r = run("startup", *args, env=self.env)
                self.assertEqual(r.returncode, 2)
                self.assertIn(b"usage: kora-probe startup", r.stderr)


class QueuesProbeTest(unittest.TestCase):
    def test_business_queues_carry_their_names(self):
        r = run("queues")
        self.assertEqual(r.returncode, 0, r.stderr)
        expected = [("0", "mavel_main_queue"),
                    ("101", "mavel_audio_preprocess_queue"),
                    ("700", "mavel_low_priority_queue"),
                    ("306", "mavel_decoder_queue_0")]
        lines = r.stdout.decode().splitlines()
        self.assertEqual(len(lines), len(expected), lines)
        for line, (queue_id, name) in zip(lines, expected):
            with self.subTest(queue_id=queue_id):
                # The system keeps at most 15 bytes of a thread name.
                self.assertEqual(line.split(" "), [queue_id, name, name[:15]])

    def test_short_block_gives_no_report(self):
        r = run("watchdog", "200")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["block_ms=200", "reports=0"])

    def test_watchdog_refuses_bad_block_times(self):
        for args in [(), ("abc",), ("-1",), ("200", "300"), ("999999",)]:
            with self.subTest(args=args):
                self.assertEqual(run("watchdog", *args).returncode, 2)


class PoolBenchTest(unittest.TestCase):
    LAST_LINE = re.compile(
        r"^posted=(?P<posted>\d+) ran=(?P<ran>\d+) "
        r"tasks_per_sec=(?P<r>\d+) workers=(?P<w>\d+)$")

    def test_every_posted_task_runs_on_pool_threads(self):
        for producers, tasks in [(1, 300), (4, 200), (8, 100), (2, 0)]:
            with self.subTest(producers=producers, tasks=tasks):
                r = run("pool-bench", str(producers), str(tasks))
                self.assertEqual(r.returncode, 0, r.stderr)
                lines = r.stdout.decode().splitlines()
                self.assertTrue(lines, r.stderr)
                m = self.LAST_LINE.match(lines[-1])
                self.assertIsNotNone(m, lines[-1])
                self.assertEqual(int(m.group("posted")), producers * tasks)
                self.assertEqual(int(m.group("ran")), producers * tasks)
                if tasks:
                    self.assertGreater(int(m.group("r")), 0)
                    self.assertGreater(int(m.group("w")), 0)
                else:
                    self.assertEqual(int(m.group("w")), 0)

    def test_rejects_bad_arguments(self):
        for args in [(), ("4",), ("0", "10"), ("x", "10"), ("2", "-1"),
                     ("257", "1"), ("1", "2", "3")]:
            with self.subTest(args=args):
                r = run("pool-bench", *args)
                self.assertEqual(r.returncode, 2, r.stdout)
                self.assertIn(b"usage: kora-probe pool-bench", r.stderr)


class NetValuesProbeTest(unittest.TestCase):
    def test_ip_literals(self):
        cases = [("1.2.3.4", "address=1.2.3.4 family=1"),
                 ("0x7f.1", "address=127.0.0.1 family=1"),
                 ("0177.0.0.1", "address=127.0.0.1 family=1"),
                 ("::ffff:1.2.3.4", "address=::ffff:102:304 family=2"),
                 ("1:0:2:0:0:3:0:4", "address=1::2:0:0:3:0:4 family=2")]
        for text, want in cases:
            with self.subTest(text=text):
                r = run("ip", text)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode(), want + "\n")
        for text in ["1.2.3.4.5", "256.1.1.1", "[::1]", "::1%en0", "",
                     "1::2::3"]:
            with self.subTest(text=text):
                r = run("ip", text)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout.decode(), "invalid\n")

    def test_url_components_in_order(self):
        cases = [
            ("  http://u:p@host:8080/a/b?x=1&y#top ",
             ["scheme=http", "username=u", "password=p", "host=host",
              "port=8080", "path=/a/b", "query=x=1&y", "ref=top"]),
            ("host:80/x", ["scheme=host", "host=80", "path=/x"]),
            ("http://[::1]:80", ["scheme=http", "host=[::1]", "port=80"]),
            ("http://h?q#f?g", ["scheme=http", "host=h", "query=q",
                                "ref=f?g"]),
            ("", []),
        ]
        for url, want in cases:
            with self.subTest(url=url):
                r = run("url", url)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode().splitlines(), want)

    def test_url_query_pairs(self):
        cases = [("a=1&b", ["a=1", "b="]), ("", []),
                 ("x==&&y=2", ["x==", "=", "y=2"])]
        for query, want in cases:
            with self.subTest(query=query):
                r = run("url-query", query)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode().splitlines(), want)

    def test_net_error_names(self):
        for code, want in [("0", "net::OK"), ("-102",
                                               "net::ERR_CONNECTION_REFUSED"),
                           ("-999", "net::ERR_<unknown>")]:
            with self.subTest(code=code):
                r = run("net-error", code)
                self.assertEqual(r.stdout.decode(), want + "\n")
        r = run("net-error", "--all")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(len(lines), 225)
        self.assertEqual(lines[0], "0 OK")
        self.assertIn("-109 ADDRESS_UNREACHABLE", lines)
        self.assertEqual(lines[-1], "-807 DNS_HTTP_FAILED")
        self.assertEqual(len({l.split()[0] for l in lines}), 225)
        self.assertNotEqual(run("net-error", "x").returncode, 0)

    def test_errno_mapping(self):
        cases = [("ECONNREFUSED", "-102"), ("EWOULDBLOCK", "-1"),
                 ("EADDRNOTAVAIL", "-108"), ("EDEADLOCK", "-12"),
                 ("ENOTSUP", "-11"), ("0", "0"), ("111", "-102")]
        for arg, want in cases:
            with self.subTest(arg=arg):
                r = run("errno", arg)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode(), want + "\n")
                self.assertNotIn(b"Unknown error", r.stderr)
        r = run("errno", "ENOEXEC")
        self.assertEqual(r.stdout.decode(), "-2\n")
        self.assertIn(b"Unknown error Exec format error (8) mapped to "
                      b"net::ERR_FAILED", r.stderr)
        self.assertEqual(run("errno", "ENOSUCH").returncode, 1)


def _loopback_listener():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    s.listen(8)
    return s


def _refusing_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class _TcpPeer:
    """A loopback TCP peer on a thread: echo, or reset after one byte."""

    def __init__(self, mode):
        self.listener = _loopback_listener()
        self.port = self.listener.getsockname()[1]
        self.mode = mode
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            conn, _ = self.listener.accept()
        except OSError:
            return
        with conn:
            if self.mode == "reset":
                conn.recv(1)
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                struct.pack("ii", 1, 0))
                return
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                conn.sendall(data)

    def close(self):
        self.listener.close()


class NetSocketProbeTest(unittest.TestCase):
    def test_tcp_connect_tries_endpoints_in_order(self):
        peer = _TcpPeer("echo")
        self.addCleanup(peer.close)
        refused = [_refusing_port(), _refusing_port()]
        eps = ",".join("127.0.0.1:%d" % p for p in refused + [peer.port])
        r = run("tcp-connect", eps, "--send", "100000")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(lines[:2], ["attempt=127.0.0.1:%d error=-102" % p
                                     for p in refused])
        self.assertRegex(lines[2], r"^connected=127\.0\.0\.1:%d "
                         r"local=127\.0\.0\.1:\d+$" % peer.port)
        self.assertEqual(lines[3:], ["echoed=100000"])

    def test_tcp_connect_failures(self):
        port = _refusing_port()
        r = run("tcp-connect", "127.0.0.1:%d" % port)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["attempt=127.0.0.1:%d error=-102" % port,
                          "failed error=-102"])
        peer = _TcpPeer("reset")
        self.addCleanup(peer.close)
        r = run("tcp-connect", "127.0.0.1:%d" % peer.port, "--send", "1")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.decode().splitlines()[-1], "read_error=-101")
        self.assertNotEqual(run("tcp-connect", "127.0.0.1").returncode, 0)

    def test_tcp_connect_binds_first(self):
        peer = _TcpPeer("echo")
        self.addCleanup(peer.close)
        r = run("tcp-connect", "127.0.0.1:%d" % peer.port, "--bind",
                "127.0.0.3:0")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout.decode(), r"local=127\.0\.0\.3:\d+")

    def test_udp_bind(self):
        r = run("udp-bind", "127.0.0.1:0")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout.decode(), r"^bound=127\.0\.0\.1:\d+\n$")
        taken = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(taken.close)
        taken.bind(("127.0.0.1", 0))
        r = run("udp-bind", "127.0.0.1:%d" % taken.getsockname()[1])
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.decode(), "error=-147\n")

    def test_udp_recv_truncates_then_reads_whole(self):
        p = subprocess.Popen([PROBE, "udp-recv", "--bind", "127.0.0.1:0",
                              "--read-size", "100", "--count", "2"],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            first = p.stdout.readline().decode()
            m = re.match(r"^bound=127\.0\.0\.1:(\d+)$", first.strip())
            self.assertIsNotNone(m, first)
            sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            self.addCleanup(sender.close)
            sender.bind(("127.0.0.1", 0))
            to = ("127.0.0.1", int(m.group(1)))
            sender.sendto(b"A" * 200, to)
            sender.sendto(b"B" * 50, to)
            out, err = p.communicate(timeout=30)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        self.assertEqual(p.returncode, 0, err)
        self.assertEqual(out.decode().splitlines(),
                         ["error=-142", "len=50 from=127.0.0.1:%d"
                          % sender.getsockname()[1]])

    def test_udp_send(self):
        sink = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(sink.close)
        sink.bind(("127.0.0.1", 0))
        sink.settimeout(10)
        r = run("udp-send", "--to", "127.0.0.1:%d" % sink.getsockname()[1],
                "--size", "1200", "--count", "3")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(), "sent=3\n")
        for _ in range(3):
            self.assertEqual(len(sink.recv(65536)), 1200)
        r = run("udp-send", "--to", "127.0.0.1:9", "--size", "70000")
        self.assertNotEqual(r.returncode, 0)


def _in_namespace(script):
    """Runs `script` with sh in a fresh network namespace (lo up)."""
    return subprocess.run(["unshare", "-n", "sh", "-c",
                           "ip link set lo up && " + script],
                          capture_output=True, timeout=60,
                          env=dict(os.environ, PROBE=PROBE))


def _run_sim_script(test, script, timeout, **extra_env):
    """Runs a simulator test script with sh, in a fresh network namespace
    (lo up) when the test may make one, with PROBE and TMP (a temporary
    folder removed after the test) in its environment. Returns the folder
    and a reader of its files."""
    tmp = tempfile.mkdtemp()
    test.addCleanup(lambda: subprocess.run(["rm", "-rf", tmp]))
    env = dict(os.environ, PROBE=PROBE, TMP=tmp, **extra_env)
    namespaced = (os.geteuid() == 0 and subprocess.run(
        ["unshare", "-n", "true"]).returncode == 0)
    if namespaced:
        cmd = ["unshare", "-n", "sh", "-c", "ip link set lo up && " + script]
    else:
        cmd = ["sh", "-c", script]
    r = subprocess.run(cmd, capture_output=True, timeout=timeout, env=env)
    test.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])

    def read(name):
        with open(os.path.join(tmp, name)) as f:
            return f.read()
    return tmp, read


@unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0,
                     "needs root for network namespaces")
class NetNamespaceProbeTest(unittest.TestCase):
    def test_ipstack_follows_the_routes(self):
        r = _in_namespace('"$PROBE" ipstack; '
                          'ip route add default dev lo; "$PROBE" ipstack; '
                          'ip -6 route add default dev lo; "$PROBE" ipstack')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["stack=0", "stack=1", "stack=3"])

    def test_icmp_echo_three_ways(self):
        drop = "setpriv --inh-caps=-net_raw --bounding-set=-net_raw "
        cases = [
            ("raw", '"$PROBE" icmp-echo 127.0.0.1', 0,
             "socket=raw type=0 from=127.0.0.1 bytes=60"),
            ("dgram", 'sysctl -q -w net.ipv4.ping_group_range="0 0" && ' +
             drop + '"$PROBE" icmp-echo 127.0.0.1', 0,
             "socket=dgram type=0 from=127.0.0.1 bytes=40"),
            ("denied", drop + '"$PROBE" icmp-echo 127.0.0.1', 1,
             "error=-10"),
        ]
        for name, script, code, want in cases:
            with self.subTest(name=name):
                r = _in_namespace(script)
                self.assertEqual(r.returncode, code, r.stderr)
                self.assertEqual(r.stdout.decode(), want + "\n")


class FreqLimitProbeTest(unittest.TestCase):
    def test_steps_print_one_line_each(self):
        steps = ["call@0", "call@500", "close:call@600", "call@700",
                 "logout@0", "logout@700", "logout@900", "login@0",
                 "login@2999", "login@3000", "dial@5"]
        want = [
            "call@0 admitted",
            "call@500 refused code=-10006 text=Function call call exceeds "
            "frequency limit",
            "close:call@600 closed",
            "call@700 admitted",
            "logout@0 admitted",
            "logout@700 refused code=-10006 text=Function logout call "
            "exceeds frequency limit",
            "logout@900 admitted",
            "login@0 admitted",
            "login@2999 refused code=-10006 text=Function login call exceeds "
            "frequency limit",
            "login@3000 admitted",
            "dial@5 admitted",
        ]
        r = run("freq-limit", *steps)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(), want)
        self.assertIn(b"Function dial not in frequencyMapInfo key", r.stderr)

    def test_rejects_bad_steps(self):
        for args in [(), ("call",), ("call@x",), ("@5",), ("call@-1",),
                     ("close:call",)]:
            with self.subTest(args=args):
                self.assertEqual(run("freq-limit", *args).returncode, 2)


class WsSettingsProbeTest(unittest.TestCase):
    FIELDS = ["api_url", "outbound_proxy", "register_duration", "retry_time",
              "enable_vexa", "debug", "sip_timer", "log_level", "user_agent"]

    def settings(self, *steps, env=None):
        r = run("ws-settings", *steps, env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        line = r.stdout.decode().strip()
        values = {}
        rest = line
        # outbound_proxy holds a blank: split on the known field names.
        for i, name in enumerate(self.FIELDS):
            self.assertTrue(rest.startswith(name + "="), line)
            rest = rest[len(name) + 1:]
            if i + 1 < len(self.FIELDS):
                end = rest.index(" " + self.FIELDS[i + 1] + "=")
                values[name], rest = rest[:end], rest[end + 1:]
            else:
                values[name] = rest
        return values

    def test_steps_switch_region_mode_and_texts(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "ws.json")
            with open(path, "w") as f:
                f.write('{"api":{"production":"https://127.0.0.10:4431",'
                        '"debug":"https://127.0.0.11:4432",'
                        '"international":"https://127.0.0.12:4433"},'
                        '"sip_proxy":{"production":"127.0.0.10",'
                        '"debug":"127.0.0.11","international":"127.0.0.12"}}')
            env = {"KORA_WORKSTATION_CONFIG": path}
            cases = [
                ((), "https://127.0.0.10:4431", "127.0.0.10", "0", "6",
                 "koraResip/2.12.0527/ios"),
                (("debug=1", "default"), "https://127.0.0.11:4432",
                 "127.0.0.11", "1", "6", "koraResip/2.12.0527/ios"),
                (("debug=1", "international"), "https://127.0.0.12:4433",
                 "127.0.0.12", "1", "6", "koraResip/2.12.0527/ios"),
                (("international", "default", "ua=app", "ua=app",
                  "level=0"), "https://127.0.0.10:4431", "127.0.0.10", "0",
                 "8", "koraResip/2.12.0527/ios/app"),
                (("level=6", "level=7", "api=https://127.0.0.9:1"),
                 "https://127.0.0.9:1", "127.0.0.10", "0", "-1",
                 "koraResip/2.12.0527/ios"),
            ]
            for steps, api, host, debug, level, ua in cases:
                with self.subTest(steps=steps):
                    v = self.settings(*steps, env=env)
                    self.assertEqual(v["api_url"], api)
                    self.assertEqual(v["outbound_proxy"],
                                     "sip:%s:35090 tcp" % host)
                    self.assertEqual(v["debug"], debug)
                    self.assertEqual(v["log_level"], level)
                    self.assertEqual(v["user_agent"], ua)
                    self.assertEqual(v["register_duration"], "150")
                    self.assertEqual(v["retry_time"], "30")
                    self.assertEqual(v["enable_vexa"], "1")
                    self.assertEqual(v["sip_timer"], "1")

    def test_bad_configuration_file_gives_loopback_defaults(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "bad.json")
            with open(path, "w") as f:
                f.write('{"api": 5}')
            r = run("ws-settings", env={"KORA_WORKSTATION_CONFIG": path})
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertTrue(
                r.stdout.startswith(b"api_url=https://127.0.0.1:1 "), r.stdout)
            self.assertIn(b"workstation configuration", r.stderr)

    def test_rejects_bad_steps(self):
        for args in [("debug=2",), ("level=x",), ("europe",)]:
            with self.subTest(args=args):
                self.assertEqual(run("ws-settings", *args).returncode, 2)


FAKE_PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                         "..", "..", "..", "kora", "testing", "https_fake.py")


def free_port():
    import socket
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class HttpsFake:
    """https_fake.py on loopback ports picked here, with a CA made by
    openssl in a temporary directory; stopped by its pid."""

    def __init__(self, ports=1):
        import json
        import time
        self.json = json
        self.dir = tempfile.mkdtemp()
        d = self.dir
        ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"]
        with open(os.path.join(d, "ext.cnf"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
        for cmd in [
                ["openssl", "req", "-x509", "-nodes", *ec, "-keyout",
                 d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj",
                 "/CN=kora-probe-test-ca"],
                ["openssl", "req", "-nodes", *ec, "-keyout", d + "/srv.key",
                 "-out", d + "/srv.csr", "-subj", "/CN=127.0.0.1"],
                ["openssl", "x509", "-req", "-in", d + "/srv.csr", "-CA",
                 d + "/ca.pem", "-CAkey", d + "/ca.key", "-CAcreateserial",
                 "-out", d + "/srv.pem", "-days", "2", "-extfile",
                 d + "/ext.cnf"]]:
            subprocess.run(cmd, check=True, capture_output=True)
        self.ca = d + "/ca.pem"
        self.ports = [free_port() for _ in range(ports)]
        args = ["/usr/bin/python3", FAKE_PEER, "--state", d, "--cert",
                d + "/srv.pem", "--key", d + "/srv.key"]
        for p in self.ports:
            args += ["--port", str(p)]
        self.answers = {}
        self.set_answer("default", 200, "{}")
        self.proc = subprocess.Popen(args)
        for _ in range(200):
            if os.path.exists(os.path.join(d, "ready")):
                break
            time.sleep(0.05)
        else:
            self.stop()
            raise RuntimeError("fake peer did not start")

    def base(self, i=0):
        return "https://127.0.0.1:%d" % self.ports[i]

    def set_answer(self, path, status, body, stall_ms=0):
        self.answers[path] = {"status": status, "stall_ms": stall_ms,
                              "body_hex": body.encode().hex()}
        with open(os.path.join(self.dir, "answers.json"), "w") as f:
            f.write(self.json.dumps(self.answers))

    def requests(self):
        path = os.path.join(self.dir, "requests.jsonl")
        if not os.path.exists(path):
            return []
        out = []
        with open(path) as f:
            for line in f:
                r = self.json.loads(line)
                r["body"] = base64.b64decode(r["body"])
                out.append(r)
        return out

    def stop(self):
        import shutil
        if self.proc:
            os.kill(self.proc.pid, 15)
            self.proc.wait()
            self.proc = None
        shutil.rmtree(self.dir, ignore_errors=True)


class KoraApiProbeTest(unittest.TestCase):
    def setUp(self):
        self.peer = HttpsFake(ports=2)
        self.addCleanup(self.peer.stop)
        self.config = os.path.join(self.peer.dir, "ws.json")
        with open(self.config, "w") as f:
            f.write(self.peer.json.dumps({
                "api": {"production": self.peer.base(0),
                        "backup": self.peer.base(1)},
                "ca_bundle": self.peer.ca,
                "test_token_url": self.peer.base(0) + "/kora-agent",
                "test_app_ids": [1400000001],
                "timeout_ms": {"transfer": 2000}}))

    def probe(self, *args):
        r = run("kora-api", *args,
                env={"KORA_WORKSTATION_CONFIG": self.config})
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().strip()

    def test_check_login_and_test_token(self):
        p = self.peer
        p.set_answer("/koralogin/login/checkSDKLoginToken", 200,
                     '{"errorCode":"0","session_key":"SESSKEY-planted"}')
        p.set_answer("/koraadmin/extension/getSeatSIPInfo", 200,
                     '{"errorCode":"0","username":"1001","domain":"d.test",'
                     '"password":"SIPPW-planted"}')
        p.set_answer("/kora-agent", 200,
                     '{"errorCode":"0","Token":"TOKEN-planted"}')
        log = os.path.join(p.dir, "KoraSDK.log")
        cases = [
            (("--log", log, "check", "agent1", "1400000001", "1",
              "LOGINTOK-planted"), "code=0 session_key_len=15"),
            (("login", "agent1", "1400000001", "0", "PASSWORD-planted"),
             "code=0 username=1001 domain=d.test password_len=13 "
             "seat_user_id=agent1"),
            (("--log", log, "test-token", "SID-planted", "SKEY-planted",
              "agent1", "1400000001"), "code=0 token_len=13"),
        ]
        for args, want in cases:
            with self.subTest(args=args[:3]):
                self.assertEqual(self.probe(*args), want)
        with open(log) as f:
            text = f.read()
        self.assertIn("==>:http post url=", text)
        for secret in ["LOGINTOK", "PASSWORD", "SESSKEY", "SIPPW", "TOKEN",
                       "SID", "SKEY"]:
            self.assertNotIn(secret + "-planted", text)
        bodies = [r["body"] for r in p.requests()]
        self.assertIn(b'"token":"LOGINTOK-planted"', bodies[0])
        self.assertIn(b'"isTest":true', bodies[-1])

    def test_failures_print_code_and_text(self):
        p = self.peer
        p.set_answer("/koralogin/login/checkSDKLoginToken", 200,
                     '{"errorCode":"401","msg":"bad token"}')
        self.assertEqual(
            self.probe("check", "u", "1", "1", "t"),
            "code=-10002 text=[401]bad token")
        p.set_answer("/koralogin/login/checkSDKLoginToken", 200,
                     '{"errorCode":"0","session_key":"k"}')
        p.set_answer("/koraadmin/extension/getSeatSIPInfo", 200,
                     '{"errorCode":"401","msg":"expired"}')
        self.assertEqual(self.probe("login", "u", "1", "1", "t"),
                         "code=-10003 text=[401]expired")
        p.set_answer("/kora-agent", 200, '{"errorCode":"0"}')
        self.assertEqual(self.probe("test-token", "a", "b", "u", "5"),
                         "code=20003 text=can not get token")
        # Another API address: nothing listens there.
        out = self.probe("--api", "https://127.0.0.1:%d" % free_port(),
                         "check", "u", "1", "1", "t")
        self.assertTrue(out.startswith("code=-10001 text=[-10001]"), out)

    def test_plain_http_test_token_endpoint_sends_nothing(self):
        with open(self.config, "w") as f:
            f.write(self.peer.json.dumps({
                "ca_bundle": self.peer.ca,
                "test_token_url": "http://127.0.0.1:%d/kora-agent" %
                                  self.peer.ports[0]}))
        self.assertEqual(self.probe("test-token", "a", "b", "u", "5"),
                         "code=20003 text=can not get token")
        self.assertEqual(self.peer.requests(), [])

    def test_rejects_bad_arguments(self):
        for args in [(), ("check", "u"), ("check", "u", "x", "1", "t"),
                     ("test-token", "a", "b", "u", "-1"), ("nope",)]:
            with self.subTest(args=args):
                r = run("kora-api", *args)
                self.assertEqual(r.returncode, 2, r.stdout)


class OtlpReportProbeTest(unittest.TestCase):
    LINE = re.compile(r"^uui=(?P<uui>[0-9a-f]{16}) tenant=(?P<tenant>\S+) "
                      r"spans_exported=(?P<spans>\d+) "
                      r"logs_exported=(?P<logs>\d+) dropped=(?P<dropped>\d+)$")

    def setUp(self):
        self.sink = HttpsFake(ports=2)
        self.addCleanup(self.sink.stop)
        self.config = os.path.join(self.sink.dir, "ws.json")
        with open(self.config, "w") as f:
            f.write(self.sink.json.dumps({
                "telemetry": {"default": self.sink.base(0),
                              "international": self.sink.base(1)},
                "ca_bundle": self.sink.ca,
                "timeout_ms": {"export": 400}}))

    def report(self, *args):
        r = run("otlp-report", *args,
                env={"KORA_WORKSTATION_CONFIG": self.config})
        self.assertEqual(r.returncode, 0, r.stderr)
        m = self.LINE.match(r.stdout.decode().strip())
        self.assertIsNotNone(m, r.stdout)
        return m

    def records(self, port_index):
        out = []
        for r in self.sink.requests():
            if (r["port"] != self.sink.ports[port_index] or
                    r["path"] != "/v1/logs"):
                continue
            doc = self.sink.json.loads(r["body"])
            rl = doc["resource_logs"][0]
            attrs = {a["key"]: a["value"]["string_value"]
                     for a in rl["resource"]["attributes"]}
            scope = rl["scope_logs"][0]
            self.assertEqual(scope["scope"]["name"], "opentelelemtry_library")
            for rec in scope["log_records"]:
                rec["_tenant_header"] = r["headers"]["x-ravik-tenantid"]
                rec["_resource"] = attrs
                rec["_attrs"] = {a["key"]: a["value"]["string_value"]
                                 for a in rec["attributes"]}
                out.append(rec)
        return out

    def test_steps_reach_the_sink(self):
        m = self.report("--login", "agent7:1:1400000001", "--attr",
                        "VexaCost=12", "--span", "CheckSDKLoginToken:Init,"
                        "PostJson", "--info", "hello", "--warn", "careful",
                        "--error", "broken")
        self.assertEqual(m.group("tenant"), "kora")
        self.assertEqual(m.group("spans"), "1")
        self.assertEqual(m.group("logs"), "3")
        self.assertEqual(m.group("dropped"), "0")
        recs = self.records(0)
        self.assertEqual([(r["body"]["string_value"], r["severity_number"])
                          for r in recs],
                         [("hello", 9), ("careful", 13), ("broken", 17)])
        for r in recs:
            self.assertEqual(r["_tenant_header"], "kora")
            self.assertEqual(r["_resource"], {"service.name": "native-kora-sdk",
                                              "ravik.tenant.id": "kora"})
            self.assertEqual(r["_attrs"]["client.uui"], m.group("uui"))
            self.assertEqual(r["_attrs"]["client.loginUserId"], "agent7")
            self.assertEqual(r["_attrs"]["client.loginType"], "1")
            self.assertEqual(r["_attrs"]["client.loginSDKAppID"],
                             "1400000001")
            self.assertEqual(r["_attrs"]["client.VexaCost"], "12")
        spans = [r for r in self.sink.requests() if r["path"] == "/v1/traces"]
        self.assertEqual(len(spans), 1)
        span = self.sink.json.loads(spans[0]["body"])[
            "resource_spans"][0]["scope_spans"][0]
        self.assertEqual(span["scope"]["name"], "kora-cpp-tracer")
        self.assertEqual([e["name"] for e in span["spans"][0]["events"]],
                         ["Init", "PostJson"])
        self.assertRegex(span["spans"][0]["trace_id"], "^[0-9a-f]{32}$")
        self.assertRegex(span["spans"][0]["span_id"], "^[0-9a-f]{16}$")

    def test_international_switch_resets_the_login(self):
        m = self.report("--info", "first", "--login", "a:1:20000001",
                        "--international", "--info", "second")
        self.assertEqual(m.group("tenant"), "korasg")
        self.assertEqual([r["body"]["string_value"] for r in self.records(0)],
                         ["first"])
        after = self.records(1)
        self.assertEqual([r["body"]["string_value"] for r in after],
                         ["set report url to singapore", "second"])
        for r in after:
            self.assertEqual(r["_tenant_header"], "korasg")
            self.assertEqual(r["_resource"]["ravik.tenant.id"], "korasg")
            self.assertEqual(r["_attrs"]["client.loginUserId"], "-")

    def test_uui_differs_between_processes(self):
        self.assertNotEqual(self.report().group("uui"),
                            self.report().group("uui"))

    def test_flood_of_a_stalled_sink_is_bounded(self):
        self.sink.set_answer("/v1/logs", 200, "{}", stall_ms=2000)
        m = self.report("--flood", "3000")
        self.assertEqual(m.group("logs"), "0")
        self.assertEqual(m.group("dropped"), "3000")
        sizes = [len(self.sink.json.loads(r["body"])["resource_logs"][0]
                     ["scope_logs"][0]["log_records"])
                 for r in self.sink.requests() if r["path"] == "/v1/logs"]
        self.assertTrue(sizes)
        self.assertLessEqual(max(sizes), 512)
        self.assertLessEqual(sum(sizes), 1029 + 512)

    def test_rejects_bad_steps(self):
        for args in [("--login", "a:b"), ("--attr", "x"), ("--flood", "-1"),
                     ("--info",), ("--loud", "x")]:
            with self.subTest(args=args):
                r = run("otlp-report", *args,
                        env={"KORA_WORKSTATION_CONFIG": self.config})
                self.assertEqual(r.returncode, 2)


class WorkstationProbeTest(unittest.TestCase):
    """The workstation on the recording room cloud, with the HTTPS fake as
    back end and telemetry sink, in a sandbox of its own."""

    def setUp(self):
        import json
        self.peer = HttpsFake(ports=2)
        self.addCleanup(self.peer.stop)
        self.sandbox = os.path.join(self.peer.dir, "sandbox")
        self.config = os.path.join(self.peer.dir, "ws.json")
        closed = "https://127.0.0.1:%d" % free_port()
        with open(self.config, "w") as f:
            f.write(json.dumps({
                "api": {"production": self.peer.base(0),
                        "backup": self.peer.base(1),
                        "international": closed},
                "telemetry": {"default": self.peer.base(0),
                              "international": self.peer.base(1)},
                "ca_bundle": self.peer.ca,
                "sip": {"bind_address": "127.0.0.1"},
                "timeout_ms": {"transfer": 400, "export": 2000}}))

    def probe(self, *ops, code=0):
        r = run("workstation", *ops,
                env={"KORA_WORKSTATION_CONFIG": self.config,
                     "KORA_SANDBOX_ROOT": self.sandbox})
        self.assertEqual(r.returncode, code, r.stderr.decode()[-2000:])
        return r.stdout.decode().splitlines(), r.stderr.decode()

    def workstation_log(self):
        d = os.path.join(self.sandbox, "Documents", "kora")
        text = ""
        for name in ["PreLogin-KoraSDK.log", "KoraSDK.log"]:
            path = os.path.join(d, name)
            if os.path.exists(path):
                with open(path, errors="replace") as f:
                    text += f.read()
        return text

    def exports(self):
        return "\n".join(r["body"].decode(errors="replace")
                         for r in self.peer.requests()
                         if r["path"].startswith("/v1/"))

    def test_fan_out_lines_and_order(self):
        out, _ = self.probe(
            "listen:1", "listen:2", "listen:1", "room:lost", "unlisten:1",
            "room:user-in:u1", "room:user-out:u1:2", "room:volume:a=4,b=9",
            "room:volume:", "room:quality:3:u=1,v=5", "room:quality:2",
            "room:stats:sent=5000000000", "room:error:-3301:bad room",
            "room:enter:120", "room:exit")
        self.assertEqual(out, [
            "room addCallback null=0",
            "room addCallback null=0",
            "L1 onConnectionLost type=1",
            "L2 onConnectionLost type=1",
            "L1 onConnectionLost type=1",
            "L2 onRemoteUserJoin userId=u1",
            "L2 onRemoteUserLeave userId=u1 reason=2",
            "L2 onAudioVolume userId=a volume=4",
            "L2 onNetworkQuality local=local:3 remoteCount=2 remote=u:1,v:5",
            "L2 onNetworkQuality local=local:2 remoteCount=0 remote=null",
            "L2 onStatistics appCpu=0 systemCpu=0 upLoss=0 downLoss=0 rtt=0 "
            "gatewayRtt=0 sentBytes=705032704 receivedBytes=0 "
            "localStatisticsArraySize=0 remoteStatisticsArraySize=0",
            "L2 onError code=-3301 message=bad room",
            "room removeCallback null=0",
            "room removeCallback null=0",
            "room destroy listeners=0",
        ])

    def test_room_operations_and_results(self):
        self.maxDiff = None
        out, _ = self.probe(
            "mute", "unmute", "vad:300:1", "music:/tmp/a:b.mp3:3",
            "stop-music", "version", "capture:80", "route:1", "check",
            "answer", "dtmf:5", "call:10@01@x", "logout", "terminate",
            "exp:other:{\"a\":1}", "exp:setEnableVexa:yes", "level:4",
            "state")
        self.assertEqual(out, [
            "room addCallback null=0",
            "room addCallback null=0",
            "room muteLocalAudio mute=1",
            "room muteLocalAudio mute=0",
            "room enableAudioVolumeEvaluation interval=300 enable_vad=1",
            "room getAudioEffectManager",
            "room startPlayMusic id=1 path=/tmp/a:b.mp3 loopCount=2 publish=0 "
            "isShortFile=1 startTimeMS=0 endTimeMS=0",
            "room getAudioEffectManager",
            "room stopPlayMusic id=1",
            "room getSDKVersion",
            "version 2.12.0527",
            "room getDeviceManager",
            "room setAudioCaptureVolume volume=80",
            "room setAudioRoute route=1",
            "result route ok",
            "result check code=-10005 text=you have not login,or have reset "
            "sip,or have already logged in somewhere else",
            "result answer code=20002 text=current no incoming calls to answer",
            "room getAudioEffectManager",
            "room stopPlayMusic id=201",
            "room startPlayMusic id=201 path=https://127.0.0.1:1/assets/"
            "DTMF.mp3 loopCount=0 publish=0 isShortFile=1 startTimeMS=0 "
            "endTimeMS=0",
            "result dtmf ok",
            "result call code=20003 text=call user uri wrong format",
            "result logout ok",
            "room stopLocalAudio",
            "room stopLocalPreview",
            "room stopScreenCapture",
            "room exitRoom",
            "room callExperimentalAPI jsonStr={\"a\":1}",
            "room setLogLevel level=4",
            "state api_url=%s outbound_proxy=sip:127.0.0.1:35090 tcp "
            "enable_vexa=0 debug=0 log_level=3 report_host=%s tenant=kora"
            % (self.peer.base(0), self.peer.base(0)),
            "room removeCallback null=0",
            "room removeCallback null=0",
            "room destroy listeners=0",
        ])

    def test_ninety_seconds_of_reconnection(self):
        logdir = os.path.join(self.peer.dir, "logs")
        os.mkdir(logdir)
        out, _ = self.probe(
            "listen:1", "logdir:" + logdir, "room:reconnect@0",
            "room:reconnect@60", "room:reconnect@89.9", "room:reconnect@90",
            "room:reconnect@100", "room:recovery@101", "room:reconnect@200",
            "room:exit", "room:reconnect@500")
        self.assertEqual(out.count("L1 onTryToReconnect type=1"), 7)
        with open(os.path.join(logdir, "KoraSDK.log")) as f:
            log = f.read()
        self.assertEqual(
            log.count("Vexa connection failed for more than 90 seconds"), 1)
        self.assertIn("room setLogDirPath path=%s/vexa" % logdir, out)

    def test_login_secrets_stay_out_of_logs_and_exports(self):
        p = self.peer
        p.set_answer("/koralogin/login/checkSDKLoginToken", 200,
                     '{"errorCode":"0","session_key":"SESS-planted"}')
        p.set_answer("/koraadmin/extension/getSeatSIPInfo", 200,
                     '{"errorCode":"0","username":"1001","domain":"d.test",'
                     '"password":"SIPPW-planted"}')
        out, err = self.probe("listen:1",
                              "login:agent7:1400000001:1:TOK-planted",
                              "wait:5000")
        # No registrar listens: the closed primary, then the closed backup.
        self.assertIn("result login code=503 text=Service Unavailable", out)
        paths = [r["path"] for r in p.requests()
                 if not r["path"].startswith("/v1/")]
        self.assertEqual(paths, ["/koralogin/login/checkSDKLoginToken",
                                 "/koraadmin/extension/getSeatSIPInfo"])
        log, exports = self.workstation_log(), self.exports()
        self.assertIn("==> login userId=agent7 , sdkAppId=1400000001 , "
                      "type=1 ,isSingapore=0", log)
        self.assertIn("==> login userId=agent7", exports)
        for secret in ["TOK-planted", "SESS-planted", "SIPPW-planted"]:
            for name, text in [("stdout", "\n".join(out)), ("stderr", err),
                               ("log", log), ("exports", exports)]:
                self.assertNotIn(secret, text, name)

    def test_refused_login_still_switched_region(self):
        self.peer.set_answer("/koralogin/login/checkSDKLoginToken", 200,
                             '{"errorCode":"0","session_key":"k"}',
                             stall_ms=2000)
        out, _ = self.probe("login:agent7:1400000001:1:tok",
                            "login:agent7:20000001:1:tok", "state",
                            "wait:5000")
        self.assertIn("result login code=-10006 text=Function login call "
                      "exceeds frequency limit", out)
        state = [l for l in out if l.startswith("state ")]
        self.assertEqual(len(state), 1)
        self.assertIn("report_host=%s tenant=korasg" % self.peer.base(1),
                      state[0])
        self.assertIn("outbound_proxy=sip:127.0.0.4:35090 tcp", state[0])
        self.assertEqual(
            len([l for l in out if l.startswith("result login")]), 2)

    def test_rejects_bad_ops(self):
        for op in ["listen:x", "login:a:b:1:s", "vad:1:2", "dtmf:12",
                   "music:nocount", "room:reconnect@x", "room:volume:a",
                   "room:stats:got=1", "fly", "wait:-1"]:
            with self.subTest(op=op):
                self.probe(op, code=2)
# --- Room transport wire format ----------------------------------------------
# An encoder written from the packet tables (not from the C++ writer): the
# golden packets of the udt-build and udt-parse tests.

def _udt_tlv(kind, value):
    return struct.pack(">HH", kind, len(value)) + value


def udt_encode(video=False, tinyid=0, room=0, location=0, command=1009,
               mixed=0, seq=0, send_time=0, reliable=False, svc=None,
               custom_enc=False, tlv1000=b"", tlv10004=b"", tlv1008=b"",
               timestamp=0, stream_type=None, frame_type=None, payload=b"",
               index=0, raw=1, fec=0, frame_index=0, gop_index=0, slices=1,
               slice_index=0, ref=0, rotation=0, profile=0, first_seq=0,
               pad=0, probe=False):
    tlvs = _udt_tlv(10003 if reliable else 10001,
                    struct.pack(">H", send_time & 0xFFFF))
    if svc is not None:
        tlvs += _udt_tlv(10005, bytes([svc]))
    if custom_enc:
        tlvs += _udt_tlv(10002, b"")
    for kind, value in ((1000, tlv1000), (10004, tlv10004), (1008, tlv1008)):
        if value:
            tlvs += _udt_tlv(kind, value)
    if probe:
        tlvs = _udt_tlv(10006, b"") + tlvs
    if stream_type is None:
        stream_type = 2 if video else 1
    if frame_type is None:
        frame_type = 0 if video else 1
    body = struct.pack(">IBB", timestamp, stream_type, frame_type)
    if video:
        items = b""
        if slices > 1:
            items += bytes([4, 1, slices, slice_index])
        items += bytes([4, 4, 1, 0])
        body += bytes([index, raw, fec, 10 + (2 if slices > 1 else 1),
                       frame_index, gop_index]) + items
        if index == 0 and raw > 0:
            body += bytes([ref, rotation, profile, 12, 3, 4])
            body += struct.pack(">I", pad) + bytes([16, 4])
            body += struct.pack(">I", first_seq)
    body += payload
    size = 1 + 30 + len(tlvs) + len(body) + 1
    head = struct.pack(">BHIHQIIIH", 0x07, size & 0xFFFF, mixed, command,
                       tinyid, room, location, seq, len(tlvs))
    return head + tlvs + body + b"\x08"


def signal_encode(head, body):
    return (b"\x7b" + struct.pack(">II", len(head), len(body)) + head + body +
            b"\x7d")


def probe_args(fields):
    args = []
    for key, value in fields.items():
        if isinstance(value, bytes):
            value = value.hex()
        elif isinstance(value, bool):
            value = int(value)
        args.append("%s=%s" % (key, value))
    return args


def parse_line(line):
    return dict(item.split("=", 1) for item in line.split()
                if "=" in item)


class UdtPacketTest(unittest.TestCase):
    AUDIO = [
        {"tinyid": 0x1122334455667788, "room": 1234, "location": 99,
         "mixed": 7, "seq": 3, "send_time": 70000, "timestamp": 960,
         "payload": b"\x01\x02\x03"},
        {"tlv1000": b"abc", "payload": b"\xff" * 20, "reliable": True,
         "send_time": 65535},
        {"tlv1000": b"a", "tlv10004": b"extra", "tlv1008": b"zz",
         "custom_enc": True, "payload": b"\x10" * 160},
        {"svc": 5, "command": 1011, "payload": b""},
        {"tlv1008": b"q" * 300, "payload": b"\x00" * 1200, "probe": True},
    ]
    VIDEO = [
        {"payload": b"\xaa" * 10, "raw": 3, "fec": 1, "frame_index": 9,
         "gop_index": 2, "ref": 4, "rotation": 1, "profile": 14,
         "first_seq": 500, "pad": 17},
        {"payload": b"\xbb" * 10, "slices": 2, "slice_index": 1, "raw": 2,
         "first_seq": 77},
        {"payload": b"\xcc" * 7, "index": 1, "raw": 2, "slices": 3,
         "slice_index": 2, "svc": 1, "reliable": True},
        {"payload": b"\xdd" * 7, "index": 1, "raw": 2},
        {"payload": b"\xee" * 9, "index": 2, "raw": 2, "fec": 1,
         "command": 1011, "probe": True},
        {"payload": b"\x01", "frame_type": 3, "stream_type": 7,
         "custom_enc": True, "tinyid": 2**63 + 5},
    ]

    def build(self, kind, fields):
        r = run("udt-build", kind, *probe_args(fields))
        self.assertEqual(r.returncode, 0, r.stderr)
        line = r.stdout.decode().strip()
        self.assertTrue(line.startswith("hex="), line)
        return bytes.fromhex(line[4:])

    def parse(self, packet):
        r = run("udt-parse", stdin=packet.hex().encode())
        lines = r.stdout.decode().splitlines()
        return r.returncode, [parse_line(l) for l in lines], lines

    def test_build_matches_golden_packets(self):
        for kind, cases in (("audio", self.AUDIO), ("video", self.VIDEO)):
            for fields in cases:
                with self.subTest(kind=kind, fields=fields):
                    golden = udt_encode(video=(kind == "video"), **fields)
                    self.assertEqual(self.build(kind, fields).hex(),
                                     golden.hex())

    def test_parse_reads_golden_packets(self):
        for kind, cases in (("audio", self.AUDIO), ("video", self.VIDEO)):
            for fields in cases:
                with self.subTest(kind=kind, fields=fields):
                    video = kind == "video"
                    golden = udt_encode(video=video, **fields)
                    rc, parsed, lines = self.parse(golden)
                    self.assertEqual(rc, 0, lines)
                    info, ext = parsed
                    ext_length = struct.unpack(">H", golden[29:31])[0]
                    self.assertEqual(info["kind"], "3")
                    self.assertEqual(info["ok"], "1")
                    self.assertEqual(int(info["ext_offset"]), 31)
                    self.assertEqual(int(info["ext_length"]), ext_length)
                    self.assertEqual(int(info["payload_offset"]),
                                     ext_length + 37)
                    self.assertEqual(int(info["payload_length"]),
                                     len(golden) - ext_length - 38)
                    self.assertEqual(int(info["tinyid"]),
                                     fields.get("tinyid", 0))
                    self.assertEqual(int(info["mixed_seq"]),
                                     fields.get("mixed", 0))
                    self.assertEqual(int(info["room_id"]),
                                     fields.get("room", 0))
                    self.assertEqual(int(info["seq"]), fields.get("seq", 0))
                    self.assertEqual(int(info["command"]),
                                     fields.get("command", 1009))
                    self.assertEqual(int(info["timestamp"]),
                                     fields.get("timestamp", 0))
                    self.assertEqual(int(info["stream_type"]),
                                     fields.get("stream_type",
                                                2 if video else 1))
                    self.assertEqual(int(info["frame_type"]),
                                     fields.get("frame_type",
                                                0 if video else 1))
                    want = {}
                    name = ("send_time_10003" if fields.get("reliable")
                            else "send_time_10001")
                    want[name] = str(fields.get("send_time", 0) & 0xFFFF)
                    if "svc" in fields:
                        want["svc"] = str(fields["svc"])
                    for tlv in ("tlv1000", "tlv10004", "tlv1008"):
                        if fields.get(tlv):
                            want[tlv] = fields[tlv].hex()
                    self.assertEqual(lines[1].split()[0], "ext")
                    self.assertEqual(ext, want)

    def test_parse_server_tlvs_and_other_kinds(self):
        mixed = udt_encode(payload=b"\x01\x02", command=1010)
        tlvs = (_udt_tlv(10021, b"\x01") + _udt_tlv(10020, b"\x05\x06") +
                _udt_tlv(4242, b"?"))
        # Splice the server's TLVs in after the send time.
        mixed = bytearray(mixed[:37] + tlvs + mixed[37:])
        mixed[1:3] = struct.pack(">H", len(mixed))
        mixed[29:31] = struct.pack(">H", 6 + len(tlvs))
        rc, parsed, lines = self.parse(bytes(mixed))
        self.assertEqual(rc, 0, lines)
        self.assertEqual(parsed[1], {"send_time_10001": "0",
                                     "server_mix": "1",
                                     "tlv10020": "0506"})

        rc, parsed, lines = self.parse(signal_encode(b"HEAD!", b"body"))
        self.assertEqual(rc, 0, lines)
        self.assertEqual(parsed[0], {"kind": "1", "ok": "1",
                                     "head_offset": "9", "head_length": "5",
                                     "payload_offset": "14",
                                     "payload_length": "4"})
        self.assertEqual(len(lines), 1)

        old = bytearray(60)
        old[0], old[-1] = 0x02, 0x03
        old[1:3] = struct.pack(">H", 60)
        old[3:7] = struct.pack(">I", 11)
        old[7:9] = struct.pack(">H", 420)
        old[36:40] = struct.pack(">I", 12)
        old[40:42] = struct.pack(">H", 2)
        old[44:48] = struct.pack("<I", 0x01020304)
        old[48], old[49] = 1, 1
        rc, parsed, lines = self.parse(bytes(old))
        self.assertEqual(rc, 0, lines)
        self.assertEqual(parsed[0]["kind"], "2")
        self.assertEqual(parsed[0]["timestamp"], str(0x01020304))
        self.assertEqual(parsed[0]["payload_offset"], "50")
        self.assertEqual(parsed[0]["payload_length"], "9")
        self.assertEqual(parsed[0]["mixed_seq"], "11")
        self.assertEqual(parsed[0]["seq"], "12")

    def test_parse_refuses_bad_framing(self):
        good = udt_encode(payload=b"xyz")
        wrong_total = bytearray(good)
        wrong_total[2] ^= 1
        cases = [
            ("37 bytes", b"\x07" + b"\x00" * 35 + b"\x08", "3"),
            ("total length", bytes(wrong_total), "3"),
            ("mixed framing", b"\x7b" + b"\x00" * 9 + b"\x08", "0"),
            ("signal wraps", b"\x7b\xff\xff\xff\xff\x00\x00\x00\x02\x00\x7d",
             "1"),
            ("empty", b"", "0"),
        ]
        for name, packet, kind in cases:
            with self.subTest(name=name):
                rc, parsed, lines = self.parse(packet)
                self.assertEqual(rc, 1, lines)
                self.assertEqual(parsed[0]["kind"], kind)
                self.assertEqual(parsed[0]["ok"], "0")
                self.assertEqual(len(lines), 1)

    def test_rejects_bad_arguments(self):
        for args in [(), ("voice",), ("audio", "index=1"), ("audio", "x=1"),
                     ("video", "payload=zz"), ("audio", "tinyid=-1"),
                     ("audio", "room")]:
            with self.subTest(args=args):
                self.assertEqual(run("udt-build", *args).returncode, 2)
        self.assertEqual(run("udt-parse", stdin=b"0g").returncode, 2)


def _crypto_or_skip(test):
    try:
        from cryptography.hazmat.primitives.ciphers import (  # noqa: F401
            Cipher, algorithms, modes)
    except ImportError:
        test.skipTest("python3 cryptography module not installed")


def _iv_of(packet):
    if packet[0] == 0x7b:
        head_length = struct.unpack(">I", packet[1:5])[0]
        head = packet[9:9 + min(head_length, 8)]
        return (packet[1:5] + head).ljust(12, b"\x00")
    return packet[3:15]


def _payload_range(packet):
    if packet[0] == 0x7b:
        head_length, body_length = struct.unpack(">II", packet[1:9])
        return 9 + head_length, body_length
    ext_length = struct.unpack(">H", packet[29:31])[0]
    return ext_length + 37, len(packet) - ext_length - 38


def _reframe(packet, offset, new_payload):
    out = bytearray(packet[:offset] + new_payload + packet[-1:])
    if out[0] == 0x7b:
        out[5:9] = struct.pack(">I", len(new_payload))
    else:
        out[1:3] = struct.pack(">H", len(out))
    return bytes(out)


def py_seal(key, packet, tag_length):
    from cryptography.hazmat.primitives.ciphers import (
        Cipher, algorithms, modes)
    offset, length = _payload_range(packet)
    enc = Cipher(algorithms.AES(key), modes.GCM(_iv_of(packet))).encryptor()
    sealed = enc.update(packet[offset:offset + length]) + enc.finalize()
    return _reframe(packet, offset, sealed + enc.tag[:tag_length])


def py_open(key, packet, tag_length):
    from cryptography.hazmat.primitives.ciphers import (
        Cipher, algorithms, modes)
    offset, length = _payload_range(packet)
    body = packet[offset:offset + length]
    tag = body[-tag_length:]
    dec = Cipher(algorithms.AES(key),
                 modes.GCM(_iv_of(packet), tag,
                           min_tag_length=tag_length)).decryptor()
    plain = dec.update(body[:-tag_length]) + dec.finalize()
    return _reframe(packet, offset, plain)


class PacketCryptTest(unittest.TestCase):
    KEY = bytes(range(16))

    def setUp(self):
        _crypto_or_skip(self)

    def crypt(self, mode, packet, tag_length, key=None):
        r = run("packet-crypt", mode, (key or self.KEY).hex(),
                str(tag_length), stdin=packet.hex().encode())
        return r.returncode, r.stdout.decode().strip()

    def packets(self):
        return [
            udt_encode(payload=bytes(range(200)), mixed=1, tinyid=42),
            udt_encode(video=True, payload=b"\x55" * 1200, mixed=2,
                       tlv1000=b"side"),
            udt_encode(payload=b"", mixed=3),
            signal_encode(b"\x08\x01\x12\x03abc", b"signal body" * 9),
            signal_encode(b"\x01\x02\x03", b"x"),
        ]

    def test_seals_as_python_does_and_opens_python_packets(self):
        for tag_length in (8, 16):
            for packet in self.packets():
                with self.subTest(tag=tag_length, packet=packet[:12].hex()):
                    rc, out = self.crypt("encrypt", packet, tag_length)
                    self.assertEqual(rc, 0, out)
                    ours = bytes.fromhex(out[4:])
                    self.assertEqual(ours.hex(),
                                     py_seal(self.KEY, packet,
                                             tag_length).hex())
                    self.assertEqual(len(ours), len(packet) + tag_length)
                    self.assertEqual(py_open(self.KEY, ours, tag_length),
                                     packet)
                    rc, out = self.crypt(
                        "decrypt", py_seal(self.KEY, packet, tag_length),
                        tag_length)
                    self.assertEqual(rc, 0, out)
                    self.assertEqual(out, "hex=" + packet.hex())

    def test_short_tag_is_prefix_of_full_tag(self):
        packet = self.packets()[0]
        _, out8 = self.crypt("encrypt", packet, 8)
        _, out16 = self.crypt("encrypt", packet, 16)
        sealed8, sealed16 = bytes.fromhex(out8[4:]), bytes.fromhex(out16[4:])
        self.assertEqual(sealed8[3:-1], sealed16[3:-9])

    def test_refusals(self):
        packet = self.packets()[0]
        sealed = py_seal(self.KEY, packet, 16)
        tampered_nonce = bytearray(sealed)
        tampered_nonce[5] ^= 1
        tampered_room = bytearray(sealed)
        tampered_room[18] ^= 1
        short = udt_encode(payload=b"1234567")
        cases = [
            ("decrypt", bytes(tampered_nonce), 16, None,
             "error=authentication_failed"),
            ("decrypt", short, 8, None, "error=shorter_than_tag"),
            ("encrypt", packet, 3, None, "error=tag_length_not_4_to_16"),
            ("encrypt", packet, 17, None, "error=tag_length_not_4_to_16"),
            ("encrypt", packet, 8, bytes(15), "error=key_not_16_bytes"),
            ("encrypt", b"\x07\x00\x08", 8, None, "error=not_a_packet"),
            ("encrypt", udt_encode(payload=bytes(65535 - 44 - 7)), 8, None,
             "error=too_large"),
        ]
        for mode, data, tag_length, key, want in cases:
            with self.subTest(want=want, tag=tag_length):
                rc, out = self.crypt(mode, data, tag_length, key)
                self.assertEqual((rc, out), (1, want))
        # Bytes 15-28 are outside the nonce and not authenticated.
        rc, out = self.crypt("decrypt", bytes(tampered_room), 16)
        self.assertEqual(rc, 0, out)

    def test_iv(self):
        cases = [
            (signal_encode(b"\xa1\xa2\xa3\xa4\xa5", b"b"),
             "00000005a1a2a3a4a5000000"),
            (signal_encode(b"0123456789", b"b"), "0000000a3031323334353637"),
            (udt_encode(mixed=0x01020304, command=1009,
                        tinyid=0x1122334455667788, payload=b"p"),
             "01020304" + "03f1" + "112233445566"),
        ]
        for packet, iv in cases:
            with self.subTest(iv=iv):
                r = run("packet-iv", stdin=packet.hex().encode())
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout.decode().strip(), "iv=" + iv)
        r = run("packet-iv", stdin=b"0708")
        self.assertEqual((r.returncode, r.stdout.decode().strip()),
                         (1, "error=not_a_packet"))


# SubjectPublicKeyInfo of a compressed P-256 point, without the point.
P256_COMPRESSED_DER_PREFIX = bytes.fromhex(
    "3039301306072a8648ce3d020106082a8648ce3d030107032200")


@unittest.skipUnless(shutil.which("openssl"), "openssl not installed")
class EcdhOpensslTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.key = os.path.join(self.dir.name, "peer.pem")
        subprocess.run(["openssl", "ecparam", "-name", "prime256v1",
                        "-genkey", "-noout", "-out", self.key], check=True,
                       capture_output=True)

    def tearDown(self):
        self.dir.cleanup()

    def openssl_public(self, form):
        der = subprocess.run(["openssl", "ec", "-in", self.key, "-pubout",
                              "-outform", "DER", "-conv_form", form],
                             check=True, capture_output=True).stdout
        return der[-33:] if form == "compressed" else der[-65:]

    def openssl_derive(self, our_public):
        peer = os.path.join(self.dir.name, "ours.der")
        with open(peer, "wb") as f:
            f.write(P256_COMPRESSED_DER_PREFIX + our_public)
        return subprocess.run(["openssl", "pkeyutl", "-derive", "-inkey",
                               self.key, "-peerkey", peer, "-peerform",
                               "DER"], check=True,
                              capture_output=True).stdout

    def test_shared_key_is_md5_of_what_openssl_derives(self):
        for form in ("compressed", "uncompressed"):
            with self.subTest(form=form):
                r = run("ecdh", self.openssl_public(form).hex())
                self.assertEqual(r.returncode, 0, r.stdout)
                out = dict(l.split("=", 1)
                           for l in r.stdout.decode().split())
                ours = bytes.fromhex(out["public"])
                self.assertEqual(len(ours), 33)
                self.assertIn(ours[0], (2, 3))
                secret = self.openssl_derive(ours)
                self.assertEqual(len(secret), 32)
                self.assertEqual(out["shared"],
                                 hashlib.md5(secret).hexdigest())

    def test_refuses_points_off_the_curve(self):
        good = bytearray(self.openssl_public("uncompressed"))
        good[-1] ^= 1
        for name, text in [("off the curve", bytes(good).hex()),
                           ("not hex", "zz" + "00" * 32),
                           ("infinity", "00"),
                           ("short", self.openssl_public("compressed")[:32]
                            .hex())]:
            with self.subTest(name=name):
                r = run("ecdh", text)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout.decode().strip(),
                                 "error=peer_key_refused")


def _tea_decrypt_block(block, key):
    y, z = struct.unpack(">II", block)
    k = struct.unpack(">IIII", key)
    delta, mask = 0x9E3779B9, 0xFFFFFFFF
    total = (delta * 16) & mask
    for _ in range(16):
        z = (z - ((((y << 4) + k[2]) & mask) ^ ((y + total) & mask) ^
                  (((y >> 5) + k[3]) & mask))) & mask
        y = (y - ((((z << 4) + k[0]) & mask) ^ ((z + total) & mask) ^
                  (((z >> 5) + k[1]) & mask))) & mask
        total = (total - delta) & mask
    return struct.pack(">II", y, z)


def tea_open(cipher, key):
    plain = b""
    prev_c = prev_x = bytes(8)
    for at in range(0, len(cipher), 8):
        c = cipher[at:at + 8]
        x = _tea_decrypt_block(bytes(a ^ b for a, b in zip(c, prev_x)), key)
        plain += bytes(a ^ b for a, b in zip(x, prev_c))
        prev_c, prev_x = c, x
    pad = plain[0] & 7
    if plain[-7:] != bytes(7):
        raise ValueError("trailing zeros missing")
    return plain[3 + pad:-7], pad


class TeaEnvelopeTest(unittest.TestCase):
    KEY = bytes.fromhex("0123456789abcdeffedcba9876543210")

    def test_python_opens_our_envelopes(self):
        for n in list(range(0, 16)) + [100, 1000]:
            with self.subTest(n=n):
                data = bytes((i * 7 + n) & 0xFF for i in range(n))
                r = run("tea-encrypt", self.KEY.hex(), stdin=data)
                self.assertEqual(r.returncode, 0, r.stdout)
                cipher = bytes.fromhex(r.stdout.decode().strip()[4:])
                want = 16 if n <= 6 else 24 if n <= 14 else None
                if want:
                    self.assertEqual(len(cipher), want)
                self.assertEqual(len(cipher) % 8, 0)
                plain, pad = tea_open(cipher, self.KEY)
                self.assertEqual(plain, data)
                self.assertEqual(pad, len(cipher) - n - 10)

    def test_rejects_a_short_key(self):
        r = run("tea-encrypt", "00" * 15, stdin=b"x")
        self.assertEqual((r.returncode, r.stdout.decode().strip()),
                         (1, "error=key_not_16_bytes"))


def _sip_register(extra=b"", body=b""):
    text = (b"REGISTER sip:example.org SIP/2.0\r\n"
            b"Via: SIP/2.0/UDP 127.0.0.1:5060;branch=z9hG4bK1\r\n"
            b"From: <sip:1001@example.org>;tag=a\r\n"
            b"To: <sip:1001@example.org:5070>\r\n"
            b"Call-ID: probe-cid\r\nCSeq: 2 REGISTER\r\n" + extra)
    if body:
        text += b"Content-Type: application/vexa\r\n"
    return text + b"Content-Length: %d\r\n\r\n" % len(body) + body


class SipMessageProbeTest(unittest.TestCase):
    def test_summary_and_extension_headers(self):
        r = run("sip-message", stdin=_sip_register(
            b"X-Vexa: 1\r\nX-Kora-REG-ACTION: login\r\nx-vexa: 2\r\n",
            b"v = 0"))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(), [
            "kind=request method=REGISTER status=0 call_id=probe-cid "
            "from_aor=1001@example.org to_aor=1001@example.org:5070 "
            "invalid=0 body_type=application/vexa body_len=5",
            "ext=X-Vexa:1|2",
            "ext=X-Kora-REG-ACTION:login"])

    def test_json_and_masked_dump(self):
        wire = _sip_register(b"X-Skill: 12\r\nX-Note: hello\r\n"
                             b"X-Vexa-USERSIG: probe-secret\r\n")
        r = run("sip-message", "--json", stdin=wire)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines()[-1],
                         'json={"X-Note":"hello","X-Skill":12}')
        self.assertNotIn(b"probe-secret", r.stdout + r.stderr)
        self.assertIn("ext=X-Vexa-USERSIG:******", r.stdout.decode())
        r = run("sip-message", "--dump", stdin=wire)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"X-Vexa-USERSIG: ******\r\n", r.stdout)
        self.assertNotIn(b"probe-secret", r.stdout + r.stderr)
        bad = _sip_register(b"X-Bad: caf\xe9\r\n")
        r = run("sip-message", "--json", stdin=bad)
        self.assertEqual(r.stdout.decode("latin-1").splitlines()[-1], "json=")
        self.assertIn(b"FastWriter error", r.stderr)

    def test_malformed_input_is_invalid(self):
        cases = [b"", b"garbage\r\n\r\n", b"SIP/2.0 200 OK\r\n\r\n",
                 _sip_register().replace(b"<sip:1001@example.org>;tag",
                                         b"<sip:a@b@c>;tag"),
                 bytes(range(256)) * 4]
        for wire in cases:
            with self.subTest(wire=wire[:40]):
                r = run("sip-message", stdin=wire)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn(" invalid=1 ", r.stdout.decode())

    def test_cut_datagram_is_invalid_without_a_body(self):
        whole = _sip_register(body=b"v = 0")
        end = whole.index(b"\r\n\r\n") + 4
        for wire in [whole[:end], whole[:end + 2]]:
            with self.subTest(wire=wire[end - 4:]):
                r = run("sip-message", stdin=wire)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertTrue(r.stdout.decode().splitlines()[0].endswith(
                    " invalid=1 body_type= body_len=0"), r.stdout)

    def test_rejects_unknown_options(self):
        for args in [("--xml",), ("--json", "--dump")]:
            with self.subTest(args=args):
                self.assertEqual(run("sip-message", *args).returncode, 2)


class SipHelperProbeTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.config = os.path.join(self.dir, "config.json")
        with open(self.config, "w") as f:
            f.write('{"sip_proxy":{"production":"localhost",'
                    '"debug":"kora-dev-proxy.invalid"}}')

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def helper(self, *args):
        r = run("sip-helper", *args,
                env={"KORA_WORKSTATION_CONFIG": self.config})
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().strip()

    def test_each_helper(self):
        cases = [
            (("hex", "abc"), "hex=616263"),
            (("region", "20000000"), "international=1"),
            (("region", "1729999999"), "international=1"),
            (("region", "1730000000"), "international=0"),
            (("region", "0"), "international=0"),
            (("proxy", "sip:localhost:35090 tcp"),
             "proxy=sip:127.0.0.1:35090 tcp transport=tcp"),
            (("proxy", "sip:other.invalid:5061 TLS"),
             "proxy=sip:other.invalid:5061 TLS transport=tls"),
            (("proxy", "sip:10.0.0.1:5060 udp"),
             "proxy=sip:10.0.0.1:5060 udp transport=udp"),
            (("addr", "sip:1001"), "parse=ok user= host=1001 port=0"),
            (("addr", '"A" <sip:1001@h:5060>'),
             "parse=ok user=1001 host=h port=5060"),
            (("addr", "sip:a@b@c"), "parse=error code=20003"),
            (("addr", "sip:a@h:99999"), "parse=error code=20003"),
            (("addr", "sip:a\x01@h"), "parse=error code=20003"),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                self.assertEqual(self.helper(*args), want)

    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0,
                         "needs root for network namespaces")
    def test_failed_lookup_keeps_the_text(self):
        r = _in_namespace("KORA_WORKSTATION_CONFIG='%s' " % self.config +
                          '"$PROBE" sip-helper proxy '
                          '"sip:kora-dev-proxy.invalid:35090 tcp"')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().strip(),
                         "proxy=sip:kora-dev-proxy.invalid:35090 tcp "
                         "transport=tcp")
        self.assertIn(b"No interfaces matching kora-dev-proxy.invalid were "
                      b"found", r.stderr)

    def test_rejects_bad_arguments(self):
        for args in [(), ("hex",), ("region", "x"), ("region", "4294967296"),
                     ("zip", "a")]:
            with self.subTest(args=args):
                self.assertEqual(run("sip-helper", *args).returncode, 2)


import time  # noqa: E402  (used by the SIP registrar fixture)

_KAMAILIO = "/usr/sbin/kamailio"
_KAMAILIO_MODULES = "/usr/lib/x86_64-linux-gnu/kamailio/modules/"


class _Registrar:
    """kamailio as a registrar on 127.0.0.1 (UDP and TCP on one picked
    port), digest passwords in its generated configuration, each REGISTER
    logged by xlog; stopped by its pid."""

    def __init__(self, users, host="127.0.0.1", port=0):
        self.dir = tempfile.mkdtemp()
        self.host = host
        if port:
            self.port = port
        else:
            probe = socket.socket()
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
            probe.close()
        checks = "".join('  if ($fU == "%s") { $var(pw) = "%s"; }\n' % u
                         for u in users.items())
        modules = "".join('loadmodule "%s.so"\n' % m for m in (
            "tm", "sl", "pv", "xlog", "textops", "siputils", "auth",
            "usrloc", "registrar"))
        config = os.path.join(self.dir, "kamailio.cfg")
        with open(config, "w") as f:
            f.write(
                "#!KAMAILIO\ndebug=2\nlog_stderror=yes\nchildren=1\n"
                "tcp_children=1\nauto_aliases=no\n"
                "listen=udp:%s:%d\nlisten=tcp:%s:%d\n"
                'mpath="%s"\n%smodparam("usrloc", "db_mode", 0)\n'
                "request_route {\n"
                '  xlog("L_ERR", "PREG hdrc=[$hdrc(X-Vexa)] ct=[$ct] '
                'ci=[$ci]\\n");\n'
                '  $var(pw) = "";\n%s'
                '  if (!pv_auth_check("$td", "$var(pw)", "0", "1")) {\n'
                '    auth_challenge("$td", "0"); exit;\n  }\n'
                '  save("location");\n  exit;\n}\n'
                % (host, self.port, host, self.port, _KAMAILIO_MODULES,
                   modules, checks))
        self.log = open(os.path.join(self.dir, "kamailio.log"), "wb")
        run_dir = os.path.join(self.dir, "run")
        os.mkdir(run_dir)
        self.proc = subprocess.Popen(
            [_KAMAILIO, "-f", config, "-DD", "-E",
             "-P", os.path.join(self.dir, "kamailio.pid"), "-Y", run_dir,
             "-w", self.dir], stdout=self.log, stderr=self.log)
        for _ in range(200):
            try:
                socket.create_connection((host, self.port), 0.2).close()
                return
            except OSError:
                time.sleep(0.025)
        self.stop()
        raise RuntimeError("kamailio did not come up")

    def registers(self):
        with open(os.path.join(self.dir, "kamailio.log"), "rb") as f:
            text = f.read().decode("utf-8", "replace")
        return re.findall(r"PREG hdrc=\[(\d+)\] ct=\[([^\]]*)\] "
                          r"ci=\[([^\]]*)\]", text)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(10)
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


@unittest.skipUnless(os.path.exists(_KAMAILIO), "kamailio not installed")
class SipLayerRegisterProbeTest(unittest.TestCase):
    def setUp(self):
        self.registrar = _Registrar({"1001": "pw1001"})

    def tearDown(self):
        self.registrar.stop()

    def register(self, transport, room, count, password="pw1001"):
        return run("sip-layer-register", "--proxy",
                   "sip:127.0.0.1:%d %s" % (self.registrar.port, transport),
                   "--bind", "127.0.0.1", "--user", "1001", "--password",
                   password, "--room", room, "--count", str(count))

    def answers(self, r):
        return re.findall(r"^status=(\d+) call_id=(\S+) contact=(\S*)$",
                          r.stdout.decode(), re.M)

    def test_room_mode_registers_on_one_set(self):
        r = self.register("udp", "1", 3)
        self.assertEqual(r.returncode, 0, r.stderr)
        answers = self.answers(r)
        self.assertEqual(len(answers), 3, r.stdout)
        self.assertEqual({a[0] for a in answers}, {"200"})
        self.assertEqual(len({a[1] for a in answers}), 1)
        m = re.search(r";rinstance=([0-9a-f]{16})1001;vexa;transport=udp>$",
                      answers[0][2])
        self.assertIsNotNone(m, answers[0][2])
        seen = self.registrar.registers()
        self.assertGreaterEqual(len(seen), 4)
        self.assertEqual({hdrc for hdrc, _, _ in seen}, {"1"})
        self.assertEqual({ci for _, _, ci in seen}, {answers[0][1]})

    def test_room_mode_off_has_fresh_instances(self):
        instances = set()
        for _ in range(2):
            r = self.register("tcp", "0", 2)
            self.assertEqual(r.returncode, 0, r.stderr)
            answers = self.answers(r)
            self.assertEqual([a[0] for a in answers], ["200", "200"])
            m = re.search(r";rinstance=([0-9a-f]{16});transport=tcp>$",
                          answers[0][2])
            self.assertIsNotNone(m, answers[0][2])
            instances.add(m.group(1))
        self.assertEqual(len(instances), 2)
        self.assertEqual({hdrc for hdrc, _, _ in self.registrar.registers()},
                         {"0"})

    def test_wrong_password_and_bad_arguments(self):
        r = self.register("udp", "0", 1, password="wrong")
        self.assertEqual(r.returncode, 1)
        self.assertEqual([a[0] for a in self.answers(r)], ["401"])
        for args in [("--proxy", "sip:a@b@c:1 udp", "--bind", "127.0.0.1",
                      "--user", "u", "--password", "p", "--room", "0"),
                     ("--proxy", "sip:127.0.0.1:9 udp", "--bind",
                      "127.0.0.1", "--user", "u", "--password", "p",
                      "--room", "2"),
                     ("--count",)]:
            with self.subTest(args=args):
                self.assertEqual(run("sip-layer-register", *args).returncode,
                                 2)

class HttpProbeTest(unittest.TestCase):
    """http and http-encode against https_fake.py's /mode/ paths."""

    def setUp(self):
        self.peer = HttpsFake(ports=1)
        self.addCleanup(self.peer.stop)

    def http(self, *args):
        r = run("http", *args)
        return r.returncode, r.stdout.decode().splitlines()

    def test_once_get_prints_id_then_final_line(self):
        rc, lines = self.http("--cacert", self.peer.ca, "GET",
                              self.peer.base() + "/mode/bytes/10")
        self.assertEqual(rc, 0, lines)
        self.assertRegex(lines[0], r"^id=\d+$")
        self.assertRegex(
            lines[1], r"^state=2 code=200 bytes=10 message=OK "
            r"remote=127\.0\.0\.1:%d elapsed_ms=\d+$" % self.peer.ports[0])
        self.assertEqual(len(lines), 2)

    def test_stream_prints_head_headers_pieces_and_end(self):
        rc, lines = self.http("--cacert", self.peer.ca, "--stream", "GET",
                              self.peer.base() + "/mode/bytes/10")
        self.assertEqual(rc, 0, lines)
        self.assertEqual(lines[1], "state=0 code=200 bytes=0 message=OK")
        self.assertIn("header Content-Length: 10", lines)
        pieces = [l for l in lines if l.startswith("state=0 code=200 bytes=")
                  and "message=OK" not in l]
        self.assertEqual(sum(int(l.split()[2][6:]) for l in pieces), 10)
        self.assertRegex(lines[-1], r"^state=2 code=200 bytes=0 "
                         r"message=200 OK remote=\S+ elapsed_ms=\d+$")

    def test_failures_print_their_codes(self):
        cases = [
            ((self.peer.base() + "/mode/bytes/1",), 1, "1010"),
            (("--cacert", self.peer.ca, self.peer.base() + "/mode/status/404"),
             0, "404"),
            (("--cacert", self.peer.ca, "--timeout-ms", "1000",
              self.peer.base() + "/mode/stall/1800"), 1, "1007"),
            (("--cacert", self.peer.ca, "http://127.0.0.1:%d/" % free_port()),
             1, "1004"),
        ]
        for args, want_rc, code in cases:
            with self.subTest(args=args):
                rc, lines = self.http(*args[:-1], "GET", args[-1])
                self.assertEqual(rc, want_rc, lines)
                self.assertIn(" code=%s " % code, lines[-1])

    def test_headers_body_and_proxy_environment_reach_the_peer(self):
        env = ('{"proxy_env":{"domain":"%s","sdk_appid":1400}}' %
               self.peer.base())
        rc, lines = self.http("--cacert", self.peer.ca, "--env", env,
                              "-H", "X-Probe: yes", "-H", "X-Empty:",
                              "-d", "hello", "POST",
                              "https://real.invalid/mode/echo?x=1")
        self.assertEqual(rc, 0, lines)
        self.assertIn(" bytes=5 ", lines[-1])
        seen = self.peer.requests()
        self.assertEqual(len(seen), 1)
        self.assertEqual(seen[0]["path"], "/mode/echo?x=1")
        self.assertEqual(seen[0]["body"], b"hello")
        headers = seen[0]["headers"]
        self.assertEqual(headers["x-probe"], "yes")
        self.assertNotIn("x-empty", headers)
        self.assertEqual(headers["x-vexa-real-host"], "real.invalid")
        self.assertEqual(headers["x-vexa-sdkappid"], "1400")
        self.assertEqual(headers["connection"], "close")

    def test_refused_and_bad_arguments(self):
        rc, lines = self.http("GET", "")
        self.assertEqual((rc, lines), (1, ["id=0"]))
        for args in [(), ("GET",), ("--socks5", "h", "GET", "http://x/"),
                     ("--bogus", "GET", "http://x/"), ("-H", "NoColon", "GET",
                                                       "http://x/")]:
            with self.subTest(args=args):
                self.assertEqual(run("http", *args).returncode, 2)

    def test_encode(self):
        cases = [
            ("https://h/a%2Fb c", "https://h/a%2Fb c"),
            ("https://h/a b", "https://h/a%20b"),
            ("http://[::1]:80/a b", "http://[::1]:80/a b"),
            ("https://h/a%2fb", "https://h/a%252fb"),
            ("https://h/\u00e9", "https://h/%C3%A9"),
        ]
        for url, want in cases:
            with self.subTest(url=url):
                r = run("http-encode", url)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout.decode(), want + "\n")
        self.assertEqual(run("http-encode").returncode, 2)

def inflate_log(data):
    """A log file's text as the log service reads it: raw deflate, a fresh
    inflater after each stream end; input ending without a final block gives
    what was inflated so far."""
    import zlib
    text = b""
    while data:
        d = zlib.decompressobj(-15)
        text += d.decompress(data)
        if not d.eof:
            break
        data = d.unused_data
    return text


class LogdemoProbeTest(unittest.TestCase):
    NAME = re.compile(r"^file=(Mavel_([CR])_\d{8}-(\d+)(_\d\d)?\.clog) "
                      r"bytes=(\d+)$")

    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.dir = os.path.join(self.root, "logs")
        self.env = {"KORA_SANDBOX_ROOT": self.root}

    def tearDown(self):
        import shutil
        shutil.rmtree(self.root, ignore_errors=True)

    def demo(self, *steps, dir=None):
        r = run("logdemo", "--dir", dir or self.dir, *steps, env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        files = []
        for line in r.stdout.decode().splitlines():
            m = self.NAME.match(line)
            self.assertTrue(m, line)
            files.append((m.group(1), m.group(2), int(m.group(5))))
        return files

    def text_of(self, name, dir=None):
        with open(os.path.join(dir or self.dir, name), "rb") as f:
            data = f.read()
        return inflate_log(data) if name.startswith("Mavel_C_") else data

    def engine_lines(self, text):
        out = []
        for line in text.decode().splitlines():
            m = HEADER.match(line)
            self.assertTrue(m, line)
            self.assertEqual(m.group("sev"), "I")
            out.append(line[m.end():])
        return out

    def test_lines_go_compressed_into_the_days_file(self):
        files = self.demo("lines:500")
        self.assertEqual(len(files), 1)
        name, kind, size = files[0]
        self.assertEqual(kind, "C")
        self.assertEqual(size, os.path.getsize(os.path.join(self.dir, name)))
        lines = [l for l in self.engine_lines(self.text_of(name))
                 if l.startswith("line ")]
        self.assertEqual(len(lines), 500)
        for i, line in enumerate(lines):
            self.assertTrue(line.startswith("line %d " % i), line)
            self.assertEqual(len(line), 120)

    def test_toggles_make_a_plain_file_then_a_new_stream(self):
        files = self.demo("lines:10", "compress:off", "lines:5", "compress:on",
                          "lines:7")
        kinds = sorted(kind for _, kind, _ in files)
        self.assertEqual(kinds, ["C", "R"])
        by_kind = {kind: name for name, kind, _ in files}
        plain = [l for l in self.engine_lines(self.text_of(by_kind["R"]))
                 if l.startswith("line ")]
        self.assertEqual(len(plain), 5)
        packed = [l for l in self.engine_lines(self.text_of(by_kind["C"]))
                  if l.startswith("line ")]
        self.assertEqual([l.split()[1] for l in packed],
                         [str(i) for i in range(10)] +
                         [str(i) for i in range(7)])

    def test_long_lines_inflate_whole_across_a_toggle(self):
        files = self.demo("lines:3:40000", "compress:off", "lines:1",
                          "compress:on", "lines:2:40000")
        name = [n for n, kind, _ in files if kind == "C"][0]
        lines = [l for l in self.engine_lines(self.text_of(name))
                 if l.startswith("line ")]
        self.assertEqual([len(l) for l in lines], [40000] * 5)

    def test_path_moves_the_files_and_tofile_drops_lines(self):
        other = os.path.join(self.root, "other")
        files = self.demo("compress:off", "lines:2", "tofile:off", "lines:50",
                          "tofile:on", "path:" + other, "lines:3")
        # The start-up line went into a "C" file before the switch arrived;
        # the plain file of the day has the same name in both directories.
        plain = [n for n, kind, _ in files if kind == "R"]
        self.assertEqual(len(plain), 2)
        self.assertEqual(plain[0], plain[1])
        here = [l for l in self.engine_lines(self.text_of(plain[0]))
                if l.startswith("line ")]
        there = [l for l in self.engine_lines(
                    self.text_of(plain[0], dir=other))
                 if l.startswith("line ")]
        self.assertEqual(len(here), 2)
        self.assertEqual(len(there), 3)

    def test_rejects_bad_steps(self):
        for step in ["lines", "lines:x", "lines:1:2:3:4", "compress:maybe",
                     "tofile:", "path:", "sleep:-1", "wait:1"]:
            with self.subTest(step=step):
                r = run("logdemo", "--dir", self.dir, step, env=self.env)
                self.assertEqual(r.returncode, 2)
        r = run("logdemo", "lines:1", env=self.env)
        self.assertEqual(r.returncode, 2)


SUCCESS = ('{"bytes_errinfo":"success","uint32_report_duration":30,'
           '"uint32_send_interval":0}')


class EventChannelPeer:
    """HttpsFake answering /mavel, with a sandbox of its own for the
    channel's cache file; inflates what the channel posted."""

    def __init__(self, test):
        import shutil
        self.peer = HttpsFake(ports=1)
        test.addCleanup(self.peer.stop)
        self.root = tempfile.mkdtemp()
        test.addCleanup(shutil.rmtree, self.root, True)
        self.env = {"KORA_SANDBOX_ROOT": self.root}
        self.url = self.peer.base() + "/mavel"
        self.peer.set_answer("/mavel", 200, SUCCESS)

    def bodies(self):
        import zlib
        return [zlib.decompressobj(-15).decompress(r["body"])
                for r in self.peer.requests() if r["path"] == "/mavel"]

    def reports(self):
        import json
        return [json.loads(b) for b in self.bodies()]


class ReportProbeTest(unittest.TestCase):
    LINE = re.compile(r"^sent=(\d+) pending=(\d+) interval_ms=(\d+)$")

    def setUp(self):
        self.peer = EventChannelPeer(self)

    def report(self, *args):
        r = run("report", "--url", self.peer.url, "--cacert", self.peer.peer.ca,
                *args, env=self.peer.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        m = self.LINE.match(r.stdout.decode().strip())
        self.assertTrue(m, r.stdout)
        return tuple(int(g) for g in m.groups())

    def test_reports_arrive_compressed_and_the_answer_tunes(self):
        self.assertEqual(self.report("--n", "3"), (3, 0, 30000))
        reports = self.peer.reports()
        self.assertEqual(len(reports), 3)
        for i, report in enumerate(reports):
            self.assertEqual(report["command"], 40003)
            self.assertEqual(report["module_id"], 1004)
            self.assertEqual(report["data"][0]["str_error_msg"],
                             "report %d" % i)
        methods = {r["method"] for r in self.peer.peer.requests()}
        self.assertEqual(methods, {"POST"})

    def test_a_message_that_deflate_enlarges_still_arrives(self):
        self.assertEqual(self.report("--raw", "3000")[:2], (1, 0))
        bodies = self.peer.bodies()
        self.assertEqual(len(bodies), 1)
        self.assertEqual(len(bodies[0]), 3000)

    def test_unaccepted_answers_change_nothing(self):
        for body in ['{"bytes_errinfo":"busy","uint32_report_duration":5}',
                     "not json", ""]:
            with self.subTest(body=body):
                self.peer.peer.set_answer("/mavel", 200, body)
                self.assertEqual(self.report("--n", "1"), (1, 0, 10000))

    def test_failed_messages_wait_in_the_cache_for_the_next_run(self):
        self.peer.peer.set_answer("/mavel", 500, "down")
        # Attempts at about 0.1, 1.1 and 3.1 s: still pending at the end.
        self.assertEqual(self.report("--n", "2", "--wait-ms", "1500"),
                         (2, 2, 10000))
        tried = len(self.peer.bodies())
        self.assertGreaterEqual(tried, 1)
        self.peer.peer.set_answer("/mavel", 200, SUCCESS)
        self.assertEqual(self.report("--n", "0"), (0, 0, 30000))
        messages = [r["data"][0]["str_error_msg"]
                    for r in self.peer.reports()[tried:]]
        self.assertEqual(messages, ["report 0", "report 1"])

    def test_a_stalled_server_leaves_the_message_in_flight(self):
        self.peer.peer.set_answer("/mavel", 200, SUCCESS, stall_ms=3000)
        self.assertEqual(self.report("--n", "1", "--wait-ms", "800")[:2],
                         (1, 1))

    def test_rejects_bad_arguments(self):
        for args in [(), ("--url", "u"), ("--cacert", "c"),
                     ("--url", "u", "--cacert", "c", "--n", "-1"),
                     ("--url", "u", "--cacert", "c", "--raw", "x"),
                     ("--url", "u", "--cacert", "c", "--what")]:
            with self.subTest(args=args):
                self.assertEqual(run("report", *args).returncode, 2)


class OnlineLogProbeTest(unittest.TestCase):
    def setUp(self):
        self.peer = EventChannelPeer(self)

    def online_log(self, *args):
        r = run("online-log", "--url", self.peer.url, "--cacert",
                self.peer.peer.ca, *args, env=self.peer.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        m = re.match(r"^pending=(\d+)$", r.stdout.decode().strip())
        self.assertTrue(m, r.stdout)
        return int(m.group(1))

    def test_lines_wait_for_the_account_then_go_in_order(self):
        self.assertEqual(self.online_log("--account", "1400000001,room 9,u7",
                                         "--before", "3", "--after", "2"), 0)
        reports = self.peer.reports()
        texts = [r["data"][0]["str_error_msg"] for r in reports]
        # Rate control off: each text is handed over with its line break.
        self.assertEqual(texts, ["[INFO]|[OnlineLog]|before %d\n" % i
                                 for i in range(3)] +
                         ["[INFO]|[OnlineLog]|after %d\n" % i
                          for i in range(2)])
        for r in reports:
            data = r["data"][0]
            self.assertEqual(r["stream_id"], "u7")
            self.assertEqual(data["str_roomid"], "room 9")
            self.assertEqual(data["u32_sdkappid"], "1400000001")
            self.assertEqual(data["u32_error_code"], "2")
            self.assertTrue(data["str_msg_more"].startswith("[address:@"))
            self.assertRegex(data["datatime"],
                             r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}"
                             r"\+0800$")

    def test_rejects_bad_arguments(self):
        base = ("--url", "u", "--cacert", "c", "--before", "1", "--after", "1")
        for args in [base, base + ("--account", "x,room,user"),
                     base + ("--account", "1,room"), ("--account", "1,r,u")]:
            with self.subTest(args=args):
                self.assertEqual(run("online-log", *args).returncode, 2)


class StreamIdProbeTest(unittest.TestCase):
    def test_stream_ids(self):
        cases = [("rtmp://h/live/abc.flv?token=1", "abc"),
                 ("room://live.mavel.localhost/?sdkappid=7&roomid=12&userid=u",
                  "7_12_u"),
                 ("https://h/live/?streamname=s.flv", "s"),
                 ("plain", "plain")]
        for url, expected in cases:
            with self.subTest(url=url):
                r = run("stream-id", url)
                self.assertEqual(r.returncode, 0)
                self.assertEqual(r.stdout.decode(), expected + "\n")
        self.assertEqual(run("stream-id").returncode, 2)

    def test_uuid4_tokens(self):
        r = run("uuid4")
        self.assertEqual(r.returncode, 0)
        self.assertRegex(r.stdout.decode(),
                         r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}"
                         r"-[0-9a-f]{12}\n$")
        self.assertEqual(run("uuid4", "x").returncode, 2)

class _UdpEcho:
    """A loopback UDP echo on a thread."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                data, peer = self.sock.recvfrom(65536)
                self.sock.sendto(data, peer)
            except OSError:
                return

    def close(self):
        self.sock.close()


class _Peer:
    """A peer program started here, stopped by its pid."""

    def __init__(self, argv, port, tmp):
        self.log = open(os.path.join(tmp, "peer.log"), "wb")
        self.proc = subprocess.Popen(argv, stdout=self.log,
                                     stderr=subprocess.STDOUT,
                                     start_new_session=True)
        for _ in range(250):
            try:
                socket.create_connection(("127.0.0.1", port), 0.2).close()
                return
            except OSError:
                threading.Event().wait(0.02)

    def stop(self):
        os.killpg(self.proc.pid, 15)
        self.proc.wait()
        self.log.close()


def _which(program):
    for d in os.environ.get("PATH", "").split(":") + ["/usr/sbin", "/sbin"]:
        if os.access(os.path.join(d, program), os.X_OK):
            return True
    return False


class ConnProbeTest(unittest.TestCase):
    def test_resolve_numeric_names(self):
        r = run("resolve", "127.0.0.1", "127.0.0.1")
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["address=127.0.0.1", "address=127.0.0.1",
                          "addresses=2"])
        r = run("resolve", "--list", "127.0.0.1", "127.0.0.1")
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["address=127.0.0.1", "addresses=1"])
        self.assertEqual(run("resolve").returncode, 2)

    def test_sync_socket_connect_and_timeout(self):
        listener = _loopback_listener()
        port = listener.getsockname()[1]
        r = run("sync-socket", "connect", "127.0.0.1", str(port))
        listener.close()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout.decode(), r"^connected=1 elapsed_ms=\d+\n$")
        r = run("sync-socket", "connect", "127.0.0.1", str(_refusing_port()),
                "--timeout-ms", "300")
        m = re.match(r"connected=0 elapsed_ms=(\d+)", r.stdout.decode())
        self.assertIsNotNone(m, r.stdout)
        self.assertGreaterEqual(int(m.group(1)), 300)
        self.assertEqual(run("sync-socket", "connect", "x").returncode, 2)

    def _tcp_channel(self, *extra):
        peer = _TcpPeer("echo")
        try:
            return run("tcp-channel", *extra, "127.0.0.1:%d" % peer.port,
                       "--send", "8", "--size", "65536")
        finally:
            peer.close()

    def test_tcp_channel_direct(self):
        r = self._tcp_channel()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["connected", "sent=8 in_order=1 cache=0",
                          "received=524288"])

    def test_tcp_channel_errors(self):
        r = run("tcp-channel", "127.0.0.1:%d" % _refusing_port(), "--send",
                "1", "--size", "10")
        self.assertEqual(r.stdout.decode().splitlines(), ["error type=0"])
        self.assertEqual(run("tcp-channel", "127.0.0.1:1", "--socks5",
                             "h:0").returncode, 2)

    def test_tcp_channel_through_microsocks(self):
        if not _which("microsocks"):
            self.skipTest("microsocks not installed")
        port = free_port()
        with tempfile.TemporaryDirectory() as tmp:
            proxy = _Peer(["microsocks", "-i", "127.0.0.1", "-p", str(port),
                           "-u", "alice", "-P", "s3cret"], port, tmp)
            try:
                r = self._tcp_channel("--socks5",
                                      "127.0.0.1:%d:alice:s3cret" % port)
                bad = self._tcp_channel("--socks5",
                                        "127.0.0.1:%d:alice:wrong" % port)
            finally:
                proxy.stop()
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["connected", "sent=8 in_order=1 cache=0",
                          "received=524288"], r.stderr)
        # One target: one refused handshake, then the list is used up.
        self.assertEqual(bad.stdout.decode().splitlines(), ["error type=1"])
        self.assertNotIn(b"s3cret", r.stderr + bad.stderr)
        self.assertNotIn(b"wrong", bad.stderr)

    def _udp_lines(self, r):
        lines = r.stdout.decode().splitlines()
        self.assertRegex(lines[0], r"^local=0\.0\.0\.0:\d+$")
        self.assertEqual(lines[1], "ready")
        return lines[2:]

    def test_udp_channel_direct(self):
        echo = _UdpEcho()
        try:
            r = run("udp-channel", "--to", "127.0.0.1:%d" % echo.port,
                    "--size", "100", "--count", "3", "--wait-ms", "300")
        finally:
            echo.close()
        self.assertEqual(r.returncode, 0, r.stderr)
        packets = [l for l in self._udp_lines(r) if l.startswith("packet")]
        self.assertGreaterEqual(len(packets), 3)
        for l in packets:
            self.assertEqual(l, "packet from=127.0.0.1:%d bytes=100" % echo.port)

    def test_udp_channel_through_danted(self):
        if not _which("danted"):
            self.skipTest("danted not installed")
        if os.geteuid() != 0:
            self.skipTest("danted with user.* root needs root")
        port = free_port()
        echo = _UdpEcho()
        with tempfile.TemporaryDirectory() as tmp:
            conf = os.path.join(tmp, "danted.conf")
            with open(conf, "w") as f:
                f.write("logoutput: stderr\n"
                        "internal: 127.0.0.1 port = %d\n"
                        "external: 127.0.0.1\n"
                        "socksmethod: none\nclientmethod: none\n"
                        "user.privileged: root\nuser.unprivileged: root\n"
                        "client pass { from: 127.0.0.0/8 to: 127.0.0.0/8 }\n"
                        "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 "
                        "command: connect udpassociate udpreply }\n" % port)
            proxy = _Peer(["danted", "-f", conf, "-p",
                           os.path.join(tmp, "danted.pid")], port, tmp)
            try:
                r = run("udp-channel", "--socks5", "127.0.0.1:%d" % port,
                        "--to", "127.0.0.1:%d" % echo.port, "--size", "1200",
                        "--count", "2", "--wait-ms", "300")
            finally:
                proxy.stop()
                echo.close()
        self.assertEqual(r.returncode, 0, r.stderr)
        packets = [l for l in self._udp_lines(r) if l.startswith("packet")]
        self.assertGreaterEqual(len(packets), 2)
        # The sender is the echo named in the relay header.
        self.assertEqual(packets[0],
                         "packet from=127.0.0.1:%d bytes=1200" % echo.port)

    def test_ntp_without_server(self):
        env = {"KORA_NTP_SERVER": ""}
        r = run("ntp", env=env)
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["result=-1 message=no correct NTP server "
                          "offset_us=0 ntp_1970_us=0",
                          "requests=0 success=0 fail=0"])

    def test_ntp_against_a_fake_server(self):
        if os.geteuid() != 0:
            self.skipTest("an SNTP server on port 123 needs root")
        fake = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                            "..", "..", "..", "mavel_base", "test", "data",
                            "sntp_fake.py")
        proc = subprocess.Popen([sys.executable, fake, "127.0.0.31", "123",
                                 "good", "500"], stdout=subprocess.PIPE)
        try:
            proc.stdout.readline()
            r = run("ntp", "--server", "127.0.0.31")
        finally:
            proc.terminate()
            proc.wait()
            proc.stdout.close()
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        m = re.match(r"result=0 message=NTP time sync success "
                     r"offset_us=(-?\d+) ntp_1970_us=(\d+)$", lines[0])
        self.assertIsNotNone(m, lines)
        self.assertLess(abs(int(m.group(1)) - 500000), 20000)
        self.assertEqual(lines[1], "requests=1 success=1 fail=0")
class SipUaProbeTest(unittest.TestCase):
    """The SIP user agent's stack set-up, bound to loopback, in a sandbox."""

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.config = os.path.join(self.dir, "ws.json")
        with open(self.config, "w") as f:
            f.write('{"sip":{"bind_address":"127.0.0.1"},'
                    '"sip_proxy":{"production":"127.0.0.1"},'
                    '"timeout_ms":{"export":200}}')

    def ua(self, *ops):
        return run("sip-ua", *ops,
                   env={"KORA_WORKSTATION_CONFIG": self.config,
                        "KORA_SANDBOX_ROOT": os.path.join(self.dir, "sb")})

    def test_operations_change_the_stack_and_profile(self):
        r = self.ua("proxy:sip:127.0.0.1:35090 tcp",
                    "proxy:sip:127.0.0.1:35090 TCP",
                    "proxy:sip:127.0.0.1:5060 udp", "timer:1", "timer:0",
                    "vexa:0", "release", "reset:0")
        self.assertEqual(r.returncode, 0, r.stderr)
        state = "state proxy=sip:127.0.0.1:%s transport=%s bound=%s " \
                "timer=%s vexa=%s"
        self.assertEqual(r.stdout.decode().splitlines(), [
            state % ("35090 tcp", "tcp", 1, 1, 1),
            state % ("35090 tcp", "tcp", 1, 1, 1),
            state % ("35090 tcp", "tcp", 1, 1, 1),
            state % ("5060 udp", "udp", 1, 1, 1),
            state % ("5060 udp", "udp", 1, 1, 1),
            state % ("5060 udp", "udp", 1, 0, 1),
            state % ("5060 udp", "udp", 1, 0, 0),
            state % ("5060 udp", "udp", 0, 0, 0),
            # The rebuild reads the settings' proxy and room mode again.
            state % ("35090 tcp", "tcp", 1, 0, 1),
        ])
        with open(os.path.join(self.dir, "sb", "Documents", "kora",
                               "PreLogin-KoraSDK.log")) as f:
            log = f.read()
        self.assertEqual(log.count("setOutboundProxy - outboundProxyStr="), 2)
        self.assertIn(":UserAgentClient setOutboundProxy, now OutboundProxy "
                      "is sip:127.0.0.1:35090;transport=tcp,no need to "
                      "update", log)
        self.assertIn(":UserAgentClient now had support timer", log)
        self.assertIn("::resetSip ,initSip ,initSipProfile, doSipLogin: "
                      "UAC(RESET_SIP)", log)

    def test_rejects_bad_operations(self):
        for op in ["timer:2", "reset", "proxy:", "nope"]:
            with self.subTest(op=op):
                self.assertEqual(self.ua(op).returncode, 2)

class RoomRepairProbeTest(unittest.TestCase):
    """rs-encode, rs-decode, rs-sweep, arq-replay, history-replay and
    bwe-replay."""

    def test_erasure_code_round_trip(self):
        import random
        rng = random.Random(5)
        for k, m, length, power in [(4, 2, 100, False), (10, 4, 1200, False),
                                    (10, 4, 64, True), (3, 3, 1, False)]:
            data = bytes(rng.randrange(256) for _ in range(k * length))
            args = [str(k), str(m)] + (["--power"] if power else [])
            enc = run("rs-encode", *args, stdin=data)
            self.assertEqual(enc.returncode, 0, enc.stderr)
            self.assertEqual(len(enc.stdout), m * length)
            word = data + enc.stdout
            for lost in [list(range(m)), list(range(k, k + m)),
                         sorted(rng.sample(range(k + m), m))]:
                with self.subTest(k=k, m=m, power=power, lost=lost):
                    damaged = bytearray(word)
                    for b in lost:
                        damaged[b * length:(b + 1) * length] = \
                            b"\xee" * length
                    dec = run("rs-decode", str(k), str(m),
                              ",".join(map(str, lost)),
                              *(["--power"] if power else []),
                              stdin=bytes(damaged))
                    if dec.returncode == 1:
                        # Only the power matrix has undecodable patterns.
                        self.assertTrue(power)
                        self.assertEqual(dec.stdout, b"error=decode_failed\n")
                    else:
                        self.assertEqual(dec.returncode, 0, dec.stderr)
                        self.assertEqual(dec.stdout, data)

    def test_single_power_parity_is_the_xor(self):
        blocks = [bytes([i * 7 + j for j in range(16)]) for i in range(5)]
        r = run("rs-encode", "5", "1", "--power", stdin=b"".join(blocks))
        x = bytes(16)
        for b in blocks:
            x = bytes(p ^ q for p, q in zip(x, b))
        self.assertEqual(r.stdout, x)

    def test_decode_refuses(self):
        word = bytes(6 * 8)
        r = run("rs-decode", "4", "2", "0,1,2", stdin=word)
        self.assertEqual((r.returncode, r.stdout),
                         (1, b"error=decode_failed\n"))
        self.assertEqual(run("rs-decode", "4", "2", "6", stdin=word).returncode,
                         2)
        r = run("rs-encode", "4", "2", stdin=bytes(4 * 2049))
        self.assertEqual((r.returncode, r.stdout), (1, b"error=bad_blocks\n"))
        self.assertEqual(run("rs-encode", "0", "2").returncode, 2)
        self.assertEqual(run("rs-encode", "201", "2").returncode, 2)

    def test_sweep_counts(self):
        for args, expected in [
                (("10", "4", "--power"), "patterns=1001 failed=12 wrong=0"),
                (("10", "4"), "patterns=1001 failed=0 wrong=0"),
                (("10", "6", "--power"), "patterns=8008 failed=86 wrong=0"),
                (("4", "2", "--len", "1200"), "patterns=15 failed=0 wrong=0")]:
            with self.subTest(args=args):
                r = run("rs-sweep", *args)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode(), expected + "\n")
        self.assertEqual(run("rs-sweep", "200", "100").stdout,
                         b"error=too_many_patterns\n")

    def test_arq_replay(self):
        script = ("0 add 1\n0 add 2\n0 add 5\n10 process\n11 process\n"
                  "30 process\n32 process\n40 add 4\n60 process\n"
                  "61 add 0xx\n")
        r = run("arq-replay", stdin=script.encode())
        self.assertEqual(r.stdout.decode(),
                         "11 sendarq 3,4\n32 sendarq 3,4\n60 sendarq 3\n"
                         "error=bad_line line=10\n")
        self.assertEqual(r.returncode, 1)
        # A key-frame first packet with index 3; a gap across the wrap.
        script = ("0 add 100 key index=3\n11 process\n12 reset\n"
                  "12 add 4294967280\n12 add 5\n30 process\n")
        r = run("arq-replay", stdin=script.encode())
        self.assertEqual(r.stdout.decode(), "11 sendarq 97,98,99\nlosses=0\n")
        # Audio asks again after 0.6 RTT.
        r = run("arq-replay", "--audio",
                stdin=b"0 add 1\n0 add 3\n11 process\n23 process\n"
                      b"24 process\n")
        self.assertEqual(r.stdout.decode(),
                         "11 sendarq 2\n24 sendarq 2\nlosses=1\n")

    def test_history_replay(self):
        script = ("0 put 10 500 0\n0 put 11 500 1\n0 put 14 500 2\n"
                  "1 slots\n2 get 9,10,12,14\n3 pad 1000 100 11\n"
                  "3 pad 100 100 11\n2500 put 15 500 2\n2500 slots\n"
                  "2500 storage 0\n2500 get 15\n")
        r = run("history-replay", stdin=script.encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(),
                         "1 slots=5 first=10\n"
                         "2 granted=10,14 not_found=9\n"
                         "3 padding=11,10\n3 padding=\n"
                         "2500 slots=1 first=15\n"
                         "2500 granted= not_found=15\n")
        r = run("history-replay", "--audio",
                stdin=b"0 loss 41\n0 put 1 200 0\n0 get 1\n")
        self.assertEqual(r.stdout.decode(), "0 granted=1,1 not_found=\n")
        r = run("history-replay", stdin=b"0 put 1 37 0\n")
        self.assertEqual(r.stdout.decode(), "error=bad_line line=1\n")

    def test_bwe_replay(self):
        lines = ["0 1000"]
        t = 0
        for _ in range(100):
            t += 12000
            lines += ["%d 1000" % t] * 3
        r = run("bwe-replay", stdin="\n".join(lines).encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode().splitlines()
        self.assertEqual(out[0], "window t_us=924000 estimate=2000000 "
                                 "group_size=7")
        # A burst microseconds apart saturates at 32 bits.
        burst = b"0 60000\n" + b"1 60000\n" * 3 + b"3 60000\n" * 3 + \
            b"1000000 60000\n" * 3
        r = run("bwe-replay", stdin=burst)
        self.assertEqual(r.stdout.decode(),
                         "window t_us=1000000 estimate=4294967295 "
                         "group_size=3\n")
        self.assertEqual(run("bwe-replay", stdin=b"5 1\n4 1\n").stdout,
                         b"error=bad_line line=2\n")



class CapiFfiProbeTest(unittest.TestCase):
    maxDiff = None
    """capi and ffi: the workstation through its C API and its Flutter face
    (on the fake Dart VM), with the HTTPS fake as back end, in a sandbox."""

    SECRETS = ["TOK-planted", "SK-planted", "SIPPW-planted", "SKEY-planted",
               "TT-planted"]

    def setUp(self):
        import json
        self.peer = HttpsFake(ports=2)
        self.addCleanup(self.peer.stop)
        d = self.peer.dir
        self.sandbox = os.path.join(d, "sandbox")
        self.config = os.path.join(d, "ws.json")
        closed = "https://127.0.0.1:%d" % free_port()
        with open(self.config, "w") as f:
            f.write(json.dumps({
                "api": {"production": self.peer.base(0),
                        "backup": self.peer.base(1),
                        "international": closed},
                "telemetry": {"default": self.peer.base(0),
                              "international": self.peer.base(1)},
                "ca_bundle": self.peer.ca,
                "test_token_url": self.peer.base(0) + "/kora-agent",
                "test_app_ids": [1400000001],
                "timeout_ms": {"transfer": 2000, "export": 2000}}))
        self.token = os.path.join(d, "token")
        self.key = os.path.join(d, "key")
        with open(self.token, "w") as f:
            f.write("TOK-planted\n")
        with open(self.key, "w") as f:
            f.write("SKEY-planted\n")
        self.peer.set_answer("/koralogin/login/checkSDKLoginToken", 200,
                             '{"errorCode":"0","session_key":"SK-planted"}')
        self.peer.set_answer("/koraadmin/extension/getSeatSIPInfo", 200,
                             '{"errorCode":"0","username":"1001",'
                             '"domain":"127.0.0.2","password":"SIPPW-planted"}')
        self.peer.set_answer("/kora-agent", 200,
                             '{"errorCode":"0","Token":"TT-planted"}')

    def probe(self, *args, code=0):
        r = run(*args, env={"KORA_WORKSTATION_CONFIG": self.config,
                            "KORA_SANDBOX_ROOT": self.sandbox})
        self.assertEqual(r.returncode, code, r.stderr.decode()[-2000:])
        out = r.stdout.decode()
        for secret in self.SECRETS:
            self.assertNotIn(secret, out)
        return without_dialog_set_lines(out.splitlines())

    def test_capi_steps_and_their_lines(self):
        out = self.probe(
            "capi", "version", "route", "1", "volume", "instance", "version",
            "route", "2", "volume", "listen", "login", "agent7", self.token,
            "1400000001", "1", "wait", "onLogin", "login", "bad user",
            self.token, "1400000001", "0", "wait", "onError", "check",
            "logout", "wait", "onLogout", "call", "10@01@x", "uui-1", "answer",
            "dtmf", "5", "gentoken", "SID", self.key, "agent7", "1400000001",
            "wait", "onGenTestToken", "mute", "unmute", "hangup", "unlisten",
            "destroy", "version")
        self.assertEqual(out, [
            "version=null",
            "route=-1",
            "capture_volume=0 playout_volume=0",
            "version=2.12.0527",
            "route=0",
            "capture_volume=100 playout_volume=100",
            "onLogin code=503 msg=Service Unavailable userId=null "
            "userAor=null otherInfo=null",
            "onLogin code=20003 msg=login user uri wrong format userId=null "
            "userAor=null otherInfo=null",
            "onError code=20003 message=login user uri wrong format "
            "extra=null",
            "onCheckLogin code=-10005 msg=you have not login,or have reset "
            "sip,or have already logged in somewhere else",
            # The failed log-in left its address: the un-REGISTER fails too.
            "onLogout code=20001 msg=unregistration error by client,or have "
            "already logged in somewhere else.",
            "onCall code=20003 msg=call user uri wrong format",
            "onAnswer code=20002 msg=current no incoming calls to answer",
            "onSendDTMF code=200 msg=",
            "onGenTestToken code=0 token_len=10",
            "version=null",
        ])

    def test_capi_refusals_and_time_outs(self):
        self.assertEqual(self.probe("capi", "instance", "wait", "onLogin",
                                    "50", code=3), ["timeout onLogin"])
        for args in [("login", "u"), ("dtmf", "55"), ("route", "x"),
                     ("login", "u", "/nonexistent", "1", "1"), ("nope",),
                     ("wait", "onLogin", "-5")]:
            with self.subTest(args=args):
                self.probe("capi", "instance", *args, code=2)
        self.probe("capi", code=2)

    def test_ffi_messages_and_lines(self):
        out = self.probe(
            "ffi", "async", "init", "instance", "listen", "login", "agent7",
            self.token, "1400000001", "wait", "onLogin", "version", "add",
            "2", "3", "async", "call", "10@01@x", "u2u", "1", "answer", "dtmf",
            "7", "gentoken", "SID", self.key, "agent7", "1400000001", "wait",
            "onGenTestTokenByUser", "logout", "wait", "onLogout", "unlisten",
            "destroy", "logout", "version")
        self.assertEqual(out, [
            "Dart API DL not initialized, message dropped: ++TEST kArray++",
            "init=0",
            "FFI: onLogin err_code=503,err_msg=Service Unavailable",
            'port=105 ["onLogin",503,"Service Unavailable"]',
            "version=2.12.0527",
            "native_add=5",
            'port=109 ["++TEST kArray++",32]',
            'port=110 ["onStartCall",20003,"call user uri wrong format"]',
            'port=111 ["onAnswer",20002,"current no incoming calls to answer"]',
            'port=112 ["onSendDTMF",200,""]',
            "FFI: onGenTestTokenByUser err_code=0,err_msg=***",
            'port=113 ["onGenTestTokenByUser",0,"<token:10>"]',
            "FFI: onLogout err_code=20001,err_msg=unregistration error by "
            "client,or have already logged in somewhere else.",
            'port=115 ["onLogout",20001,"unregistration error by client,or '
            'have already logged in somewhere else."]',
            "version=null",
        ])

    def test_ffi_other_major_version_drops_every_message(self):
        out = self.probe("ffi", "--dl-major", "1", "init", "instance",
                         "logout", "async", "add", "-1", "-2")
        self.assertEqual(out, [
            "init=-1",
            "FFI: onLogout err_code=200,err_msg=",
            "Dart API DL not initialized, message dropped: onLogout",
            "Dart API DL not initialized, message dropped: ++TEST kArray++",
            "native_add=-3",
        ])
        self.probe("ffi", "--dl-major", "x", "init", code=2)
        self.probe("ffi", "instance", "call", "1002", code=2)


class SplTest(unittest.TestCase):
    def test_sqrt_and_div(self):
        r = run("spl", "sqrt", stdin=b"0\n15\n16\n2147483647\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().split(), ["0", "3", "4", "46340"])
        r = run("spl", "div", stdin=b"7 2\n-7 2\n5 0\n")
        self.assertEqual(r.stdout.decode().split(), ["3", "-3", "2147483647"])
        r = run("spl", "sqrt", stdin=b"-1\n")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.decode(), "error=invalid\n")

    def test_levinson(self):
        r = run("spl", "levinson", "3", stdin=b"1000 999 998 997\n")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode(),
                         "stable=1 a=4096,-4094,0,2 k=-32736,16,16\n")
        # r[2] = -r[0]: the second reflection coefficient is +1.
        r = run("spl", "levinson", "2", stdin=b"1000 0 -1000\n")
        self.assertEqual(r.stdout.decode(), "stable=0 a=0,0,0 k=0,32767\n")
        r = run("spl", "levinson", "3", stdin=b"1000 999\n")
        self.assertEqual(r.returncode, 1)

    def test_resample_keeps_a_tone(self):
        import math
        n = 480 * 20
        tone = [int(round(8000 * math.sin(2 * math.pi * 1000 * i / 48000)))
                for i in range(n)]
        r = run("spl", "resample48to8",
                stdin=struct.pack("<%dh" % n, *tone) + b"\x01\x02")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(r.stdout), 2 * 80 * 20)
        out = struct.unpack("<%dh" % (80 * 20), r.stdout)[400:]
        re_ = sum(v * math.cos(2 * math.pi * 1000 * (i + 400) / 8000)
                  for i, v in enumerate(out))
        im_ = sum(v * math.sin(2 * math.pi * 1000 * (i + 400) / 8000)
                  for i, v in enumerate(out))
        level = 2 * math.hypot(re_, im_) / len(out)
        self.assertLess(abs(20 * math.log10(level / 8000)), 1.0)


class VadTest(unittest.TestCase):
    def test_refused_rates_and_lengths(self):
        for args in [("--frame-ms", "15"), ("--rate", "44100"),
                     ("--mode", "5")]:
            with self.subTest(args=args):
                r = run("vad", *args, stdin=b"\0" * 960)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout.decode(), "error=invalid\n")

    def test_silence_and_noise(self):
        import random
        rnd = random.Random(4)
        # 48 kHz, 30 ms frames (1440 samples): silence, then loud noise.
        silence = b"\0" * (2 * 1440 * 5)
        noise = struct.pack("<%dh" % (1440 * 10),
                            *[max(-32768, min(32767, int(rnd.gauss(0, 6000))))
                              for _ in range(1440 * 10)])
        r = run("vad", "--rate", "48000", "--frame-ms", "30",
                stdin=silence + noise)
        self.assertEqual(r.returncode, 0, r.stderr)
        flags = r.stdout.decode().split()
        self.assertEqual(flags[:5], ["0"] * 5)
        self.assertEqual(flags[5:], ["1"] * 10)


class DelayReplayTest(unittest.TestCase):
    def test_targets_and_caps(self):
        arrivals = b"0 100 0\n2 101 960\n204 102 1920\n"
        r = run("delay-replay", stdin=arrivals)
        self.assertEqual(r.returncode, 0, r.stderr)
        # 20 ms apart, then 2 s: bin 64, capped at 3/4 of 51 packets.
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["target=1024 base=4 peak=0",
                          "target=256 base=1 peak=0",
                          "target=9792 base=64 peak=0"])
        r = run("delay-replay", "--max-delay", "400", stdin=arrivals)
        self.assertEqual(r.stdout.decode().splitlines()[-1],
                         "target=3840 base=64 peak=0")
        r = run("delay-replay", "--packets", "60", "--max-delay", "0",
                stdin=arrivals)
        self.assertEqual(r.stdout.decode().splitlines()[-1],
                         "target=11520 base=64 peak=0")
        r = run("delay-replay", stdin=b"5 1 1\n4 2 2\n")
        self.assertEqual(r.returncode, 1)


class NackReplayTest(unittest.TestCase):
    def test_requests_and_spacing(self):
        lines = (b"0 recv 0 0\n0 recv 20 19200\n0 list 100\n59 list 100\n"
                 b"61 list 100\n121 list 100\n130 decoded 10 9600\n"
                 b"200 list 100\n")
        r = run("nack-replay", "--threshold", "2", stdin=lines)
        self.assertEqual(r.returncode, 0, r.stderr)
        many = ",".join(str(n) for n in range(6, 18))
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["0 nack=" + many, "59 nack=", "61 nack=" + many,
                          "121 nack=", "200 nack=16,17"])

    def test_wrap_and_limit(self):
        r = run("nack-replay", "--max", "3",
                stdin=b"0 recv 65530 0\n0 recv 4 9600\n0 list 20\n")
        self.assertEqual(r.stdout.decode().splitlines(), ["0 nack=1"])


class PacketBufferTest(unittest.TestCase):
    def test_order_duplicates_and_state(self):
        lines = (b"insert 1 960 ms=20\ninsert 3 2880\ninsert 2 1920\n"
                 b"insert 9 1920\nstate\nget\nloss\n"
                 b"discard-old 2880 0\nstate\nget\nget\n")
        r = run("packet-buffer", stdin=lines)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["dropped=0"] * 4 +
                         ["count=3 duration_ms=60 samples=2880",
                          "got seq=1 ts=960", "loss_permille=0",
                          "count=1 duration_ms=20 samples=960",
                          "got seq=3 ts=2880", "got none"])

    def test_drop_strategies(self):
        lines = b"".join(b"insert %d %d\n" % (i, 960 * i) for i in range(10))
        r = run("packet-buffer", "--max-cache", "200", "--strategy", "1",
                stdin=lines + b"state\n")
        out = r.stdout.decode().splitlines()
        self.assertEqual(out[9], "dropped=2")
        self.assertEqual(out[10], "count=8 duration_ms=160 samples=7680")
        r = run("packet-buffer", "--max-cache", "200", "--strategy", "0",
                stdin=lines + b"state\n")
        self.assertEqual(r.stdout.decode().splitlines()[-2:],
                         ["dropped=10", "count=0 duration_ms=0 samples=0"])

    def test_loss_and_bad_lines(self):
        lines = b"".join(b"insert %d %d\n" % (i, 960 * i)
                         for i in [100] + list(range(101, 115)) + [120])
        r = run("packet-buffer", stdin=lines + b"loss\nloss\nnope\n")
        out = r.stdout.decode().splitlines()
        self.assertEqual(out[-3:], ["loss_permille=250", "loss_permille=0",
                                    "error=invalid"])
        self.assertEqual(r.returncode, 1)
def probe_has(command):
    """Whether this kora-probe was built with `command` (the Objective-C
    subcommands exist only where GNUstep was found)."""
    r = run(command)
    return ("usage: kora-probe " + command).encode() in r.stderr


class PathsProbeTest(unittest.TestCase):
    """paths: the SDK's directory helpers on the sandbox."""

    def test_every_directory_of_the_sandbox(self):
        with tempfile.TemporaryDirectory() as d:
            root = os.path.join(d, "box")
            r = run("paths", env={"KORA_SANDBOX_ROOT": root})
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout.decode().splitlines(), [
                "home=" + root,
                "documents=" + root + "/Documents",
                "caches=" + root + "/Library/Caches",
                "temporary=" + root + "/tmp/",
                "pictures=" + root + "/Pictures",
                "downloads=" + root + "/Downloads",
            ])
            # The container's own directories exist; the others are named.
            for sub, exists in [("Documents", True), ("Library/Caches", True),
                                ("tmp", True), ("Pictures", False),
                                ("Downloads", False)]:
                self.assertEqual(os.path.isdir(os.path.join(root, sub)),
                                 exists, sub)
        self.assertEqual(run("paths", "x").returncode, 2)


# The Objective-C face's tests unwind slowly on allocation, so that the leak
# suppression of libobjc sees the runtime's frames.
OBJC_ASAN = "detect_leaks=1:fast_unwind_on_malloc=0"


class ObjcProbeTest(unittest.TestCase):
    maxDiff = None
    """objc-text and objc: the Objective-C face (when built), on the HTTPS
    fake as back end, in a sandbox, as capi is tested."""

    SECRETS = CapiFfiProbeTest.SECRETS

    def setUp(self):
        if not probe_has("objc"):
            self.skipTest("kora-probe built without the Objective-C face "
                          "(GNUstep base not found)")
        CapiFfiProbeTest.setUp(self)

    def probe(self, *args, code=0):
        r = run(*args, env={"KORA_WORKSTATION_CONFIG": self.config,
                            "KORA_SANDBOX_ROOT": self.sandbox,
                            "ASAN_OPTIONS": OBJC_ASAN})
        self.assertEqual(r.returncode, code, r.stderr.decode()[-2000:])
        out = r.stdout.decode()
        for secret in self.SECRETS:
            self.assertNotIn(secret, out)
        return without_dialog_set_lines(out.splitlines())

    def test_load_leaves_the_exit_leak_check_nothing_to_match(self):
        # What the runtime drops while the program loads is not checked, so
        # a run that sends no message has no suppressed leak: matching one
        # against the runtime's suppression symbolizes, and costs about
        # half of a short run. (Without LeakSanitizer nothing is printed.)
        r = run("help", env={"ASAN_OPTIONS": "detect_leaks=1",
                             "LSAN_OPTIONS": "print_suppressions=1"})
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        self.assertFalse(b"Suppressions used" in r.stderr,
                         r.stderr.decode()[-400:])

    def test_objc_text_reads_utf8_ascii_then_latin1(self):
        cases = [("", "text=3c64656661756c743e length=9"),
                 ("616263", "text=616263 length=3"),
                 ("c3a974c3a9", "text=c3a974c3a9 length=3"),
                 ("e974e9", "text=c3a974c3a9 length=3"),
                 ("c328ff", "text=c38328c3bf length=3"),
                 ("f09f939e", "text=f09f939e length=2"),
                 ("61006263", "text=61 length=1"),
                 ("00", "text=3c64656661756c743e length=9")]
        for hex_text, want in cases:
            with self.subTest(hex=hex_text):
                self.assertEqual(self.probe("objc-text", hex_text), [want])
        for args in [(), ("zz",), ("abc",), ("61", "62")]:
            with self.subTest(args=args):
                self.probe("objc-text", *args, code=2)

    def test_objc_steps_and_their_lines_on_the_main_thread(self):
        out = self.probe(
            "objc", "version", "route", "1", "volume", "instance", "version",
            "route", "2", "volume", "listen", "login", "agent7", self.token,
            "1400000001", "1", "wait", "login", "login", "bad user",
            self.token, "1400000001", "0", "wait", "onError", "check",
            "logout", "wait", "logout", "call", "10@01@x", "uui-1", "answer",
            "dtmf", "5", "gentoken", "SID", self.key, "agent7", "1400000001",
            "wait", "gentoken", "mute", "unmute", "hangup", "unlisten",
            "destroy", "version", "check")
        self.assertEqual(out, [
            "version=2.12.0527",
            "capture_volume=0 playout_volume=0",
            "version=2.12.0527",
            "capture_volume=100 playout_volume=100",
            "login.fail code=503 msg=Service Unavailable main=1",
            "login.fail code=20003 msg=login user uri wrong format main=1",
            "onError:errMsg:extInfo: errCode=20003 errMsg=login user uri "
            "wrong format extInfo=nil main=1",
            "check.fail code=-10005 msg=you have not login,or have reset "
            "sip,or have already logged in somewhere else main=1",
            "logout.fail code=20001 msg=unregistration error by client,or "
            "have already logged in somewhere else. main=1",
            "call.fail code=20003 msg=call user uri wrong format main=1",
            "answer.fail code=20002 msg=current no incoming calls to answer "
            "main=1",
            "dtmf.succ main=1",
            "gentoken.fail code=0 token_len=10 main=1",
            "version=2.12.0527",
        ])

    def test_objc_refusals_and_time_outs(self):
        self.assertEqual(self.probe("objc", "instance", "wait", "login",
                                    "50", code=3), ["timeout login"])
        for args in [("login", "u"), ("dtmf", "55"), ("route", "x"),
                     ("login", "u", "/nonexistent", "1", "1"), ("nope",),
                     ("wait", "login", "-5")]:
            with self.subTest(args=args):
                self.probe("objc", "instance", *args, code=2)
        self.probe("objc", code=2)


class SigMsgProbeTest(unittest.TestCase):
    """sig-msg and biz-info: the signal messages from the command line."""

    def test_list_names_every_class_once(self):
        r = run("sig-msg", "list")
        self.assertEqual(r.returncode, 0)
        lines = r.stdout.decode().splitlines()
        self.assertIn("name=EnterRoomRequest cmd=0x2001 body_tag=2 kind=build",
                      lines)
        self.assertIn("name=QueryAccessResponse cmd=0x3002 body_tag=bare "
                      "kind=read", lines)
        self.assertIn("name=AccessHeaderMessage cmd=none body_tag=none "
                      "kind=head", lines)
        names = [l.split()[0] for l in lines]
        self.assertEqual(len(names), len(set(names)))

    def test_build_text_and_raw_decode_agree(self):
        setters = (b'[["SetSeq",5],["SetRoomId",1234],["SetSdkAppId",7],'
                   b'["SetReason",-1],["SetSeq",6]]')
        r = run("sig-msg", "build", "QuitRoomRequest", "--part", "body",
                "--text", stdin=setters)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout.decode(),
                         "1 0 7\n8 2 {\n  1 0 18446744073709551615\n}\n")
        frame = run("sig-msg", "build", "QuitRoomRequest", stdin=setters)
        data = frame.stdout
        self.assertEqual(data[0], 0x7B)
        self.assertEqual(data[-1], 0x7D)
        head_len = int.from_bytes(data[1:5], "big")
        body_len = int.from_bytes(data[5:9], "big")
        self.assertEqual(len(data), head_len + body_len + 10)
        if shutil.which("protoc") is None:
            self.skipTest("protoc not installed")
        raw = subprocess.run(["protoc", "--decode_raw"],
                             input=data[9:9 + head_len], capture_output=True)
        self.assertEqual(raw.stdout.decode(),
                         "1: 1\n2 {\n  1: 5\n  1: 6\n  2: 8205\n"
                         "  4: 1234\n}\n")

    def test_alt_change_role_and_bytes(self):
        r = run("sig-msg", "build", "ChangeRoleRequest", "--alt", "--part",
                "body", "--text", stdin=b'[["SetRole",20]]')
        self.assertEqual(r.stdout.decode(),
                         "1 0 0\n52 2 {\n  1 0 20\n  2 0 255\n}\n")
        r = run("sig-msg", "build", "QueryAccessRequest", "--part", "head",
                "--text", stdin=b'[["SetEcdhKey",{"hex":"02abcd"}]]')
        self.assertEqual(r.stdout.decode(),
                         '2 0 12289\n4 0 0\n7 2 "\\002\\253\\315"\n')

    def test_read_round_trip_and_bad_input(self):
        head = run("sig-msg", "build", "QueryAccessRequest", "--part", "head",
                   stdin=b'[["SetSeq",5],["SetTinyId",99]]').stdout
        r = run("sig-msg", "read", "SignalHeaderMessage", stdin=head)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout.decode().splitlines()[:4],
                         ["init=1", "GetSeq=5", "GetCmd=12289",
                          "GetTinyid=0"])
        # Host push {10: {1: {1: 5, 2: "a", 4: 0x82}, 1: {1: 9, 4: 8}}}.
        body = bytes([0x52, 0x10, 0x0A, 0x08, 0x08, 0x05, 0x12, 0x01, 0x61,
                      0x20, 0x82, 0x01, 0x0A, 0x04, 0x08, 0x09, 0x20, 0x08])
        r = run("sig-msg", "read", "HostPushRequest", "--own-tinyid", "9",
                stdin=body)
        self.assertEqual(r.returncode, 0)
        out = r.stdout.decode().splitlines()
        self.assertIn("GetAvUserList.count=1", out)
        self.assertIn('GetAvUserList[0]=tinyid=5 user_id="a" user_attr=0 '
                      'media_state=128 is_mixing_robot=0', out)
        self.assertIn('GetSelf=tinyid=9 user_id="" user_attr=0 media_state=8 '
                      'is_mixing_robot=0', out)
        for bad in [b"", b"\x08", b"\x52\x05\x08", b"\xff" * 12]:
            with self.subTest(bad=bad):
                r = run("sig-msg", "read", "HostPushRequest", stdin=bad)
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stdout.startswith(b"init=0\n"))
        self.assertEqual(run("sig-msg", "read", "Nope").returncode, 2)
        self.assertEqual(run("sig-msg", "build", "QuitRoomRequest",
                             stdin=b'[["SetNope",1]]').returncode, 2)

    def test_biz_info(self):
        r = run("biz-info", "--push-mode", "2", "--main-id", "m-1",
                stdin=b"")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(
            r.stdout.decode(),
            "code=0\nmessage=\nserver_audio_mix=0\nmain_stream_id=m-1\n"
            "aux_stream_id=none\nroom_id=4294967295\nstr_room_id=\n"
            "recv_mode=1\nbuss_info={\"Str_uc_params\":"
            "{\"pure_audio_push_mod\":1,\"userdefine_streamid_main\":"
            "\"m-1\"}}\n")
        r = run("biz-info", "--recv-mode", "3", stdin=(
            b'{"Str_uc_params":{"enable_server_audio_mix":1,'
            b'"userdefine_streamid_aux":"a.b"}}'))
        out = r.stdout.decode().splitlines()
        self.assertIn("code=-3301", out)
        self.assertIn("message=user define aux stream id is invalid", out)
        self.assertIn("server_audio_mix=1", out)
        self.assertIn("recv_mode=1", out)
        self.assertEqual(run("biz-info", "--room-id", "x").returncode, 2)


SCRIPTED_PEER = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "..", "..", "..", "testing", "https_fake.py")
IRISEL_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "..", "..", "..", "sdk", "common",
                             "irisel_config", "test", "data",
                             "irisel_server.py")


class ScriptedFake(HttpsFake):
    """HttpsFake's certificates and ports on testing/https_fake.py, which
    answers with headers and may run a script first."""

    def __init__(self, ports=1, script=None):
        import time
        super().__init__(ports)
        os.kill(self.proc.pid, 15)
        self.proc.wait()
        os.remove(os.path.join(self.dir, "ready"))
        d = self.dir
        args = ["/usr/bin/python3", SCRIPTED_PEER, "--state", d, "--cert",
                d + "/srv.pem", "--key", d + "/srv.key"]
        for p in self.ports:
            args += ["--port", str(p)]
        if script:
            args += ["--script", script]
        self.proc = subprocess.Popen(args)
        for _ in range(200):
            if os.path.exists(os.path.join(d, "ready")):
                break
            time.sleep(0.05)
        else:
            self.stop()
            raise RuntimeError("fake peer did not start")

    def set_answer(self, path, status, body, stall_ms=0, headers=None):
        self.answers[path] = {"status": status, "stall_ms": stall_ms,
                              "body_hex": body.encode().hex(),
                              "headers": headers or {}}
        with open(os.path.join(self.dir, "answers.json"), "w") as f:
            f.write(self.json.dumps(self.answers))


SIGN_OK = ('{"retcode":0,"logkey":"LK","sign":"S","bucket":"B","path":"/logs",'
           '"policy":"POL","q-ak":"AK","q-key-time":"KT","q-signature":"SIG"}')
BOUNDARY = b"----------------------------aa502a40917c"


@unittest.skipUnless(shutil.which("openssl") and shutil.which("unzip"),
                     "openssl or unzip not installed")
class LogUploadProbeTest(unittest.TestCase):
    def setUp(self):
        self.fake = ScriptedFake()
        self.dir = tempfile.mkdtemp()
        self.answer_well()

    def tearDown(self):
        self.fake.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def answer_well(self):
        self.fake.set_answer("/sign", 200, SIGN_OK)
        self.fake.set_answer("/upload", 204, "",
                             headers={"Location": "https://kob.localhost/f"})
        self.fake.set_answer("/report", 200, '{"retcode":0,"errmsg":""}')

    def probe(self, *extra):
        base = self.fake.base()
        r = run("logupload", "--dir", self.dir, "--cacert", self.fake.ca,
                "--sign", base + "/sign", "--upload", base + "/upload",
                "--report", base + "/report", *extra)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().splitlines()

    def by_path(self, path):
        return [r for r in self.fake.requests() if r["path"] == path]

    def test_upload_then_statistics_of_the_last_process(self):
        lines = self.probe("--enable", "--start",
                           "1400000001,room 7,user,Anchor")
        self.assertEqual(lines, ["tasks_left=0"])
        sign = self.by_path("/sign")
        self.assertEqual(len(sign), 1)
        self.assertEqual(sign[0]["body"], b'{"sdkappid":1400000001}')
        upload = self.by_path("/upload")[0]
        self.assertEqual(upload["headers"]["content-type"],
                         "multipart/form-data; boundary=" + BOUNDARY.decode())
        parts = upload["body"].split(b"--" + BOUNDARY)
        self.assertEqual(parts[-1], b"--\r\n")
        names = [p.split(b'name="')[1].split(b'"')[0] for p in parts[1:-1]]
        self.assertEqual(names, [b"key", b"policy", b"q-sign-algorithm",
                                 b"q-ak", b"q-key-time", b"q-signature",
                                 b"file"])
        self.assertIn(b"\r\n\r\n/logs/1400000001_room 7_user_", parts[1])
        archive = parts[7].split(b"\r\n\r\n", 1)[1][:-2]
        zip_path = os.path.join(self.dir, "got.zip")
        with open(zip_path, "wb") as f:
            f.write(archive)
        listing = subprocess.run(["unzip", "-l", zip_path],
                                 capture_output=True, check=True).stdout
        self.assertRegex(listing.decode(),
                         r"Mavel_C_\d{8}_\d{6}_1400000001_room 7_user_1\.clog")
        os.remove(zip_path)
        report = self.fake.json.loads(self.by_path("/report")[0]["body"])
        self.assertEqual(report["sdkappid"], 1400000001)
        self.assertEqual(report["data"]["fileurl"], "https://kob.localhost/f")
        self.assertEqual(report["data"]["userid"], "user")
        self.assertEqual(report["data"]["logkey"], "LK")

        # The next process hands out the counters once.
        lines = self.probe()
        m = re.match(r"loaded expected=1 success=1 size=(\d+) time_ms=(\d+)$",
                     lines[0])
        self.assertIsNotNone(m, lines)
        self.assertEqual(int(m.group(1)), len(archive))
        self.assertEqual(lines[1:], ["tasks_left=0"])
        self.assertEqual(self.probe(), ["tasks_left=0"])

    def test_a_failed_upload_is_supplemented_by_the_next_process(self):
        self.fake.set_answer("/upload", 204, "")  # No "Location".
        lines = self.probe("--enable", "--start", "1400000001,r,u1,Audience",
                           "--wait-ms", "1500")
        self.assertEqual(lines, ["tasks_left=1"])
        self.assertEqual(len(self.by_path("/report")), 0)
        self.answer_well()
        lines = self.probe("--supplement", "100")
        self.assertEqual(lines[-1], "tasks_left=0")
        self.assertTrue(lines[0].startswith("loaded expected=1 success=0"))
        report = self.fake.json.loads(self.by_path("/report")[0]["body"])
        self.assertEqual(report["data"]["userid"], "u1")

    def test_the_daily_cap_and_bad_arguments(self):
        lines = self.probe("--enable", "--max-times", "0", "--start",
                           "1,r,u,Anchor")
        self.assertEqual(lines, ["tasks_left=0"])
        self.assertEqual(self.fake.requests(), [])
        for args in (["--start", "x,r,u,Anchor"], ["--max-times", "-1"],
                     ["--supplement"]):
            with self.subTest(args=args):
                r = run("logupload", "--dir", self.dir, "--cacert", "c",
                        "--sign", "s", "--upload", "u", "--report", "r",
                        *args)
                self.assertEqual(r.returncode, 2)


@unittest.skipUnless(shutil.which("openssl"), "openssl not installed")
class ConfigProbeTest(unittest.TestCase):
    def setUp(self):
        try:
            import cryptography  # noqa: F401
        except ImportError:
            self.skipTest("python3-cryptography not installed")
        self.fake = ScriptedFake(ports=2, script=IRISEL_SERVER)
        d = self.fake.dir
        subprocess.run(["openssl", "ecparam", "-name", "prime256v1",
                        "-genkey", "-noout", "-out", d + "/irisel.pem"],
                       check=True, capture_output=True)
        der = subprocess.run(["openssl", "ec", "-in", d + "/irisel.pem",
                              "-pubout", "-outform", "DER"],
                             check=True, capture_output=True).stdout
        self.key = base64.b64encode(der).decode()
        self.sandbox = tempfile.mkdtemp()

    def tearDown(self):
        self.fake.stop()
        shutil.rmtree(self.sandbox, ignore_errors=True)

    def configure(self, mode, value, modes=None):
        with open(os.path.join(self.fake.dir, "irisel.json"), "w") as f:
            f.write(self.fake.json.dumps(
                {"key": self.fake.dir + "/irisel.pem", "mode": mode,
                 "value": value, "modes": modes or {}, "etag": "E"}))

    def probe(self, *extra):
        env = dict(os.environ, KORA_SANDBOX_ROOT=self.sandbox)
        r = run("config", "--url",
                self.fake.base(0) + "/iriselapi.configs/getdatas",
                "--cacert", self.fake.ca, "--server-key", self.key, *extra,
                env=env)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().splitlines()

    def test_fetch_store_and_serve(self):
        self.configure("ok", '{"tarn.audio.jitterbuffer.min_cache_time":7,'
                             '"datareport.enable":0,'
                             '"datareport.dns.whitelist":["a","b"]}')
        lines = self.probe("5", "1", "2", "3", "9")
        self.assertEqual(lines[:5], [
            "first 5=1000", "first 1=1",
            "first 2=config.localhost,log.localhost,report.localhost,"
            "live.localhost,room.localhost,cdn.localhost",
            "first 3=1.02", "first 9=absent"])
        self.assertEqual(lines[5:], ["after 5=7", "after 1=0", "after 2=a,b",
                                     "after 3=absent", "after 9=absent"])
        # The next process serves the stored text; a 304 keeps it.
        self.configure("304", "{}")
        self.assertEqual(self.probe("5"), ["first 5=7", "after 5=7"])
        reqs = [r for r in self.fake.requests()
                if r["path"].endswith("/getdatas")]
        self.assertEqual(len(reqs), 2)
        self.assertEqual(len(reqs[1]["headers"]["x-cloud-client-public-key"]),
                         124)

    def test_a_failing_server_falls_to_the_alternate(self):
        self.configure("ok", '{"basic.update_frequency":3}',
                       {"/iriselapi.configs/getdatas": "badtag"})
        alt = self.fake.base(1) + "/alt/getdatas"
        self.assertEqual(self.probe("--alt", alt, "0"),
                         ["first 0=60", "after 0=3"])
        self.configure("500", "{}")
        shutil.rmtree(self.sandbox)
        os.mkdir(self.sandbox)
        self.assertEqual(self.probe("0", "--wait-ms", "5000"),
                         ["first 0=60", "after 0=60"])

# The sink of PaceUdpTest: binds a UDP port on 127.0.0.1, prints it, and
# writes "ARRIVAL_NS BYTES" per datagram to the file named by argv[1] until
# it is terminated. The arrival is the kernel's receive time
# (SO_TIMESTAMPNS), so that the sink's own scheduling does not move it.
_UDP_SINK = r"""
import os, signal, socket, struct, sys, time
SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)
out = open(sys.argv[1], "w")
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
s.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
s.bind(("127.0.0.1", 0))
def stop(*_):
    out.close()
    os._exit(0)
signal.signal(signal.SIGTERM, stop)
print(s.getsockname()[1], flush=True)
while True:
    data, anc, _, _ = s.recvmsg(65536, 64)
    ns = time.time_ns()
    for level, kind, value in anc:
        if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS:
            sec, nsec = struct.unpack("qq", value[:16])
            ns = sec * 10**9 + nsec
    out.write("%d %d\n" % (ns, len(data)))
    out.flush()
"""


class PacerSimTest(unittest.TestCase):
    def sim(self, *args, script):
        r = run(*args, stdin=script.encode())
        return r.returncode, r.stdout.decode().splitlines()

    def test_udp_sends_at_the_target_and_pads_when_idle(self):
        code, out = self.sim("pacer-sim", "udp", script="""
0 config target=819200 delay=600 padding=50 weak=1 limit=0
0 frames 3 1200
0 start
40 rates
40 frames 1 20
60 end
""")
        self.assertEqual(code, 0)
        self.assertEqual(out, [
            "t=0 drop room=65000 room_ms=600",
            "t=0 send bytes=1200",
            "t=0 send bytes=1200",
            "t=0 send bytes=1200",
            # Sending took the padding budget into overuse.
            "t=20 drop room=63400 room_ms=600",
            "t=40 drop room=65400 room_ms=600",
            "t=40 padding bytes=900",
            "t=40 media_kbps=800 padding_kbps=400",
            # The 20-byte frame is shorter than its header: discarded.
            "t=60 drop room=66500 room_ms=600",
            "t=60 padding bytes=1000",
        ])

    def test_udp_rate_table_by_pacing_type(self):
        for kind, media in (("0", 2000), ("1", 2400)):
            code, out = self.sim("pacer-sim", "udp", "--type", kind, script="""
0 config target=1024000 delay=600 headroom=20 padding=80
0 input 3000 500
0 rates
""")
            self.assertEqual(code, 0)
            self.assertEqual(out, ["t=0 media_kbps=%d padding_kbps=500" % media])

    def test_tcp_waits_for_the_send_cache(self):
        code, out = self.sim("pacer-sim", "tcp", script="""
0 config target=819200 threshold=1000
0 cache 60000
0 frames 2 1000
0 start
200 cache 0
300 end
""")
        self.assertEqual(code, 0)
        self.assertEqual(out, [
            "t=100 drop room=40000 room_ms=400",
            "t=200 drop room=40000 room_ms=400",
            "t=300 send bytes=1000",
            "t=300 send bytes=1000",
        ])

    def test_bad_lines_and_arguments(self):
        for script in ("0 config target=x", "5 start\n3 stop", "0 frames 1",
                       "0 jump"):
            code, out = self.sim("pacer-sim", "udp", script=script)
            self.assertEqual(code, 1, script)
            self.assertTrue(out[-1].startswith("error=bad_line line="), out)
        self.assertEqual(run("pacer-sim", "sctp").returncode, 2)
        self.assertEqual(run("pacer-sim", "udp", "--type", "2").returncode, 2)


class QosSimTest(unittest.TestCase):
    def test_tcp_strategy_raises_then_backs_off(self):
        r = run("qos-sim", stdin=b"""
0 register 2 1500000 1280 720
0 options 2,3,2
0 net cache=0 rtt=100
16000 options 2
17000 net cache=5 rtt=100
21000 end
""")
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode().splitlines()
        self.assertEqual(out[:4], [
            "t=0 register stream=2 floor=346521 ceiling=577536 current=346521",
            "t=0 video stream=2 encode_bitrate=1000000 "
            "pacing_send_bitrate=1000000 fps=15",
            "t=0 video stream=3 encode_bitrate=1000000 "
            "pacing_send_bitrate=1000000 fps=15",
            "t=0 video stream=2 encode_bitrate=1000000 "
            "pacing_send_bitrate=1000000 fps=15",
        ])
        rest = [l for l in out[4:] if not l.endswith(" state=0")]
        self.assertEqual(rest, [
            # The evaluation rewrites the first entry of the stream only.
            "t=16000 video stream=2 encode_bitrate=381173 "
            "pacing_send_bitrate=381173 fps=5",
            "t=16000 video stream=2 encode_bitrate=381173 "
            "pacing_send_bitrate=381173 fps=5",
            "t=21000 video stream=2 encode_bitrate=346521 "
            "pacing_send_bitrate=346521 fps=5",
            "t=21000 state=1",
        ])
        states = [l for l in out if " state=" in l]
        self.assertEqual(len(states), 21)

    def test_bad_lines(self):
        for script in (b"0 register 2 x 1 1", b"0 net rtt=1 cache=0",
                       b"0 options", b"2 fps 1\n1 fps 2"):
            r = run("qos-sim", stdin=script)
            self.assertEqual(r.returncode, 1, script)
            self.assertIn("error=bad_line", r.stdout.decode())


class PaceUdpTest(unittest.TestCase):
    TARGET_KBPS = 2000
    SECONDS = 3
    PACKET = 1200

    def run_once(self):
        """One pace-udp run into a fresh sink: the (arrival ns, bytes) rows."""
        with tempfile.TemporaryDirectory() as tmp:
            arrivals = os.path.join(tmp, "arrivals.txt")
            sink = subprocess.Popen([sys.executable, "-c", _UDP_SINK, arrivals],
                                    stdout=subprocess.PIPE)
            try:
                port = int(sink.stdout.readline())
                r = run("pace-udp", "127.0.0.1:%d" % port, "--target-kbps",
                        str(self.TARGET_KBPS), "--seconds", str(self.SECONDS))
                self.assertEqual(r.returncode, 0, r.stderr)
                m = re.fullmatch(r"sent_bytes=(\d+) sent_packets=(\d+)",
                                 r.stdout.decode().strip())
                self.assertIsNotNone(m, r.stdout)
            finally:
                os.kill(sink.pid, 15)
                sink.wait(timeout=10)
                sink.stdout.close()
            with open(arrivals) as f:
                rows = [tuple(map(int, l.split())) for l in f if l.strip()]
        self.assertEqual(sum(b for _, b in rows), int(m.group(1)))
        self.assertEqual(len(rows), int(m.group(2)))
        self.assertTrue(all(b == self.PACKET for _, b in rows))
        return rows

    def largest_window(self, rows):
        """The most bytes in a 100-ms window after the first 200 ms."""
        start = rows[0][0] + 200_000_000
        times = [t for t, _ in rows if t >= start]
        j = 0
        most = 0
        for i, t in enumerate(times):
            while j < len(times) and times[j] < t + 100_000_000:
                j += 1
            most = max(most, (j - i) * self.PACKET)
        return most

    def test_paces_at_the_target_without_bursts(self):
        rate = self.TARGET_KBPS * 1000 / 8  # bytes per second
        # On an idle machine a 100-ms window holds its share and two packets
        # more. A tick the machine runs late carries that much more budget,
        # and sanitizer builds on a loaded machine run late often (windows
        # 20-30 % over were seen): the rule allows half a window on top,
        # which still catches a pacer that bursts (an unpaced send puts the
        # whole run in one window, a budget of twice the rate doubles every
        # window). It is judged on the best of three runs, the mean rate on
        # every run.
        limit = rate / 10 * 1.5 + 2 * self.PACKET
        windows = []
        for _ in range(3):
            rows = self.run_once()
            mean = sum(b for _, b in rows) / self.SECONDS
            self.assertLess(abs(mean - rate) / rate, 0.05, mean)
            windows.append(self.largest_window(rows))
            if windows[-1] <= limit:
                break
        self.assertLessEqual(min(windows), limit, windows)
class DumpProbeTest(unittest.TestCase):
    """dump-config and dump: "DEBUG" files signed by openssl."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.pub = {}
        for name, bits in [("k1024", 1024), ("k2048", 2048), ("other", 1024)]:
            key = os.path.join(self.dir, name + ".key")
            subprocess.run(["openssl", "genrsa", "-out", key, str(bits)],
                           check=True, capture_output=True)
            pub = os.path.join(self.dir, name + ".pub")
            subprocess.run(["openssl", "rsa", "-in", key, "-pubout", "-out",
                            pub], check=True, capture_output=True)
            self.pub[name] = pub
        self.caches = os.path.join(self.dir, "root", "Library", "Caches")
        os.makedirs(self.caches)

    def tearDown(self):
        self.tmp.cleanup()

    def sign(self, text, key="k1024"):
        out = b""
        data = text.encode()
        for i in range(0, len(data), 64):
            out += subprocess.run(
                ["openssl", "pkeyutl", "-sign", "-inkey",
                 os.path.join(self.dir, key + ".key"), "-pkeyopt",
                 "rsa_padding_mode:pkcs1"], input=data[i:i + 64],
                check=True, capture_output=True).stdout
        return out

    def put(self, data):
        path = os.path.join(self.caches, "DEBUG")
        with open(path, "wb") as f:
            f.write(data)
        return path

    def config(self, path, key="k1024", code=0):
        r = run("dump-config", "--key", self.pub[key], path)
        self.assertEqual(r.returncode, code, r.stderr)
        return r.stdout.decode().strip()

    def dump(self, *steps, key="k1024"):
        r = run("dump", "--root", os.path.join(self.dir, "root"), "--key",
                self.pub[key], *steps)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().splitlines()

    def test_config_limits_points_and_errors(self):
        now = int(time.time())
        text = ('{"timestamp":%d,"audio":true,"valid_time_s":100000,'
                '"max_storage_kb":100000,"max_single_file_size_kb":500000,'
                '"video_remote_encoded":true,}' % now)
        for key in ["k1024", "k2048"]:
            with self.subTest(key=key):
                self.assertEqual(self.config(self.put(self.sign(text, key)),
                                             key), (
                    "valid_time_s=86400 clean_time_s=3600 "
                    "max_storage_kb=100000 max_single_file_size_kb=100000 "
                    "points=audio_before_dsp_processed,audio_dsp_processed,"
                    "audio_raw_capture,audio_remote_tracks,"
                    "audio_user_playout_processed,video_remote_encoded"))
        cases = [
            (b"", "error=DEBUG file decrypt failed."),
            (b"x" * (1048576 + 1), "error=Invalid file size 1048577"),
            (self.sign(text)[:200], "error=DEBUG file decrypt failed."),
            (self.sign(text, "other"), "error=DEBUG file decrypt failed."),
            (self.sign("[1,2]"), "error=invalid content format."),
            (self.sign("nope"), "error=invalid content format."),
            (self.sign('{"audio":true}'),
             "error=timestamp not found in DEBUG file."),
            (self.sign('{"timestamp":%d,"audio":true}' % (now - 90000)),
             "error=DEBUG file expired. ts=%d" % (now - 90000)),
            (self.sign('{"timestamp":%d}' % (now * 10000)),
             "error=DEBUG file expired. ts=%d" % (now * 10000)),
        ]
        for data, want in cases:
            with self.subTest(want=want, size=len(data)):
                self.assertEqual(self.config(self.put(data), code=1), want)

    def test_dump_writes_files_and_forbid_deletes_them(self):
        now = int(time.time())
        self.put(self.sign('{"timestamp":%d,"local_audio":true,'
                           '"audio_remote_tracks":true}' % now))
        out = self.dump("write:audio_raw_capture:48000-1.pcm:5",
                        "write:audio_remote_tracks:16000-2.pcm:2:100",
                        "write:video_remote_encoded:h264:3")
        self.assertEqual(out[0], "enabled=audio_before_dsp_processed,"
                         "audio_dsp_processed,audio_raw_capture,"
                         "audio_remote_tracks")
        files = out[1:]
        self.assertEqual(len(files), 2, out)
        self.assertRegex(files[0], r"^file=audio_raw_capture-\d{4}(-\d\d){5}"
                         r"-48000-1\.pcm bytes=9600 mode=0660$")
        self.assertRegex(files[1], r"^file=audio_remote_tracks-.*-16000-2\.pcm"
                         r" bytes=200 mode=0660$")
        # A new suffix starts a new file beside the old one.
        out = self.dump("write:audio_raw_capture:48000-1.pcm:1",
                        "sleep:1100", "write:audio_raw_capture:44100-1.pcm:1")
        self.assertEqual(len([l for l in out if "44100-1.pcm" in l]), 1, out)
        out = self.dump("forbid:1", "write:audio_raw_capture:48000-1.pcm:1")
        self.assertEqual(out, ["enabled="])
        self.assertFalse(os.path.exists(os.path.join(self.caches,
                                                     "mavel_debug")))

    def test_dump_without_valid_config_writes_nothing(self):
        self.put(self.sign('{"timestamp":%d,"audio":true}' % int(time.time()),
                           "other"))
        self.assertEqual(self.dump("write:audio_raw_capture:48000-1.pcm:5"),
                         ["enabled="])
        for bad in ["write:a:b", "write:a:b:x", "forbid:2", "sleep:-1",
                    "nope"]:
            with self.subTest(step=bad):
                r = run("dump", "--root", self.dir, "--key",
                        self.pub["k1024"], bad)
                self.assertEqual(r.returncode, 2)


class DashboardProbeTest(unittest.TestCase):
    """dashboard: the debug overlay on the headless view layer."""

    def dash(self, *steps, code=0):
        r = run("dashboard", *steps)
        self.assertEqual(r.returncode, code, r.stderr)
        return r.stdout.decode().splitlines()

    def test_nothing_before_the_first_show(self):
        for steps in [(), ("show:0",), ("add:a", "status:a:s", "tap")]:
            with self.subTest(steps=steps):
                out = self.dash(*steps)
                self.assertEqual(out[:2], ["ball none", "panel none"])
        self.assertEqual(self.dash("show:0")[-1], "log_lines=0")

    def test_panel_rows_texts_and_current_id(self):
        out = self.dash("--screen", "400x800", "show:1", "add:b", "add:a",
                        "add:c", "status:b:ok", "append:b:one",
                        "append:b:two", "append:ghost:x", "status::x", "tap")
        self.assertEqual(out, [
            "ball visible=1 center=25,425 alpha=0.7",
            "panel visible=1 header=b collapsed=1",
            "row 0 id=a color=0,0,0 height=0",
            "row 1 id=b color=255,64,129 height=0",
            "row 2 id=c color=0,0,0 height=0",
            "status=ok",
            "log_units=7",
            "log_tail=one\\ntwo",
            "log_lines=9",
        ])
        out = self.dash("--screen", "400x800", "show:1", "add:b", "add:a",
                        "tap", "header-tap", "select:0")
        self.assertEqual(out[1:4], [
            "panel visible=1 header=a collapsed=1",
            "row 0 id=a color=255,64,129 height=0",
            "row 1 id=b color=0,0,0 height=0"])
        out = self.dash("show:1", "add:b", "add:a", "tap", "header-tap")
        self.assertEqual(out[1:4], [
            "panel visible=1 header=b collapsed=0",
            "row 0 id=a color=0,0,0 height=44",
            "row 1 id=b color=255,64,129 height=44"])
        out = self.dash("show:1", "add:a", "add:b", "tap", "remove:a")
        self.assertEqual(out[1], "panel visible=1 header=b collapsed=1")
        out = self.dash("show:1", "add:a", "tap", "removeall")
        self.assertEqual(out[1:3], ["panel visible=1 header= collapsed=1",
                                    "status="])

    def test_log_cap_and_bad_text(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "line")
            with open(path, "wb") as f:
                f.write(b"a" * 100 + b"x" * 599900)
            out = self.dash("show:1", "add:u", "tap", "append:u:first",
                            "append-file:u:" + path, b"append:u:\xff")
            self.assertIn("log_units=512000", out)
            self.assertIn("log_tail=" + "x" * 60, out)
        # Text that is not UTF-8 counts as not given.
        out = self.dash("show:1", b"add:\xc3", b"add:\xc3\xa9", "tap",
                        b"status:\xc3\xa9:\xed\xa0\x80")
        self.assertEqual(out[1], "panel visible=1 header=\u00e9 collapsed=1")
        self.assertEqual(len([l for l in out if l.startswith("row ")]), 1)
        self.assertIn("status=", out)

    def test_ball_drag_and_hide(self):
        cases = [("100,300", "25,300"), ("300,300", "375,300"),
                 ("100,5", "25,40"), ("300,795", "375,760")]
        for drag, center in cases:
            with self.subTest(drag=drag):
                out = self.dash("--screen", "400x800", "show:1",
                                "drag:" + drag)
                self.assertEqual(out[0], "ball visible=1 center=%s "
                                 "alpha=0.7" % center)
        out = self.dash("show:1", "tap", "show:0")
        self.assertEqual(out[:2], ["ball visible=0 center=25,447 alpha=0.7",
                                   "panel visible=0 header= collapsed=1"])
        for bad in [("nope",), ("--screen", "0x5"), ("drag:1",),
                    ("select:x",)]:
            with self.subTest(bad=bad):
                self.dash(*bad, code=2)
@unittest.skipUnless(os.path.exists(_KAMAILIO), "kamailio not installed")
class SipLoginProbeTest(unittest.TestCase):
    """sip-login: the user agent's log-in, check and log-out against
    kamailio at port 35090 on an address of its own."""

    HOST = "127.0.%d.160" % reserve_loopback_block()

    def setUp(self):
        self.registrar = _Registrar({"1001": "pw1001"}, self.HOST, 35090)

    def tearDown(self):
        self.registrar.stop()

    def login(self, *extra):
        return run("sip-login", "--proxy", "sip:%s:35090 tcp" % self.HOST,
                   "--bind", "127.0.0.1", *extra)

    @staticmethod
    def results(r):
        # The dialog sets mark their lives on standard output too.
        return [l for l in r.stdout.decode().splitlines()
                if l.split(" ")[0] in ("login", "checklogin", "logout",
                                       "listener")]

    def test_login_check_logout(self):
        r = self.login("--user", "1001", "--password", "pw1001", "--type",
                       "2", "--check", "--logout")
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        lines = self.results(r)
        seen = self.registrar.registers()
        self.assertEqual(lines, [
            "login code=0 user=1001 aor=1001@%s callid=%s" %
            (self.HOST, seen[0][2]),
            "checklogin code=0",
            "logout code=0",
        ])
        self.assertIn("*", {ct for _, ct, _ in seen})
        self.assertNotIn(b"pw1001", r.stdout + r.stderr)

    def test_refusals(self):
        r = self.login("--user", "1001", "--password", "wrong", "--room",
                       "0", "--wait-ms", "5000")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(self.results(r), ["login code=401 text=Unauthorized"])
        r = self.login("--user", "10@01@x", "--password", "p")
        self.assertEqual(self.results(r), [
            "login code=20003 text=login user uri wrong format",
            "listener onError code=20003 text=login user uri wrong format",
        ])
        for args in [("--user", "1001"), ("--user", "1001", "--type", "1",
                                          "--password", "p"),
                     ("--user", "1001", "--primary", "h")]:
            with self.subTest(args=args):
                self.assertEqual(self.login(*args).returncode, 2)


class JbOpTest(unittest.TestCase):
    @staticmethod
    def _pcm(samples):
        return struct.pack("<%dh" % len(samples), *samples)

    @staticmethod
    def _tone(hz, rate, n, amp=8000, phase=0.0, channels=1):
        import math
        out = []
        for i in range(n):
            s = int(amp * math.sin(2 * math.pi * hz * i / rate + phase))
            out.extend([s] * channels)
        return out

    def _run(self, *args, files=None):
        with tempfile.TemporaryDirectory() as d:
            paths = []
            for name, data in (files or {}).items():
                p = os.path.join(d, name)
                with open(p, "wb") as f:
                    f.write(data)
                paths += ["--" + name, p]
            out = os.path.join(d, "out.raw")
            r = run("jb-op", *args, *paths, "--out", out)
            data = b""
            if os.path.exists(out):
                with open(out, "rb") as f:
                    data = f.read()
            return r, data

    def test_expand_blocks_and_muting(self):
        hist = self._pcm(self._tone(200, 8000, 8640))
        r, out = self._run("expand", "--rate", "8000", "--blocks", "300",
                           files={"history": hist})
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(len(lines), 301)
        first = dict(kv.split("=") for kv in lines[0].split())
        self.assertEqual(first["block"], "0")
        self.assertEqual(first["lag"], "40")
        self.assertEqual(lines[-1], "muted=1")
        # 20 ms played, the 5-sample overlap and the 300 blocks.
        total = sum(int(dict(kv.split("=") for kv in l.split())["samples"])
                    for l in lines[:-1])
        self.assertEqual(len(out), 2 * (160 + 5 + total))

    def test_normal_merge_and_stretches(self):
        hist = self._pcm(self._tone(200, 16000, 17280, channels=2))
        dec = self._pcm(self._tone(200, 16000, 480, phase=1.0, channels=2))
        for op, expands in (("normal", "0"), ("normal", "2"), ("merge", "2")):
            with self.subTest(op=op, expands=expands):
                r, out = self._run(op, "--rate", "16000", "--channels", "2",
                                   "--expands", expands,
                                   files={"history": hist, "in": dec})
                self.assertEqual(r.returncode, 0, r.stderr)
                m = re.fullmatch(r"returned=(\d+)\n", r.stdout.decode())
                self.assertIsNotNone(m, r.stdout)
                if op == "normal":
                    self.assertEqual(int(m.group(1)), 960)
        tone24 = self._pcm(self._tone(8000 / 24, 8000, 240))
        cases = [("accelerate", [], "code=0 change=24 in=240 out=216"),
                 ("fast", [], "code=0 change=120 in=240 out=120"),
                 ("preemptive", ["--old", "60"],
                  "code=0 change=24 in=240 out=264"),
                 ("preemptive", ["--old", "236"],
                  "code=-1 change=0 in=240 out=240")]
        for op, extra, want in cases:
            with self.subTest(op=op, extra=extra):
                r, out = self._run(op, "--rate", "8000", *extra,
                                   files={"in": tone24})
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode(), want + "\n")
                self.assertEqual(len(out), 2 * int(want.split("out=")[1]))

    def test_bad_input(self):
        r, _ = self._run("normal", "--rate", "8000", "--channels", "2",
                         files={"in": self._pcm([1, 2, 3])})
        self.assertEqual(r.stdout.decode(), "returned=0\n")
        r, _ = self._run("accelerate", "--rate", "8000",
                         files={"in": self._pcm([0] * 160)})
        self.assertEqual(r.stdout.decode(),
                         "code=-1 change=0 in=160 out=160\n")
        r, _ = self._run("merge", "--rate", "8000", "--expands", "3",
                         files={"in": b"\x01\x02\x03"})
        self.assertEqual((r.returncode, r.stdout.decode()),
                         (1, "error=in\n"))
        for args in (["expand", "--rate", "44100"], ["swap", "--rate", "8000"],
                     ["expand", "--rate", "8000", "--bgn", "loud"],
                     ["normal", "--rate", "8000"]):
            with self.subTest(args=args):
                r, _ = self._run(*args)
                self.assertEqual(r.returncode, 2)
        # A long unplayed part before a merge, and clipping input.
        loud = self._pcm([32767, -32768] * 2000)
        for op in ("merge", "normal", "fast", "preemptive"):
            with self.subTest(op=op):
                r, _ = self._run(op, "--rate", "48000", "--expands", "40",
                                 files={"history": loud, "in": loud})
                self.assertEqual(r.returncode, 0, r.stderr)


class SonqWriteReadTest(unittest.TestCase):
    def read(self, hex_text):
        r = run("sonq-read", stdin=hex_text.encode())
        return r.returncode, r.stdout.decode().splitlines()

    def write(self, *args):
        r = run("sonq-write", *args)
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode().strip()
        self.assertTrue(out.startswith("hex="), out)
        return out[4:]

    def test_audio_eos_and_fec_packets(self):
        audio = self.write("audio", "seq=5", "ts=960", "payload=aabbcc")
        self.assertEqual(audio, "0003bf01017e0005000003c0000000001001"
                                "00000003aabbcc0000")
        rc, out = self.read(audio)
        self.assertEqual(rc, 0)
        self.assertEqual(out, [
            "status=0 type=0 version=3 kind=audio seq=5 ts=960 frame_code=1 "
            "rate_index=7 codec=14 channels=1 energy=0 subtype=0",
            "payloads=1", "meta rate=48000 format=11 frame_ms=20"])
        eos = self.write("eos", "seq=9", "ts=1920", "rate=16000",
                         "channels=2")
        self.assertEqual(len(eos), 56)
        rc, out = self.read(eos)
        self.assertIn("kind=eos", out[0])
        self.assertIn("subtype=1", out[0])
        self.assertEqual(out[2], "meta rate=16000 format=11 frame_ms=20")
        frame = "015253000304040100" + "07" + "010203" + "4344"
        fec = self.write("fec", "seq=3", "ts=60", "payload=" + frame)
        rc, out = self.read(fec)
        self.assertIn("kind=fec seq=3 ts=60", out[0])
        self.assertEqual(out[-1],
                         "fec valid=1 k=4 m=1 index=4 len=3 first=7")

    def test_extension_codes_and_elements(self):
        cases = [(["energy=7", "entries=0102030405060708"], "7f"),
                 (["energy=none", "entries=0102030405060708", "values=9"],
                  "ff10"),
                 (["energy=1", "entries=0102030405060708,1112131415161718",
                   "values=1,2"], "ff7f")]
        for args, code in cases:
            packet = self.write("audio", *args)
            self.assertEqual(packet[4:6], "bf")
            self.assertEqual(packet[6:6 + len(code)], code)
            rc, out = self.read(packet)
            self.assertEqual(rc, 0)
        packet = self.write("audio", "energy=none")
        self.assertEqual(packet[4:6], "3f")
        self.assertIn("energy=none", self.read(packet)[1][0])

    def test_reader_statuses_and_metadata_errors(self):
        cases = [("000400", "status=-3"), ("0003", "status=-2"),
                 ("6003000102", "status=-2"),
                 ("000320" + "00", "status=-3"),
                 ("00031056", "status=-2")]
        for packet, status in cases:
            rc, out = self.read(packet)
            self.assertEqual(rc, 1)
            self.assertTrue(out[0].startswith(status + " "), out)
            self.assertTrue(out[1].startswith("payload_status="), out)
        rc, out = self.read("00031046")
        self.assertEqual(out[2], 'meta error="Invalid sample rate observed"')
        rc, out = self.read("00033003" + "7e")
        self.assertEqual(out[2], 'meta error="Invalid frame size observed"')
        rc, out = self.read("0003107d")
        self.assertEqual(out[2], 'meta error="Not supported codec"')
        rc, out = self.read("300300")
        self.assertIn("kind=other", out[0])
        r = run("sonq-read", stdin=b"zz")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(run("sonq-write", "bogus").returncode, 2)


def stream(*args):
    r = run("sonq-stream", *args)
    assert r.returncode == 0, r.stderr
    return r.stdout.decode().splitlines()


class SonqStreamTest(unittest.TestCase):
    def test_order_numbers_and_mute(self):
        lines = stream("--packets", "12", "--ratio", "4:4", "--first-seq",
                       "65533", "--mute", "5-9", "--bytes", "5-6")
        kinds = [(l.split()[0], l.split()[1], l.split()[2]) for l in lines]
        self.assertEqual(kinds[:9], [
            ("audio", "seq=65533", "ms=0"), ("audio", "seq=65534", "ms=20"),
            ("audio", "seq=65535", "ms=40"), ("audio", "seq=0", "ms=60"),
            ("fec", "seq=1", "ms=60"), ("fec", "seq=2", "ms=60"),
            ("fec", "seq=3", "ms=60"), ("fec", "seq=4", "ms=60"),
            ("audio", "seq=1", "ms=80")])
        self.assertEqual([k for k in kinds[9:]], [
            ("eos", "seq=2", "ms=100"), ("eos", "seq=3", "ms=120"),
            ("eos", "seq=4", "ms=140"), ("eos", "seq=5", "ms=160"),
            ("audio", "seq=6", "ms=200"), ("audio", "seq=7", "ms=220")])
        self.assertEqual(stream("--packets", "3", "--seed", "5"),
                         stream("--packets", "3", "--seed", "5"))
        self.assertEqual(run("sonq-stream", "--packets", "3", "--ratio",
                             "4:9").returncode, 1)


class SonqRecoverTest(unittest.TestCase):
    def recover(self, lines, *args):
        r = run("sonq-recover", *args,
                stdin=("\n".join(lines) + "\n").encode())
        return r.returncode, r.stdout.decode().splitlines()

    def test_every_single_loss_is_recovered(self):
        lines = stream("--packets", "8", "--bytes", "30-90", "--seed", "3")
        audio = [l for l in lines if l.startswith("audio")]
        for lost in audio:
            rc, out = self.recover([l for l in lines if l != lost])
            self.assertEqual(rc, 0)
            self.assertEqual(len(out), 2, out)
            seq, ms, hex_text = lost.split()[1:]
            r_seq, r_ms, r_hex = out[0].split()[1:]
            self.assertEqual((r_seq, r_ms), (seq, ms))
            self.assertTrue(r_hex.startswith(hex_text))
            self.assertEqual(set(r_hex[len(hex_text):]) - {"0"}, set())
            self.assertEqual(out[1], "fec_ratio=25 groups=0")
        self.assertEqual(len(out[0].split("hex=")[1]) // 2, 
                         max(len(l.split("hex=")[1]) // 2
                             for l in audio[4:]))

    def test_wrap_out_of_order_and_ratio_back_to_zero(self):
        lines = stream("--packets", "40", "--first-seq", "65534")
        # The first group is 65534, 65535, 0, 1 and its FEC packet; lose 0
        # and deliver the rest backwards.
        first_group = [l for l in lines[:5] if not l.startswith("audio seq=0 ")]
        rc, out = self.recover(first_group[::-1])
        self.assertEqual(out[0].split()[1:3], ["seq=0", "ms=40"])
        self.assertEqual(out[1], "fec_ratio=25 groups=0")
        # FEC only for the first group: the ratio falls back to 0.
        audio_only = [l for l in lines[5:] if l.startswith("audio")]
        rc, out = self.recover(lines[:5] + audio_only)
        self.assertEqual(out[-1], "fec_ratio=0 groups=0")

    def test_parse_only_groups_stay_bounded(self):
        rc, out = self.recover(stream("--packets", "3000"), "--parse-only")
        ratio, groups = out[-1].split()
        self.assertEqual(ratio, "fec_ratio=25")
        self.assertLessEqual(int(groups.split("=")[1]), 24)
        rc, out = self.recover(["audio seq=x"])
        self.assertEqual((rc, out[0]), (1, "error=invalid line"))


class MutedAudioTest(unittest.TestCase):
    def test_timing_catch_up_and_modes(self):
        r = run("muted-audio", "--run-ms", "100", "--late", "40:30",
                "--base-ts", "1000")
        self.assertEqual(r.stdout.decode().splitlines(), [
            "t=20 ts=1020 type=1 bytes=1920", "t=70 ts=1040 type=1 bytes=1920",
            "t=70 ts=1060 type=1 bytes=1920", "t=80 ts=1080 type=1 bytes=1920",
            "t=100 ts=1100 type=1 bytes=1920", "packets=5"])
        r = run("muted-audio", "--run-ms", "80", "--channels", "2",
                "--frame-ms", "40")
        self.assertEqual(r.stdout.decode().splitlines(), [
            "t=40 ts=40 type=1 bytes=7680", "t=80 ts=80 type=1 bytes=7680",
            "packets=2"])
        r = run("muted-audio", "--run-ms", "60", "--eos")
        self.assertEqual(r.stdout.decode().splitlines(), [
            "t=20 ts=20 type=4 bytes=0", "t=40 ts=40 type=4 bytes=0",
            "t=60 ts=60 type=4 bytes=0", "packets=3"])
        self.assertEqual(run("muted-audio", "--late", "x").returncode, 2)


MIX_IDENTITY = {"app_id": 1400000001, "room_id": "8001", "user_id": "alice",
                "user_sig": "sig&#%", "private_map_key": "key"}
MIX_CONFIG = {"app_id": 1400000001, "biz_id": 3891, "width": 1280,
              "height": 720,
              "users": [{"user_id": "alice", "layer": 2, "width": 640,
                         "height": 360},
                        {"user_id": "bob", "layer": 1, "width": 640,
                         "height": 360, "x": 640}]}


class MixProbeTest(unittest.TestCase):
    def write(self, name, value):
        import json
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            json.dump(value, f)
        return path

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir, True)

    @unittest.skipUnless(shutil.which("openssl") and
                         os.path.exists("/usr/bin/python3"),
                         "openssl or python3 not installed")
    def test_https_start_and_stop(self):
        import json
        import urllib.parse
        peer = HttpsFake()
        self.addCleanup(peer.stop)
        ident = self.write("id.json", MIX_IDENTITY)
        config = self.write("config.json", MIX_CONFIG)
        common = ["--url", peer.base(), "--cafile", peer.ca,
                  "--domain-suffix", "push.test", "--identity", ident]
        peer.set_answer("default", 200, '{"code":0}')
        r = run("mix-https", *common, "--session", "s1", "start", config)
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertRegex(out, r"^result start=1 code=0 message=OK\. "
                              r"output_stream_id=3891_[0-9a-f]{32}\n$")
        self.assertNotIn(b"sig&", r.stdout + r.stderr)
        req = peer.requests()[-1]
        self.assertEqual(req["method"], "POST")
        query = dict(urllib.parse.parse_qsl(
            urllib.parse.urlsplit(req["path"]).query))
        self.assertEqual(query["usersig"], "sig&#%")
        body = json.loads(req["body"])
        self.assertEqual(body["domain"], "3891.push.test")
        self.assertEqual(body["output_param"]["output_stream_bitrate"], 1632)
        self.assertEqual(
            [e["input_stream_id"] for e in body["input_stream_list"]][0],
            "canvas1")
        peer.set_answer("default", 200, '{"code":-9,"message":"nope"}')
        r = run("mix-https", *common, "stop")
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout.decode(),
                         "result start=0 code=4 message=[-9]nope "
                         "output_stream_id=\n")
        bad = self.write("bad.json", dict(MIX_CONFIG, biz_id=0))
        r = run("mix-https", *common, "start", bad)
        self.assertEqual(r.returncode, 1)
        self.assertIn("code=2 message=Params invalid", r.stdout.decode())
        r = run("mix-https", "--identity", ident, "start", config)
        self.assertIn("code=4 message=Https mixed transcoding server error",
                      r.stdout.decode())
        self.assertEqual(run("mix-https", "start").returncode, 2)

    def test_run_queues_and_retries(self):
        script = self.write("run.json", {
            "identity": MIX_IDENTITY, "answers": [1, 0, 0],
            "steps": [{"op": "start", "config": MIX_CONFIG},
                      {"op": "stop"}]})
        r = run("mix-run", script)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        session = lines[0].split()[1]
        self.assertEqual(lines, [
            "request_start %s new=0 users=2" % session,
            "request_start %s new=0 users=2" % session,
            "request_stop %s new=0" % session,
            "result start=0 code=0 message=OK."])

    def test_run_reads_every_number_and_refuses_what_does_not_fit(self):
        def width(value):
            users = [dict(MIX_CONFIG["users"][0], width=value)]
            return {"identity": MIX_IDENTITY, "answers": [0],
                    "steps": [{"op": "start",
                               "config": dict(MIX_CONFIG, users=users)}]}
        # 2^32 - 1 reaches the manager as it is, whose layout check refuses
        # it; a whole double is a number like any other.
        r = run("mix-run", self.write("max.json", width(4294967295)))
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertRegex(lines[0], r"^result start=1 code=-2 message=Layout "
                                   r"param error, mix user:alice,")
        r = run("mix-run", self.write("whole.json", width(640.0)))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertRegex(r.stdout.decode(), r"^request_start ")
        # What does not fit is refused before anything runs.
        for value in (4294967296, -1, 640.5, 1e20, "640"):
            with self.subTest(width=value):
                r = run("mix-run", self.write("bad.json", width(value)))
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout, b"")
                self.assertIn(b'"width" is not a number that fits', r.stderr)
        script = width(640)
        script["answers"] = [2147483648]
        r = run("mix-run", self.write("answer.json", script))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, b"")

    @unittest.skipUnless(shutil.which("openssl") and
                         os.path.exists("/usr/bin/python3"),
                         "openssl or python3 not installed")
    def test_run_over_https(self):
        peer = HttpsFake()
        self.addCleanup(peer.stop)
        peer.set_answer("default", 200, '{"code":0}')
        script = self.write("run.json", {
            "identity": MIX_IDENTITY,
            "steps": [{"op": "start", "config": MIX_CONFIG},
                      {"op": "stop"}]})
        r = run("mix-run", "--url", peer.base(), "--cafile", peer.ca, script)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["result start=0 code=0 message=OK."])
        self.assertEqual(len(peer.requests()), 2)

    def test_trim_preset_layout(self):
        state = {"identity": MIX_IDENTITY, "media": 0,
                 "remote": [{"tinyid": 7, "user_id": "bob",
                             "media_state": 8}],
                 "config": {"mixed_mode": 3, "app_id": 1, "biz_id": 2,
                            "width": 640, "height": 360, "users": [
                                {"user_id": "$PLACE_HOLDER_LOCAL_MAIN$",
                                 "width": 320, "height": 180},
                                {"user_id": "$PLACE_HOLDER_REMOTE$",
                                 "x": 320, "width": 320, "height": 180},
                                {"user_id": "$PLACE_HOLDER_REMOTE$",
                                 "y": 180, "width": 320, "height": 180}]}}
        import json
        r = run("mix-trim", stdin=json.dumps(state).encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertRegex(lines[0],
                         r"^session_id=[0-9a-f]{32} new_stream=0 "
                         r"video_bitrate=816$")
        self.assertEqual(lines[1:], [
            "user=bob type=2 input=3 stream=2 layer=0 rect=320,0,320,180"])
class TransportProbeTest(unittest.TestCase):
    SIGNAL = "7b00000001000000005a7d"
    MEDIA = "070014" + "00" * 16 + "08"

    def test_udp_echo_counts_and_dispatches(self):
        sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        sock.bind(("127.0.0.1", 0))
        port = sock.getsockname()[1]

        def echo():
            try:
                while True:
                    data, sender = sock.recvfrom(65536)
                    sock.sendto(data, sender)
            except OSError:
                pass
        threading.Thread(target=echo, daemon=True).start()
        stdin = "\n".join([self.SIGNAL, self.MEDIA, "0100000001"]) + "\n"
        r = run("transport", "udp", "127.0.0.1:%d" % port, "--seconds",
                "0.4", stdin=stdin.encode())
        sock.close()
        lines = r.stdout.decode().splitlines()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(lines, [
            "recv kind=1 bytes=11 from=127.0.0.1:%d" % port,
            "recv kind=3 bytes=20 from=127.0.0.1:%d" % port,
            "stats sent_bytes=36 sent_packets=3 media_sent_packets=1 "
            "recv_bytes=36 recv_packets=3 media_recv_packets=1 bwe_bps=0"])

    def test_tcp_split_frames_then_broken_framing(self):
        srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        srv.bind(("127.0.0.1", 0))
        srv.listen(1)
        port = srv.getsockname()[1]
        media = bytes.fromhex(self.MEDIA)
        signal = bytes.fromhex(self.SIGNAL)

        def serve():
            conn, _ = srv.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            conn.sendall(media[:10])
            time.sleep(0.05)
            conn.sendall(media[10:] + signal + signal)
            time.sleep(0.05)
            conn.sendall(bytes.fromhex("020000ff"))
            try:
                while conn.recv(65536):
                    pass
            except OSError:
                pass
            conn.close()
        t = threading.Thread(target=serve, daemon=True)
        t.start()
        r = run("transport", "tcp", "127.0.0.1:%d" % port, "--seconds",
                "0.5", stdin=(self.MEDIA + "\n").encode())
        srv.close()
        lines = r.stdout.decode().splitlines()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(lines[:4], [
            "recv kind=3 bytes=20 from=127.0.0.1:%d" % port,
            "recv kind=1 bytes=11 from=127.0.0.1:%d" % port,
            "recv kind=1 bytes=11 from=127.0.0.1:%d" % port,
            "error connection=2 protocol=2"])
        self.assertEqual(lines[-1],
                         "stats sent_bytes=20 sent_packets=1 "
                         "media_sent_packets=1 recv_bytes=42 recv_packets=3 "
                         "media_recv_packets=1 bwe_bps=0")

    def test_tcp_garbage_peer_gives_one_error_in_bounded_memory(self):
        srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        srv.bind(("127.0.0.1", 0))
        srv.listen(1)
        port = srv.getsockname()[1]
        garbage = bytes(range(1, 256)) * 257

        def stream_garbage():
            conn, _ = srv.accept()
            end = time.monotonic() + 3
            try:
                while time.monotonic() < end:
                    conn.sendall(garbage)
            except OSError:
                pass  # the probe hung up
            conn.close()
        t = threading.Thread(target=stream_garbage, daemon=True)
        t.start()
        code, stdout, stderr, peak = self.run_with_peak_rss(
            "transport", "tcp", "127.0.0.1:%d" % port, "--seconds", "3.2")
        t.join(5)
        srv.close()
        self.assertEqual(code, 0, stderr[-2000:])
        lines = stdout.decode().splitlines()
        self.assertEqual([l for l in lines if l.startswith("error")],
                         ["error connection=2 protocol=2"])
        self.assertTrue(lines[-1].startswith("stats "), lines[-1])
        self.assertEqual([l for l in lines if l.startswith("recv")], [])
        # Against the same binary doing nothing: a sanitizer's runtime
        # alone takes far more than a plain build.
        idle = self.run_with_peak_rss("transport", "tcp", "127.0.0.1:1",
                                      "--seconds", "0")[3]
        self.assertLess(peak - idle, 64 * 1024, "peak RSS in KiB")

    @staticmethod
    def run_with_peak_rss(*args):
        """Exit code, output and the child's own peak RSS in KiB (not the
        largest of every child so far, as RUSAGE_CHILDREN gives)."""
        env = dict(os.environ)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        p = subprocess.Popen([PROBE, *args], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=env)
        out = {}
        readers = [threading.Thread(target=lambda k=k, f=f:
                                    out.__setitem__(k, f.read()))
                   for k, f in (("stdout", p.stdout), ("stderr", p.stderr))]
        for r in readers:
            r.start()
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        for r in readers:
            r.join()
        p.stdout.close()
        p.stderr.close()
        return p.returncode, out["stdout"], out["stderr"], usage.ru_maxrss

    def test_bad_arguments(self):
        self.assertEqual(run("transport", "sctp", "127.0.0.1:1").returncode, 2)
        self.assertEqual(run("transport", "udp", "nohost").returncode, 2)
        self.assertEqual(
            run("transport", "udp", "127.0.0.1:1", stdin=b"7g\n").returncode,
            2)


NETNS_PING = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          "..", "..", "..", "vexa", "ping", "test", "data",
                          "ping_in_netns.sh")


class PingProbeTest(unittest.TestCase):
    """The ping tool against a raw-socket responder in a namespace of its
    own, as root (raw socket) and as nobody (datagram socket)."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root for a network namespace")
        if subprocess.run(["unshare", "-n", "true"]).returncode != 0:
            self.skipTest("unshare -n failed")

    def ping(self, mode, *args, timeout=60):
        r = subprocess.run(["sh", NETNS_PING, PROBE, mode] + list(args),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=timeout)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        return r.stdout.decode().splitlines()

    def check_rtt(self, line, host, count):
        m = re.match(r"target=(\S+) sent=(\d+) replies=(\d+) "
                     r"max_rtt_ms=(\d+) avg_rtt_ms=(\d+)$", line)
        self.assertIsNotNone(m, line)
        self.assertEqual(m.group(1), host)
        self.assertEqual(int(m.group(2)), count)
        self.assertEqual(int(m.group(3)), count)
        self.assertGreaterEqual(int(m.group(5)), 5)
        return int(m.group(4))

    def test_raw_socket_run_and_gateway(self):
        lines = self.ping("raw", "--gateway", "--count", "4", "--interval",
                          "100", "--seconds", "5", "127.0.0.5", "127.0.0.6")
        self.assertEqual(len(lines), 4, lines)
        worst = max(self.check_rtt(lines[0], "127.0.0.5", 4),
                    self.check_rtt(lines[1], "127.0.0.6", 4))
        self.assertEqual(lines[2], "list_rtt_ms=%d" % worst)
        m = re.match(r"gateway=127\.0\.0\.2 gateway_rtt_ms=(\d+)$",
                     lines[3])
        self.assertIsNotNone(m, lines[3])
        self.assertGreaterEqual(int(m.group(1)), 5)

    def test_datagram_socket_finds_the_task_by_its_payload(self):
        lines = self.ping("dgram", "--count", "3", "--interval", "100",
                          "--seconds", "5", "127.0.0.5")
        self.assertEqual(len(lines), 2, lines)
        self.check_rtt(lines[0], "127.0.0.5", 3)
        self.assertRegex(lines[1], r"^list_rtt_ms=\d+$")

    def test_bad_arguments(self):
        self.assertEqual(run("ping", "--runs", "2", "--gateway").returncode,
                         2)
        self.assertEqual(run("ping").returncode, 2)
        self.assertEqual(run("ping", "--count", "0", "h").returncode, 2)
        self.assertEqual(run("ping", "--bogus").returncode, 2)
class VideoPacketTest(unittest.TestCase):
    def _packets(self, frames, *args):
        r = run("vid-packetize", "--ntp-ms", "123456", *args,
                stdin="".join(f + "\n" for f in frames).encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().splitlines()

    def test_round_trip_with_loss(self):
        payload = bytes(range(256)) * 20
        frame = ("type=0 gop=2 index=0 ref=0 pts=9000 rotation=180 "
                 "profile=3 payload=" + payload.hex())
        pkts = self._packets([frame], "--fec", "30,30")
        fec = [p for p in pkts if " fec=1 " in p]
        raw = [p for p in pkts if " fec=0 " in p]
        self.assertEqual(len(raw), 5)
        self.assertEqual(len(fec), 2)
        self.assertTrue(all(p.startswith("pkt prio=0 ") for p in pkts))
        # Two raw packets lost, the rest reordered.
        kept = list(reversed(raw[2:] + fec))
        r = run("vid-depacketize", stdin=("\n".join(kept) + "\nstats\n")
                .encode())
        lines = r.stdout.decode().splitlines()
        self.assertIn("recovered seqs=1,2", lines)
        md5 = hashlib.md5(payload).hexdigest()
        self.assertIn("frame gop=2 index=0 ref=0 type=0 pts=9000 "
                      "rotation=180 profile=3 codec=0 first_seq=1 "
                      "size=5120 md5=" + md5, lines)
        self.assertIn("stats fps=0 redundancy=40", lines)
        self.assertEqual(lines[-1], "frames=1")
        # A third loss is past the budget.
        r = run("vid-depacketize", stdin="\n".join(raw[3:] + fec).encode())
        self.assertEqual(r.stdout.decode().splitlines(), ["frames=0"])

    def test_header_fields_and_bad_lines(self):
        pkts = self._packets(["type=1 gop=1 index=8 ref=7 pts=1 payload=aa"],
                             "--custom-enc", "--ntp-reliable", "0")
        self.assertEqual(len(pkts), 1)
        self.assertTrue(pkts[0].startswith("pkt prio=2 fec=0 seq=1 mixed=1 "))
        raw = bytes.fromhex(pkts[0].split("hex=")[1])
        self.assertEqual(struct.unpack(">H", raw[29:31])[0], 10)
        self.assertEqual(struct.unpack(">HH", raw[31:35]), (10001, 2))
        self.assertEqual(struct.unpack(">HH", raw[37:41]), (10002, 0))
        r = run("vid-depacketize", stdin=b"zz\n0011\n")
        self.assertEqual(r.stdout.decode().splitlines(),
                         ["parse_error", "parse_error", "frames=0"])
        r = run("vid-packetize", stdin=b"type=0 payload=xy\n")
        self.assertEqual(r.returncode, 1)

    def test_cleanup_drops_incomplete_frames(self):
        payload = (b"\x55" * 3000).hex()
        pkts = self._packets(["type=1 gop=1 index=1 ref=0 pts=40 payload=" +
                              payload])
        self.assertEqual(len(pkts), 3)
        r = run("vid-depacketize", stdin=("t=0 " + pkts[0] + "\n" +
                "t=5000 cleanup\n" + pkts[1] + "\n" + pkts[2] + "\n")
                .encode())
        self.assertEqual(r.stdout.decode().splitlines(), ["frames=0"])

    def test_sps_parse(self):
        def ue(v):
            b = bin(v + 1)[2:]
            return "0" * (len(b) - 1) + b
        # Baseline, 80x45 macroblocks, frame_mbs_only, no cropping.
        bits = ("01000010" + "00000000" + "00011111" + ue(0) + ue(0) +
                ue(0) + ue(2) + ue(4) + "0" + ue(79) + ue(44) + "1" + "1" +
                "0" + "0" + "1")
        bits += "0" * (-len(bits) % 8)
        sps = b"\x00\x00\x00\x01\x67" + int(bits, 2).to_bytes(
            len(bits) // 8, "big")
        r = run("sps-parse", stdin=sps)
        self.assertEqual((r.returncode, r.stdout),
                         (0, b"width=1280 height=720\n"))
        r = run("sps-parse", stdin=b"\x00\x00\x00\x01\x09\xf0" + sps)
        self.assertEqual((r.returncode, r.stdout), (1, b"result=none\n"))

    def test_muted_video(self):
        with tempfile.TemporaryDirectory() as d:
            pic = os.path.join(d, "new")
            with open(pic, "wb") as f:
                f.write(b"NEW")
            r = run("muted-video", "15", "100", "300", "--late", "132:100",
                    "--restart", "250:" + pic, stdin=b"PIC")
        old = hashlib.md5(b"PIC").hexdigest()
        new = hashlib.md5(b"NEW").hexdigest()
        self.assertEqual(r.stdout.decode().splitlines(), [
            "t=66 frame pts=166 type=0 profile=1 codec=0 size=3 md5=" + old,
            "t=232 frame pts=232 type=0 profile=1 codec=0 size=3 md5=" + old,
            "t=232 frame pts=298 type=0 profile=1 codec=0 size=3 md5=" + old,
            "t=264 frame pts=364 type=0 profile=1 codec=0 size=3 md5=" + new])
        r = run("muted-video", "0", "100", "300", stdin=b"PIC")
        self.assertEqual((r.returncode, r.stdout), (1, b"error=frame_rate\n"))
        r = run("muted-video", "1001", "0", "10", stdin=b"PIC")
        self.assertEqual(r.returncode, 1)


SPEED_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                            "..", "..", "..", "vexa", "speed_test", "test",
                            "data", "speed_server.py")


class SpeedTestProbeTest(unittest.TestCase):
    """speed-test against the HTTPS fake (server list, report) and the
    python3 UDP speed server, both on loopback, stopped by pid."""

    def setUp(self):
        import json
        import socket
        import time
        self.json = json
        self.fake = HttpsFake()
        self.addCleanup(self.fake.stop)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            self.udp_port = s.getsockname()[1]
        ready = os.path.join(self.fake.dir, "udp-ready")
        self.udp = subprocess.Popen(["/usr/bin/python3", SPEED_SERVER,
                                     "127.0.0.1", str(self.udp_port), ready])
        self.addCleanup(self._stop_udp)
        for _ in range(200):
            if os.path.exists(ready):
                break
            time.sleep(0.02)
        self.fake.set_answer("/report", 200, json.dumps({"RspHead": {
            "Cmd": 1010, "SeqNo": 3, "ErrorInfo": "", "ErrorCode": 0}}))
        self.env = json.dumps({"vexa_env": {"speed_test": {
            "req_url": self.fake.base() + "/request",
            "report_url": self.fake.base() + "/report"}}})

    def _stop_udp(self):
        os.kill(self.udp.pid, 15)
        self.udp.wait()

    def _list(self, keys, interval=5):
        servers = [{"SpeedTestKey": k, "Ip": "127.0.0.1",
                    "Port": self.udp_port, "Type": 0} for k in keys]
        self.fake.set_answer("/request", 200, self.json.dumps({
            "RspHead": {"Cmd": 1004, "SeqNo": 1, "ActionStatus": "OK",
                        "ErrorInfo": "", "ErrorCode": 0},
            "RspBody": {"TinyId": 7, "PacketNum": 10, "Interval": interval,
                        "Timeout": 300, "PacketLen": 200,
                        "AccessList": servers}}))

    def _run(self, *extra):
        return run("speed-test", "--env", self.env, "--app", "1400000003",
                   "--user", "carol", "--sig", "s", "--ca", self.fake.ca,
                   *extra)

    def test_normal_mode_reports_successful_servers(self):
        self._list(["overload", "full", "silence"])
        r = self._run("--repeat", "2")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(lines[-1], "done")
        progress = [l for l in lines if l.startswith("progress ")]
        self.assertEqual(len(progress), 2, lines)
        for line in progress:
            self.assertRegex(line, r"^progress index=2 total=3 ip=127\.0\.0\.1 "
                             r"rtt_ms=\d+ up_loss=0\.0000 down_loss=0\.0000 "
                             r"quality=\d+$")
        seqs = [self.json.loads(q["body"])["ReqHead"]["SeqNo"]
                for q in self.fake.requests()]
        self.assertEqual(seqs, [1, 3, 4, 6])
        report = self.json.loads(self.fake.requests()[1]["body"])
        self.assertEqual([e["SpeedTestKey"]
                          for e in report["ReqBody"]["AccessList"]], ["full"])

    def test_bandwidth_mode_finishes_once(self):
        self._list(["full:20:400", "silence"])
        r = self._run("--bandwidth", "100000", "100000")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(len(lines), 2, lines)
        self.assertRegex(lines[0], r'^finished success=1 message="Test '
                         r'finished\." ip=127\.0\.0\.1 rtt_ms=\d+ '
                         r'up_kbps=\d+ down_kbps=[1-9]\d*$')
        self.assertEqual(lines[1], "done")

    def test_refused_parameters_fail_the_test(self):
        self._list(["full"], interval=0)
        r = self._run("--bandwidth", "10", "10")
        self.assertEqual(r.stdout.decode().splitlines(), [
            'finished success=0 message="Server response body error, test '
            'failed." ip= rtt_ms=-1 up_kbps=-1 down_kbps=-1', "done"])

    def test_rejects_bad_arguments(self):
        for args in [(), ("--app", "1"), ("--env", "{}", "--app", "x"),
                     ("--env", "{}", "--app", "1", "--repeat", "0")]:
            with self.subTest(args=args):
                self.assertEqual(run("speed-test", *args).returncode, 2)
class SigCoreProbeTest(unittest.TestCase):
    def test_sig_cmd_lines(self):
        r = run("sig-cmd", "0x2001", "0x2019", "0x203D", "0x2013", "0x210A")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout.decode().splitlines(), [
            "cmd=0x2001 type=0 opposite=-1 retry=5x500 check_repeat=0 "
            "limit_frequency=0 repeatable_request=1 repeatable_response=0 "
            "log_request=0 log_response=1 name=RequestEnterRoom",
            "cmd=0x2019 type=1 opposite=0x2017 retry=5x1000 check_repeat=1 "
            "limit_frequency=0 repeatable_request=1 repeatable_response=0 "
            "log_request=1 log_response=1 name=C2SQuitOtherRoomRequest",
            "cmd=0x203d type=0 opposite=-1 retry=10x1000 check_repeat=1 "
            "limit_frequency=1 repeatable_request=1 repeatable_response=0 "
            "log_request=1 log_response=1 name=C2SChangeRoleRequest",
            "cmd=0x2013 type=0 opposite=-1 retry=none check_repeat=1 "
            "limit_frequency=1 repeatable_request=0 repeatable_response=0 "
            "log_request=1 log_response=1 name=UnkownCommand: 0x2013",
            "cmd=0x210a type=0 opposite=-1 retry=none check_repeat=1 "
            "limit_frequency=1 repeatable_request=0 repeatable_response=0 "
            "log_request=1 log_response=1 name=UnkownCommand: 0x210a"])
        # Every named command, then the three extra ones.
        lines = run("sig-cmd").stdout.decode().splitlines()
        self.assertEqual(len(lines), 80)
        self.assertEqual([l.split()[0] for l in lines[-3:]],
                         ["cmd=0x210a", "cmd=0x210b", "cmd=0x2013"])
        self.assertTrue(all("UnkownCommand" not in l for l in lines[:-3]))
        for cmd, code, want in [("0x2033", "-102099", b"retry=1\n"),
                                ("0x2033", "-102097", b"retry=0\n"),
                                ("0x2019", "-102042", b"retry=1\n"),
                                ("0x2017", "-102042", b"retry=0\n")]:
            r = run("sig-cmd", "--retry-error", cmd, code)
            self.assertEqual((r.returncode, r.stdout), (0, want))
        self.assertEqual(run("sig-cmd", "nope").returncode, 2)

    def test_sig_task_script(self):
        script = ("0 queue seq=1 cmd=0x2001 proto=tcp\n"
                  "0 queue seq=2 cmd=0x2007\n"
                  "10 queue seq=3 cmd=0x2007\n"
                  "20 queue seq=4 cmd=0x2007\n"
                  "30 queue seq=5 cmd=0x2029 sequenced=1 kind=cdn\n"
                  "40 queue seq=6 cmd=0x202B sequenced=1 kind=cdn\n"
                  "50 remove seq=5\n"
                  "3100 end\n")
        r = run("sig-task", stdin=script.encode())
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout.decode().splitlines(), [
            "t=0 send seq=1 cmd=0x2001", "t=0 running seq=1",
            "t=0 send seq=2 cmd=0x2007", "t=0 running seq=2",
            "t=30 send seq=5 cmd=0x2029", "t=30 running seq=5",
            "t=50 send seq=6 cmd=0x202b", "t=50 running seq=6",
            "t=50 release channel=5",
            "t=70 send seq=4 cmd=0x2007", "t=70 running seq=4",
            "t=70 release channel=3",
            "t=1000 send seq=2 cmd=0x2007", "t=1050 send seq=6 cmd=0x202b",
            "t=1070 send seq=4 cmd=0x2007", "t=2000 send seq=2 cmd=0x2007",
            "t=2050 send seq=6 cmd=0x202b", "t=2070 send seq=4 cmd=0x2007",
            "t=3000 timeout seq=1 cmd=0x2001", "t=3000 release channel=1",
            "t=3000 send seq=2 cmd=0x2007", "t=3050 send seq=6 cmd=0x202b",
            "t=3070 send seq=4 cmd=0x2007", "t=3100 release channel=2",
            "t=3100 release channel=4", "t=3100 release channel=6"])
        r = run("sig-task", stdin=b"10 queue seq=1 cmd=0x2001\n5 end\n")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"error=line 2: bad time 5", r.stdout)
        r = run("sig-task", stdin=b"0 end\n1 remove seq=1\n")
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"error=line 2: after end", r.stdout)


class VexaRecordsProbeTest(unittest.TestCase):
    PROTO = """syntax = "proto2";
message Log { optional uint32 upload_forbidden = 1; }
message Common { optional uint32 high_decoder = 3;
  optional uint32 stutter_delimit = 5; optional uint32 min_cache_anchor = 11; }
message Video { optional uint32 enable_vui = 1; optional uint32 svc = 5;
  optional uint32 producer = 6; }
message Force { optional uint32 sample_rate = 1; }
message Audio { optional uint32 aec = 2; optional Force force = 23;
  optional uint32 chorus_bgm_delay = 25; optional uint32 ipad_agc = 30; }
message Qos { optional uint32 pacing = 1; optional uint32 adjust = 2;
  optional uint32 scene = 4; optional uint32 dash = 5; }
message Base { optional uint32 forbid = 1; }
message Extra { optional uint32 services = 1; }
message Answer { optional Log log = 1; optional Common common = 2;
  optional Video video = 3; optional Audio audio = 4; optional Qos qos = 5;
  optional Base base = 6; optional Extra extra = 8; }
"""

    def encode(self, text):
        if shutil.which("protoc") is None:
            self.skipTest("protoc is not installed")
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "answer.proto"), "w") as f:
                f.write(self.PROTO)
            r = subprocess.run(["protoc", "--proto_path=" + d,
                                "--encode=Answer", "answer.proto"],
                               input=text.encode(), capture_output=True,
                               timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def test_text_conversions(self):
        for args, want in [
                (("RoleToString", "20", "21", "0"),
                 "20=anchor\n21=audience\n0=none\n"),
                (("StreamTypeToString", "5", "7"),
                 "5=Unknown\n7=SubStream\n"),
                (("StreamTypeToMainString", "4", "3"), "4=custom\n3=video\n"),
                (("RecvModeToString", "0", "2"), "0=manual\n2=audio_only\n"),
                (("MixedModeToString", "4", "5"),
                 "4=screen_share\n5=unknown\n"),
                (("AudioCodecToString", "2", "3"), "2=HE-AACv2\n3=Unknown\n"),
                (("TransportProtocolToString", "0x102", "3"),
                 "0x102=TCP\n3=Unknown\n"),
                (("GetVideoRotationFromProtoValue", "0", "3", "4"),
                 "0=0\n3=270\n4=0\n")]:
            r = run("vexa-records", "text", *args)
            self.assertEqual((r.returncode, r.stdout.decode()), (0, want))
        self.assertNotEqual(run("vexa-records", "text", "Nope", "1").returncode,
                            0)

    def test_config_text(self):
        body = self.encode(
            "log { upload_forbidden: 0 } "
            "common { min_cache_anchor: 200 stutter_delimit: 300 "
            "high_decoder: 9 } "
            "video { svc: 3 producer: 2 enable_vui: 0 } "
            "audio { aec: 2 chorus_bgm_delay: 40 force { sample_rate: 48000 } "
            "ipad_agc: 3 } "
            "qos { pacing: 2 adjust: 2147491338 scene: 3 dash: 1 } "
            "base { forbid: 1 } extra { services: 4 }")
        r = run("vexa-records", "config-text", stdin=body)
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout.decode().splitlines(), [
            "AudioConfig: { Common: { , aec_level:2, force_sample_rate:48000, "
            "chorus_bgm_delay:40 }, iOS: { , ipad_hardware_agc_level:3 } }, "
            "AudioPlayConfig: { , max_cache_anchor:1600, "
            "min_cache_anchor:200, max_cache_audience:2500, "
            "min_cache_audience:700, max_cache_chorus:100, "
            "min_cache_chorus:20, stutter_delimit:300 }, VideoConfig: { "
            "producer_implementor:2, svc:3, enable_vui:0, "
            "high_decoder_cache_threshold:9 }, QosConfig: { "
            "pacing_strategy:2, bitrate_adjust_strategy:2, "
            "bitrate_adjust_reset_threshold:30, bitrate_adjust_threshold:10, "
            "qos_app_scene:online_chorus, "
            "video_bitrate_adjusting_by_dash_algorithm_disabled:1 }, "
            "BaseConfig: { forbid_local_dumping_:1 }, ExtraAbilityConfig: { "
            "value_added_services:4 } }",
            "svc_mask=3"])
        # Without SVC among the services the mask is 0.
        body = self.encode("video { svc: 3 } extra { services: 3 }")
        r = run("vexa-records", "config-text", stdin=body)
        self.assertEqual(r.stdout.decode().splitlines()[-1], "svc_mask=0")

    def test_output_state(self):
        script = ("update 2 2 3\n"   # remote on alone
                  "update 2 2 2\n"   # local on: no data yet
                  "avail 2 1\n"      # data: playing, local came last
                  "update 2 1 1\n"   # a stall
                  "update 2 2 1\n"   # data again
                  "avail 7 1\n"      # no state for the sub stream
                  "update 2 3 3\n")  # remote stop
        r = run("vexa-records", "output-state", stdin=script.encode())
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout.decode().splitlines(), [
            "none", "none", "report status=2 reason=2",
            "report status=1 reason=1", "report status=2 reason=1", "none",
            "report status=3 reason=3"])
        r = run("vexa-records", "output-state", stdin=b"jump 2\n")
        self.assertEqual((r.returncode, r.stdout), (1, b"error=line 1\n"))
def vid_frames(count, t_step=10, pts0=1000, pts_step=33, gop=1):
    """Script lines of one GOP: an IDR and P frames each on the last."""
    lines = []
    for i in range(count):
        lines.append("%d frame gop=%d index=%d ref=%d type=%d pts=%d" % (
            i * t_step, gop, i, max(i - 1, 0), 1 if i else 0,
            pts0 + i * pts_step))
    return lines


class VidJbSimTest(unittest.TestCase):
    def sim(self, lines, *args):
        r = run("vid-jb-sim", *args,
                stdin=("\n".join(lines) + "\n").encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().splitlines()

    def test_p_frames_wait_for_the_idr(self):
        out = self.sim([
            "0 frame gop=1 index=1 ref=0 type=1 pts=1033",
            "10 frame gop=1 index=0 ref=0 type=0 pts=1000",
            "10 frame gop=1 index=2 ref=1 type=1 pts=1066",
            "20 frame gop=1 index=3 ref=2 type=1 pts=1099",
            "20 sei pts=1080",
            "1500 end"], "--min-cache", "0")
        self.assertEqual(out, [
            "t=0 keyframe reason=0",
            "t=10 status=2",
            "t=10 out type=0 gop=1 index=0 id=65280 pts=1000 speed=1.00",
            "t=43 out type=1 gop=1 index=1 id=65281 pts=1033 speed=1.00",
            "t=76 out type=1 gop=1 index=2 id=65282 pts=1066 speed=1.00",
            "t=109 out type=17 pts=1080",
            "t=109 out type=1 gop=1 index=3 id=65283 pts=1099 speed=1.00",
            "t=709 status=1"])

    def test_av_sync_speeds(self):
        for lead, speed, last_t in (("300", "1.50", 88), ("60", "1.30", 100),
                                    ("-20", "1.20", 108),
                                    ("-100", "1.00", 132)):
            out = self.sim(["0 audio lead=%s delay=200" % lead] +
                           vid_frames(5) + ["500 stats", "500 end"],
                           "--auto-render")
            outs = [l for l in out if " out " in l]
            self.assertEqual(len(outs), 5, out)
            self.assertTrue(outs[-1].startswith("t=%d " % last_t), outs)
            self.assertTrue(outs[-1].endswith("speed=" + speed), outs)
            # Rendering follows the output; audio leads it by `lead`.
            self.assertEqual(out[-1], "t=500 stats cache_ms=0 frames=0 "
                             "span_ms=0 voutput_pts=1132 av_net_gap=%d "
                             "av_render_gap=%d" % (abs(int(lead)),
                                                   -int(lead)))

    def test_refusing_sink_holds_the_frame(self):
        out = self.sim([
            "0 frame gop=1 index=0 ref=0 type=0 pts=1000",
            "0 sink 1",
            "5 frame gop=1 index=1 ref=0 type=1 pts=1033",
            "500 sink 0",
            "600 end"], "--block-ms", "2000")
        self.assertEqual(out[-1],
                         "t=501 out type=1 gop=1 index=1 id=65281 pts=1033 "
                         "speed=0.90")

    def test_clear_to_drops_stashed_frames(self):
        out = self.sim([
            "0 frame gop=1 index=0 ref=0 type=0 pts=1000",
            "5 frame gop=1 index=2 ref=1 type=1 pts=1066",
            "6 frame gop=1 index=3 ref=2 type=1 pts=1099",
            "50 frame gop=2 index=0 ref=0 type=0 pts=1132",
            "300 end"])
        self.assertEqual(out[-2:], [
            "t=146 out type=0 gop=2 index=0 id=65536 pts=1132 speed=0.90",
            "t=146 dropped=2"])

    def test_rps_acknowledgements(self):
        out = self.sim([
            "0 frame gop=1 index=0 ref=0 type=0 pts=1000 profile=11",
            "5 frame gop=1 index=2 ref=0 type=1 pts=1066 profile=11",
            "6 frame gop=1 index=3 ref=2 type=1 pts=1099 profile=11",
            "300 end"])
        self.assertEqual([l for l in out if " rps " in l], [
            "t=0 rps gop=1 index=0 bitmap=0x8000",
            "t=5 rps gop=1 index=2 bitmap=0xA000",
            "t=6 rps gop=1 index=3 bitmap=0xD000"])
        self.assertEqual(out[0], "t=0 reset_channel")

    def test_flood_of_old_frames(self):
        lines = vid_frames(2) + ["100 frame gop=1 index=0 ref=0 type=0 "
                                 "pts=1000"] * 41 + ["200 end"]
        out = self.sim(lines)
        self.assertEqual(out[-2:], ["t=100 reset_channel",
                                    "t=100 too_many_unexpected"])
        out = self.sim(lines[:-2] + ["200 end"])
        self.assertNotIn("t=100 too_many_unexpected", out)

    def test_custom_data_follows_the_audio_clock(self):
        out = self.sim([
            "0 frame gop=1 index=0 ref=0 type=0 pts=1000",
            "0 frame gop=1 index=1 ref=0 type=1 pts=1500",
            "0 render 900",
            "0 audio lead=100 delay=50",
            "100 render 1400",
            "400 end"], "--stream-type", "4")
        self.assertEqual(len([l for l in out if " out " in l]), 2)
        self.assertTrue(out[-1].startswith("t=150 out type=1 "), out)

    def test_audio_cache_adjustment(self):
        # Audio received 700 ms ahead of the newest video: after 3 s the
        # audio jitter buffer is asked to wait, within the A/V sync maximum.
        lines = ["0 avsync 250", "0 audio lead=0 delay=700"]
        for i in range(200):
            lines.append("%d frame gop=1 index=%d ref=%d type=%d pts=%d" % (
                i * 33, i % 256, max(i - 1, 0), 1 if i else 0, 1000 + i * 33))
        lines.append("6700 end")
        out = self.sim(lines, "--auto-render")
        adjust = [l for l in out if "audio_adjust" in l]
        self.assertTrue(adjust, out[-5:])
        t, rest = adjust[0].split(" ", 1)
        self.assertGreater(int(t[2:]), 3000)
        self.assertTrue(rest.startswith("audio_adjust ms="), rest)
        self.assertTrue(0 < int(rest.split("=")[1]) <= 250, rest)
        for line in adjust:
            self.assertLessEqual(int(line.split("=")[-1]), 250)

    def test_bad_input(self):
        r = run("vid-jb-sim", stdin=b"5 stats\n3 stats\n")
        self.assertEqual(r.returncode, 2)
        r = run("vid-jb-sim", stdin=b"0 frame gop=1 index=0 type=0\n")
        self.assertEqual(r.returncode, 2)
        r = run("vid-jb-sim", stdin=b"0 teleport\n")
        self.assertEqual(r.returncode, 2)
        r = run("vid-jb-sim", "--min-cache", "x")
        self.assertEqual(r.returncode, 2)
        # GOP index 0 is refused by the finder, not by the script.
        out = self.sim(["0 frame gop=0 index=0 ref=0 type=0 pts=1",
                        "0 frame gop=1 index=5 ref=3 type=0 pts=2",
                        "10 reset", "20 end"])
        self.assertEqual(out, ["t=10 reset_channel", "t=10 status=3"])
import json  # noqa: E402


class CompletionRecordTest(unittest.TestCase):
    """completion-record against protobuf's own encoding of the same values,
    from a test .proto written from the report's field tables."""

    PROTO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "..", "..", "..", "vexa", "stats", "test",
                             "data")
    RECORDS = [
        "CompletionUserInfo", "CompletionExceptionalThreadsInfo",
        "CompletionBasicInfo", "PathEnterRoom", "PathExitRoom",
        "PathRecvVideo", "PathRecvAudio", "CompletionRemoteStatistics",
        "CompletionLocalVideoExtra", "CompletionLocalQosBadcase",
        "CompletionLocalQosScore", "CompletionLocalStatistics",
        "CompletionRemoteAllStatistics", "CompletionPublishCdnInfo",
        "PathSuccessRate", "CompletionReport",
        "CompletionReportRequestContent", "CompletionReportRequest",
        "PathReenterRoom", "PathReenterRoomReport", "FunctionInfo",
        "FunctionRequestStats"]
    # Record fields that the writer converts (record name, field number).
    DOUBLES = {("CompletionLocalVideoExtra", n) for n in (7, 8, 9)} | {
        ("CompletionRemoteStatistics", 59), ("CompletionRemoteStatistics", 64)}
    SIGNED_AS_U32 = {("CompletionLocalStatistics", 34),
                     ("CompletionLocalStatistics", 36),
                     ("CompletionRemoteAllStatistics", 13),
                     ("FunctionInfo", 1)}
    U32_AS_SIGNED = {("PathReenterRoom", n) for n in (10, 11, 12, 13)}
    DIV1024 = {("CompletionRemoteStatistics", 28),
               ("CompletionRemoteStatistics", 33)}
    SKIP_ZERO = {("CompletionLocalStatistics", 6),
                 ("CompletionLocalStatistics", 10), ("PathRecvVideo", 8),
                 ("FunctionInfo", 3)}
    SETS = {("CompletionRemoteStatistics", 65),
            ("CompletionLocalVideoExtra", 11),
            ("CompletionLocalStatistics", 41)}
    ALWAYS = {"PathRecvVideo": {1: None},
              "FunctionInfo": {1: -1, 2: 0},
              "FunctionRequestStats": {1: 0, 2: 0, 3: 0, 4: 0, 5: 0},
              "CompletionReportRequest": {1: 0, 2: 0, 3: 0, 4: 0, 6: None},
              "CompletionReportRequestContent": {1: 0, 2: {"hex": ""}}}
    UNNUMBERED = {"22_high", "22_low", "device_play_delay",
                  "camera_startup_ms", "after_44", "participants"}

    @classmethod
    def setUpClass(cls):
        cls.pb2 = completion_report_pb2(cls.PROTO_DIR)

    def setUp(self):
        if self.pb2 is None:
            self.skipTest("protoc or python3-protobuf is not installed")

    def oracle(self, name, obj, msg=None):
        """The record's encoding as protobuf writes it."""
        if msg is None:
            msg = getattr(self.pb2, name)()
        values = dict(obj)
        for no, default in self.ALWAYS.get(name, {}).items():
            values.setdefault(str(no), {} if default is None else default)
        if name == "CompletionBasicInfo":
            high, low = values.get("22_high"), values.get("22_low")
            if high is not None and low is not None and high >= low:
                msg.f22 = high - low
        for key, value in values.items():
            if key in self.UNNUMBERED:
                continue
            no = int(key)
            field = msg.DESCRIPTOR.fields_by_number[no]
            attr = "f%d" % no
            rec = (name, no)
            if rec in self.SKIP_ZERO and value in (0, ""):
                continue
            if rec in self.DOUBLES:
                value = int(value * 1000000.0) & 0xFFFFFFFF
            elif rec in self.SIGNED_AS_U32:
                value &= 0xFFFFFFFF
            elif rec in self.U32_AS_SIGNED:
                value = value - (1 << 32) if value >= 1 << 31 else value
            elif rec in self.DIV1024:
                s = value - (1 << 32) if value >= 1 << 31 else value
                value = int(s / 1024) & 0xFFFFFFFF
            if rec in self.SETS:
                value = sorted(set(value))
            if name == "FunctionRequestStats" and no == 6:
                codes = sorted((int(c), n) for c, n in value.items())
                if codes:
                    msg.f6.f1.extend(c for c, _ in codes)
                    msg.f6.f2.extend(n for _, n in codes)
                continue
            if isinstance(value, dict) and "hex" in value:
                value = bytes.fromhex(value["hex"])
            if field.message_type is not None:
                child = field.message_type.name
                if field.label == field.LABEL_REPEATED:
                    for item in value:
                        self.oracle(child, item, getattr(msg, attr).add())
                else:
                    getattr(msg, attr).SetInParent()
                    self.oracle(child, value, getattr(msg, attr))
            elif field.label == field.LABEL_REPEATED:
                getattr(msg, attr).extend(value)
            else:
                setattr(msg, attr, value)
        return msg.SerializeToString()

    def full(self, name, depth=0):
        """Every field of the record filled, with values that take several
        bytes and signs where the record allows them."""
        obj = {}
        desc = getattr(self.pb2, name).DESCRIPTOR
        for field in desc.fields:
            no, rec = field.number, (name, field.number)
            if name == "CompletionBasicInfo" and no == 22:
                obj.update({"22_high": 30, "22_low": 10,
                            "device_play_delay": 4})
                continue
            if name == "FunctionRequestStats" and no == 6:
                obj["6"] = {"5": 1, "1": 3, "-2": 7}
                continue
            if field.message_type is not None:
                child = self.full(field.message_type.name, depth + 1)
                value = ([child, {}] if field.label == field.LABEL_REPEATED
                         else child)
            elif rec in self.DOUBLES:
                value = [0.5, -0.0000015, 12.3456789, 0.0][no % 4]
            elif rec in self.SIGNED_AS_U32:
                value = -no
            elif rec in self.U32_AS_SIGNED:
                value = 0x80000000 + no
            elif rec in self.DIV1024:
                value = [2047, 0xFFFFF801][no % 2]
            elif rec in self.SETS:
                value = [5, -1, 5, 2]
            elif field.label == field.LABEL_REPEATED:
                value = [9, -1, 9]
            elif field.type == field.TYPE_INT32:
                value = -1000 * no
            elif field.type == field.TYPE_UINT32:
                value = 100000 * no + 7
            elif field.type == field.TYPE_UINT64:
                value = (no << 40) + 1
            elif field.type == field.TYPE_BOOL:
                value = True
            elif field.type == field.TYPE_BYTES:
                value = {"hex": "00ff%02x" % no}
            else:
                value = "text-%d" % no
            obj[str(no)] = value
        for key in ("after_44", "camera_startup_ms", "participants"):
            if (key == "after_44" and name == "CompletionRemoteStatistics" or
                    key == "camera_startup_ms" and
                    name == "CompletionLocalStatistics" or
                    key == "participants" and
                    name == "CompletionRemoteAllStatistics"):
                obj[key] = 77
        return obj

    def check(self, name, obj):
        r = run("completion-record", name, stdin=json.dumps(obj).encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.hex(), self.oracle(name, obj).hex())

    def test_every_record_empty_and_full(self):
        for name in self.RECORDS:
            for obj in ({}, self.full(name)):
                with self.subTest(name=name, empty=not obj):
                    self.check(name, obj)

    def test_edge_values(self):
        cases = [
            ("CompletionReport", {"9": {}}),
            ("PathRecvVideo", {"8": 0, "2": 0}),
            ("CompletionBasicInfo", {"22_high": 10, "22_low": 30}),
            ("CompletionBasicInfo", {"22_high": 30}),
            ("CompletionRemoteStatistics", {"59": 0.5, "28": 2047}),
            ("CompletionLocalStatistics", {"6": 0, "10": 3, "34": -1,
                                           "35": -1, "37": {}}),
            ("FunctionRequestStats", {"1": 204, "6": {}}),
            ("PathReenterRoom", {"12": 0x8001A8C0}),
            ("CompletionReport", {"17": [9, -1, 9], "12": [
                {"2": 1}, {"65": [3, 1]}]}),
        ]
        for name, obj in cases:
            with self.subTest(name=name, obj=obj):
                self.check(name, obj)
        r = run("completion-record", "CompletionReport", stdin=b"{\"9\":{}}")
        self.assertEqual(r.stdout, b"\x4a\x00")

    def test_unknown_keys_and_values_fail(self):
        cases = [("CompletionReport", {"99": 1}),
                 ("CompletionUserInfo", {"1": 5}),
                 ("CompletionUserInfo", {"3": -1}),
                 ("CompletionUserInfo", {"3": 4294967296}),
                 ("PathEnterRoom", {"6": 1}),
                 ("CompletionReport", {"9": {"7": 1}}),
                 ("NoSuchRecord", {})]
        for name, obj in cases:
            with self.subTest(name=name, obj=obj):
                r = run("completion-record", name,
                        stdin=json.dumps(obj).encode())
                self.assertEqual((r.returncode, r.stdout), (2, b""))


class SsoPackTest(unittest.TestCase):
    def setUp(self):
        self.key = os.urandom(16)
        self.env = {"KORA_QUALITY_REPORT_KEY": self.key.hex()}

    def inner(self, envelope):
        (total, version, flag, reserved, kind,
         prefix) = struct.unpack(">IIBIBI", envelope[:18])
        self.assertEqual((total, version, flag, reserved, kind, prefix),
                         (len(envelope), 2000, 2, 4, 30, 4))
        plain, _ = tea_open(envelope[18:], self.key)
        return plain

    def test_python_opens_the_envelope(self):
        body = b"\x08\x01report"
        r = run("sso-pack", "--seq", "305419896", "--app-id", "1400000001",
                "--id", "5371e301" + "00" * 12, "--command",
                "AVQualityReportSvc.C2S", "--extra", "xyz", stdin=body,
                env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        plain = self.inner(bytes.fromhex(r.stdout.decode().strip()[4:]))
        head = struct.unpack(">I", plain[:4])[0]
        self.assertEqual(head, 50 + 22 + 3)
        self.assertEqual(struct.unpack(">II", plain[4:12]),
                         (305419896, 1400000001))
        self.assertEqual(plain[12:28], bytes.fromhex("5371e301") + bytes(12))
        at, strings = 28, []
        for _ in range(5):
            n = struct.unpack(">I", plain[at:at + 4])[0]
            strings.append(plain[at + 4:at + n])
            at += n
        self.assertEqual(strings, [b"", b"AVQualityReportSvc.C2S", b"", b"",
                                   b""])
        n = struct.unpack(">H", plain[at:at + 2])[0]
        self.assertEqual((n, plain[at + 2:at + n]), (5, b"xyz"))
        at += n
        self.assertEqual(at, head)
        n = struct.unpack(">I", plain[at:at + 4])[0]
        self.assertEqual((n, plain[at + 4:]), (4 + len(body), body))

    def test_empty_envelope_is_82_bytes(self):
        r = run("sso-pack", env=self.env)
        envelope = bytes.fromhex(r.stdout.decode().strip()[4:])
        self.assertEqual(len(envelope), 82)
        self.assertEqual(self.inner(envelope),
                         struct.pack(">I", 50) + bytes(24) +
                         struct.pack(">IIIIIHI", 4, 4, 4, 4, 4, 2, 4))

    def test_without_a_key_nothing_is_packed(self):
        for env in ({"KORA_QUALITY_REPORT_KEY": ""},
                    {"KORA_QUALITY_REPORT_KEY": "xyz" * 11}, {}):
            with self.subTest(env=env):
                full_env = dict(os.environ)
                full_env.pop("KORA_QUALITY_REPORT_KEY", None)
                full_env.update(env)
                r = subprocess.run([PROBE, "sso-pack"], input=b"body",
                                   capture_output=True, env=full_env,
                                   timeout=60)
                self.assertEqual((r.returncode, r.stdout),
                                 (1, b"error=no_key\n"))
                self.assertIn(b"KORA_QUALITY_REPORT_KEY", r.stderr)


class FuncStatsTest(unittest.TestCase):
    def test_timed_requests(self):
        r = run("func-stats", "time", "204", "10:1", "20:0", "31:1", "0:1")
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        self.assertEqual(json.loads(lines[0][5:]), {
            "event": 204, "avg_cost_ms": 20, "max_cost_ms": 31,
            "request_count": 3, "success_count": 2})
        self.assertEqual(lines[1], "hex=08cc011014181f20032802")

    def test_read_json_text(self):
        cases = [
            ('{"event":500,"avg_cost_ms":4,"max_cost_ms":9,"request_count":2,'
             '"success_count":1,"error_code_list":[{"error_code":5,'
             '"error_code_count":1},{"error_code":1},{"error_code":1,'
             '"error_code_count":3}]}',
             "event=500 avg=4 max=9 requests=2 successes=1 errors=1:3,5:1",
             "08f403100418092002280132080801080510031001"),
            ('{"event":500,"avg_cost_ms":4,"max_cost_ms":9,'
             '"request_count":2}',
             "event=0 avg=0 max=0 requests=0 successes=0 errors=",
             "08001000180020002800"),
            ("not json", "event=0 avg=0 max=0 requests=0 successes=0 errors=",
             "08001000180020002800"),
        ]
        for text, summary, hex_ in cases:
            with self.subTest(text=text):
                r = run("func-stats", "read", stdin=text.encode())
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout.decode().splitlines(),
                                 [summary, "hex=" + hex_])

    def test_usage(self):
        r = run("func-usage", "7:a", "7:b", "3:x", "7:c")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode().splitlines(), [
            "code=3 count=1 message=x", "code=7 count=3 message=c"])
        self.assertEqual(run("func-usage", "nocolon").returncode, 2)
class RoomSimProbeTest(unittest.TestCase):
    """room-sim serve and client: the simulator and its reference client."""

    def start(self, *extra):
        tmp = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", tmp]))
        self.transcript = os.path.join(tmp, "transcript.jsonl")
        self.tmp = tmp
        self.serve = subprocess.Popen(
            [PROBE, "room-sim", "serve", "--addr", "auto", "--access", "2",
             "--transcript",
             self.transcript] + list(extra),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(self.stop)
        ready = self.serve.stdout.readline().decode().strip()
        m = re.match(r"^ready addr=(127\.0\.0\.\d+) public_key=([0-9A-F]{66})"
                     r" unbound=(\S+) access1=(\S+) access2=(\S+) env=(.*)$",
                     ready)
        self.assertTrue(m, ready)
        self.addr, self.key = m.group(1), m.group(2)
        import json
        env = json.loads(m.group(6))
        self.assertEqual(env["vexa_env"]["access_ip"], [self.addr])
        self.assertEqual(env["vexa_env"]["access_public_key"], self.key)

    def stop(self):
        if self.serve.poll() is None:
            self.serve.kill()
            self.serve.wait()
        self.serve.stdin.close()
        self.serve.stdout.close()

    def command(self, line):
        self.serve.stdin.write((line + "\n").encode())
        self.serve.stdin.flush()
        return self.serve.stdout.readline().decode().strip()

    def client(self, *extra, wait=True):
        args = [PROBE, "room-sim", "client", "--sim", self.addr,
                "--public-key", self.key] + list(extra)
        if not wait:
            return subprocess.Popen(args, stdout=subprocess.PIPE)
        r = subprocess.run(args, stdout=subprocess.PIPE, timeout=60)
        return r.returncode, r.stdout.decode().splitlines()

    def test_key_exchange_then_token_over_udp_and_tcp(self):
        self.start()
        token = os.path.join(self.tmp, "token")
        rc, out = self.client("--token-file", token, "--heartbeats", "2")
        self.assertEqual(rc, 0, out)
        self.assertRegex(out[0], r"^access ok path=ecdh tinyid=\d+ tag_len=16"
                                 r" servers=2$")
        self.assertGreater(int(re.search(r"tinyid=(\d+)", out[0]).group(1)),
                           1 << 32)
        self.assertEqual(out[1], "config ok sections=1,2,3,4,5,6,8")
        self.assertRegex(out[2], r"^enter ok server=%s:\d+ room_index=\d+ "
                                 r"location_id=\d+ users=0$" % self.addr)
        self.assertRegex(out[3], r"^heartbeat ok rtt_ms=\d+$")
        self.assertEqual(out[-1], "quit ok")
        rc, out = self.client("--tcp", "--token-file", token)
        self.assertEqual(rc, 0, out)
        self.assertRegex(out[0], r"^access ok path=token ")
        self.assertEqual(self.command("wait dir=in cmd=0x200D count=2 "
                                      "timeout_ms=3000"), "ok count=2")
        counters = self.command("counters")
        self.assertRegex(counters, r"^ok .*in\.0x2003=3 ")
        self.assertIn("bad_frame=0", counters)
        self.assertIn("decrypt_failed=0", counters)
        self.assertEqual(self.command("quit"), "ok")
        self.assertEqual(self.serve.wait(timeout=10), 0)
        import json
        with open(self.transcript) as f:
            lines = [json.loads(l) for l in f]
        answers = [l for l in lines if l.get("cmd") == "0x3002"]
        self.assertEqual([a["key"] for a in answers], ["ecdh", "token"])
        self.assertEqual(answers[0]["body"]["8"], {"len": 32})

    def test_rules_pushes_and_faults(self):
        self.start()
        self.assertEqual(self.command("rule access1 0x2003 error=-7 "
                                      "reason=busy count=1"), "ok rule")
        rc, out = self.client("--heartbeats", "1")
        self.assertEqual((rc, out[-1]), (1, "error step=heartbeat "
                                            "reason=error_-7"))
        client = self.client("--heartbeats", "0", "--stay-ms", "1500",
                             wait=False)
        self.assertRegex(self.command("wait dir=out cmd=0x2002 count=2 "
                                      "timeout_ms=5000"), r"^ok count=2$")
        self.assertEqual(self.command(
            'push all 0x2102 {"1": {"1": 77, "2": "bob", "4": 1}} '
            'split=3 order=2,0,1'), "ok push")
        self.assertEqual(self.command("kick all 2 go away"), "ok kick")
        self.assertEqual(self.command("push all 0x2102 {} room_index=999"),
                         "ok push")
        self.assertEqual(self.command("wait dir=in cmd=0x2301 count=3 "
                                      "timeout_ms=5000"), "ok count=3")
        out = client.stdout.read().decode().splitlines()
        client.stdout.close()
        self.assertEqual(client.wait(timeout=30), 0, out)
        pushes = [l.split(" seq=")[0] for l in out if l.startswith("push ")]
        self.assertEqual(pushes, ["push cmd=0x2300"] * 3 +
                         ["push cmd=0x2102", "push cmd=0x210A",
                          "push cmd=0x2102"])
        self.assertIn("wrong_room_index=999", out[-2])
        self.assertEqual(self.command("push 12 0x2102 {}"),
                         "error reason=no_session")
        self.assertEqual(self.command("push all 0x2102 {x}"),
                         "error reason=bad_tree")
        self.assertEqual(self.command("kill access1"), "ok kill access1")
        self.assertEqual(self.command("kill access2"), "ok kill access2")
        rc, out = self.client()
        self.assertEqual((rc, out[-1]),
                         (1, "error step=enter reason=no_access_server"))
        self.assertEqual(self.command("restart access1"),
                         "ok restart access1")
        self.assertEqual(self.command("silence signal-udp on"),
                         "ok silence signal-udp on")
        rc, out = self.client("--tcp")
        self.assertEqual(rc, 0, out)
        self.assertEqual(self.command("close-tcp"), "ok close-tcp")
        self.assertEqual(self.command("nonsense"),
                         "error reason=unknown_command")
        self.assertEqual(self.command("quit"), "ok")

    def test_serve_options_and_answer_rules(self):
        answer = os.path.join(tempfile.mkdtemp(), "config.json")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf",
                                                os.path.dirname(answer)]))
        with open(answer, "w") as f:
            f.write('{"5": {"1": 4, "4": 3}, "7": {"1": 640}}')
        self.start("--encryption", "off", "--tag-len", "8",
                   "--config-answer", answer)
        rc, out = self.client("--media", "3", "--heartbeats", "1")
        self.assertEqual(rc, 0, out)
        self.assertRegex(out[0], r" tag_len=8 servers=2$")
        self.assertEqual(out[1], "config ok sections=5,7")
        self.assertIn("subscribe ok media=3", out)
        import json
        with open(self.transcript) as f:
            lines = [json.loads(l) for l in f]
        answer_line = [l for l in lines if l.get("cmd") == "0x3002"][0]
        self.assertEqual(answer_line["body"]["5"], 1)
        enters = [l for l in lines if l.get("cmd") == "0x2001"]
        self.assertEqual(enters[0]["key"], "none")
        self.assertEqual(self.command("rule signal 0x3001 from_port=4"),
                         "error reason=from_port_not_served")
        self.assertEqual(self.command("rule signal 0x3001 from_port=13275 "
                                      "count=1"), "ok rule")
        rc, out = self.client()
        self.assertEqual(rc, 0, out)
        self.assertEqual(self.command(
            'rule access1 0x2001 body={"2": 7, "4": 9} count=1'), "ok rule")
        rc, out = self.client()
        self.assertEqual(rc, 0, out)
        self.assertRegex(out[2], r" room_index=7 location_id=9 users=\d+$")
        self.assertEqual(self.command("rule signal 0x3001 silent=1"),
                         "ok rule")
        rc, out = self.client()
        self.assertEqual((rc, out[-1]), (1, "error step=access reason=timeout"))
        self.assertEqual(self.command("rule nowhere 0x2001 silent=1"),
                         "error reason=unknown_server")
        self.assertEqual(self.command("quit"), "ok")
def jb_summary(*args):
    r = run("jb-replay", *args)
    if r.returncode != 0:
        raise AssertionError(r.stdout + r.stderr)
    lines = r.stdout.decode().splitlines()
    missing = lines[0].split("=", 1)[1]
    fields = dict(kv.split("=") for kv in lines[1].split())
    return ([int(x) for x in missing.split(",") if x],
            {k: float(v) for k, v in fields.items()})


class JitterBufferReplayTest(unittest.TestCase):
    def test_clean_stream_has_no_expand(self):
        missing, f = jb_summary("--seconds", "20", "--delay", "40")
        self.assertEqual(missing, [])
        self.assertEqual(f["expand"], 0)
        self.assertEqual(f["sent"], 1000)

    def test_loss_targets(self):
        # 5 % Bernoulli: expand 0.4-1.4x the loss; FEC 4:1: residual
        # <= 1.2 %; NACK with RTT 100 ms: <= 0.3 %.
        _, plain = jb_summary("--seconds", "120", "--loss", "5",
                              "--delay", "40", "--seed", "7")
        self.assertGreaterEqual(plain["expand_pct"], 0.4 * 5)
        self.assertLessEqual(plain["expand_pct"], 1.4 * 5)
        self.assertEqual(plain["resent"], 0)
        _, fec = jb_summary("--seconds", "120", "--loss", "5",
                            "--delay", "40", "--fec", "4:1", "--seed", "7")
        self.assertGreater(fec["fec_recovered"], 0)
        self.assertLessEqual(fec["residual_pct"], 1.2)
        _, nack = jb_summary("--seconds", "120", "--loss", "5",
                             "--delay", "40", "--nack-rtt", "100",
                             "--seed", "7")
        self.assertGreater(nack["resent"], 0)
        self.assertLessEqual(nack["residual_pct"], 0.3)

    def test_jitter_delay_targets(self):
        for jitter in ["gauss:30", "gauss:50", "uniform:150"]:
            with self.subTest(jitter=jitter):
                _, f = jb_summary("--seconds", "60", "--cache", "20,1200",
                                  "--jitter", jitter, "--delay", "40")
                j = f["jitter_p95_ms"]
                self.assertGreaterEqual(f["delay_ms_mean"], 0.8 * j)
                self.assertLessEqual(f["delay_ms_mean"], 2 * j + 60)

    def test_reordering_jitter_with_fec_and_nack(self):
        # 10 ms Gaussian jitter reorders packets at 0 % loss: every packet
        # plays itself (none rebuilt from FEC, none missing), and the delay
        # stays at the 200 ms minimum.
        for extra in ([], ["--nack-rtt", "100"]):
            with self.subTest(extra=extra):
                missing, f = jb_summary("--seconds", "30", "--delay", "40",
                                        "--jitter", "gauss:10",
                                        "--fec", "4:1", *extra)
                self.assertEqual(missing, [])
                self.assertEqual(f["fec_recovered"], 0)
                self.assertLessEqual(f["expand_pct"], 1)
                self.assertLessEqual(f["delay_ms_mean"], 250)

    def test_trace_pcm_and_out(self):
        with tempfile.TemporaryDirectory() as d:
            trace = os.path.join(d, "trace")
            out = os.path.join(d, "out.pcm")
            with open(trace, "w") as t:
                t.write("audio 1 0 40\naudio 2 20 65\nfec 1 20 70\n"
                        "audio 3 40 -\naudio 4 60 100\n")
            missing, f = jb_summary("--trace", trace, "--fec", "2:1",
                                    "--codec", "pcm", "--channels", "1",
                                    "--out", out)
            self.assertEqual(missing, [3])
            self.assertEqual((f["sent"], f["lost"]), (4, 1))
            # 2.1 s of 10 ms blocks at 48 kHz mono.
            self.assertEqual(os.path.getsize(out), 210 * 960)

    def test_record_buffer_plays_jittered_stream(self):
        missing, f = jb_summary("--jb", "record", "--seconds", "10",
                                "--jitter", "uniform:60", "--delay", "30",
                                "--codec", "pcm", "--channels", "1")
        self.assertEqual((f["expand"], f["nonnormal"]), (0, 0))
        # Only the last estimated delay's worth stays unplayed.
        self.assertTrue(all(s > 480 for s in missing), missing)

    def test_bad_arguments(self):
        for args in (["--jb", "x"], ["--fec", "4"], ["--rate", "44100"],
                     ["--seconds"]):
            with self.subTest(args=args):
                self.assertEqual(run("jb-replay", *args).returncode, 2)
        r = run("jb-replay", "--codec", "pcm", "--channels", "2")
        self.assertEqual((r.returncode, r.stdout),
                         (1, b"error=pcm_frame_too_large\n"))


class JitterBufferAssessTest(unittest.TestCase):
    def test_bounds(self):
        script = (b"0 cache 200 1200 200 500 0 40\n0 rtt 80\n0 eval 0\n"
                  b"100 loss 50\n200 loss 50\n300 rtt 350\n300 eval 0\n")
        r = run("jb-assess", stdin=script)
        self.assertEqual(r.stdout.decode().splitlines(), [
            "0 max=1200 min=200 expired=300",
            "300 max=1200 min=800 expired=960"])
        # Chorus, calm, 12 % remote loss: the maximum opens to 80 ms.
        r = run("jb-assess", stdin=b"0 cache 20 200 200 500 1 40\n0 rtt 30\n"
                b"0 anchor 0 1200\n100 anchor 0 1200\n100 eval 60\n")
        self.assertEqual(r.stdout, b"100 max=80 min=20 expired=300\n")
        r = run("jb-assess", stdin=b"0 bogus\n")
        self.assertEqual((r.returncode, r.stdout), (1, b"error=line 1\n"))


class AudioSelectorProbeTest(unittest.TestCase):
    def test_selection(self):
        script = (b"0 add 1\n0 add 2\n0 params 1\n0 energy 1 1000\n"
                  b"10 energy 2 20000\n20 energy 2 20000\n"
                  b"30 energy 2 20000\n40 energy 2 20000\n"
                  b"700 energy 2 20000\n700 selected 1\n"
                  b"800 params 6 5,6 reset\n800 server 3\n")
        r = run("audio-selector", stdin=script)
        self.assertEqual(r.stdout.decode().splitlines(), [
            "0 changed=1", "0 1 selected=1", "10 2 selected=0",
            "20 2 selected=0", "30 2 selected=0", "40 2 selected=0",
            "700 2 selected=1", "700 1 selected=0", "800 changed=1",
            "800 changed=0"])
_SIPP = "/usr/bin/sipp"


@unittest.skipUnless(os.path.exists(_SIPP), "sipp not installed")
class SipCallProbeTest(unittest.TestCase):
    """sip-call: the agent logs in to sipp (registrar and callee in one
    scenario, on its own loopback address), calls, sends a digit and hangs
    up; the call's room runs on the recording room cloud."""

    HOST = "127.0.%d.161" % reserve_loopback_block()
    ECHO = ("[last_Via:]\n[last_From:]\n[last_To:];tag=[pid]T\n"
            "[last_Call-ID:]\n[last_CSeq:]\n")
    ROOM = ("X-Vexa-SDKAPPID: 1234\nX-Vexa-USERID: agent7\n"
            "X-Vexa-USERSIG: sig-secret-1\nX-Vexa-ROOMID: 8848\n")

    def send(self, status, extra="", body="", next_label=None):
        head = '<send next="%s">' % next_label if next_label else "<send>"
        text = "%s<![CDATA[\n\nSIP/2.0 %s\n%s%s" % (head, status, self.ECHO,
                                                   extra)
        if body:
            text += ("Contact: <sip:[local_ip]:[local_port];transport=tcp>\n"
                     "Content-Type: application/vexa\n"
                     "Content-Length: [len]\n\n" + body)
        else:
            text += "Content-Length: 0\n\n"
        return text + "]]></send>\n"

    def start_sipp(self, d, call=None):
        # Without a call: the registrar alone.
        first = ('<recv request="REGISTER"/>\n' if call is None else
                 '<recv request="REGISTER" optional="true" next="reg"/>\n'
                 + call + '<label id="reg"/>\n')
        scenario = (
            '<?xml version="1.0" encoding="ISO-8859-1" ?>\n'
            '<scenario name="call">\n' + first
            + self.send("200 OK", "[last_Contact:];expires=150\n") +
            '<recv request="REGISTER" timeout="15000" ontimeout="done"/>\n'
            + self.send("200 OK") + '<label id="done"/>\n</scenario>\n')
        path = os.path.join(d, "call.xml")
        with open(path, "w") as f:
            f.write(scenario)
        self.messages = os.path.join(d, "sipp_msg.log")
        self.out = open(os.path.join(d, "sipp_out.log"), "wb")
        self.sipp = subprocess.Popen(
            [_SIPP, "-sf", path, "-i", self.HOST, "-p", "35090", "-t", "t1",
             "-m", "2" if call else "1", "-nostdin", "-trace_msg", "-message_file",
             self.messages], stdout=self.out, stderr=self.out)
        for _ in range(200):
            try:
                socket.create_connection((self.HOST, 35090), 0.2).close()
                return
            except OSError:
                time.sleep(0.025)
        raise RuntimeError("sipp did not come up")

    def tearDown(self):
        if getattr(self, "sipp", None):
            self.sipp.terminate()
            self.sipp.wait(10)
            self.out.close()

    def call(self, *extra):
        return run("sip-call", "--proxy", "sip:%s:35090 tcp" % self.HOST,
                   "--bind", "127.0.0.1", "--user", "1001", "--password",
                   "pw-secret-1001", *extra)

    @staticmethod
    def lines(r):
        return [l for l in r.stdout.decode().splitlines()
                if l.split(" ")[0] in ("login", "room", "result", "timeout")
                or l.startswith("event=")]

    def test_outgoing_call_dtmf_and_hangup(self):
        call = ('<recv request="INVITE"/>\n' +
                self.send("180 Ringing", self.ROOM) +
                '<pause milliseconds="300"/>\n' +
                self.send("200 OK", "", "v = 0\n ") +
                '<recv request="ACK"/>\n<recv request="INFO"/>\n' +
                self.send("200 OK") + '<recv request="BYE"/>\n' +
                self.send("200 OK", next_label="done"))
        with tempfile.TemporaryDirectory() as d:
            self.start_sipp(d, call)
            r = self.call("--to", "2002@" + self.HOST, "--dtmf", "5",
                          "--hangup-after", "1200")
            with open(self.messages, "rb") as f:
                wire = f.read().decode("utf-8", "replace")
        lines = self.lines(r)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(lines[0], "login code=0")
        self.assertIn("result op=call code=0", lines)
        self.assertIn("result op=dtmf code=0", lines)
        room = [l for l in lines if l.startswith("room ")]
        self.assertEqual(room, [
            "room op=startLocalAudio quality=1",
            "room op=enterRoom sdkappid=1234 roomid=8848 userid=agent7 "
            "role=20 scene=2 keylen=12",
            "room op=stopLocalAudio", "room op=stopLocalPreview",
            "room op=stopScreenCapture", "room op=exitRoom"])
        events = [l for l in lines if l.startswith("event=")]
        self.assertEqual(len(events), 3, lines)
        m = re.fullmatch(r"event=onNewSession dir=1 callid=(\S+) json=(.*)",
                         events[0])
        self.assertIsNotNone(m, events[0])
        callid = m.group(1)
        self.assertIn("X-Vexa-ROOMID", m.group(2))
        self.assertEqual(events[1], "event=onAccepted callid=" + callid)
        self.assertEqual(
            events[2], "event=onEnded reason=3 callid=%s text=ended locally "
            "via BYE ,sip status code =200 , SipReason=OK" % callid)
        # The room's entry precedes onNewSession, and its exit onEnded.
        self.assertLess(lines.index(room[1]), lines.index(events[0]))
        self.assertLess(lines.index(room[-1]), lines.index(events[2]))
        self.assertIn("Signal=5", wire)
        for secret in (b"pw-secret-1001", b"sig-secret-1"):
            self.assertNotIn(secret, r.stdout + r.stderr)

    def test_incoming_call_answered(self):
        """sipp registers the agent; a second sipp calls the contact the
        REGISTER gave, and ends the answered call with BYE."""
        caller = (
            '<?xml version="1.0" encoding="ISO-8859-1" ?>\n'
            '<scenario name="caller">\n<send><![CDATA[\n\n'
            "INVITE sip:1001@[remote_ip]:[remote_port];transport=tcp "
            "SIP/2.0\n"
            "Via: SIP/2.0/TCP [local_ip]:[local_port];branch=[branch]\n"
            "From: <sip:3003@[local_ip]:[local_port]>;tag=[pid]F\n"
            "To: <sip:1001@[remote_ip]:[remote_port]>\n"
            "Call-ID: [call_id]\nCSeq: 1 INVITE\n"
            "Contact: <sip:3003@[local_ip]:[local_port];transport=tcp>\n"
            "Max-Forwards: 70\n" + self.ROOM +
            "Content-Length: 0\n\n]]></send>\n"
            '<recv response="100" optional="true"/>\n'
            '<recv response="180"/>\n<recv response="200"/>\n')
        in_dialog = ("<send><![CDATA[\n\n%s sip:1001@[remote_ip]:"
                     "[remote_port];transport=tcp SIP/2.0\n"
                     "Via: SIP/2.0/TCP [local_ip]:[local_port];"
                     "branch=[branch]\n"
                     "From: <sip:3003@[local_ip]:[local_port]>;tag=[pid]F\n"
                     "[last_To:]\nCall-ID: [call_id]\nCSeq: %d %s\n"
                     "Max-Forwards: 70\nContent-Length: 0\n\n]]></send>\n")
        caller += (in_dialog % ("ACK", 1, "ACK") +
                   '<pause milliseconds="300"/>\n' +
                   in_dialog % ("BYE", 2, "BYE") +
                   '<recv response="200"/>\n</scenario>\n')
        with tempfile.TemporaryDirectory() as d:
            self.start_sipp(d)
            probe = subprocess.Popen(
                [PROBE, "sip-call", "--proxy", "sip:%s:35090 tcp" % self.HOST,
                 "--bind", "127.0.0.1", "--user", "1001", "--password",
                 "pw-secret-1001", "--answer-after", "200"],
                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            port = None
            for _ in range(400):
                if os.path.exists(self.messages):
                    with open(self.messages, "rb") as f:
                        m = re.search(rb"Contact: <sip:1001@127\.0\.0\.1:(\d+)",
                                      f.read())
                    if m:
                        port = int(m.group(1))
                        break
                time.sleep(0.025)
            self.assertIsNotNone(port, "no REGISTER")
            path = os.path.join(d, "caller.xml")
            with open(path, "w") as f:
                f.write(caller)
            call = subprocess.run(
                [_SIPP, "-sf", path, "127.0.0.1:%d" % port, "-i", self.HOST,
                 "-p", "35091", "-t", "t1", "-m", "1", "-nostdin",
                 "-timeout", "15s", "-timeout_error"],
                capture_output=True, timeout=30)
            out, err = probe.communicate(timeout=30)
        self.assertEqual(call.returncode, 0, call.stdout + call.stderr)
        lines = [l for l in out.decode().splitlines()
                 if l.split(" ")[0] in ("login", "room", "result", "timeout")
                 or l.startswith("event=")]
        self.assertEqual(probe.returncode, 0, out + err)
        self.assertEqual(lines[0], "login code=0")
        self.assertRegex(lines[1], r"^event=onNewSession dir=0 callid=\S+ "
                                   r"json=\{.*X-Vexa-ROOMID")
        callid = lines[1].split(" ")[2][len("callid="):]
        self.assertEqual(lines[2:], [
            "room op=startLocalAudio quality=1",
            "room op=enterRoom sdkappid=1234 roomid=8848 userid=agent7 "
            "role=20 scene=2 keylen=12",
            "result op=answer code=0",
            "room op=stopLocalAudio", "room op=stopLocalPreview",
            "room op=stopScreenCapture", "room op=exitRoom",
            "event=onEnded reason=4 callid=%s text=received a BYE from peer"
            % callid])

    def test_rejected_call_and_bad_arguments(self):
        call = ('<recv request="INVITE"/>\n' + self.send("486 Busy Here") +
                '<recv request="ACK" next="done"/>\n')
        with tempfile.TemporaryDirectory() as d:
            self.start_sipp(d, call)
            r = self.call("--to", "2002@" + self.HOST, "--wait-ms", "8000")
        lines = self.lines(r)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        # The rejection may come in before the call's own result is
        # printed: the events come on the SDK's thread.
        ended = [l for l in lines if l.startswith("event=onEnded")]
        self.assertEqual(len(ended), 1, lines)
        self.assertIn("result op=call code=0", lines)
        self.assertEqual(ended[0][:len("event=onEnded reason=7 ")],
                         "event=onEnded reason=7 ")
        self.assertTrue(ended[0].endswith(
            "text=received a rejection from peer ,sip status code =486 , "
            "SipReason=Busy Here"), lines)
        # No room was entered; the end leaves it all the same.
        self.assertFalse([l for l in lines if "op=enterRoom" in l])
        for args in ([], ["--to", "x", "--answer-after", "10"],
                     ["--to", "x", "--dtmf", "55"],
                     ["--to", "x", "--wait-ms", "-1"]):
            with self.subTest(args=args):
                self.assertEqual(self.call(*args).returncode, 2)



class SigStorageProbeTest(unittest.TestCase):
    APP = "1400000001"
    TOKEN = "tok-0123456789-secret"
    KEY = "00112233445566778899aabbccddeeff"

    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", self.root]))

    def op(self, *args, stdin=b""):
        r = run("sig-storage", "--root", self.root, *args, stdin=stdin)
        return r.returncode, r.stdout.decode().splitlines()

    def put(self, user="alice"):
        rc, _ = self.op("put-token", self.APP, user, "16",
                        "144115188075855872", "13400000000", self.TOKEN,
                        self.KEY)
        self.assertEqual(rc, 0)

    def test_tokens_cross_processes_and_never_lie_plain_on_disk(self):
        before = int(time.time() * 1000)
        self.put()
        md5 = lambda b: hashlib.md5(b).hexdigest()
        self.assertEqual(self.op("get-token", self.APP, "alice"), (0, [
            "tag_length=16 tinyid=144115188075855872 "
            "expire_seconds=13400000000 token_md5=%s key_md5=%s" % (
                md5(self.TOKEN.encode()), md5(bytes.fromhex(self.KEY)))]))
        rc, out = self.op("save-ms", self.APP, "alice")
        save_ms = int(out[0].split("=")[1])
        self.assertTrue(before <= save_ms <= int(time.time() * 1000) + 1000,
                        out)
        self.assertEqual(self.op("save-ms", self.APP, "bob"),
                         (0, ["save_ms=-1"]))
        self.assertEqual(self.op("get-token", self.APP, "bob"), (0, ["none"]))
        secrets = [self.TOKEN.encode(), bytes.fromhex(self.KEY),
                   self.KEY.encode(), self.KEY.upper().encode(),
                   self.TOKEN.encode().hex().encode(),
                   self.TOKEN.encode().hex().upper().encode()]
        for folder, _, files in os.walk(self.root):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    data = f.read()
                for secret in secrets:
                    self.assertNotIn(secret, data, name)
        keychain = os.path.join(self.root, "Library", "Keychains")
        self.assertEqual(os.stat(keychain).st_mode & 0o777, 0o700)
        for name in os.listdir(keychain):
            self.assertEqual(
                os.stat(os.path.join(keychain, name)).st_mode & 0o777, 0o600)

    def test_writes_are_posted_and_clears_async_or_sync(self):
        # A read after a write in the same run sees the old value.
        rc, out = self.op(stdin=(
            "put-token %s carol 8 1 2 t %s\nget-token %s carol\n" % (
                self.APP, self.KEY, self.APP)).encode())
        self.assertEqual((rc, out), (0, ["none"]))
        self.assertEqual(self.op("get-token", self.APP, "carol")[1][0][:13],
                         "tag_length=8 ")
        rc, out = self.op(stdin=("clear-token %s carol\nget-token %s carol\n"
                                 % (self.APP, self.APP)).encode())
        self.assertEqual(len(out), 1)
        self.assertNotEqual(out[0], "none")
        self.assertEqual(self.op("get-token", self.APP, "carol"),
                         (0, ["none"]))
        self.put("dave")
        rc, out = self.op(stdin=(
            "clear-token %s dave --sync\nget-token %s dave\n" % (
                self.APP, self.APP)).encode())
        self.assertEqual((rc, out), (0, ["none"]))
        for bad in (["get-token", "x", "alice"], ["put-token", self.APP],
                    ["put-token", self.APP, "u", "1", "2", "3", "t", "zz"],
                    ["put-control", "7", "{\"controls\":[]}"],
                    ["frob", "7"]):
            self.assertEqual(self.op(*bad)[0], 2, bad)

    def test_control_round_trip_drops_the_frequency_limit(self):
        control = ('{"default_interval":4294967295,"controls":['
                   '{"command":8193,"interval":0,"intervals":[100,200,400]},'
                   '{"command":8195,"interval":4294967295,"intervals":[]}],'
                   '"frequency_limit_interval":300}')
        self.assertEqual(self.op("get-control", "7"), (0, ["none"]))
        self.assertEqual(self.op("put-control", "7", control)[0], 0)
        self.assertEqual(self.op("get-control", "7"), (0, [
            control.replace('"frequency_limit_interval":300',
                            '"frequency_limit_interval":0')]))
        self.assertEqual(self.op("get-control", "8"), (0, ["none"]))


class SigResolverProbeTest(unittest.TestCase):
    def resolve(self, *args):
        r = run("sig-resolver", *args)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        return r.stdout.decode().splitlines()

    def env(self, **vexa):
        import json
        return json.dumps({"vexa_env": vexa})

    def test_dns_results_notify_and_follow_fixed_or_stored_addresses(self):
        env = self.env(access_ip=["10.0.0.1", "::1"],
                       access_host="127.0.0.5",
                       first_port_list=[8000, 8080], second_port_list=[443])
        self.assertEqual(self.resolve("--env", env, "udp"), [
            "notify endpoint=127.0.0.5:8000 protocol=1",
            "notify endpoint=127.0.0.5:8080 protocol=1",
            "notify endpoint=127.0.0.5:443 protocol=2",
            "server=10.0.0.1:8000", "server=[::1]:8080",
            "server=127.0.0.5:8000",
            "server=10.0.0.1:8080", "server=[::1]:8000",
            "server=127.0.0.5:8080"])
        # Stored addresses replace the fixed ones; junk pieces are skipped.
        out = self.resolve("--env", env, "--stored", " 1.2.3.4 ; ;nohost",
                           "tcp")
        self.assertEqual([l for l in out if l.startswith("server=")],
                         ["server=1.2.3.4:443", "server=127.0.0.5:443"])

    def test_without_host_or_ports(self):
        self.assertEqual(self.resolve("--env", self.env(
            access_ip=["10.0.0.1"], access_host="",
            first_port_list=[1, 2]), "udp"),
            ["server=10.0.0.1:1", "server=10.0.0.1:2"])
        self.assertEqual(self.resolve("--env", self.env(
            access_ip=["10.0.0.1"], access_host="",
            second_port_list=[]), "tcp"), [])
        self.assertEqual(run("sig-resolver", "sctp").returncode, 2)


class AppTerminateProbeTest(unittest.TestCase):
    def test_uploads_then_observers_whatever_the_switch(self):
        cases = [
            (["--instance", "1,r1,u1,Anchor", "--instance", "1,r1,u1,Anchor",
              "--instance", "2,r2,u2,Audience", "--remove", "2,r2,u2,Audience",
              "--instance", "3,r3,u3,Audience", "--observers", "2"],
             ["upload app=1 room=r1 user=u1 role=Anchor",
              "upload app=3 room=r3 user=u3 role=Audience",
              "observer index=0 leave_enabled=1",
              "observer index=1 leave_enabled=1"]),
            (["--leave-on-terminate", "0", "--instance", "5,r,u,Anchor",
              "--observers", "1"],
             ["upload app=5 room=r user=u role=Anchor",
              "observer index=0 leave_enabled=0"]),
            ([], []),
        ]
        for args, expected in cases:
            r = run("app-terminate", *args)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout.decode().splitlines(), expected, args)
        self.assertEqual(run("app-terminate", "--instance", "x,r").returncode,
                         2)


class SigMsgMediaProbeTest(unittest.TestCase):
    """sig-msg: the mixing, publishing, statistics and control messages."""

    PROTO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "..", "..", "..", "vexa", "signal", "test",
                             "data")

    def body_text(self, name, setters):
        r = run("sig-msg", "build", name, "--part", "body", "--text",
                stdin=setters.encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode()

    def encode(self, text):
        if shutil.which("protoc") is None:
            self.skipTest("protoc not installed")
        r = subprocess.run(["protoc", "--proto_path=" + self.PROTO_DIR,
                            "--encode=sigmsg_test.Body", "sig_msg_test.proto"],
                           input=text.encode(), capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def test_list_has_the_new_classes(self):
        lines = run("sig-msg", "list").stdout.decode().splitlines()
        for line in [
                "name=StatsReportRequest cmd=0x2011 body_tag=16 kind=build",
                "name=StreamingControlRequest cmd=0x2100 body_tag=9 kind=read",
                "name=StartPublishCdnStreamRequest cmd=0x2033 body_tag=47 "
                "kind=build",
                "name=PublishCdnStreamStateRequest cmd=0x2039 body_tag=50 "
                "kind=read",
                "name=SubPacketResponse cmd=0x2301 body_tag=13 kind=build"]:
            self.assertIn(line, lines)

    def test_relay_name_and_external_kind(self):
        md5 = hashlib.md5(b"room-a_u1_aux").hexdigest()
        text = self.body_text(
            "StartPublishCdnRequest",
            '[["SetSdkAppId",7],["SetStreamId","s1"],["SetStreamType",7],'
            '["SetUserId","u1"],["SetStringRoomId","room-a"]]')
        self.assertIn('  2 2 "%s"\n  3 2 "s1"\n  4 0 1\n' % md5, text)
        text = self.body_text("StopPublishCdnRequest",
                              '[["SetStreamType",1]]')
        self.assertRegex(text, r"^1 0 0\n35 2 \{\n  1 0 \d{13}\n\}\n$")
        text = self.body_text("StartPublishThirdPartyCdnRequest",
                              '[["SetStreamType",7],["SetUrl","u"]]')
        self.assertIn('    3 2 "u"\n    4 2 "aux"\n', text)

    def test_mixing_and_publishing_arguments(self):
        text = self.body_text(
            "StartMixedTranscodingRequest",
            '[["SetStringRoomId","room-a"],["SetMixedTranscodingConfig",'
            '[{"stream_id":"mix","users":[{"input_type":3}]},"s",0]]]')
        self.assertIn('  4 2 {\n    1 2 "room-a"\n    8 0 0\n    9 0 4\n'
                      '    13 0 100\n  }\n', text)
        text = self.body_text(
            "UpdatePublishCdnStreamRequest",
            '[["SetUserInfo","u1"],["SetPublishCdnStreamConfig",[2,"task",'
            '{"mode":4,"mix_stream_identity":{"user_id":"r","int_room_id":5}},'
            '{"width":0,"audio_kbps":0},'
            '{"video_layouts":[{"fixed_user":{"user_id":"u1"}}]}]]]')
        self.assertEqual(text, '1 0 0\n48 2 {\n  1 0 0\n  2 2 "task"\n'
                         '  3 0 1\n  8 2 {\n    1 2 "5"\n    2 0 0\n'
                         '    3 2 "r"\n  }\n}\n')
        bad = run("sig-msg", "build", "StopMixedTranscodingRequest",
                  stdin=b'[["SetMixedTranscodingInfo",["s"]]]')
        self.assertEqual(bad.returncode, 2)

    def test_statistics_records_by_field_number(self):
        text = self.body_text(
            "StatsReportRequest",
            '[["SetTinyId",9],["SetUserId","u1"],'
            '["SetLocalChannelStats",null],'
            '["SetRemoteChannelStats",[{"user_id":"u2","tinyid":5,'
            '"audio":{"1":4096,"5":0,"7":3},"video":[]}]],'
            '["SetEventMessage",[{"event_id":1,"time_ms":2,"param2":0}]]]')
        self.assertNotIn("\n  6 2 {", text)
        self.assertIn('  4 2 {\n    1 2 "u1"\n    2 0 9\n  }\n', text)
        self.assertIn("    4 2 {\n      1 0 4000\n      2 0 0\n      3 0 0\n"
                      "      6 0 0\n      7 0 3\n    }\n", text)
        self.assertIn("  8 2 {\n    1 0 1\n    2 0 2\n    4 0 0\n"
                      "    6 0 0\n  }\n", text)

    def test_readers_of_protoc_encoding(self):
        body = self.encode(
            "streaming_control { video { stream_type: 2 f32: 7 } "
            "jitter { limit_probability: 950 height_factor: 15 } }")
        r = run("sig-msg", "read", "StreamingControlRequest", stdin=body)
        self.assertEqual(r.returncode, 0)
        out = r.stdout.decode().splitlines()
        self.assertIn("GetControlOptions.audio=none", out)
        self.assertIn("GetControlOptions.video.count=1", out)
        self.assertRegex(out[3], r"encoder_mode=-1 .* bitrate_limit=7 "
                         r"encoder_value=none encoder_switch=none$")
        self.assertIn("HasCacheParams=0", out)
        self.assertIn("HasNetEQParams=1", out)
        self.assertIn("GetNetEQParams=expired_duration=-1 "
                      "peak_detector_height_factor=1.5 "
                      "peak_detector_period_factor=0 limit_probability=0.95 "
                      "hold_time=4294967295", out)
        body = self.encode('publish_cdn_stream_state { publish_url: "u" '
                           'state: 3 error_msg: "e" }')
        r = run("sig-msg", "read", "PublishCdnStreamStateRequest", stdin=body)
        self.assertEqual(r.stdout.decode(),
                         'init=1\nGetPublishUrl="u"\n'
                         'GetPublishCdnStreamState=3\nGetErrorMsg="e"\n')
        body = self.encode("stats_report { anchors { tinyid: 0 jitter: 1 } "
                           "anchors { tinyid: 4 loss: 25 } }")
        r = run("sig-msg", "read", "StatsReportResponse", stdin=body)
        self.assertEqual(r.stdout.decode(),
                         "init=1\nGetRemoteAnchorNetInfo.count=1\n"
                         "GetRemoteAnchorNetInfo[0]=tinyid=4 jitter=0 "
                         "loss=25\n")
        r = run("sig-msg", "read", "SubPacketRequest",
                stdin=self.encode("app_id: 7"))
        self.assertEqual(r.returncode, 1)
        self.assertTrue(r.stdout.startswith(b"init=0\n"))


class StatsEstimatorProbeTest(unittest.TestCase):
    def lines(self, *args, stdin):
        r = run(*args, stdin=stdin.encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().splitlines()

    def test_unwrap_kinds(self):
        cases = [
            ("u16", "65535\n0\n65530\n", ["65535", "65536", "65530"]),
            ("u32", "4294967295\n0\n4294967295\n",
             ["4294967295", "4294967296", "4294967295"]),
            ("trunc16", "256\n257\n30000\n60000\n65535\n256\n",
             ["65280", "65281", "95024", "125024", "130559", "130560"]),
            ("trunc16", "256\n5000\nreset\n256\n",
             ["65280", "70024", "130560"]),
            ("trunc16", "reset\n256\n", ["0"]),
            ("trunc32", "4294967295\n0\n", ["8589934591", "8589934592"]),
        ]
        for kind, stdin, want in cases:
            with self.subTest(kind=kind, stdin=stdin):
                self.assertEqual(self.lines("unwrap", kind, stdin=stdin),
                                 want)
        self.assertEqual(run("unwrap", "u16", stdin=b"65536\n").returncode, 2)
        self.assertEqual(run("unwrap", "u8").returncode, 2)

    def test_recv_stats_windows(self):
        script = "".join("0 raw %d\n" % s for s in (1, 2, 3, 5, 6, 8, 9, 10))
        script += "0 fec 4\n100 get\n"
        self.assertEqual(
            self.lines("recv-stats", "1000", stdin=script),
            ["100 expected=10 fec=1 arq=0 lost=2 final_lost=1 received=8"])
        # A copy of the previous window's first packet stays with it.
        script = ("0 raw 1\n0 raw 2\n0 raw 3\n1000 get\n"
                  "1100 raw 10\n1100 raw 11\n1100 raw 12\n1200 raw 1\n"
                  "2000 get\n3000 get\n")
        self.assertEqual(
            self.lines("recv-stats", "1000", stdin=script)[-1],
            "3000 expected=9 fec=0 arq=0 lost=6 final_lost=6 received=3")
        bad = run("recv-stats", "1000", stdin=b"5 get\n4 get\n")
        self.assertEqual(bad.returncode, 2)

    def test_level_detect_reports_full_windows(self):
        stdin = "".join("%d 60\n" % t for t in range(0, 6001, 1000))
        stdin += "7000 40\n8000 70\n13000 70\n"
        self.assertEqual(self.lines("level-detect", "50", "5000", stdin=stdin),
                         ["5000 avg=60", "13000 avg=70"])



class MediaRelayProbeTest(unittest.TestCase):
    """media-relay: fixed sessions on loopback; python peers seal and open."""

    @staticmethod
    def udt(tinyid, room, cmd, seq, payload):
        import struct
        body = struct.pack(">IHQIII", seq + 100, cmd, tinyid, room, 11, seq)
        body += struct.pack(">HHHH", 6, 10003, 2, 0x1234)
        body += struct.pack(">IBB", 9000 + seq, 1, 1) + payload
        total = len(body) + 4
        return b"\x07" + struct.pack(">H", total) + body + b"\x08"

    @staticmethod
    def crypt(packet, key, tag, seal):
        import struct
        from cryptography.hazmat.primitives.ciphers import (Cipher,
                                                            algorithms, modes)
        l = struct.unpack(">H", packet[29:31])[0]
        off = l + 37
        iv, payload = packet[3:15], packet[off:-1]
        if seal:
            enc = Cipher(algorithms.AES(key), modes.GCM(iv)).encryptor()
            out = enc.update(payload) + enc.finalize() + enc.tag[:tag]
        else:
            dec = Cipher(algorithms.AES(key),
                         modes.GCM(iv, payload[-tag:], min_tag_length=tag)
                         ).decryptor()
            out = dec.update(payload[:-tag]) + dec.finalize()
        p = packet[:off] + out + packet[-1:]
        return p[:1] + struct.pack(">H", len(p)) + p[3:]

    def test_reseals_per_receiver_rejects_and_impairs(self):
        import socket
        socks = []
        for _ in range(3):
            s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            s.bind(("127.0.0.1", 0))
            s.settimeout(5)
            self.addCleanup(s.close)
            socks.append(s)
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        ka, kb = os.urandom(16), os.urandom(16)
        a, b = 0x100001001, 0x100001002
        tmp = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", tmp]))
        trace = os.path.join(tmp, "trace.jsonl")
        stats = os.path.join(tmp, "stats.jsonl")
        relay = subprocess.Popen(
            [PROBE, "media-relay", "--listen", "127.0.0.1:%d" % port,
             "--user", "%d=%s@127.0.0.1:%d" % (a, ka.hex(),
                                               socks[0].getsockname()[1]),
             "--user", "%d=%s/8@127.0.0.1:%d" % (b, kb.hex(),
                                                 socks[1].getsockname()[1]),
             "--room", "77", "--impair", "down:%d:blackout=0+600000" % a,
             "--seed", "3", "--trace", trace, "--relay-stats", stats],
            stdout=subprocess.PIPE)
        self.addCleanup(lambda: relay.poll() is None and relay.kill())
        self.addCleanup(relay.stdout.close)
        self.assertEqual(relay.stdout.readline().decode().strip(),
                         "ready listen=127.0.0.1:%d" % port)
        to = ("127.0.0.1", port)
        good = self.crypt(self.udt(a, 77, 1009, 5, b"voice"), ka, 16, True)
        socks[0].sendto(good, to)
        got, src = socks[1].recvfrom(2000)
        self.assertEqual(src, to)
        self.assertEqual(self.crypt(got, kb, 8, False),
                         self.udt(a, 77, 1010, 5, b"voice"))
        # B's packet to A falls into A's blackout.
        socks[1].sendto(self.crypt(self.udt(b, 77, 1011, 1, b"f"), kb, 8,
                                   True), to)
        socks[2].sendto(good, to)  # not entered
        socks[0].sendto(self.crypt(self.udt(b, 77, 1009, 6, b"x"), ka, 16,
                                   True), to)  # bad sender
        socks[0].sendto(self.crypt(self.udt(a, 78, 1009, 6, b"x"), ka, 16,
                                   True), to)  # bad room
        socks[0].sendto(self.crypt(self.udt(a, 77, 1009, 6, b"x"), kb, 16,
                                   True), to)  # decrypt failed
        socks[0].sendto(self.crypt(self.udt(a, 77, 1010, 6, b"x"), ka, 16,
                                   True), to)  # bad command
        socks[0].sendto(self.crypt(self.udt(a, 77, 1013, 5, b"voice"), ka, 16,
                                   True), to)
        got, _ = socks[1].recvfrom(2000)
        self.assertEqual(self.crypt(got, kb, 8, False),
                         self.udt(a, 77, 1014, 5, b"voice"))
        relay.terminate()
        out = relay.stdout.read().decode().splitlines()
        self.assertEqual(relay.wait(), 0)
        self.assertEqual(out, [
            "relay in=8 forwarded=2 not_entered=1 bad_sender=1 bad_room=1 "
            "decrypt_failed=1 bad_command=1",
            "link dir=down user=%d packets=1 lost=0 dup=0 reordered=0 "
            "blackout=1 ratecap=0" % a])
        import json
        lines = [json.loads(l) for l in open(trace)]
        self.assertEqual([l["fate"] for l in lines if l["ev"] == "out"],
                         ["ok", "blackout", "ok"])
        self.assertIn("not_entered", [l["fate"] for l in lines])
        last = json.loads(open(stats).read().splitlines()[-1])
        self.assertEqual(last["rejects"]["bad_room"], 1)
        self.assertEqual(last["links"][0]["blackout"], 1)


class RoomSimMediaOptionsProbeTest(unittest.TestCase):
    """room-sim serve's media options: relay statistics and packet trace."""

    def test_stats_and_trace_of_a_packet_from_an_unknown_endpoint(self):
        import json
        import socket
        tmp = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", tmp]))
        stats = os.path.join(tmp, "stats.jsonl")
        trace = os.path.join(tmp, "trace.jsonl")
        serve = subprocess.Popen(
            [PROBE, "room-sim", "serve", "--addr", "auto", "--access", "1",
             "--impair", "up:*:loss=5,delay=10", "--seed", "9",
             "--forward-all", "--relay-stats", stats, "--trace", trace],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(lambda: serve.poll() is None and serve.kill())
        self.addCleanup(serve.stdout.close)
        ready = serve.stdout.readline().decode().strip()
        m = re.search(r" access1=(\S+):(\d+) ", ready)
        self.assertTrue(m, ready)
        packet = MediaRelayProbeTest.udt(0x100001001, 1, 1009, 3, b"x")
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.sendto(packet, (m.group(1), int(m.group(2))))
        time.sleep(0.2)
        serve.stdin.close()
        self.assertEqual(serve.wait(timeout=10), 0)
        last = json.loads(open(stats).read().splitlines()[-1])
        self.assertEqual(last["rejects"]["not_entered"], 1)
        self.assertEqual(last["subscribe_changes"], 0)
        lines = [json.loads(l) for l in open(trace)]
        self.assertEqual(len(lines), 1)
        self.assertEqual((lines[0]["ev"], lines[0]["fate"], lines[0]["seq"]),
                         ("in", "not_entered", 3))

class StatsCollectProbeTest(unittest.TestCase):
    """stats-collect: the stats collector on a scripted signal manager."""

    def collect(self, scenario):
        import json
        r = run("stats-collect", stdin=json.dumps(scenario).encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().splitlines()

    @staticmethod
    def remote_audio(tinyid, **values):
        record = {"tinyid": tinyid, "user_id": "u%d" % tinyid,
                  "stream_type": 1, "audio_expected_packets": 50,
                  "audio_received_packets": 45}
        record.update(values)
        return record

    def test_heartbeat_collection_and_callbacks(self):
        lines = self.collect({
            "signal": {"rtt": 80, "up_expected": 100, "up_received": 90,
                       "user_id": "me", "tinyid": 7, "own_quality": 1,
                       "server": "127.0.0.1:8000"},
            "system": {"app_cpu": 0.2, "sys_cpu": 0.3, "bandwidth": 900000,
                       "sent_bytes": 5, "received_bytes": 6,
                       "gateway_rtt": 3},
            "device": {"D6": 1},
            "local": [
                {"stream_type": 1, "A1": 65536, "A3": 48000, "N6": 1000,
                 "N8": 500, "N9": 20, "N10": 2, "N11": 3, "N12": 4},
                {"stream_type": 2, "V2": 15, "V3": 512000, "V5": 640,
                 "V6": 360, "V8": 1, "V9": 4, "L14": 5, "L15": 6, "L16": 7}],
            "remote": [
                self.remote_audio(5, S8=123, S1=65536),
                {"tinyid": 5, "user_id": "u5", "stream_type": 2, "R14": 10,
                 "R15": 10, "W2": 320, "W13": [1, 3]}],
            "calls": ["packets", "heartbeat", "collect", "low_performance"]})
        self.assertEqual(lines[0],
                         "heartbeat expected=60 received=55 bandwidth=900000 "
                         "system_cpu=30 audio_bitrate=65536 audio=20,4,2,3 "
                         "video=2:15:512000:1:0:7:5:6")
        self.assertEqual(lines[1:3], [
            "stats_report local=1 remote=0 tinyids=",
            "stats_report local=0 remote=1 tinyids=5"])
        room = lines[3].split()
        self.assertEqual(room[0], "room_stats")
        self.assertIn("local.14=1000", room)
        self.assertIn("local.15=500", room)
        # N8 = 500 gives no loss per mille.
        self.assertFalse([f for f in room if f.startswith("local.13=")])
        self.assertIn("remote.0.27=123", room)
        self.assertEqual(lines[4:6],
                         ["quality user= q=1", "quality user=u5 q=2"])
        self.assertEqual(lines[6],
                         "vexa_stats appCpu=20 systemCpu=30 upLoss=10 "
                         "downLoss=10 rtt=80 gatewayRtt=3 sentBytes=5 "
                         "receivedBytes=6 server=127.0.0.1")
        self.assertEqual(lines[7],
                         "local_stats width=640 height=360 frame_rate=15 "
                         "video_bitrate=500 audio_sample_rate=48000 "
                         "audio_bitrate=64 channel_value=0 stream_type=2 "
                         "audio_capture_flags=1")
        self.assertTrue(lines[8].startswith(
            "remote_stats user_id=u5 audio_packet_loss=12 "), lines[8])
        self.assertIn(" audio_bitrate=64 ", lines[8])
        self.assertIn(" width=320 ", lines[8])
        self.assertEqual(lines[9:], ["low_performance=0"])

    def test_remote_reports_drop_muted_audio_only_users_first(self):
        cases = [(20, [2, 4, 6, 8, 10],
                  ["1,3,5,7,9,10,11,12", "13,14,15,16,17,18,19,20"]),
                 (12, [2], ["1,2,3,4,5,6,7,8", "9,10,11,12"])]
        for count, muted, batches in cases:
            with self.subTest(count=count):
                users = [{"tinyid": i, "media_state": 0x48 if i in muted
                          else 0x49} for i in range(1, count + 1)]
                lines = self.collect({
                    "signal": {"users": users},
                    "remote": [self.remote_audio(i)
                               for i in range(1, count + 1)],
                    "calls": ["collect"]})
                reports = [l for l in lines if l.startswith("stats_report")]
                self.assertEqual(reports, [
                    "stats_report local=0 remote=0 tinyids="] + [
                    "stats_report local=0 remote=%d tinyids=%s" %
                    (b.count(",") + 1, b) for b in batches])

    def test_states_gate_reports_and_quality(self):
        cases = [(3, 3, 2, "1"), (3, 2, 2, "6"), (2, 3, 0, "1"),
                 (2, 1, 0, "6")]
        for room, connection, reports, quality in cases:
            with self.subTest(room=room, connection=connection):
                lines = self.collect({
                    "signal": {"room_state": room,
                               "connection_state": connection, "rtt": 20,
                               "own_quality": 1},
                    "local": [{"stream_type": 1}],
                    "remote": [self.remote_audio(5)],
                    "calls": ["collect"]})
                self.assertEqual(
                    len([l for l in lines if l.startswith("stats_report")]),
                    reports)
                self.assertEqual(
                    [l for l in lines if l.startswith("quality")],
                    ["quality user= q=" + quality,
                     "quality user=u5 q=" + quality])

    def test_low_performance_from_85_percent(self):
        for cpu, low in [(0.85, "1"), (0.849, "0")]:
            with self.subTest(cpu=cpu):
                self.assertEqual(self.collect({
                    "system": {"sys_cpu": cpu},
                    "calls": ["low_performance"]}), ["low_performance=" + low])

    def test_no_local_channel(self):
        lines = self.collect({"remote": [self.remote_audio(5)],
                              "calls": ["heartbeat", "collect"]})
        self.assertEqual(lines[0],
                         "heartbeat expected=50 received=45 bandwidth=0 "
                         "system_cpu=0 audio_bitrate=none audio=none video=")
        self.assertIn("stats_report local=0 remote=0 tinyids=", lines)
        self.assertFalse([l for l in lines if l.startswith("local_stats")])
        self.assertFalse([f for l in lines for f in l.split()
                          if f.startswith("local.")])

    def test_bad_scenarios_exit_2(self):
        for text in ['{"bogus": 1}', '{"local": [{"X1": 1}]}',
                     '{"remote": [{"S23": 1}]}', '{"signal": {"rtt": -1}}',
                     '{"calls": ["dance"]}', "[]", "not json"]:
            with self.subTest(text=text):
                r = run("stats-collect", stdin=text.encode())
                self.assertEqual(r.returncode, 2, r.stdout)


class LocalChannelsProbeTest(unittest.TestCase):
    """local-channels: channels on the local channel base, virtual time;
    a python peer opens what they send with the room key."""

    KEY = bytes(range(16))

    def lines(self, script, *args):
        r = run("local-channels", *args, stdin=script.encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().splitlines()

    @staticmethod
    def out(line):
        fields = dict(f.split("=", 1) for f in line.split()[2:])
        return fields

    def test_redundancy_copies_are_sealed_retransmissions(self):
        import struct
        script = ("0 create 1\n0 key %s 12\n0 start\n"
                  "0 redundancy 1 200\n5 rtt 151\n10 send 1 10\n"
                  "20 rtt 150\n30 send 1 11\n40 send 1 12\n"
                  % self.KEY.hex())
        lines = self.lines(script, "--tinyid", "77", "--room", "9")
        outs = [(l.split()[0], self.out(l)) for l in lines]
        # RTT 151: every packet one copy; RTT 150: even packets only.
        self.assertEqual(
            [(t, o["kind"], o["cmd"], o["seq"]) for t, o in outs],
            [("t=10", "2", "1013", "10"), ("t=10", "0", "1009", "10"),
             ("t=30", "0", "1009", "11"),
             ("t=40", "2", "1013", "12"), ("t=40", "0", "1009", "12")])
        copy = bytes.fromhex(outs[0][1]["hex"])
        original = bytes.fromhex(outs[1][1]["hex"])
        self.assertNotEqual(copy[-21:], original[-21:])
        opened_copy = MediaRelayProbeTest.crypt(copy, self.KEY, 12, False)
        opened = MediaRelayProbeTest.crypt(original, self.KEY, 12, False)
        self.assertEqual(struct.unpack(">H", opened_copy[7:9])[0], 1013)
        self.assertEqual(struct.unpack(">Q", opened_copy[9:17])[0], 77)
        self.assertEqual(struct.unpack(">I", opened_copy[17:21])[0], 9)
        self.assertEqual(opened_copy[-21:], b"\x0a" * 20 + b"\x08")
        self.assertEqual(opened_copy[:7] + opened_copy[9:],
                         opened[:7] + opened[9:])

    def test_chorus_and_video_rates(self):
        script = ("0 create 1\n0 create 2\n0 start\n0 chorus 1\n"
                  "0 redundancy 1 50\n0 redundancy 2 300\n"
                  "1 send 1 1\n2 send 1 2\n3 send 2 1\n")
        kinds = [(l.split()[0], self.out(l)["stream"], self.out(l)["kind"])
                 for l in self.lines(script)]
        self.assertEqual(kinds, [
            ("t=1", "1", "0"),
            ("t=2", "1", "2"), ("t=2", "1", "0"),
            ("t=3", "2", "2"), ("t=3", "2", "2"), ("t=3", "2", "0")])

    def test_arq_answers_and_frame_ids(self):
        script = ("0 create 2\n0 start\n0 remote-empty 0\n"
                  "10 send 2 5\n11 send 2 6\n20 arq 2 4,6\n"
                  "2500 send 2 7\n2600 arq 2 5\n"
                  "3000 frame-id 2 1\n3001 frame-id 2 0\n3002 frame-id 2 1\n"
                  "3003 frame-id 3 0\n3004 frame-id 1 0\n")
        lines = self.lines(script)
        arq = [l for l in lines if " arq-response " in l]
        self.assertEqual(arq, ["t=20 arq-response missing=4",
                               "t=2600 arq-response missing=5"])
        resent = [self.out(l)["seq"] for l in lines
                  if " out " in l and self.out(l)["kind"] == "2"]
        self.assertEqual(resent, ["6"])
        ids = [l for l in lines if " frame-id " in l]
        self.assertEqual(ids, ["t=3000 frame-id gop=1 index=1",
                               "t=3001 frame-id gop=2 index=0",
                               "t=3002 frame-id gop=2 index=1",
                               "t=3003 frame-id gop=1 index=0",
                               "t=3004 frame-id gop=0 index=0"])

    def test_unanswerable_arq_requests_raise_one_keypath_point(self):
        # The 21st request none of whose numbers are held raises the point;
        # the one after resets the count, a partial answer too.
        head = "0 create 2\n0 start\n0 rtt 100\n1 send 2 100\n"
        script = head + "".join("%d arq 2 7\n" % (10 + i)
                                for i in range(43))
        points = [l for l in self.lines(script) if " keypath " in l]
        self.assertEqual(points, ["t=30 keypath event=39001 value=30006",
                                  "t=52 keypath event=39001 value=30006"])
        partial = (head + "".join("%d arq 2 7\n" % (10 + i)
                                  for i in range(20)) +
                   "30 arq 2 7,100\n" +
                   "".join("%d arq 2 7\n" % (31 + i) for i in range(20)))
        self.assertEqual(
            [l for l in self.lines(partial) if " keypath " in l], [])
        slow = head.replace("0 rtt 100", "0 rtt 2000") + "".join(
            "%d arq 2 7\n" % (10 + i) for i in range(30))
        self.assertEqual([l for l in self.lines(slow) if " keypath " in l], [])

    def test_pause_and_stop_on_the_manager(self):
        # Pause keeps the channels (sending resumes after the next start);
        # stop drops the audio channel, so a later send is refused.
        script = ("0 create 1\n0 create 2\n0 start\n1 send 1 1\n"
                  "2 pause\n3 start\n4 send 1 2\n5 send 2 3\n")
        outs = [(l.split()[0], self.out(l)["stream"], self.out(l)["seq"])
                for l in self.lines(script) if " out " in l]
        self.assertEqual(outs, [("t=1", "1", "1"), ("t=4", "1", "2"),
                                ("t=5", "2", "3")])
        r = run("local-channels",
                stdin=b"0 create 1\n0 start\n1 stop\n2 send 1 2\n")
        self.assertEqual(r.returncode, 2, r.stderr)

    def test_rejects_bad_lines(self):
        for script in ["0 send 1 3\n", "5 create 1\n4 start\n",
                       "0 create 9\n", "0 create 1\n0 arq 1 x\n",
                       "0 key zz 16\n"]:
            with self.subTest(script=script):
                r = run("local-channels", stdin=script.encode())
                self.assertEqual(r.returncode, 2, r.stderr)


class SigClientProbeTest(unittest.TestCase):
    """sig-client against room-sim serve: a join by key exchange, then one
    on the token kept in the same store; in a network namespace of its own
    when one can be made, else on plain loopback."""

    SIG = "user-signature-not-for-logs"
    SCRIPT = r"""
set -e
cd "$TMP"
mkfifo sim.in
"$PROBE" room-sim serve --addr auto --access 2 --transcript "$TMP/t.jsonl" \
    < sim.in > ready.txt 2> sim.err &
SIM=$!
exec 3> sim.in
for i in $(seq 100); do [ -s ready.txt ] && break; sleep 0.05; done
ENV=$(sed -n 's/.* env=//p' ready.txt)
for run in 1 2; do
  "$PROBE" sig-client --env "$ENV" --root "$TMP/root" --app 1400000001 \
      --user u1 --sig "$SIG" --room 1234 --trace \
      0:join 0:wait-join:20000 900:state 1000:end > run$run.txt 2> run$run.err
done
exec 3>&-
kill $SIM 2>/dev/null || true
wait $SIM || true
"""

    def run_script(self):
        return _run_sim_script(self, self.SCRIPT, 60, SIG=self.SIG)

    def test_joins_by_key_exchange_then_by_token(self):
        import json
        tmp, read = self.run_script()
        ready = read("ready.txt")
        addr = re.search(r"ready addr=(\S+)", ready).group(1)
        for run, auth in (("1", "key"), ("2", "token")):
            out = read("run%s.txt" % run)
            lines = out.splitlines()
            joins = [l for l in lines if " event OnJoinRoom " in l]
            self.assertEqual(len(joins), 1, out)
            m = re.match(r"^t=(\d+) event OnJoinRoom code=0 role=20 "
                         r"message=OK\.$", joins[0])
            self.assertTrue(m, joins[0])
            # The steps after the join wait for its result (real time
            # under load decides when); it came well within that bound.
            self.assertNotIn("wait-join timed out", out)
            sends = [l for l in lines if " send cmd=0x3001 " in l]
            self.assertTrue(sends, out)
            self.assertRegex(sends[0], r"^t=\d+ send cmd=0x3001 seq=\d+ "
                             r"to=%s:\d+ proto=udp auth=%s$"
                             % (re.escape(addr), auth))
            self.assertRegex(out, r"t=\d+ recv cmd=0x3002 seq=\d+ "
                             r"from=%s:\d+ code=0" % re.escape(addr))
            self.assertRegex(out, r"t=\d+ send cmd=0x2001 seq=\d+ "
                             r"to=%s:\d+ proto=udp auth=token" % re.escape(addr))
            states = [l for l in lines if re.match(r"^t=\d+ state=", l)]
            self.assertEqual(len(states), 1, out)
            self.assertGreater(lines.index(states[0]), lines.index(joins[0]))
            self.assertRegex(states[0], r"^t=(9\d\d|\d{4,}) state=JoinedRoom "
                             r"conn=3 protocol=udp server=%s:\d+ tinyid=\d+ "
                             r"room_index=\d+ rtt=\d+ quality=\d+"
                             r"( role=\d+)? scene=\d+ perf=\d+$" % re.escape(addr))
            self.assertRegex(out, r"(?m)^t=\d+ kpp event=30001 code=0$")
            for text in (out, read("run%s.err" % run)):
                self.assertNotIn(self.SIG, text)
        queries = [json.loads(l) for l in read("t.jsonl").splitlines()
                   if '"cmd":"0x3001"' in l and '"dir":"in"' in l]
        self.assertEqual([q["key"] for q in queries], ["ecdh", "token"])

class SigClientParamsProbeTest(unittest.TestCase):
    """sig-client hands the join's values to the engine as given, 0 and
    empty texts too: the engine's own checks answer, in their order (room,
    app id, user id, signature), before anything is sent."""

    ENV = '{"vexa_env":{"access_host":"","access_ip":["127.0.0.1"]}}'

    def test_engine_checks_answer_zero_and_empty_values(self):
        app = ["--app", "1400000001"]
        user = ["--user", "u1", "--sig", "s"]
        room = ["--room", "1234"]
        cases = [
            (["--app", "0"] + user + room, -3317, "Sdk app id invalid!"),
            (["--app", "0", "--user", "", "--sig", ""] + room, -3317,
             "Sdk app id invalid!"),
            (["--app", "0"] + user + ["--room", "0"], -3318,
             "Room id is invalid!"),
            (["--app", "0"] + user + ["--str-room", ""], -3318,
             "Room id is invalid!"),
            (app + ["--user", "", "--sig", ""] + room, -3319,
             "User id invalid!"),
            (app + ["--user", "u1", "--sig", ""] + room, -3320,
             "User sig invalid!"),
        ]
        for values, code, message in cases:
            with self.subTest(values=values):
                with tempfile.TemporaryDirectory() as root:
                    r = run("sig-client", "--env", self.ENV, "--root", root,
                            *values, "--trace", "0:join", "200:end")
                self.assertEqual(r.returncode, 0, r.stderr[-2000:])
                out = r.stdout.decode()
                joins = re.findall(r"(?m)^t=\d+ event OnJoinRoom code=(-?\d+) "
                                   r"role=20 message=(.*)$", out)
                self.assertEqual(joins, [(str(code), message)], out)
                self.assertNotIn(" send ", out)

    def test_wait_join_holds_the_later_steps_until_the_result_or_its_bound(self):
        app = ["--app", "1400000001", "--user", "u1", "--sig", "s",
               "--room", "1234"]
        with tempfile.TemporaryDirectory() as root:
            # The engine refuses the join at once: the held step follows it
            # at its own time, without waiting out the bound.
            r = run("sig-client", "--env", self.ENV, "--root", root,
                    "--app", "0", *app[2:], "0:join", "0:wait-join:60000",
                    "100:state", "100:end")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        lines = r.stdout.decode().splitlines()
        self.assertRegex(lines[0], r"^t=\d+ event OnJoinRoom code=-3317 ")
        self.assertRegex(lines[1], r"^t=(\d{3,}) state=")
        self.assertNotIn("wait-join timed out", "\n".join(lines))
        with tempfile.TemporaryDirectory() as root:
            # No join at all: the bound ends the wait.
            r = run("sig-client", "--env", self.ENV, "--root", root, *app,
                    "0:wait-join:200", "50:state", "50:end")
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        out = r.stdout.decode().splitlines()
        self.assertRegex(out[0], r"^t=(2\d\d|\d{4,}) wait-join timed out$")
        self.assertRegex(out[1], r"^t=\d+ state=")
        for step in ("0:wait-join", "0:wait-join:0", "0:wait-join:x"):
            with self.subTest(step=step):
                with tempfile.TemporaryDirectory() as root:
                    r = run("sig-client", "--env", self.ENV, "--root", root,
                            *app, step)
                self.assertEqual(r.returncode, 2)


class CompletionSimProbeTest(unittest.TestCase):
    """completion-sim over the real completion_report channel against an
    HTTPS peer on loopback that records each POST with its arrival time."""
    PROTO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                             "..", "..", "..", "vexa", "stats", "test",
                             "data")
    TIMES_SCRIPT = (
        "import os, time\n"
        "def handle(handler, body, state):\n"
        "    with open(os.path.join(state, 'times.txt'), 'a') as f:\n"
        "        f.write('%f\\n' % time.time())\n"
        "    return False\n")
    SCRIPT = "\n".join([
        "0 sm app=1400000123 user=alice role=20 tinyid=77 "
        "server=10.1.2.3:8000 room=r1 client_ip=1.2.3.4 remote=88:bob",
        "0 kpp 30001",
        '50 stats {"user": {"1": "alice", "2": 77, "3": 20}, '
        '"basic": {"1": 10}}',
        "100 kpp 30009 code=0",
        "200 kpp 34001 code=2",
        "300 kpp 30009 code=0",
        "1000 kpp 30001",
        "1010 kpp 30005",
        "1020 kpp 30013 code=777",
        '1050 stats {"user": {"1": "alice", "2": 77, "3": 20}, '
        '"remote": [{"1": {"1": "bob", "2": 88, "3": 20}, "13": 1, '
        '"8": 3}]}',
        "1060 accumulated 40008 88 1",
        "1070 accumulated 40009 88 1",
        "1100 kpp 30009 code=5",
        "1200 end", ""])

    @classmethod
    def setUpClass(cls):
        cls.pb2 = None
        if shutil.which("openssl") is not None:
            cls.pb2 = completion_report_pb2(cls.PROTO_DIR)

    def setUp(self):
        if self.pb2 is None:
            self.skipTest("protoc, openssl or python3-protobuf is missing")
        self.work = tempfile.mkdtemp()
        script = os.path.join(self.work, "times.py")
        with open(script, "w") as f:
            f.write(self.TIMES_SCRIPT)
        self.peer = ScriptedFake(script=script)
        self.key = os.urandom(16)

    def tearDown(self):
        self.peer.stop()
        shutil.rmtree(self.work, ignore_errors=True)

    def sim(self, script, *args):
        import json
        env = dict(os.environ)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        env.update({"KORA_QUALITY_REPORT_KEY": self.key.hex(),
                    "KORA_CA_BUNDLE": self.peer.ca, "HOME": self.work})
        url = self.peer.base() + "/end_report"
        return subprocess.run(
            [PROBE, "completion-sim", "--env",
             json.dumps({"vexa_env": {"end_report": url}}), *args],
            input=script.encode(), capture_output=True, env=env,
            timeout=60, cwd=self.work)

    def open_request(self, envelope):
        total, version = struct.unpack(">II", envelope[:8])
        self.assertEqual((total, version), (len(envelope), 2000))
        plain, _ = tea_open(envelope[18:], self.key)
        head = struct.unpack(">I", plain[:4])[0]
        seq, app = struct.unpack(">II", plain[4:12])
        n = struct.unpack(">I", plain[head:head + 4])[0]
        body = plain[head + 4:head + n]
        request = self.pb2.CompletionReportRequest()
        request.ParseFromString(body)
        return seq, app, request

    def test_reports_reach_the_service_over_tls(self):
        import time
        dump = os.path.join(self.work, "dump")
        os.mkdir(dump)
        start = time.time()
        r = self.sim(self.SCRIPT, "--wait-ms", "15000", "--dump", dump)
        self.assertEqual(r.returncode, 0, r.stderr[-3000:])
        lines = r.stdout.decode().splitlines()
        kinds = [l.split(" bytes=")[0] for l in lines]
        self.assertEqual(kinds, [
            "t=0 warning=discard",
            "t=1000 send kind=reenter delay_ms=0",
            "t=1000 send kind=report delay_ms=3000",
            "t=1060 accumulated=3",
            "t=1070 accumulated=none",
            "t=1100 send kind=report delay_ms=0",
            "sent=3 pending=0"], lines)
        self.assertEqual(len(os.listdir(dump)), 6)

        posts = [q for q in self.peer.requests() if q["method"] == "POST"]
        self.assertEqual(len(posts), 3)
        self.assertTrue(all(q["path"] == "/end_report" for q in posts))
        with open(os.path.join(self.peer.dir, "times.txt")) as f:
            times = [float(t) for t in f.read().split()]
        reports = {}
        for q, at in zip(posts, times):
            seq, app, request = self.open_request(q["body"])
            self.assertEqual(app, 1400000123)
            self.assertEqual(request.f1, 1400000123)
            self.assertEqual(request.f6.f1, 1001)
            self.assertEqual(seq, request.f4 & 0x7FFFFFFF)
            report = self.pb2.CompletionReport()
            report.ParseFromString(request.f6.f2)
            if report.HasField("f9"):
                reports[report.f9.f20] = (report, request, at)
            else:
                reenter = self.pb2.PathReenterRoomReport()
                reenter.ParseFromString(request.f6.f2)
                self.assertEqual(len(reenter.f6), 1)
                self.assertEqual(reenter.f6[0].f10, 2)
                self.assertEqual(reenter.f7, "r1")
                reenter_at = at
        # The failed join carries the access server's code.
        failed, failed_request, failed_at = reports[777]
        self.assertEqual(failed.f9.f18, 777)
        self.assertEqual(failed_request.f2, 77)
        self.assertEqual(failed_request.f4, failed.f8)
        # The finished session went 3000 ms after the next join start.
        done, _, done_at = reports[0]
        self.assertEqual(done.f9.f14, 100)
        self.assertEqual(done.f13, "r1")
        self.assertEqual(done.f4, 0x0302010A)
        self.assertEqual(done.f6, 8000)
        self.assertEqual(done.f16, 0x04030201)
        self.assertEqual(done.f2.f1, "alice")
        self.assertGreaterEqual(done_at - min(reenter_at, failed_at), 2.9)
        self.assertLess(done_at - start, 14)
        self.assertNotEqual(done.f8, failed.f8)

    def test_without_a_peer_packets_stay_pending(self):
        self.peer.stop()
        r = self.sim("0 sm app=1 user=a role=20\n0 kpp 30001\n"
                     "10 kpp 30009 code=3\n20 end\n", "--wait-ms", "300")
        self.assertEqual(r.returncode, 0, r.stderr[-3000:])
        self.assertEqual(r.stdout.decode().splitlines()[-2:],
                         ["t=10 send kind=report delay_ms=0 bytes=" +
                          r.stdout.decode().split("bytes=")[1].split()[0],
                          "sent=1 pending=1"])

    def test_stats_numbers_of_any_width_fit_or_are_refused(self):
        # The tinyid is 64 bits, the role 32; nothing is wrapped or cut.
        self.peer.stop()
        cases = [("77", "20", 0), ("5000000000", "20", 0),
                 ("77", "4294967295", 0), ("77", "20.0", 0),
                 ("77", "4294967296", 2), ("77", "-1", 2), ("-1", "20", 2),
                 ("77", "20.5", 2)]
        for tinyid, role, code in cases:
            with self.subTest(tinyid=tinyid, role=role):
                r = self.sim("0 sm app=1 user=a role=20\n0 kpp 30001\n"
                             '10 stats {"user": {"1": "alice", "2": %s, '
                             '"3": %s}}\n20 end\n' % (tinyid, role),
                             "--wait-ms", "100")
                self.assertEqual(r.returncode, code, r.stderr[-2000:])

    def test_bad_lines_are_refused(self):
        for script in ["x kpp 1\n", "5 kpp\n", "5 sm nokey\n",
                       "5 stats {bad\n",
                       "10 kpp 1\n5 kpp 1\n", "1 frob\n"]:
            with self.subTest(script=script):
                r = self.sim(script)
                self.assertEqual(r.returncode, 2, r.stdout)


class SigClientKeepAliveProbeTest(unittest.TestCase):
    """sig-client kept in the room by room-sim serve: a kick-out answered and
    followed by a quit with reason 4; a host push in pieces 2, 0, 1 answered
    piece by piece that gives its user; a 12-s blackout re-joined."""

    SCRIPT = r"""
set -e
cd "$TMP"
mkfifo sim.in
"$PROBE" room-sim serve --addr auto --access 2 --transcript "$TMP/t.jsonl" \
    < sim.in > ready.txt 2> sim.err &
SIM=$!
exec 3> sim.in
for i in $(seq 100); do [ -s ready.txt ] && break; sleep 0.05; done
ENV=$(sed -n 's/.* env=//p' ready.txt)
"$PROBE" sig-client --env "$ENV" --root "$TMP/root" --app 1400000001 \
    --user u1 --sig s1 --room 1234 --trace $STEPS > run.txt 2> run.err &
CLIENT=$!
sleep 1.5
eval "$ACTIONS"
wait $CLIENT
exec 3>&-
kill $SIM 2>/dev/null || true
wait $SIM || true
"""

    def run_script(self, steps, actions):
        tmp = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", tmp]))
        env = dict(os.environ, PROBE=PROBE, TMP=tmp, STEPS=steps,
                   ACTIONS=actions)
        r = subprocess.run(["sh", "-c", self.SCRIPT], capture_output=True,
                           timeout=90, env=env)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        with open(os.path.join(tmp, "run.txt")) as f:
            out = f.read()
        with open(os.path.join(tmp, "t.jsonl")) as f:
            transcript = f.read()
        return out, transcript

    def test_kick_out_is_answered_then_quit_with_reason_4(self):
        out, _ = self.run_script(
            "0:join 3000:end", 'echo "kick all 7 go away" >&3')
        self.assertRegex(out, r"(?m)^t=\d+ event OnKickOut code=7 "
                         r"message=go away$")
        self.assertRegex(out, r"(?m)^t=\d+ send cmd=0x210b seq=\d+ index=0$")
        kick = out.index("event OnKickOut")
        self.assertRegex(out[kick:], r"(?m)^t=\d+ send cmd=0x200d seq=\d+ "
                         r"to=\S+ proto=udp auth=token$")

    def test_host_push_in_pieces(self):
        push = ('echo \'push all 0x2102 {"1": {"1": 777, "2": "u2", "4": 8}}'
                ' split=3 order=2,0,1\' >&3')
        out, _ = self.run_script("0:join 2500:state 2600:end", push)
        answers = re.findall(r"(?m)^t=\d+ send cmd=0x2301 seq=\d+ index=(\d)$",
                             out)
        self.assertEqual(answers, ["2", "0", "1"], out)
        self.assertRegex(out, r"(?m)^t=\d+ send cmd=0x2103 ")
        self.assertRegex(out, r"(?m)^t=\d+ event OnUserEnter users=u2$")
        self.assertRegex(out, r"(?m)^t=\d+ event OnUserOnline users=u2$")
        self.assertRegex(out, r"(?m)^t=\d+ state=JoinedRoom conn=3 .* "
                         r"rtt=\d+ quality=[1-5]( role=\d+)? scene=\d+ "
                         r"perf=\d+$")

    def test_redirect_rejoins_with_its_code_and_reason_6(self):
        out, transcript = self.run_script(
            "0:join 3500:state 3600:end", 'echo "redirect all 9 moved" >&3')
        redirect = out.index("kpp event=34001 code=6")
        self.assertRegex(out[:redirect], r"(?m)^t=\d+ send cmd=0x2113 ")
        self.assertRegex(out[redirect:], r"(?m)^t=\d+ send cmd=0x2001 ")
        self.assertRegex(out, r"(?m)^t=\d+ state=JoinedRoom conn=3 ")
        self.assertEqual(out.count("event OnJoinRoom code=0"), 1, out)

    def test_second_user_enters_and_leaves(self):
        actions = (
            "ADDR=$(sed -n 's/^ready addr=\\([^ ]*\\).*/\\1/p' ready.txt); "
            "KEY=$(sed -n 's/.* public_key=\\([0-9a-fA-F]*\\).*/\\1/p' "
            "ready.txt); "
            '"$PROBE" room-sim client --sim "$ADDR" --public-key "$KEY" '
            "--user u2 --room 1234 --media 8 --stay-ms 1500 > c2.txt")
        out, _ = self.run_script("0:join 6000:end", actions)
        lines = [l.split(" ", 1)[1] for l in out.splitlines()
                 if " event OnUser" in l]
        for line in ("event OnUserEnter users=u2",
                     "event OnUserOnline users=u2",
                     "event OnUserExit users=u2",
                     "event OnUserOffline users=u2"):
            self.assertIn(line, lines, out)
        self.assertLess(lines.index("event OnUserEnter users=u2"),
                        lines.index("event OnUserExit users=u2"))

    def test_udp_silent_and_access_killed_rejoins_over_tcp(self):
        actions = ('echo "silence signal-udp on" >&3; echo "kill access1" >&3')
        out, _ = self.run_script("0:join 38000:state 38100:end", actions)
        self.assertRegex(out, r"(?m)^t=\d+ event OnConnectionStateChanged "
                         r"old=3 new=1$")
        states = re.findall(r"(?m)^t=\d+ state=(\S+) conn=(\d) "
                            r"protocol=(\S+) server=(\S+) ", out)
        self.assertEqual(len(states), 1, out)
        self.assertEqual(states[0][:3], ("JoinedRoom", "3", "tcp"), out)

    def test_blackout_rejoins(self):
        actions = ('echo "silence access1 on" >&3; echo "silence access2 on"'
                   ' >&3; echo "silence signal on" >&3; sleep 12; '
                   'echo "silence access1 off" >&3; echo "silence access2 off"'
                   ' >&3; echo "silence signal off" >&3')
        out, _ = self.run_script("0:join 20000:state 20100:end", actions)
        m = re.search(r"(?m)^t=(\d+) event OnConnectionStateChanged old=3 "
                      r"new=1$", out)
        self.assertTrue(m, out)
        self.assertGreaterEqual(int(m.group(1)), 1500 + 7500)
        self.assertLessEqual(int(m.group(1)), 1500 + 10500 + 500)
        self.assertRegex(out, r"(?m)^t=\d+ event OnConnectionStateChanged "
                         r"old=1 new=2$")
        m = re.findall(r"(?m)^t=(\d+) event OnConnectionStateChanged old=2 "
                       r"new=3$", out)
        self.assertTrue(m, out)
        self.assertLessEqual(int(m[-1]), 1500 + 12000 + 5000 + 500)


class SigClientInRoomProbeTest(unittest.TestCase):
    """Two sig-clients in one room of room-sim serve: A's reliable ordered
    custom message reaches B once with A's user id and is answered to A;
    five ability notices of A send one change-ability request; a key-frame
    request and a subscription go through the proxy from another thread;
    the settings show in "state"."""

    SCRIPT = r"""
set -e
cd "$TMP"
mkfifo sim.in
"$PROBE" room-sim serve --addr auto --access 2 --transcript "$TMP/t.jsonl" \
    < sim.in > ready.txt 2> sim.err &
SIM=$!
exec 3> sim.in
for i in $(seq 100); do [ -s ready.txt ] && break; sleep 0.05; done
ENV=$(sed -n 's/.* env=//p' ready.txt)
"$PROBE" sig-client --env "$ENV" --root "$TMP/rootb" --app 1400000001 \
    --user ub --sig sb --room 1234 0:join 4300:end > b.txt 2> b.err &
B=$!
"$PROBE" sig-client --env "$ENV" --root "$TMP/roota" --app 1400000001 \
    --user ua --sig sa --room 1234 --trace 300:join \
    "1500:msg:1:1:1:hello:from a" 1600:json:{\"k\":1} \
    2000:ability 2100:ability 2200:ability 2300:ability 2400:ability \
    2500:keyframe:777:2 2600:subscribe:777=1,778=3 \
    3000:scene:4 3000:perf:2 3000:chorus:1 3000:framework:9: \
    3800:state 3900:end > a.txt 2> a.err
wait $B
exec 3>&-
kill $SIM 2>/dev/null || true
wait $SIM || true
"""

    def run_script(self):
        import json
        tmp = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", tmp]))
        env = dict(os.environ, PROBE=PROBE, TMP=tmp)
        r = subprocess.run(["sh", "-c", self.SCRIPT], capture_output=True,
                           timeout=90, env=env)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        def read(name):
            with open(os.path.join(tmp, name)) as f:
                return f.read()
        requests = [json.loads(l) for l in read("t.jsonl").splitlines()
                    if '"dir":"in"' in l]
        return read("a.txt"), read("b.txt"), requests

    def test_messages_abilities_and_proxy_calls(self):
        a, b, requests = self.run_script()
        received = re.findall(r"(?m)^t=\d+ event OnCustomMessageReceived "
                              r"stream=1 seq=(\d+) missed=\d+ user=(\S+) "
                              r"data=(.*)$", b)
        self.assertEqual(len(received), 1, b)
        seq, user, data = received[0]
        self.assertEqual(user, "ua")
        self.assertEqual(data, "hello:from a")
        self.assertRegex(a, r"(?m)^t=\d+ event OnCustomMessageSent "
                         r"stream=1 seq=%s$" % seq)
        self.assertLessEqual(int(seq), 16383)
        # A's requests, by the tinyid of its custom message.
        sent = [q for q in requests if q["cmd"] == "0x2401"]
        self.assertEqual(len(sent), 1)
        tinyid = sent[0]["tinyid"]
        mine = [q for q in requests if q["tinyid"] == tinyid]
        abilities = [q for q in mine if q["cmd"] == "0x2007"]
        # The five notices, and the scene, performance and chorus settings
        # within 500 ms of the last: no more than one change each burst.
        self.assertEqual(len(abilities), 2, [q["t_ms"] for q in abilities])
        self.assertGreaterEqual(abilities[1]["t_ms"] - abilities[0]["t_ms"],
                                250)
        for cmd in ("0x201b", "0x200b", "0x2015"):
            self.assertTrue([q for q in mine if q["cmd"].lower() == cmd],
                            cmd)
        self.assertRegex(a, r"(?m)^t=3[89]\d\d state=JoinedRoom .* "
                         r"scene=4 perf=2$")


class AudioEncodeProbeTest(unittest.TestCase):
    """audio-encode: PCM that ffmpeg makes goes through the default audio
    encoder; the packets, wrapped here in Ogg, are decoded by ffmpeg's own
    Opus decoder."""

    PRE_SKIP = 312  # the encoder's look-ahead at 48 kHz

    def setUp(self):
        import shutil
        if not shutil.which("ffmpeg"):
            self.skipTest("ffmpeg not installed")
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def ffmpeg(self, *args):
        r = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *args],
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r

    def sine(self, hz, seconds, rate=48000, channels=1):
        out = os.path.join(self.dir.name, "in.raw")
        self.ffmpeg("-f", "lavfi", "-i",
                    "sine=frequency=%d:sample_rate=%d:duration=%s"
                    % (hz, rate, seconds),
                    "-ac", str(channels), "-f", "s16le", out)
        with open(out, "rb") as f:
            return f.read()

    def encode(self, pcm, *args):
        r = run("audio-encode", *args, stdin=pcm)
        self.assertEqual(r.returncode, 0, r.stderr)
        lines = r.stdout.decode().splitlines()
        packets = []
        for line in lines:
            if line.startswith("packet "):
                f = dict(x.split("=", 1) for x in line.split()[1:])
                data = bytes.fromhex(f["hex"])
                self.assertEqual(len(data), int(f["bytes"]))
                packets.append((int(f["frame"]), data))
        return lines, packets, r.stderr.decode()

    @staticmethod
    def ogg_crc(data):
        crc = 0
        for byte in data:
            crc ^= byte << 24
            for _ in range(8):
                crc = ((crc << 1) ^ 0x04C11DB7 if crc & 0x80000000
                       else crc << 1) & 0xFFFFFFFF
        return crc

    @classmethod
    def ogg_page(cls, flags, granule, seq, payload):
        lacing = bytes([255] * (len(payload) // 255) + [len(payload) % 255])
        head = (b"OggS" + bytes([0, flags]) + struct.pack("<qII", granule,
                                                          0x4B4F5241, seq)
                + b"\0\0\0\0" + bytes([len(lacing)]) + lacing)
        page = bytearray(head + payload)
        page[22:26] = struct.pack("<I", cls.ogg_crc(page))
        return bytes(page)

    def decode(self, packets, channels, frame_ms):
        """The packets as an Ogg Opus file, one packet a page, decoded by
        ffmpeg to 48 kHz s16le."""
        head = (b"OpusHead" + bytes([1, channels])
                + struct.pack("<HIhB", self.PRE_SKIP, 48000, 0, 0))
        tags = b"OpusTags" + struct.pack("<I", 4) + b"test" + \
            struct.pack("<I", 0)
        pages = [self.ogg_page(2, 0, 0, head), self.ogg_page(0, 0, 1, tags)]
        granule = 0
        for i, (_, data) in enumerate(packets):
            granule += frame_ms * 48
            last = i == len(packets) - 1
            pages.append(self.ogg_page(4 if last else 0, granule, i + 2, data))
        ogg = os.path.join(self.dir.name, "out.ogg")
        with open(ogg, "wb") as f:
            f.write(b"".join(pages))
        raw = os.path.join(self.dir.name, "out.raw")
        self.ffmpeg("-c:a", "opus", "-i", ogg, "-f", "s16le", "-ar", "48000",
                    "-ac", str(channels), raw)
        import array
        samples = array.array("h")
        with open(raw, "rb") as f:
            samples.frombytes(f.read())
        return samples[::channels], samples

    @staticmethod
    def frequency(mono, rate=48000):
        ups = [i for i in range(1, len(mono))
               if mono[i - 1] < 0 <= mono[i]]
        if len(ups) < 2:
            return 0
        return (len(ups) - 1) * rate / (ups[-1] - ups[0])

    def test_tone_comes_back_at_its_frequency_and_length(self):
        cases = [("mono 20 ms", 1, 1000, []),
                 ("stereo 20 ms", 2, 440, ["--channels", "2"]),
                 ("mono 40 ms", 1, 700, ["--frame-ms", "40"])]
        for name, channels, hz, args in cases:
            with self.subTest(name):
                frame_ms = 40 if "40" in args else 20
                pcm = self.sine(hz, 1, channels=channels)
                self.assertEqual(len(pcm), 96000 * channels)
                lines, packets, _ = self.encode(pcm, *args)
                self.assertEqual(lines[0], "init ok=1")
                step = frame_ms // 20
                self.assertEqual([f for f, _ in packets],
                                 list(range(step - 1, 50, step)))
                # Constant 51200 bit/s.
                self.assertEqual({len(d) for _, d in packets},
                                 {128 * step})
                self.assertEqual(lines[-2],
                                 "params channels=%d sample_rate=48000 "
                                 "frame_ms=%d bits=16 bitrate=51200"
                                 % (channels, frame_ms))
                self.assertEqual(lines[-1], "stats empty=1")
                mono, _ = self.decode(packets, channels, frame_ms)
                self.assertEqual(len(mono), 48000 - self.PRE_SKIP)
                self.assertAlmostEqual(self.frequency(mono[960:]), hz,
                                       delta=hz * 0.02)
                peak = max(abs(x) for x in mono[960:])
                self.assertGreater(peak, 2000)

    def test_bitrate_changes_reach_the_packets_not_the_params(self):
        pcm = self.sine(440, 0.6)
        lines, packets, _ = self.encode(
            pcm, "--set-bitrate", "32000@10", "--set-bitrate", "64000@20")
        sizes = [len(d) for _, d in packets]
        self.assertEqual(sizes, [128] * 10 + [80] * 10 + [160] * 10)
        self.assertIn("params channels=1 sample_rate=48000 frame_ms=20 "
                      "bits=16 bitrate=51200", lines)
        mono, _ = self.decode(packets, 1, 20)
        self.assertEqual(len(mono), 30 * 960 - self.PRE_SKIP)
        self.assertAlmostEqual(self.frequency(mono[960:]), 440, delta=9)

    def test_settings_it_cannot_run_give_no_packets_and_an_error(self):
        pcm = self.sine(440, 0.2)
        cases = [(["--bits", "24"], "bits=24",
                  "OpusEncoder only support 16bits per channel"),
                 (["--frame-ms", "30"], "frame_ms=30",
                  "OpusEncoder doesn't support frame length: 30"),
                 (["--rate", "44100"], "sample_rate=44100",
                  "opus_encoder_create failed: ")]
        for args, field, error in cases:
            with self.subTest(args=args):
                lines, packets, err = self.encode(pcm, *args)
                self.assertEqual(lines[0], "init ok=0")
                self.assertEqual(packets, [])
                self.assertIn(field, lines[-2])
                self.assertEqual(lines[-1], "stats empty=1")
                self.assertIn(error, err)

    def test_a_short_last_block_is_refused(self):
        pcm = self.sine(440, 0.1)[:1920 * 3 + 1000]
        lines, packets, err = self.encode(pcm)
        self.assertEqual([f for f, _ in packets], [0, 1, 2])
        self.assertIn("OpenEncoder::Encode() frame length must be 20ms", err)

    def test_bad_arguments_are_usage_errors(self):
        for args in (["--channels"], ["--set-bitrate", "32000"],
                     ["--set-bitrate", "1@-1"], ["--rate", "x"], ["--what", "1"]):
            with self.subTest(args=args):
                r = run("audio-encode", *args)
                self.assertEqual(r.returncode, 2)


class SigClientPublishProbeTest(unittest.TestCase):
    """sig-client publishing against room-sim serve: publish-media-stream
    start, update and stop with the server's task ids; a task id persisted by
    a killed process and stopped by the next one; time-outs of the
    publish-media-stream, relayed and external CDN starts."""

    SCRIPT = r"""
set -e
cd "$TMP"
mkfifo sim.in
"$PROBE" room-sim serve --addr auto --access 2 --transcript "$TMP/t.jsonl" \
    < sim.in > ready.txt 2> sim.err &
SIM=$!
exec 3> sim.in
for i in $(seq 100); do [ -s ready.txt ] && break; sleep 0.05; done
ENV=$(sed -n 's/.* env=//p' ready.txt)
eval "$RULES"
sleep 0.2
client() {
  "$PROBE" sig-client --env "$ENV" --root "$TMP/root" --app 1400000001 \
      --user u1 --sig s1 --room 1234 "$@"
}
eval "$RUN"
exec 3>&-
kill $SIM 2>/dev/null || true
wait $SIM || true
"""

    def run_script(self, run, rules=""):
        import json
        tmp = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", tmp]))
        env = dict(os.environ, PROBE=PROBE, TMP=tmp, RUN=run, RULES=rules)
        r = subprocess.run(["sh", "-c", self.SCRIPT], capture_output=True,
                           timeout=90, env=env)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        outs = {}
        for name in ("run.txt", "run2.txt"):
            path = os.path.join(tmp, name)
            if os.path.exists(path):
                with open(path) as f:
                    outs[name] = f.read()
        with open(os.path.join(tmp, "t.jsonl")) as f:
            transcript = [json.loads(l) for l in f if l.strip()]
        return outs, transcript

    @staticmethod
    def bodies(transcript, cmd):
        return [e["body"] for e in transcript
                if e.get("dir") == "in" and e.get("cmd") == cmd]

    def test_start_update_stop_with_task_ids(self):
        run = ("client 0:join 1500:pub-start:1:rtmp://cdn.test:1935/live/a?k=1 "
               "1500:pub-start:1:rtmp://cdn.test/live/a "
               "2500:pub-update:task-1:1:rtmp://cdn.test/live/b "
               "3500:pub-stop 4500:end > run.txt")
        outs, transcript = self.run_script(run)
        out = outs["run.txt"]
        extra = r'extra=\{"cdn_url_list":\["rtmp://cdn.test:1935/live/a\?k=1"\]\}'
        self.assertRegex(out, r"(?m)^t=\d+ event OnStartPublishMediaStream "
                         r"task_id=task-1 code=0 " + extra + " message=OK.$")
        # The same target again before the answer: one request, and the
        # update hint once the task is known.
        self.assertRegex(out, r"(?m)^t=\d+ event OnStartPublishMediaStream "
                         r"task_id=task-1 code=-4 " + extra +
                         r' message=use "updatePublishMediaStream" to update '
                         r"config$")
        self.assertEqual(len(self.bodies(transcript, "0x2033")), 1)
        self.assertRegex(out, r"(?m)^t=\d+ event OnUpdatePublishMediaStream "
                         r"task_id=task-1 code=0 " + extra + " message=OK.$")
        self.assertRegex(out, r"(?m)^t=\d+ event OnStopPublishMediaStream "
                         r"task_id=task-1 code=0 " + extra + " message=OK.$")
        self.assertRegex(out, r"(?m)^t=\d+ kpp event=42002 code=505 json=\{")
        self.assertNotRegex(out, r"kpp event=42002 code=0")
        start = self.bodies(transcript, "0x2033")[0]["47"]
        self.assertEqual(start["10"]["2"], "rtmp://cdn.test:1935/live/a?k=1")
        update = self.bodies(transcript, "0x2035")[0]
        import json
        self.assertIn('"task-1"', json.dumps(update))
        self.assertIn('"rtmp://cdn.test/live/b"', json.dumps(update))
        stop = self.bodies(transcript, "0x2037")[0]["49"]
        self.assertEqual(stop["2"], "task-1")

    def test_task_id_of_killed_process_is_stopped_by_the_next(self):
        run = ("client 0:join 1500:pub-start:2:rtmp://cdn.test/live/s 9000:end "
               "> run.txt & C=$!; sleep 3; kill -9 $C; wait $C || true; "
               "client 0:join 1500:pub-stop 2500:end > run2.txt")
        outs, transcript = self.run_script(run)
        self.assertRegex(outs["run.txt"], r"(?m)^t=\d+ event "
                         r"OnStartPublishMediaStream task_id=task-1 code=0 ")
        self.assertRegex(outs["run2.txt"], r"(?m)^t=\d+ event "
                         r"OnStopPublishMediaStream task_id=task-1 code=0 "
                         r"extra= message=OK.$")
        stops = self.bodies(transcript, "0x2037")
        self.assertEqual([b["49"]["2"] for b in stops], ["task-1"])

    def test_conflicting_start_is_stopped_and_started_again(self):
        rules = "; ".join(
            """echo 'rule access%d 0x2033 error=4007 reason=busy """
            """body={"1": "task-old"} count=1' >&3""" % i for i in (1, 2))
        run = ("client 0:join 1500:pub-start:1:rtmp://cdn.test/live/c "
               "3500:end > run.txt")
        outs, transcript = self.run_script(run, rules)
        out = outs["run.txt"]
        # The stop and the second start are the manager's own: only the
        # second start's answer is reported. (The last stop is the reset of
        # the manager's end.)
        stops = [b["49"]["2"] for b in self.bodies(transcript, "0x2037")]
        self.assertEqual(stops[0], "task-old", stops)
        self.assertEqual(len(self.bodies(transcript, "0x2033")), 2)
        results = re.findall(r"(?m)^t=\d+ event (On\w+PublishMediaStream "
                             r"task_id=\S* code=\S+)", out)
        self.assertEqual(len(results), 1, out)
        self.assertRegex(results[0], r"^OnStartPublishMediaStream "
                         r"task_id=task-\d+ code=0$")

    def test_cdn_stream_state_push(self):
        run = ("client 0:join 3000:end > run.txt & C=$!; sleep 1.5; "
               """echo 'push all 0x2039 {"2": "rtmp://cdn.test/live/a", """
               """"4": 2, "6": "pushing"}' >&3; wait $C""")
        outs, transcript = self.run_script(run)
        self.assertRegex(outs["run.txt"], r"(?m)^t=\d+ event "
                         r"OnCdnStreamStateChanged url=rtmp://cdn.test/live/a "
                         r"state=2 code=0 extra= message=pushing$")
        answers = [e for e in transcript if e.get("dir") == "in" and
                   e.get("cmd", "").lower() == "0x203a"]
        self.assertEqual(len(answers), 1, transcript[-5:])

    def test_time_outs(self):
        rules = "; ".join(
            'echo "rule access%d %s silent=1" >&3' % (i, cmd)
            for i in (1, 2) for cmd in ("0x2033", "0x2029", "0x2021"))
        run = ("client 0:join 1000:pub-start:1:rtmp://cdn.test/live/t "
               "1000:cdn-start:2:main_1 "
               "1000:xcdn-start:7:8:2:x:rtmp://push.test/live/x "
               "14000:end > run.txt")
        outs, _ = self.run_script(run, rules)
        out = outs["run.txt"]
        self.assertRegex(out, r"(?m)^t=\d+ event OnStartPublishMediaStream "
                         r"task_id= code=-6 extra= message=Request Timeout.$")
        self.assertRegex(out, r"(?m)^t=\d+ event OnCdnPublishingStarted type=2 "
                         r"code=-3333 message=Request Timeout.$")
        self.assertRegex(out, r"(?m)^t=\d+ event "
                         r"OnThirdPartyCdnPublishingStarted stream_id=x "
                         r"code=-3321 message=Request Timeout.$")
        # Each time-out counts as a failed request.
        for event in (500, 502, 505):
            self.assertRegex(out, r"(?m)^t=\d+ kpp event=42002 code=%d "
                             r'json=.*"request_count":1,"success_count":0'
                             % event)


class SigClientSwitchProbeTest(unittest.TestCase):
    """sig-client against room-sim serve: role switches by command (0x201D,
    0x203D with a key), a refused one, a cross-room link, and a room switch
    that quits the old room, queries and enters the new one."""

    SCRIPT = SigClientKeepAliveProbeTest.SCRIPT

    def run_script(self, steps, actions=":"):
        tmp = tempfile.mkdtemp()
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", tmp]))
        env = dict(os.environ, PROBE=PROBE, TMP=tmp, STEPS=steps,
                   ACTIONS=actions)
        r = subprocess.run(["sh", "-c", self.SCRIPT], capture_output=True,
                           timeout=90, env=env)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        with open(os.path.join(tmp, "run.txt")) as f:
            out = f.read()
        with open(os.path.join(tmp, "t.jsonl")) as f:
            transcript = f.read()
        return out, transcript

    def test_role_switch_link_and_room_switch(self):
        out, transcript = self.run_script(
            "0:join 2000:switch-role:21 2500:switch-role:20:map-key "
            "3000:link:1:1234:9999:u2:link-sign 3500:switch-room:5678 "
            "5000:state 5100:end")
        lines = [l.split(" ", 1)[1] for l in out.splitlines()]
        def after(prefix, start=0):
            for i in range(start, len(lines)):
                if lines[i].startswith(prefix):
                    return i
            self.fail("%r not after line %d:\n%s" % (prefix, start, out))
        i = after("send cmd=0x201d ")
        i = after("event OnSwitchRole code=0 role=21 message=OK.", i)
        i = after("send cmd=0x203d ", i)
        i = after("event OnSwitchRole code=0 role=20 message=OK.", i)
        i = after("send cmd=0x2017 ", i)
        i = after("event OnJoinOtherRoom room=9999 user=u2 code=0 "
                  "message=OK.", i)
        i = after("send cmd=0x200d ", i)
        i = after("send cmd=0x3001 ", i)
        i = after("send cmd=0x2001 ", i)
        i = after("event OnSwitchRoom code=0 role=20 message=OK.", i)
        after("state=JoinedRoom conn=3 ", i)
        self.assertRegex(out, r"(?m)^t=\d+ state=JoinedRoom .* role=20\b")
        self.assertEqual(out.count("event OnJoinRoom "), 1, out)
        self.assertEqual(out.count("event OnSwitchRole "), 2, out)
        for secret in ("map-key", "link-sign"):
            self.assertNotIn(secret, out)
        # The old room was quit at the server; the new one entered.
        self.assertIn('"cmd":"0x200d"', transcript.lower())
        enters = [l for l in transcript.splitlines()
                  if '"dir":"in"' in l and '"cmd":"0x2001"' in l.lower()]
        self.assertEqual(len(enters), 2, transcript[-3000:])

    def test_refused_change_to_anchor_stays_audience(self):
        out, _ = self.run_script(
            "--role 21 0:join 2500:switch-role:20 3500:state 3600:end",
            'echo "rule access1 0x201D error=-100 reason=no-way" >&3')
        self.assertRegex(out, r"(?m)^t=\d+ send cmd=0x201d ")
        self.assertRegex(out, r"(?m)^t=\d+ event OnSwitchRole code=-7 "
                         r"role=21 message=\[-100\]no-way$")
        self.assertRegex(out, r"(?m)^t=\d+ state=JoinedRoom .* role=21\b")


class RemoteDispatchProbeTest(unittest.TestCase):
    """remote-dispatch: the remote channel manager's dispatch, no network."""

    SERVER = "127.0.0.9:8000"
    KEY = bytes(range(16, 32))

    @staticmethod
    def udt(tinyid=1001, room=7, cmd=1010, seq=1, stream=1, tlvs=b"",
            payload=b"\x5a" * 40):
        body = struct.pack(">IHQIII", seq, cmd, tinyid, room, 0, seq)
        body += struct.pack(">H", len(tlvs)) + tlvs
        body += struct.pack(">IBB", 960 * seq, stream, 0) + payload
        total = len(body) + 4
        return b"\x07" + struct.pack(">H", total) + body + b"\x08"

    @staticmethod
    def tlv(kind, value):
        return struct.pack(">HH", kind, len(value)) + value

    def dispatch(self, lines, *extra):
        text = "".join(
            l + "\n" if isinstance(l, str) else
            "%s %s\n" % (l[0], l[1].hex()) for l in lines)
        r = run("remote-dispatch", "--room", "7", "--server", self.SERVER,
                *extra, stdin=text.encode())
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout.decode().splitlines()

    def test_drops_and_deliveries(self):
        s = self.SERVER
        mix = self.tlv(10021, b"\x01")
        out = self.dispatch([
            (s, self.udt(seq=1)),
            (s, self.udt(seq=2, cmd=1014)),
            (s, self.udt(seq=3)),
            ("127.0.0.10:8000", self.udt(seq=3)),
            (s, self.udt(seq=3, room=8)),
            (s, self.udt(seq=3)[:30]),
            (s, self.udt(tinyid=5, stream=2, seq=9, payload=b"v" * 100)),
            (s, self.udt(tinyid=6, tlvs=mix)),
            "stats",
            "stop",
            (s, self.udt(seq=4)),
        ])
        self.assertEqual(out, [
            "delivered tinyid=1001 stream=1 cmd=1010 seq=1 payload=40 "
            "channel=new",
            "delivered tinyid=1001 stream=1 cmd=1014 seq=2 payload=40 "
            "channel=known",
            "delivered tinyid=1001 stream=1 cmd=1010 seq=3 payload=40 "
            "channel=known",
            "dropped reason=endpoint",
            "dropped reason=room",
            "dropped reason=parse",
            "delivered tinyid=5 stream=2 cmd=1010 seq=9 payload=100 "
            "channel=new",
            "delivered tinyid=%d stream=1 cmd=1010 seq=1 payload=40 "
            "channel=new" % 0x7EEEEEEE22222222,
            "channel tinyid=5 stream=2 expected=0 received=0 arq=0",
            "channel tinyid=1001 stream=1 expected=3 received=2 arq=1",
            "channel tinyid=%d stream=1 expected=1 received=1 arq=0"
            % 0x7EEEEEEE22222222,
            "dropped reason=stopped",
        ])

    def test_sealed_packets_open_and_failures_drop(self):
        _crypto_or_skip(self)
        s = self.SERVER
        good = py_seal(self.KEY, self.udt(seq=1), 8)
        bad = bytearray(py_seal(self.KEY, self.udt(seq=2), 8))
        bad[-3] ^= 0x01
        out = self.dispatch([(s, good), (s, bytes(bad)),
                             (s, py_seal(self.KEY, self.udt(seq=3), 8)),
                             "stats"],
                            "--key", self.KEY.hex() + "/8")
        self.assertEqual(out, [
            "delivered tinyid=1001 stream=1 cmd=1010 seq=1 payload=40 "
            "channel=new",
            "dropped reason=decrypt",
            "delivered tinyid=1001 stream=1 cmd=1010 seq=3 payload=40 "
            "channel=known",
            # The failed packet never counted as received.
            "channel tinyid=1001 stream=1 expected=3 received=2 arq=0",
        ])

    def test_tlv_lengths_and_unknown_commands(self):
        s = self.SERVER
        lines = []
        for seq, size in enumerate([0, 17, 18], start=1):
            lines.append((s, self.udt(seq=seq,
                                      tlvs=self.tlv(10020, b"\x01" * size))))
        lines.append((s, self.udt(seq=4, cmd=77)))
        lines.append((s, self.udt(seq=5, cmd=78)))
        out = self.dispatch(lines)
        self.assertEqual(len(out), 5)
        for line in out:
            self.assertTrue(line.startswith("delivered tinyid=1001"), line)

    def test_bench(self):
        s = self.SERVER
        lines = [(s, py_seal(self.KEY, self.udt(tinyid=t, seq=q), 8))
                 for t in (1, 2) for q in (1, 2)] if _has_crypto() else [
                     (s, self.udt(tinyid=t, seq=q))
                     for t in (1, 2) for q in (1, 2)]
        extra = ["--bench", "50"]
        if _has_crypto():
            extra += ["--key", self.KEY.hex() + "/8"]
        out = self.dispatch(lines, *extra)
        self.assertEqual(len(out), 5)
        self.assertRegex(out[-1], r"^ns_per_packet=\d+(\.\d+)?$")


def _has_crypto():
    try:
        import cryptography  # noqa: F401
        return True
    except ImportError:
        return False


class EngineProbeTest(unittest.TestCase):
    """engine against room-sim serve: engines made on the main queue join,
    report their events and points, leave and end; a destroy during a leave
    whose quit the simulator drops ends one second later; refused queries
    reach the client folded. In a network namespace of its own when one
    can be made, else on plain loopback."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
sim_start --access 2
"$PROBE" engine --env "$ENV" --root "$TMP/r1" init env:1400000001:6 threads \
    create:e1 threads join:e1:u1:1234 until:e1:OnJoinRoom \
    monitor:e1:5004:m monitor:e1:5004:m monitor:e1:5009:n reports:e1 \
    reports:e1 leave:e1 until:e1:OnLeftRoom destroy:e1 gone:e1 threads \
    > run1.txt 2> run1.err
"$PROBE" engine --env "$ENV" --root "$TMP/r5" init create:e1 \
    join:e1:u1:1234 until:e1:OnJoinRoom leave:e1 destroy:e1 gone:e1:3000 \
    wait:200 > run5.txt 2> run5.err
echo "rule access1 0x200d silent=1" >&3
echo "rule access2 0x200d silent=1" >&3
"$PROBE" engine --env "$ENV" --root "$TMP/r2" init create:e1 \
    join:e1:u1:1234 until:e1:OnJoinRoom leave:e1 destroy:e1 gone:e1:3000 \
    wait:200 threads > run2.txt 2> run2.err
echo "rule signal 0x3001 error=-5 count=1" >&3
echo "rule signal 0x3001 error=-100013 count=1" >&3
"$PROBE" engine --env "$ENV" --root "$TMP/r3" init create:e1 \
    join:e1:u1:1234 until:e1:OnError create:e2 join:e2:u2:1234 \
    until:e2:OnError join:e2:u2:0 wait:300 destroy:e1 \
    destroy:e2 gone:e1 gone:e2 > run3.txt 2> run3.err
"$PROBE" engine --env "$ENV" --root "$TMP/r4" init create:e1 \
    until:e1:OnJoinRoom:100 > run4.txt 2> run4.err || echo "rc=$?" >> run4.txt
exec 3>&-
wait $SIM || true
"""

    def run_script(self):
        return _run_sim_script(self, self.SCRIPT, 90)[1]

    def test_engines_against_the_simulator(self):
        read = self.run_script()

        # Create, join, events, monitor store, leave, destroy.
        out = read("run1.txt")
        lines = out.splitlines()
        self.assertEqual(
            [l for l in lines if l.startswith(("threads", "created",
                                               "destroyed", "result"))],
            ["threads vexa_network=0", "created e1",
             "threads vexa_network=1", "result join e1 code=0",
             "result leave e1 code=0", "destroyed e1",
             "threads vexa_network=0"], out)
        events = [l.split(" message=")[0] for l in lines
                  if l.startswith("event e1 ")]
        for wanted in ("event e1 OnConnectionStateChanged old=0 new=3",
                       "event e1 OnJoinRoom code=0", "event e1 OnLeftRoom"):
            self.assertIn(wanted, events)
        self.assertLess(events.index("event e1 OnConnectionStateChanged "
                                     "old=0 new=3"),
                        events.index("event e1 OnJoinRoom code=0"))
        self.assertIn("event e1 OnJoinRoom code=0 message=", lines)
        # Points of the join, in order, with the connection's.
        kpp = [l for l in lines if l.startswith("kpp e1 ")]
        i37 = kpp.index("kpp e1 event=37002 code=0 tinyid=0 user= stream=0")
        i14 = kpp.index("kpp e1 event=30014 code=0 tinyid=0 user= stream=0")
        i09 = kpp.index("kpp e1 event=30009 code=0 tinyid=0 user= stream=0")
        self.assertLess(i37, i14)
        self.assertLess(i14, i09)
        # Equal monitor events are one; the store empties when taken.
        reports = [l for l in lines if l.startswith("report")]
        self.assertEqual(sorted(reports[:-2]),
                         ["report e1 id=5004 text=m",
                          "report e1 id=5009 text=n"], out)
        self.assertEqual(reports[-2:], ["reports e1 count=2",
                                        "reports e1 count=0"], out)
        m = re.search(r"(?m)^gone e1 after_ms=(\d+)$", out)
        self.assertTrue(m, out)
        self.assertLess(int(m.group(1)), 200)
        self.assertIn("Can not set custom environment", read("run1.err"))

        # A destroy during a leave: the engine ends on the left-room
        # report, which its client no longer hears.
        out = read("run5.txt")
        m = re.search(r"(?m)^gone e1 after_ms=(\d+)$", out)
        self.assertTrue(m, out)
        self.assertLess(int(m.group(1)), 900)
        self.assertNotIn("event e1", out.split("destroyed e1", 1)[1])

        # A destroy while the quit is dropped: the engine ends a second
        # later and its client hears nothing after the destroy.
        out = read("run2.txt")
        m = re.search(r"(?m)^gone e1 after_ms=(\d+)$", out)
        self.assertTrue(m, out)
        self.assertGreaterEqual(int(m.group(1)), 990)
        self.assertLess(int(m.group(1)), 1500)
        after = out.split("destroyed e1", 1)[1]
        self.assertNotIn("event e1", after)
        self.assertIn("threads vexa_network=0", after)

        # Refusals, folded: -5 as -3301 with the code in the text, the
        # pass-through codes unchanged, a missing room refused at once.
        out = read("run3.txt")
        lines = out.splitlines()
        self.assertEqual(
            [l for l in lines if l.startswith("event ")],
            ["event e1 OnJoinRoom code=-3301 message=[-5]unknown",
             "event e1 OnError code=-3301 message=[-5]unknown",
             "event e2 OnJoinRoom code=-100013 message=unknown",
             "event e2 OnError code=-100013 message=unknown",
             "event e2 OnJoinRoom code=-3318 message=Room id is invalid!",
             "event e2 OnError code=-3318 message=Room id is invalid!"], out)
        kpp = [l for l in lines if l.startswith("kpp e1 ")]
        self.assertIn("kpp e1 event=30014 code=-5 tinyid=0 user= stream=0",
                      kpp)
        self.assertIn("kpp e1 event=30009 code=-5 tinyid=0 user= stream=0",
                      kpp)
        self.assertIn("kpp e2 event=30009 code=-3318 tinyid=0 user= stream=0",
                      lines)
        self.assertNotIn("kpp e2 event=30014 code=-3318 tinyid=0 user= "
                         "stream=0", lines)
        self.assertRegex(out, r"(?m)^gone e1 after_ms=\d+$")
        self.assertRegex(out, r"(?m)^gone e2 after_ms=\d+$")

        # A callback that never comes.
        lines = read("run4.txt").splitlines()
        self.assertIn("timeout e1 OnJoinRoom", lines)
        self.assertEqual(lines[-1], "rc=1")
        for name in ("run1", "run2", "run3", "run5"):
            self.assertNotIn("sig-u1", read(name + ".err"))


if __name__ == "__main__":
    PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
