#!/usr/bin/env python3
"""Probe tests of room video against the loopback simulator: one probe
sends an H.264 stream made by ffmpeg through its engine's local video
channel, another receives it and ffmpeg decodes what arrived. Also the
muted video producer on virtual time.

Usage: probe_test_video.py PATH_TO_KORA_PROBE [unittest args]
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test
from probe_helpers import ROOM_SIM
from probe_test import _run_sim_script


def _fields(line):
    """The key=value words of an end line, as a dict of strings."""
    return dict(w.split("=", 1) for w in line.split()[1:] if "=" in w)


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class RoomVideoProbeTest(unittest.TestCase):
    """room-video against room-sim serve --forward-all: A sends 10 s of a
    15-fps 320x240 stream that ffmpeg encoded with libx264, B receives
    it into an Annex B file that ffmpeg decodes without an error message.
    In a network namespace of its own when one can be made, else on plain
    loopback."""

    SCRIPT = ROOM_SIM + r"""
set -e
cd "$TMP"
ffmpeg -v error -f lavfi -i testsrc=size=320x240:rate=15 -t 10 \
    -c:v libx264 -g 30 -bf 0 $X264 -f h264 src.h264
sim_start --forward-all $SIM_ARGS
"$PROBE" room-video --env "$ENV" --root "$TMP/rb" --user b --room 4400 \
    --seconds 16 --until-gone --recv "$TMP/recv.h264" \
    --frames "$TMP/frames.txt" \
    > b.txt 2> b.err &
B=$!
sleep 1
"$PROBE" room-video --env "$ENV" --root "$TMP/ra" --user a --room 4400 \
    --seconds 10 --send ${SEND:-2} ${SRC:---h264 $TMP/src.h264} $A_ARGS \
    > a.txt 2> a.err &
A=$!
wait $A || echo "rc=$?" >> a.txt
wait $B || echo "rc=$?" >> b.txt
exec 3>&-
wait $SIM || true
"""

    @staticmethod
    def end_line(text, word):
        m = re.search(r"(?m)^%s .*$" % word, text)
        return _fields(m.group(0)) if m else None

    def run_pair(self, x264="", sim_args="", a_args="", src="",
                 size=("320", "240"), send="2"):
        """Runs the script; checks the end lines and, for the file source,
        that ffmpeg decodes B's stream without a word; returns A's sent and
        B's recv fields, B's frame lines and the folder."""
        tmp, read = _run_sim_script(self, self.SCRIPT, 120, X264=x264,
                                    SIM_ARGS=sim_args, A_ARGS=a_args,
                                    SRC=src, SEND=send)
        a, b = read("a.txt"), read("b.txt")
        for out in (a, b):
            self.assertRegex(out, r"(?m)^joined tinyid=[1-9]\d* "
                                  r"room_index=\d+$")
            self.assertRegex(out, r"(?m)^sent frames=\d+ packets=\d+ "
                                  r"fec=\d+ resent=\d+ "
                                  r"keyframe_requests=\d+$")
            self.assertRegex(out, r"(?m)^recv frames=\d+ "
                                  r"keyframe_requests=\d+ "
                                  r"fec_recovered=\d+ arq_recovered=\d+ "
                                  r"final_lost=\d+ decodable=\d+/\d+ "
                                  r"width=\d+ height=\d+$")
            self.assertNotIn("rc=", out)
        sent = self.end_line(a, "sent")
        recv = self.end_line(b, "recv")
        # About 10 s at 15 fps, each frame at least one packet.
        self.assertTrue(140 <= int(sent["frames"]) <= 160, a)
        self.assertGreaterEqual(int(sent["packets"]), int(sent["frames"]), a)
        self.assertLessEqual(int(recv["frames"]), int(sent["frames"]), b)
        self.assertEqual((recv["width"], recv["height"]), size, b)

        # The frame lines: one per output frame, numbered in order, the
        # first an IDR, timestamps rising, sizes adding up to the file.
        lines = read("frames.txt").splitlines()
        self.assertEqual(len(lines), int(recv["frames"]))
        frames = [_fields("f " + l) for l in lines]
        self.assertEqual([int(f["n"]) for f in frames],
                         list(range(len(frames))))
        self.assertEqual(frames[0]["type"], "0")
        ts = [int(f["ts"]) for f in frames]
        self.assertEqual(ts, sorted(set(ts)))
        recv_path = os.path.join(tmp, "recv.h264")
        self.assertEqual(sum(int(f["size"]) for f in frames),
                         os.path.getsize(recv_path))

        if src:
            return sent, recv, frames, tmp
        # ffmpeg decodes B's stream without a word, every frame of it.
        dec = subprocess.run(["ffmpeg", "-v", "error", "-i", recv_path,
                              "-f", "null", "-"],
                             capture_output=True, text=True)
        self.assertEqual(dec.returncode, 0, dec.stderr)
        self.assertEqual(dec.stdout + dec.stderr, "")
        if shutil.which("ffprobe"):
            probe = subprocess.run(
                ["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                 "stream=nb_read_frames,width,height", "-of", "csv=p=0",
                 recv_path], capture_output=True, text=True)
            self.assertEqual(probe.returncode, 0, probe.stderr)
            self.assertEqual(probe.stdout.strip(),
                             "320,240,%s" % recv["frames"])
        return sent, recv, frames, tmp

    def assert_most_frames(self, sent, recv, frames, share):
        """B's first frame is from A's first second (the server learns of
        A's stream from its first packets, and B subscribes then); from it
        on, B outputs at least `share` of what A sent (15 fps)."""
        first_ts = int(frames[0]["ts"])
        self.assertLess(first_ts, 1000, frames[0])
        missed = first_ts * 15 // 1000
        self.assertGreaterEqual(int(recv["frames"]),
                                share * (int(sent["frames"]) - missed), recv)

    def test_clean_stream_from_one_probe_decodes_at_the_other(self):
        sent, recv, frames, _ = self.run_pair()
        # B outputs at least 97 % of what A sent, every group whole.
        self.assert_most_frames(sent, recv, frames, 0.97)
        decodable, expected = map(int, recv["decodable"].split("/"))
        self.assertGreater(expected, 0, recv)
        self.assertEqual(decodable, expected, recv)
        self.assertEqual(recv["final_lost"], "0", recv)

    def test_sub_stream_arrives_without_restarts(self):
        # The sub (screen) stream needs a seat of its own, which the seat
        # check asks for again until the server's state shows it; a grant
        # for the running channel must not restart it (each restart cost a
        # frame and a key-frame request). Measured: none on either side.
        sent, recv, frames, _ = self.run_pair(send="7")
        self.assert_most_frames(sent, recv, frames, 0.97)
        self.assertLessEqual(int(sent["keyframe_requests"]), 2, sent)
        self.assertLessEqual(int(recv["keyframe_requests"]), 2, recv)
        self.assertEqual(recv["final_lost"], "0", recv)

    def test_fake_source_frames_arrive_whole_and_in_order(self):
        # Numbered frames of 2,500 bytes, an IDR with the SPS every 30.
        sent, recv, frames, tmp = self.run_pair(
            src="--fake 15:300:30:320x180", size=("320", "180"))
        self.assert_most_frames(sent, recv, frames, 0.97)
        self.assertEqual(set(f["size"] for f in frames), {"2500"})
        with open(os.path.join(tmp, "recv.h264"), "rb") as f:
            data = f.read()
        tags = re.findall(rb"(IDR|P)(\d+)-", data)
        numbers = [int(n) for _, n in tags]
        self.assertEqual(len(numbers), len(frames))
        self.assertEqual(numbers, list(range(numbers[0],
                                             numbers[0] + len(numbers))))
        for (kind, n), f in zip(tags, frames):
            self.assertEqual(kind == b"IDR", f["type"] == "0", (kind, n))
            self.assertEqual(kind == b"IDR", int(n) % 30 == 0, (kind, n))

    def test_picture_size_from_the_first_key_frame(self):
        # An IDR only every 300 frames: in 10 s the first is the only one,
        # and B reads the size from its SPS.
        sent, recv, frames, _ = self.run_pair(
            src="--fake 15:300:300:320x180", size=("320", "180"))
        self.assert_most_frames(sent, recv, frames, 0.97)
        self.assertEqual([f["type"] for f in frames].count("0"), 1, recv)

    def test_downlink_loss_is_repaired_by_fec_and_arq(self):
        # 3 % of B's packets lost (a seed whose draws leave FEC a loss it
        # cannot repair); A protects its stream with 20 % FEC at the
        # server's word. A high-quality encoding gives frames of several
        # packets.
        sent, recv, frames, _ = self.run_pair(
            x264="-crf 8", sim_args="--impair down:*:loss=3 --seed 3",
            a_args="--fec 20 --arq-kbps 1000")
        self.assertGreater(int(sent["fec"]), 0, sent)
        self.assert_most_frames(sent, recv, frames, 0.95)
        self.assertGreater(int(recv["fec_recovered"]), 0, recv)
        self.assertGreater(int(recv["arq_recovered"]), 0, recv)

    def test_after_a_blackout_b_asks_for_a_key_frame_and_resumes_with_it(self):
        # 1.5 s without A's packets reaching the server, and a server that
        # resends only what it has (it asks no publisher), so B cannot get
        # them back; one IDR in the whole file, so what B gets after the
        # blackout starts with the key frame it asked for.
        sent, recv, frames, _ = self.run_pair(
            x264="-g 300",
            sim_args="--impair up:*:blackout=5000+1500 --cache-resend-only")
        self.assertGreaterEqual(int(recv["keyframe_requests"]), 1, recv)
        self.assertGreaterEqual(int(sent["keyframe_requests"]), 1, sent)
        at = [int(f["at"]) for f in frames]
        gaps = [(at[i + 1] - at[i], i + 1) for i in range(len(at) - 1)]
        gap, resume = max(gaps)
        # The stall is the blackout: the last frame before it came when
        # the blackout began, the next one, an IDR, at most 2 s after it
        # ended.
        self.assertGreaterEqual(gap, 1200, frames)
        self.assertLessEqual(gap, 1500 + 2000, frames)
        self.assertEqual(frames[resume]["type"], "0", frames[resume])
        self.assertEqual([f["type"] for f in frames[1:resume]],
                         ["1"] * (resume - 1))
        # It plays on to the end from there.
        self.assertGreaterEqual(len(frames) - resume, 40, recv)


class MutedVideoProbeTest(unittest.TestCase):
    """muted-video on virtual time: 15 fps from pts 100, frames due at 66,
    132, 198 and 264 ms; --late AT:BY makes the clock jump BY ms at AT."""

    def test_clock_jump_delays_what_is_due_after_it(self):
        pic = hashlib.md5(b"PIC").hexdigest()
        cases = [
            # Between two frames: the one due at 132 comes at 200 and the
            # producer catches up at once; the schedule holds from 264.
            ("100:100", [(66, 166), (200, 232), (200, 298), (264, 364)]),
            # At a frame's due time: that frame is the first late one.
            ("132:100", [(66, 166), (232, 232), (232, 298), (264, 364)]),
            # Over two due times.
            ("70:150", [(66, 166), (220, 232), (220, 298), (264, 364)]),
            # A jump of nothing, or one after the run, changes nothing.
            ("100:0", [(66, 166), (132, 232), (198, 298), (264, 364)]),
            ("400:100", [(66, 166), (132, 232), (198, 298), (264, 364)]),
        ]
        for late, want in cases:
            with self.subTest(late=late):
                r = probe_test.run("muted-video", "15", "100", "300",
                                   "--late", late, stdin=b"PIC")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(
                    r.stdout.decode().splitlines(),
                    ["t=%d frame pts=%d type=0 profile=1 codec=0 size=3 "
                     "md5=%s" % (t, pts, pic) for t, pts in want])

    def test_restart_inside_the_jump_comes_after_it(self):
        with tempfile.TemporaryDirectory() as d:
            new = os.path.join(d, "new")
            with open(new, "wb") as f:
                f.write(b"NEW")
            r = probe_test.run("muted-video", "15", "100", "300", "--late",
                               "100:100", "--restart", "150:" + new,
                               stdin=b"PIC")
        self.assertEqual(r.returncode, 0, r.stderr)
        md5s = [l.split("md5=")[1] for l in r.stdout.decode().splitlines()]
        self.assertEqual(md5s, [hashlib.md5(b"PIC").hexdigest()] * 3 +
                         [hashlib.md5(b"NEW").hexdigest()])


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
