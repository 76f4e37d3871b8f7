#!/usr/bin/env python3
"""Probe tests of whole-screen sharing: the app side (kora-probe
screen-share) with the broadcast extension's stand-in (kora-probe
screen-ext-fake) as another process, over the socket file in the app
group's container and over loopback TCP in a network namespace of its
own; the received stream compared with ffmpeg's framecrc; a hostile peer
of another user and an oversized preamble; the packet bytes.

Usage: probe_test_screen_share.py PATH_TO_KORA_PROBE [unittest args]
"""
import glob
import os
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

import probe_test

BUNDLE = "com.mavel.kora-probe"
GROUP = "group.probe.share"


def framecrc(path):
    out = subprocess.run(["ffmpeg", "-loglevel", "error", "-i", path, "-f",
                          "framecrc", "-"], capture_output=True, timeout=60)
    return [line for line in out.stdout.decode().splitlines()
            if not line.startswith("#")]


def post(notify_dir, short_name):
    """What the notify stand-in does: the full name to every socket."""
    name = ("%s_%s" % (BUNDLE, short_name)).encode()
    with socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM) as s:
        for path in glob.glob(os.path.join(notify_dir, "n.*")):
            try:
                s.sendto(name, path)
            except OSError:
                pass


class App:
    """kora-probe screen-share, its output read line by line as it runs."""

    def __init__(self, args, prefix=()):
        env = dict(os.environ)
        env.setdefault("ASAN_OPTIONS", "detect_leaks=1")
        self.proc = subprocess.Popen(
            [*prefix, probe_test.PROBE, "screen-share", *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        self.lines = []
        self._buffer = b""

    def wait_for(self, prefix, timeout=10):
        end = time.monotonic() + timeout
        while True:
            for line in self.lines:
                if line.startswith(prefix):
                    return line
            left = end - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.proc.stdout.fileno(), 65536)
            if not chunk:
                return None
            self._buffer += chunk
            *done, self._buffer = self._buffer.split(b"\n")
            self.lines += [d.decode() for d in done]

    def finish(self, timeout=30):
        out, err = self.proc.communicate(timeout=timeout)
        self.lines += (self._buffer + out).decode().splitlines()
        return self.proc.returncode, err.decode()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait()


@unittest.skipUnless(shutil.which("ffmpeg") and shutil.which("ffprobe"),
                     "ffmpeg not installed")
class ScreenShareProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fixture_dir = tempfile.mkdtemp(prefix="screenfix")
        cls.fixture = os.path.join(cls.fixture_dir, "in.h264")
        subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i",
                        "testsrc=size=320x240:rate=30", "-frames:v", "60",
                        "-c:v", "libx264", "-bf", "0", "-g", "30", "-f",
                        "h264", cls.fixture], check=True, timeout=60)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.fixture_dir, ignore_errors=True)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="screen")
        os.chmod(self.tmp, 0o755)
        self.root = os.path.join(self.tmp, "groups")
        self.notify = os.path.join(self.tmp, "notify")
        os.mkdir(self.root)
        self.apps = []

    def tearDown(self):
        for app in self.apps:
            app.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def common(self):
        return ["--group", GROUP, "--group-root", self.root, "--notify-dir",
                self.notify]

    def make_container(self):
        os.mkdir(os.path.join(self.root, GROUP), 0o700)

    def start_app(self, *args, prefix=()):
        app = App([*self.common(), *args], prefix=prefix)
        self.apps.append(app)
        return app

    def fake(self, *args, prefix=()):
        return subprocess.run(
            [*prefix, probe_test.PROBE, "screen-ext-fake", *self.common(),
             "--in", self.fixture, *args], capture_output=True, timeout=60)

    def test_stream_arrives_framecrc_equal_and_requests_reach_it(self):
        self.make_container()
        out = os.path.join(self.tmp, "out.h264")
        app = self.start_app("--run", "4000", "--out", out, "--key-at",
                             "600", "--bitrate-at", "800:900")
        ext = self.fake("--fps", "60", "--connect-delay", "20")
        self.assertEqual(ext.returncode, 0, ext.stderr)
        rc, err = app.finish()
        self.assertEqual(rc, 0, err)
        lines = app.lines
        self.assertIn("listen type=unix port=0", lines)
        self.assertIn("connected=1", lines)
        self.assertIn("state=started", lines)
        frames = [l for l in lines if l.startswith("frame ")]
        self.assertEqual(len(frames), 60)
        self.assertEqual(lines[-1], "frames=60")
        self.assertIn("type=0 pts=0 dts=0 w=320 h=240", frames[0])
        self.assertIn("type=0 pts=500 dts=500", frames[30])
        self.assertEqual(framecrc(out), framecrc(self.fixture))
        probe = subprocess.run(
            ["ffprobe", "-v", "error", "-show_entries",
             "stream=width,height", "-of", "csv=p=0", out],
            capture_output=True, timeout=60)
        self.assertEqual(probe.stdout.decode().strip(), "320,240")

        cmds = ext.stdout.decode().splitlines()
        self.assertIn("sent=60", cmds)
        # The clock offset goes out on the connection, the capturer's
        # settings from its own queue on hearing of it: either may be first.
        self.assertEqual(sorted(cmds[:2]), [
            "cmd type=10 params=1080,1920,20,1200,0,1,0", "cmd type=35"])
        self.assertIn("cmd type=5", cmds)
        self.assertIn("cmd type=10 params=1080,1920,20,900,0,1,0", cmds)
        self.assertEqual(cmds[-1], "cmd type=20")

    def test_without_a_container_the_tunnel_is_loopback_tcp(self):
        if os.geteuid() != 0 or not shutil.which("ip"):
            self.skipTest("needs root and ip for a network namespace")
        out = os.path.join(self.tmp, "out.h264")
        # Both sides in one namespace of their own: port 19200 is theirs.
        script = ("ip link set lo up && (%s screen-share %s --run 3000 "
                  "--out %s > %s/app.txt 2> %s/app.err &) && sleep 0.2 && "
                  "%s screen-ext-fake %s --in %s --fps 60 --frames 20 "
                  "> %s/ext.txt && wait" % (
                      probe_test.PROBE, " ".join(self.common()), out,
                      self.tmp, self.tmp, probe_test.PROBE,
                      " ".join(self.common()), self.fixture, self.tmp))
        subprocess.run(["unshare", "-n", "sh", "-c", script], timeout=60,
                       check=True)
        deadline = time.monotonic() + 10
        app_lines = []
        while time.monotonic() < deadline:
            with open(os.path.join(self.tmp, "app.txt")) as f:
                app_lines = f.read().splitlines()
            if app_lines and app_lines[-1].startswith("frames="):
                break
            time.sleep(0.1)
        self.assertIn("listen type=tcp port=19200", app_lines)
        self.assertEqual(app_lines[-1], "frames=20")
        with open(os.path.join(self.tmp, "ext.txt")) as f:
            self.assertIn("sent=20", f.read().splitlines())

    def test_peer_of_another_user_is_refused_and_listening_goes_on(self):
        if os.geteuid() != 0 or not shutil.which("ip"):
            self.skipTest("needs root for another user and a namespace")
        # The app and its peers in a namespace of their own.
        hostile = ("import socket,time\n"
                   "s=socket.create_connection(('127.0.0.1',19200))\n"
                   "s.settimeout(5)\n"
                   "print('closed' if s.recv(1)==b'' else 'open')\n")
        # The preambles of the app's first packets: the time notice and,
        # in either order, the encode parameters.
        ours = ("import socket\n"
                "s=socket.create_connection(('127.0.0.1',19200))\n"
                "s.settimeout(5)\n"
                "def read(n):\n"
                "    d=b''\n"
                "    while len(d)<n:\n"
                "        c=s.recv(n-len(d))\n"
                "        if not c: raise EOFError\n"
                "        d+=c\n"
                "    return d\n"
                "seen=[]\n"
                "try:\n"
                "    while '2300000008000000' not in seen and len(seen)<4:\n"
                "        h=read(8)\n"
                "        seen.append(h.hex())\n"
                "        read(int.from_bytes(h[4:],'little'))\n"
                "except (EOFError, OSError):\n"
                "    pass\n"
                "print(' '.join(seen))\n")
        poster = ("import glob,socket\n"
                  "s=socket.socket(socket.AF_UNIX,socket.SOCK_DGRAM)\n"
                  "for p in glob.glob('%s/n.*'):\n"
                  "    s.sendto(b'%s_ZyBroadcastExtensionStarted',p)\n"
                  % (self.notify, BUNDLE))
        os.chmod(self.tmp, 0o777)
        with open(os.path.join(self.tmp, "hostile.py"), "w") as f:
            f.write(hostile)
        with open(os.path.join(self.tmp, "ours.py"), "w") as f:
            f.write(ours)
        with open(os.path.join(self.tmp, "poster.py"), "w") as f:
            f.write(poster)
        t = self.tmp
        script = (
            "ip link set lo up && (%s screen-share %s --run 2500 > %s/app.txt"
            " 2> %s/app.err &) && sleep 0.3 && python3 %s/poster.py && "
            "sleep 0.3 && setpriv --reuid=nobody --regid=nogroup "
            "--clear-groups python3 %s/hostile.py > %s/hostile.txt && "
            "python3 %s/ours.py > %s/ours.txt && wait" % (
                probe_test.PROBE, " ".join(self.common()), t, t, t, t, t, t,
                t))
        subprocess.run(["unshare", "-n", "sh", "-c", script], timeout=60,
                       check=True)
        time.sleep(2.5)
        with open(os.path.join(t, "hostile.txt")) as f:
            self.assertEqual(f.read().strip(), "closed")
        with open(os.path.join(t, "ours.txt")) as f:
            self.assertIn("2300000008000000", f.read().split())
        deadline = time.monotonic() + 10
        err = ""
        while time.monotonic() < deadline and "frames=" not in err:
            with open(os.path.join(t, "app.txt")) as f:
                err = f.read()
            time.sleep(0.1)
        with open(os.path.join(t, "app.err")) as f:
            log = f.read()
        nobody = int(subprocess.run(["id", "-u", "nobody"],
                                    capture_output=True).stdout)
        self.assertIn("ipc tunnel peer refused uid=%d" % nobody, log)
        lines = err.splitlines()
        self.assertIn("refused uid=%d" % nobody, lines)
        self.assertIn("connected=1", lines)

    def test_oversized_preamble_ends_the_connection(self):
        self.make_container()
        app = self.start_app("--run", "3000")
        # The app hears the extension once it has subscribed, which a
        # loaded machine delays: the notice is posted until it listens.
        listening = None
        for _ in range(20):
            time.sleep(0.1)
            post(self.notify, "ZyBroadcastExtensionStarted")
            listening = app.wait_for("listen type=unix", timeout=0.4)
            if listening:
                break
        self.assertIsNotNone(listening)
        path = os.path.join(self.root, GROUP, "__rp.X.vexa_")
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.connect(path)
            s.settimeout(5)
            s.sendall(struct.pack("<II", 1, 0xFFFFFFF0))
            # Whatever came before (the clock offset), the app closes.
            while s.recv(4096):
                pass
        rc, err = app.finish()
        self.assertEqual(rc, 0, err)
        self.assertIn("ipc tunnel body too large: 4294967280", err)
        self.assertIn("disconnect reason=body_too_large", app.lines)
        self.assertEqual(app.lines[-1], "frames=0")

    def test_packet_bytes(self):
        cases = [
            (["--type", "20"], "1400000000000000"),
            (["--type", "35", "--header", "offset=-2"],
             "2300000008000000feffffffffffffff"),
            (["--type", "10", "--header",
              "is_annexb=1,width=1080,height=1920,framerate=20,bitrate=1200"],
             "0a0000001800000001000000380400008007000014000000b004000000000000"),
            (["--type", "1", "--header", "pts=1000,dts=990,width=720,"
              "height=1280", "--payload", "000001"],
             "010000001b0000000000000000000000e8030000de030000d002000000050000"
             "000001"),
            (["--type", "5"], "0500000000000000"),
        ]
        for args, hex_out in cases:
            with self.subTest(args=args):
                result = probe_test.run("tunnel-packet", *args)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode().strip(),
                                 "hex=" + hex_out)
        for args in (["--type"], ["--type", "1", "--header", "bogus=1"],
                     ["--type", "1", "--payload", "abc"], []):
            with self.subTest(args=args):
                self.assertEqual(
                    probe_test.run("tunnel-packet", *args).returncode, 2)
        for cmd in ("screen-share", "screen-ext-fake"):
            with self.subTest(cmd=cmd):
                self.assertEqual(probe_test.run(cmd, "--run").returncode, 2)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
