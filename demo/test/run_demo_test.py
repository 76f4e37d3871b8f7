#!/usr/bin/env python3
"""The offline contact centre end to end: demo/run-demo with the real peers
(kamailio, sipp, the python back end) and the C demo program.

Usage: run_demo_test.py RUN_DEMO KORA_DEMO
Exit 77 (skipped) when kamailio or sipp is not installed.
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

RUN_DEMO = None
DEMO = None
SKIP = 77

# The peers' own secret files: they must hold their secret.
SECRET_FILES = {"token", "sip_password", "wrong_token", "session_keys",
                "kamailio.cfg"}


def demo_processes():
    """Pids of processes started for a demo run (their command line names a
    run directory)."""
    found = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as f:
                cmdline = f.read()
        except OSError:
            continue
        if b"/kora-demo-" in cmdline or b"customer.xml" in cmdline:
            found.add(int(entry))
    return found


def wait_gone(before, seconds=3.0):
    deadline = time.monotonic() + seconds
    while True:
        left = demo_processes() - before
        if not left or time.monotonic() > deadline:
            return left
        time.sleep(0.05)


class RunDemoTest(unittest.TestCase):
    maxDiff = None

    def run_demo(self, *args):
        before = demo_processes()
        r = subprocess.run([sys.executable, RUN_DEMO, "--demo", DEMO] +
                           list(args), capture_output=True, text=True,
                           timeout=90)
        self.assertEqual(wait_gone(before), set(), "a peer was left running")
        return r

    def assert_no_secret(self, kept):
        secrets = []
        for name in ("token", "sip_password", "wrong_token", "session_keys"):
            path = os.path.join(kept, name)
            if os.path.exists(path):
                with open(path) as f:
                    secrets.extend(f.read().split())
        self.assertTrue(secrets)
        for root, _, files in os.walk(kept):
            for name in files:
                if root == kept and name in SECRET_FILES:
                    continue
                with open(os.path.join(root, name), "rb") as f:
                    data = f.read()
                for secret in secrets:
                    self.assertNotIn(secret.encode(), data,
                                     os.path.join(root, name))
                self.assertNotIn(b"Bearer ", data, os.path.join(root, name))

    def test_a_whole_call(self):
        with tempfile.TemporaryDirectory() as kept:
            r = self.run_demo("--keep", kept)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr[-3000:])
            lines = r.stdout.splitlines()
            patterns = [
                r"demo: sdk version=2\.12\.0527",
                r"demo: login agent-7 -> code=200 userId=1001 "
                r"userAor=1001@127\.0\.0\.9\d otherInfo=\S+",
                r"demo: call 8001 -> code=200",
                r"demo: onNewSession sessionID=(\S+) direction=1 to=8001 "
                r"from=1001",
                r"demo: onAccepted sessionID=(\S+)",
                r"demo: dtmf 5 -> code=200",
                r"demo: mute",
                r"demo: hangup",
                r"demo: onEnded reason=3 reasonMessage=ended locally via "
                r"BYE.* sessionID=(\S+)",
                r"demo: logout -> code=200",
                r"demo: done in (\d+\.\d) s",
                # The registration's binding, its removal as the log-out
                # ends the usage, the log-out's un-REGISTER and the wildcard
                # removal that follows its answer.
                r"peer: proxy REGISTER X-Vexa=1 X-Kora-REG-ACTION=Login",
                r"peer: proxy REGISTER X-Vexa=1 X-Kora-REG-ACTION=Login "
                r"Expires=0",
                r"peer: proxy REGISTER X-Vexa=1 X-Kora-REG-ACTION=Logout",
                r"peer: proxy REGISTER X-Vexa=0 Expires=0 Contact=\*",
                r"peer: customer INFO Signal=5 Duration=150",
                r"peer: customer BYE",
            ]
            demo_lines = [l for l in lines if l.startswith(("demo:", "peer:"))]
            # The call's result and its events come from different threads:
            # the result may come before or after onNewSession.
            order = {p: i for i, p in enumerate(patterns)}
            matched = []
            for line in demo_lines:
                hit = [p for p in patterns if re.fullmatch(p, line)]
                self.assertEqual(len(hit), 1, "unexpected line: " + line)
                matched.append(hit[0])
            self.assertEqual(sorted(matched, key=order.get), patterns,
                             r.stdout)
            moved = [p for p in matched if p != patterns[2]]
            self.assertEqual(moved, [p for p in patterns if p != patterns[2]],
                             r.stdout)
            sessions = set()
            for line in demo_lines:
                m = re.search(r"sessionID=(\S+)", line)
                if m:
                    sessions.add(m.group(1))
            self.assertEqual(len(sessions), 1, r.stdout)
            done = re.search(r"demo: done in (\d+\.\d) s", r.stdout)
            self.assertLess(float(done.group(1)), 15.0)
            with open(os.path.join(kept, "session_keys")) as f:
                self.assertEqual(len(f.read().split()), 1)
            self.assert_no_secret(kept)
            self.assert_room_audio(lines, kept)
            self.assert_quiet_console(r)

    def assert_quiet_console(self, r):
        """The demo's console holds its own lines and errors: no INFO line
        of the SDK (the engine's or the workstation's) and nothing that
        FFmpeg writes ("[mp3 @ 0x...] ...")."""
        console = r.stdout + r.stderr
        for name, pattern in [
                ("engine INFO line", r"\[I\]\[\d\d-\d\d/"),
                ("workstation INFO line", r"(^|\n)INFO \| "),
                ("FFmpeg line", r"\[[\w-]+ @ 0x[0-9a-f]+\]")]:
            m = re.search(pattern, console)
            self.assertIsNone(m, "%s on the console: %s" % (
                name, console[max(0, m.start() - 200):m.end() + 200]
                if m else ""))

    def assert_room_audio(self, lines, kept):
        """The call's room: the customer's room client entered it, and each
        side's recording holds the other side's tone (agent 440 Hz, customer
        660 Hz) within 10 Hz with no gap after its first 500 ms, and each
        direction's mouth-to-ear latency is within the voice-call target of
        150 ms."""
        entered = [l for l in lines if l.startswith("room entered")]
        self.assertEqual(len(entered), 1, lines)
        m = re.fullmatch(r"room entered result=(\d+)", entered[0])
        self.assertIsNotNone(m, entered[0])
        self.assertGreater(int(m.group(1)), 0)
        audio = [l for l in lines if l.startswith("room audio")]
        self.assertEqual(len(audio), 1, lines)
        m = re.fullmatch(r"room audio agent_heard_hz=(\d+) "
                         r"customer_heard_hz=(\d+) "
                         r"latency_ms=(\d+)/(\d+) "
                         r"longest_gap_ms=(\d+)/(\d+)", audio[0])
        self.assertIsNotNone(m, audio[0])
        self.assertLessEqual(abs(int(m.group(1)) - 660), 10, audio[0])
        self.assertLessEqual(abs(int(m.group(2)) - 440), 10, audio[0])
        self.assertLessEqual(int(m.group(3)), 150, audio[0])
        self.assertLessEqual(int(m.group(4)), 150, audio[0])
        self.assertEqual((int(m.group(5)), int(m.group(6))), (0, 0),
                         audio[0])
        for name in ("agent_heard.wav", "customer_heard.wav"):
            self.assertTrue(os.path.exists(os.path.join(kept, name)), name)

    def test_a_refused_token(self):
        with tempfile.TemporaryDirectory() as kept:
            r = self.run_demo("--wrong-token", "--keep", kept)
            self.assertEqual(r.returncode, 1, r.stdout + r.stderr[-3000:])
            lines = [l for l in r.stdout.splitlines()
                     if l.startswith(("demo:", "peer:"))]
            self.assertEqual(lines, [
                "demo: sdk version=2.12.0527",
                "demo: login agent-7 -> code=-10002 msg=[401]token invalid",
            ])
            self.assert_no_secret(kept)

    def test_an_interrupted_run_leaves_no_peer(self):
        before = demo_processes()
        proc = subprocess.Popen([sys.executable, RUN_DEMO, "--demo", DEMO],
                                stdout=subprocess.PIPE, text=True,
                                start_new_session=True)
        try:
            for line in proc.stdout:
                if line.startswith("demo: login"):
                    break
            # A terminal's Ctrl-C reaches the whole foreground group.
            os.killpg(proc.pid, signal.SIGINT)
            proc.communicate(timeout=20)
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
        self.assertEqual(wait_gone(before), set(), "a peer was left running")


def main():
    global RUN_DEMO, DEMO
    if len(sys.argv) < 3:
        print("usage: run_demo_test.py RUN_DEMO KORA_DEMO", file=sys.stderr)
        return 2
    RUN_DEMO, DEMO = sys.argv[1], sys.argv[2]
    for program in ("/usr/sbin/kamailio", "/usr/bin/sipp"):
        if not os.access(program, os.X_OK):
            print("skipped: %s is not installed" % program)
            return SKIP
    result = unittest.main(argv=[sys.argv[0]] + sys.argv[3:], exit=False)
    return 0 if result.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
