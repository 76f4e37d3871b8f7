#!/usr/bin/env python3
"""Probe tests of the room's media against the loopback simulator: joins
through the engine, audio and video sent by one probe and received by
another.

Usage: probe_test_room.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import unittest

import probe_test
from probe_helpers import ROOM_SIM
from probe_test import _run_sim_script


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class RoomAudioProbeTest(unittest.TestCase):
    """room-audio against room-sim serve --forward-all: A sends a 440 Hz
    tone through its engine's local audio channel, B in the same room plays
    out its remote audio channels into a WAV file that sox measures; on
    UDP, on TCP, and with A muted for a second. In a
    network namespace of its own when one can be made, else on plain
    loopback."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
sim_start --forward-all
pair() {  # NAME ROOM [OPTION...]
    N=$1; ROOM=$2; shift 2
    "$PROBE" room-audio --env "$ENV" --root "$TMP/r$N-b" --user "b$N" \
        --room $ROOM --seconds 7 --record "$TMP/$N-b.wav" "$@" \
        > $N-b.txt 2> $N-b.err &
    B=$!
    "$PROBE" room-audio --env "$ENV" --root "$TMP/r$N-a" --user "a$N" \
        --room $ROOM --tone 440 --seconds 6 "$@" > $N-a.txt 2> $N-a.err &
    A=$!
    wait $A || echo "rc=$?" >> $N-a.txt
    wait $B || echo "rc=$?" >> $N-b.txt
}
pair udp 4321
pair tcp 4322 --fixed-protocol tcp
pair mute 4323 --mute-at 2000:1 --unmute-at 3000
exec 3>&-
wait $SIM || true
"""

    @staticmethod
    def loudness(path):
        """Per 100-ms window of the recording: whether it has sound."""
        import wave
        with wave.open(path) as w:
            assert (w.getframerate(), w.getnchannels(),
                    w.getsampwidth()) == (48000, 1, 2)
            data = w.readframes(w.getnframes())
        samples = struct.unpack("<%dh" % (len(data) // 2), data)
        rms = []
        for at in range(0, len(samples) - 4800 + 1, 4800):
            window = samples[at:at + 4800]
            rms.append((sum(x * x for x in window) / 4800.0) ** 0.5)
        return [r > 1000 for r in rms]

    @staticmethod
    def sound_windows(path):
        """The share of 100-ms windows with sound from one second after the
        first sound up to the last."""
        loud = RoomAudioProbeTest.loudness(path)
        if True not in loud:
            return 0.0
        first = loud.index(True)
        last = len(loud) - 1 - loud[::-1].index(True)
        span = loud[first + 10:last + 1]
        return sum(span) / max(len(span), 1)

    def test_tone_from_one_probe_is_heard_at_the_other(self):
        tmp, read = _run_sim_script(self, self.SCRIPT, 120)
        for proto in ("udp", "tcp"):
            a, b = read(proto + "-a.txt"), read(proto + "-b.txt")
            for out in (a, b):
                self.assertRegex(out, r"(?m)^joined tinyid=[1-9]\d* "
                                      r"room_index=\d+$")
                self.assertRegex(out, r"(?m)^sent media=\d+ fec=\d+ "
                                      r"resent=\d+ redundancy=\d+ "
                                      r"bytes=\d+$")
                self.assertNotIn("rc=", out)
            # A sends media (FEC on UDP only); B hears one remote audio
            # channel, its packets counted and none lost on loopback.
            sent = re.search(r"sent media=(\d+) fec=(\d+)", a)
            self.assertGreater(int(sent.group(1)), 0, a)
            if proto == "tcp":
                self.assertEqual(sent.group(2), "0", a)
            else:
                self.assertGreater(int(sent.group(2)), 0, a)
            m = re.search(r"(?m)^recv channels=(\d+) frames=(\d+) "
                          r"expected=(\d+) lost=(\d+) ", b)
            self.assertIsNotNone(m, b)
            self.assertEqual(m.group(1), "1", b)
            self.assertGreater(int(m.group(2)), 400, b)
            self.assertGreater(int(m.group(3)), 0, b)
            self.assertLessEqual(int(m.group(4)), 2, b)
            wav = os.path.join(tmp, proto + "-b.wav")
            stat = subprocess.run(["sox", wav, "-n", "stat"],
                                  capture_output=True, text=True)
            self.assertEqual(stat.returncode, 0, stat.stderr)
            f = re.search(r"Rough\s+frequency:\s+(\d+)", stat.stderr)
            self.assertIsNotNone(f, stat.stderr)
            self.assertLessEqual(abs(int(f.group(1)) - 440), 10,
                                 proto + "\n" + stat.stderr)
            self.assertGreaterEqual(self.sound_windows(wav), 0.97, proto)

        # Muted with end-of-stream packets from 2 s to 3 s after its join, A
        # is heard before and after a silence of about that second.
        for out in (read("mute-a.txt"), read("mute-b.txt")):
            self.assertNotIn("rc=", out)
        loud = self.loudness(os.path.join(tmp, "mute-b.wav"))
        self.assertIn(True, loud)
        first = loud.index(True)
        last = len(loud) - 1 - loud[::-1].index(True)
        # The receiver's cache grows to its minimum (300 ms for an anchor)
        # after the first sound and again after the silence, which can leave
        # a short quiet run (concealment while it fills) next to either; the
        # silence itself is the longest run.
        runs, start = [], None
        for i in range(first + 10, last + 2):
            if i <= last and not loud[i]:
                start = i if start is None else start
            elif start is not None:
                runs.append((start, i - 1))
                start = None
        self.assertTrue(runs, loud)
        begin, end = max(runs, key=lambda r: r[1] - r[0])
        self.assertTrue(5 <= end - begin + 1 <= 14, loud)
        self.assertLessEqual(len(runs), 3, loud)
        self.assertTrue(all(e - b + 1 <= 4 for b, e in runs
                            if (b, e) != (begin, end)), loud)
        self.assertGreaterEqual(last - end, 20, loud)


def _trace_of(text):
    """The relay trace's lines, as dicts."""
    import json
    return [json.loads(l) for l in text.splitlines() if l.strip()]


def _last_stats(text):
    """The relay statistics file's last record."""
    import json
    return json.loads(text.strip().splitlines()[-1])


# One simulator with relay statistics and trace, then the room-audio runs of
# the test's own shell lines ($ENV and $PROBE set, `run NAME ROOM ARGS...`
# in the background, `wait_all` to join them).
_SIM_PROLOGUE = ROOM_SIM + r"""
set -e
cd "$TMP"
sim_start --trace trace.jsonl --relay-stats stats.jsonl $SIM_ARGS
PIDS=""
run() {  # NAME ROOM [OPTION...]
    N=$1; ROOM=$2; shift 2
    ( "$PROBE" room-audio --env "$ENV" --root "$TMP/r$N" --user "$N" \
        --room $ROOM "$@" > $N.txt 2> $N.err || echo "rc=$?" >> $N.txt ) &
    PIDS="$PIDS $!"
}
wait_all() {
    for P in $PIDS; do wait $P; done
    PIDS=""
}
"""
_SIM_EPILOGUE = r"""
exec 3>&-
wait $SIM || true
"""


class RoomAudioSendProbeTest(unittest.TestCase):
    """What the local audio channel puts on the wire, as the simulator's
    relay sees it: packet rates, sizes and sequence numbers per sender from
    its trace, and whether every packet opened with the sender's key from
    its statistics. One simulator per test."""

    def run_clients(self, lines, sim_args=""):
        _, read = _run_sim_script(
            self, _SIM_PROLOGUE + lines + "\nwait_all\n" + _SIM_EPILOGUE, 90,
            SIM_ARGS=sim_args)
        return read

    def sender(self, read, name):
        """The client's printout, its tinyid and the trace lines of the
        packets it sent."""
        out = read(name + ".txt")
        self.assertNotIn("rc=", out)
        m = re.search(r"(?m)^joined tinyid=(\d+) room_index=\d+$", out)
        self.assertIsNotNone(m, out)
        tinyid = int(m.group(1))
        packets = [e for e in _trace_of(read("trace.jsonl"))
                   if e["ev"] == "in" and e["from"] == tinyid]
        self.assertTrue(packets, name)
        return out, packets

    def check_all_opened(self, read, packets):
        stats = _last_stats(read("stats.jsonl"))
        self.assertEqual(stats["rejects"]["decrypt_failed"], 0, stats)
        self.assertEqual(stats["rejects"]["bad_command"], 0, stats)
        # Every packet is relayed, but for the last few a slow machine may
        # send after its quit has reached the simulator.
        fates = [e["fate"] for e in packets]
        ok = len(fates) - fates[::-1].index("ok")
        self.assertEqual(set(fates[:ok]), {"ok"})
        self.assertLessEqual(set(fates[ok:]), {"not_entered"})

    @staticmethod
    def window(packets, start_ms, length_ms):
        t0 = packets[0]["t"] + start_ms
        return [e for e in packets if t0 <= e["t"] < t0 + length_ms]

    def check_sequences(self, packets):
        """Raw sequence + 1 per media packet, FEC numbers of their own,
        mixed sequence + 1 per packet of either kind."""
        media = [e["seq"] for e in packets if e["cmd"] == 1009]
        self.assertEqual(media, list(range(media[0], media[0] + len(media))))
        fec = [e["seq"] for e in packets if e["cmd"] == 1011]
        if fec:
            self.assertEqual(fec, list(range(fec[0], fec[0] + len(fec))))
        mixed = [e["mixed"] for e in packets]
        self.assertEqual(mixed, list(range(mixed[0], mixed[0] + len(mixed))))

    def test_udp_and_tcp_send_rates_and_sequences(self):
        read = self.run_clients(
            "run udp 4331 --tone 440 --seconds 11\n"
            "run tcp 4332 --tone 440 --seconds 11 --fixed-protocol tcp\n")
        for proto in ("udp", "tcp"):
            with self.subTest(proto=proto):
                out, packets = self.sender(read, proto)
                self.check_all_opened(read, packets)
                self.check_sequences(packets)
                # Ten seconds from the first packet: a 20-ms frame gives one
                # media packet, four of them one FEC packet on UDP; TCP has
                # no FEC and loses nothing.
                ten = self.window(packets, 0, 10000)
                media = [e for e in ten if e["cmd"] == 1009]
                fec = [e for e in ten if e["cmd"] == 1011]
                # The frames follow an absolute 20-ms schedule; a loaded
                # machine can still hold a few back across the window's end.
                self.assertLessEqual(abs(len(media) - 500), 12, len(media))
                if proto == "udp":
                    self.assertLessEqual(abs(len(fec) - 125), 4, len(fec))
                else:
                    self.assertEqual(fec, [])
                self.assertEqual({e["cmd"] for e in packets} - {1009, 1011},
                                 set())
                self.assertRegex(out, r"(?m)^sent media=[1-9]\d* fec=\d+ ")
                self.assertRegex(out, r"(?m)^media_state expect=0x08 "
                                      r"server=0x[0-9a-f]{2}$")

    def test_muted_streams_shrink(self):
        read = self.run_clients(
            "run eos 4333 --tone 440 --seconds 9 --mute-at 1000:1\n"
            "run auto 4334 --tone 440 --seconds 9 --mute-at 1000:0:auto\n")
        # End-of-stream packets: after the first ones come closer together,
        # one every ten frames, 5 per second of 28 bytes.
        out, packets = self.sender(read, "eos")
        self.check_all_opened(read, packets)
        self.check_sequences(packets)
        late = self.window(packets, 3000, 5000)
        self.assertLessEqual(abs(len(late) - 25), 2, late)
        self.assertEqual({(e["cmd"], e["payload"]) for e in late},
                         {(1009, 28)})
        self.assertRegex(out, r"(?m)^media_state expect=0x48 ")

        # Muted PCM made by the channel: still 50 media packets a second,
        # each a fraction of a tone packet.
        out, packets = self.sender(read, "auto")
        self.check_all_opened(read, packets)
        self.check_sequences(packets)
        tone = [e["payload"] for e in self.window(packets, 0, 900)
                if e["cmd"] == 1009]
        muted = [e for e in self.window(packets, 3000, 5000)
                 if e["cmd"] == 1009]
        self.assertLessEqual(abs(len(muted) - 250), 8, len(muted))
        self.assertLess(max(e["payload"] for e in muted), min(tone) / 2,
                        (tone, muted[:5]))
        self.assertRegex(out, r"(?m)^media_state expect=0x48 ")


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class RoomAudioLossProbeTest(unittest.TestCase):
    """A's tone at B through room-sim serve --forward-all with 5 % seeded
    loss on every down-link: heard in nearly every 100-ms window, and B's
    receive counts (each packet once, whatever the statistics windows)
    near the loss the simulator applied."""

    def test_tone_survives_five_percent_down_link_loss(self):
        tmp, read = _run_sim_script(
            self, _SIM_PROLOGUE +
            "run b 4341 --seconds 13 --record \"$TMP/b.wav\"\n"
            "run a 4341 --tone 440 --seconds 12\n"
            "wait_all\n" + _SIM_EPILOGUE, 90,
            SIM_ARGS="--forward-all --impair down:*:loss=5 --seed 3")
        for name in ("a", "b"):
            self.assertNotIn("rc=", read(name + ".txt"))
        b = read("b.txt")
        tinyid = int(re.search(r"(?m)^joined tinyid=(\d+) ", b).group(1))
        m = re.search(r"(?m)^recv channels=(\d+) frames=(\d+) "
                      r"expected=(\d+) lost=(\d+) fec_recovered=(\d+) "
                      r"arq_recovered=(\d+)$", b)
        self.assertIsNotNone(m, b)
        self.assertEqual(m.group(1), "1", b)
        expected, lost = int(m.group(3)), int(m.group(4))
        # About 12 s of 50 packets a second, each counted once.
        self.assertTrue(585 <= expected <= 615, b)
        self.assertLessEqual(abs(lost * 100.0 / expected - 5.0), 1.5, b)
        # Lost media is partly rebuilt or resent.
        self.assertGreater(int(m.group(5)) + int(m.group(6)), 0, b)
        links = [l for l in _last_stats(read("stats.jsonl"))["links"]
                 if l["dir"] == "down" and l["user"] == tinyid]
        self.assertEqual(len(links), 1)
        self.assertGreater(links[0]["lost"], 0, links)
        self.assertGreaterEqual(
            RoomAudioProbeTest.sound_windows(os.path.join(tmp, "b.wav")),
            0.90)


@unittest.skipUnless(shutil.which("sox"), "sox not installed")
class RoomAudioSubscribeProbeTest(unittest.TestCase):
    """A's tone at B through room-sim serve without --forward-all: the
    relay forwards only what B's subscribe requests (0x2015) list, so B
    hears A only once its engine has subscribed to A's audio by itself
    (automatic receive)."""

    def test_automatic_receive_subscribes_to_the_audio_heard(self):
        tmp, read = _run_sim_script(
            self, _SIM_PROLOGUE +
            "run b 4351 --seconds 8 --recv-mode auto "
            "--record \"$TMP/b.wav\"\n"
            "run a 4351 --tone 440 --seconds 7\n"
            "wait_all\n" + _SIM_EPILOGUE, 90)
        a, b = read("a.txt"), read("b.txt")
        for out in (a, b):
            self.assertNotIn("rc=", out)
        a_id = int(re.search(r"(?m)^joined tinyid=(\d+) ", a).group(1))
        b_id = int(re.search(r"(?m)^joined tinyid=(\d+) ", b).group(1))
        stats = _last_stats(read("stats.jsonl"))
        requests = [r for r in stats["subscribe_requests"]
                    if r["from"] == b_id]
        self.assertTrue(requests, stats)
        # B's first subscription list names A's audio.
        first = {u["tinyid"]: u["bits"] for u in requests[0]["users"]}
        self.assertEqual(first.get(a_id), 0x8, requests[0])
        # At most one list every 100 ms (arrival times in whole ms).
        times = [r["t"] for r in requests]
        for earlier, later in zip(times, times[1:]):
            self.assertGreaterEqual(later - earlier, 99, times)
        self.assertIn({"to": b_id, "from": a_id, "stream": 1, "on": True},
                      [{k: c[k] for k in ("to", "from", "stream", "on")}
                       for c in stats["subscribe_log"]])
        # One announced channel for A's audio, and the tone through it.
        added = re.findall(r"(?m)^channel added user=(\S+) type=(\d+)$", b)
        self.assertEqual(added, [("a", "1")], b)
        wav = os.path.join(tmp, "b.wav")
        stat = subprocess.run(["sox", wav, "-n", "stat"],
                              capture_output=True, text=True)
        self.assertEqual(stat.returncode, 0, stat.stderr)
        f = re.search(r"Rough\s+frequency:\s+(\d+)", stat.stderr)
        self.assertIsNotNone(f, stat.stderr)
        self.assertLessEqual(abs(int(f.group(1)) - 440), 10, stat.stderr)
        self.assertGreaterEqual(RoomAudioProbeTest.sound_windows(wav), 0.90)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
