#!/usr/bin/env python3
"""Live calls through the demo's peers (demo/run-demo --peers: the back
end, kamailio, sipp as the customer, the room simulator and the customer's
room client): the C API, the Flutter face and the Objective-C face (where
built) each log the agent in, call the customer, see the call accepted in
its room, send a digit, hang up and log out.

Usage: probe_test_live_call.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import unittest

PROBE = None
HERE = os.path.dirname(os.path.abspath(__file__))
RUN_DEMO = os.path.join(HERE, "..", "..", "..", "demo", "run-demo")
KAMAILIO = "/usr/sbin/kamailio"
SIPP = "/usr/bin/sipp"
AGENT = "agent-7"
APP_ID = "1400000001"
# The leak suppression of libobjc needs the runtime's frames (slow unwind).
OBJC_ENV = {"ASAN_OPTIONS": "detect_leaks=1:fast_unwind_on_malloc=0"}
PEERS_LINE = re.compile(
    r"^backend=\S+ proxy=sip:\S+ tcp customer=(?P<customer>\S+) "
    r"config=(?P<config>\S+) token_file=(?P<token>\S+) "
    r"env_config=(?P<env>\S+)$")


def probe_has(command):
    r = subprocess.run([PROBE, command], capture_output=True, timeout=60)
    return ("usage: kora-probe " + command).encode() in r.stderr


@unittest.skipUnless(os.access(KAMAILIO, os.X_OK) and os.access(SIPP, os.X_OK),
                     "kamailio or sipp not installed")
class LiveCallThroughPeersTest(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        # The customer answers one call: peers of its own for each test.
        self.peers = subprocess.Popen(
            [sys.executable, RUN_DEMO, "--peers", "--probe", PROBE],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            start_new_session=True)
        self.addCleanup(self.stop_peers)
        line = self.peers.stdout.readline().strip()
        m = PEERS_LINE.match(line)
        if not m:
            self.stop_peers()
            self.fail("no peers line: %r %s" % (line, self.peers.stderr.read()))
        self.customer = m.group("customer")
        self.token = m.group("token")
        self.sandbox = tempfile.mkdtemp(prefix="kora-live-call-")
        self.env = dict(os.environ, KORA_WORKSTATION_CONFIG=m.group("config"),
                        KORA_ENV_CONFIG=m.group("env"),
                        KORA_SANDBOX_ROOT=self.sandbox)
        self.env.setdefault("ASAN_OPTIONS", "detect_leaks=1")

    def stop_peers(self):
        if self.peers.poll() is None:
            # run-demo stops every peer by its pid as it ends.
            os.killpg(self.peers.pid, signal.SIGTERM)
            try:
                self.peers.communicate(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.peers.pid, signal.SIGKILL)
                self.peers.communicate()
        subprocess.run(["rm", "-rf", getattr(self, "sandbox", "")])

    def probe(self, *steps, env=None):
        r = subprocess.run([PROBE, *steps], capture_output=True, text=True,
                           env=dict(self.env, **(env or {})), timeout=90)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr[-3000:])
        return r.stdout.splitlines()

    def assert_lines(self, out, patterns):
        """Each pattern matches one line, in this order (other lines may
        come between)."""
        at = 0
        for p in patterns:
            while at < len(out) and not re.fullmatch(p, out[at]):
                at += 1
            self.assertLess(at, len(out), "no line %r in %s" % (p, out))
            at += 1

    def test_c_api_call_is_accepted(self):
        out = self.probe(
            "capi", "instance", "listen", "login", AGENT, self.token, APP_ID,
            "1", "wait", "onLogin", "call", self.customer, "live", "wait",
            "onAccepted", "15000", "dtmf", "5", "wait", "onSendDTMF",
            "hangup", "wait", "onEnded", "logout", "wait", "onLogout",
            "unlisten", "destroy")
        self.assert_lines(out, [
            r"onLogin code=200 msg= userId=1001 .*",
            r"onNewSession sessionID=\S+ sessionDirection=1 toUserID=%s .*"
            % self.customer,
            r"onAccepted sessionID=\S+",
            r"onSendDTMF code=200 msg=",
            r"onEnded reason=3 .*",
            r"onLogout code=200 msg=",
        ])

    def test_flutter_face_call_is_accepted(self):
        out = self.probe(
            "ffi", "init", "instance", "listen", "login", AGENT, self.token,
            APP_ID, "wait", "onLogin", "call", self.customer, "live", "0",
            "wait", "onAccepted", "15000", "dtmf", "5", "wait", "onSendDTMF",
            "hangup", "wait", "onEnded", "logout", "wait", "onLogout",
            "unlisten", "destroy")
        self.assert_lines(out, [
            r'port=\d+ \["onLogin",200,"1001"\]',
            r'port=\d+ \["onAccepted","\S+"\]',
            r'port=\d+ \["onSendDTMF",200,""\]',
            r'port=\d+ \["onEnded",3,.*',
            r'port=\d+ \["onLogout",200,""\]',
        ])

    def test_objective_c_face_call_is_accepted(self):
        if not probe_has("objc"):
            self.skipTest("the Objective-C face is not built")
        out = self.probe(
            "objc", "instance", "listen", "login", AGENT, self.token, APP_ID,
            "1", "wait", "login", "call", self.customer, "live", "wait",
            "onAccepted", "15000", "dtmf", "5", "wait", "dtmf", "hangup",
            "wait", "onEnded", "logout", "wait", "logout", "unlisten",
            "destroy", env=OBJC_ENV)
        self.assert_lines(out, [
            r"login\.succ userId=1001 .*",
            r"onAccepted: sessionId=\S+.*",
            r"dtmf\.succ.*",
            r"onEnded:reasonMessage:sessionId: reason=3 .*",
            r"logout\.succ.*",
        ])


def main():
    global PROBE
    if len(sys.argv) < 2:
        print("usage: probe_test_live_call.py PATH_TO_KORA_PROBE",
              file=sys.stderr)
        return 2
    PROBE = os.path.abspath(sys.argv[1])
    result = unittest.main(argv=[sys.argv[0]] + sys.argv[2:], exit=False)
    return 0 if result.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
