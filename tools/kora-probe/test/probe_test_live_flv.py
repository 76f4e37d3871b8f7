#!/usr/bin/env python3
"""Probe tests of the live player's stream input: flv-demux on FLV files
that ffmpeg makes (its framecrc of the dumped streams must match that of
the FLV file itself), flv-aes against openssl, amf-decode and amf-meta,
live-id and live-aes-valid.

Usage: probe_test_live_flv.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "..", "..", "sdk", "live", "common",
                        "demuxer", "test", "data")


def _fields(line):
    return dict(w.split("=", 1) for w in line.split() if "=" in w)


def _framecrc(path, *select):
    """(size, checksum) of each decoded frame of `path`."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-i", path, *select,
                          "-f", "framecrc", "-"], capture_output=True,
                         check=True, timeout=120).stdout.decode()
    rows = [l.split(",") for l in out.splitlines() if not l.startswith("#")]
    return [(r[4].strip(), r[5].strip()) for r in rows]


@unittest.skipUnless(shutil.which("ffmpeg"), "ffmpeg not installed")
class FlvDemuxProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="flv-probe-")
        subprocess.run([sys.executable, os.path.join(FIXTURES,
                                                     "make_fixtures.py"),
                        cls.dir], check=True, timeout=120)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def demux(self, *args):
        r = probe_test.run("flv-demux", *args)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        return r.stdout.decode().splitlines()

    def test_piece_size_does_not_change_the_output(self):
        for name in ("h264_aac.flv", "h264_mp3.flv", "hevc.flv"):
            with self.subTest(name=name):
                whole = self.demux("--metadata", self.path(name))
                for chunks in (["--chunks", "1"],
                               ["--chunks", "random", "--seed", "3"],
                               ["--chunks", "random", "--seed", "99"]):
                    lines = self.demux("--metadata", *chunks, self.path(name))
                    # Only the throughput figure may differ.
                    self.assertEqual(lines[:-1], whole[:-1])
                end = _fields(whole[-1])
                self.assertEqual(int(end["consumed"]),
                                 os.path.getsize(self.path(name)))
                self.assertEqual(end["state"], "1")

    def test_lines_describe_the_stream(self):
        lines = self.demux("--metadata", self.path("h264_aac.flv"))
        meta = [l for l in lines if l.startswith("meta ")]
        self.assertIn("meta no-name.=onMetaData", meta)
        self.assertIn("meta width=320", meta)
        self.assertIn("meta height=240", meta)
        audio = [_fields(l) for l in lines if l.startswith("audio ")]
        self.assertEqual(audio[0]["kind"], "1")
        # ffmpeg's AudioSpecificConfig signals SBR after the two bytes.
        self.assertEqual(audio[0]["bytes"], "5")
        for a in audio:
            self.assertEqual((a["format"], a["rate"], a["channels"],
                              a["profile"]), ("10", "44100", "2", "1"))
        video = [_fields(l) for l in lines if l.startswith("video ")]
        self.assertEqual(len(video), 75)
        self.assertEqual(video[0]["type"], "0")
        self.assertEqual(sum(v["type"] == "0" for v in video), 3)
        stats = _fields(lines[-2])
        self.assertEqual(stats["gop"], "1")
        self.assertEqual(stats["audio_tags"], str(len(audio)))
        mp3 = [_fields(l) for l in self.demux(self.path("h264_mp3.flv"))
               if l.startswith("audio ")]
        self.assertTrue(mp3)
        self.assertTrue(all(a["format"] == "2" and a["kind"] == "2"
                            for a in mp3))
        # B-frames: pts and dts differ on some frames.
        video = [_fields(l) for l in self.demux(self.path("h264_mp3.flv"))
                 if l.startswith("video ")]
        self.assertTrue(any(v["pts"] != v["dts"] for v in video))
        hevc = [_fields(l) for l in self.demux(self.path("hevc.flv"))
                if l.startswith("video ")]
        self.assertEqual(len(hevc), 50)
        self.assertTrue(all(v["codec"] == "1" for v in hevc))

    def test_dumps_decode_like_the_flv_file(self):
        for name in ("h264_aac.flv", "h264_mp3.flv"):
            with self.subTest(name=name):
                video, audio = self.path(name + ".h264"), self.path(
                    name + ".aac")
                self.demux("--quiet", "--chunks", "random", "--dump-video",
                           video, "--dump-audio", audio, self.path(name))
                self.assertEqual(_framecrc(video),
                                 _framecrc(self.path(name), "-map", "0:v"))
                if name == "h264_aac.flv":
                    self.assertEqual(_framecrc(audio),
                                     _framecrc(self.path(name), "-map",
                                               "0:a"))
        # ffmpeg does not read HEVC in FLV: the dump decodes, every picture.
        video = self.path("hevc.h265")
        self.demux("--quiet", "--dump-video", video, self.path("hevc.flv"))
        self.assertEqual(len(_framecrc(video)), 50)

    def test_a_refused_unit_stops_the_demuxer(self):
        with open(self.path("h264_aac.flv"), "rb") as f:
            data = bytearray(f.read())
        cases = [
            ("signature", 0, ord("X"), 0, "0", "no FLV signature"),
            ("tag type", 13, 0x28, 13, "1", "tag type 40"),
        ]
        for name, offset, value, consumed, state, why in cases:
            with self.subTest(name=name):
                bad = bytearray(data)
                bad[offset] = value
                path = self.path("bad.flv")
                with open(path, "wb") as f:
                    f.write(bad)
                lines = self.demux("--chunks", "1", path)
                end = _fields(lines[-1])
                self.assertEqual(end["consumed"], str(consumed))
                self.assertEqual(end["state"], state)
                # Said once, so that the owner can start over.
                self.assertEqual(lines[-2], "refused " + why)

    def test_sei_messages_are_reported_when_asked(self):
        # x264 writes its settings as an SEI of payload type 5 in the
        # first key frame.
        lines = self.demux("--sei", "5", self.path("h264_aac.flv"))
        sei = [_fields(l) for l in lines if l.startswith("sei ")]
        self.assertTrue(sei)
        self.assertEqual(sei[0]["type"], "5")
        self.assertFalse([l for l in self.demux(self.path("h264_aac.flv"))
                          if l.startswith("sei ")])


@unittest.skipUnless(shutil.which("openssl"), "openssl not installed")
class FlvAesProbeTest(unittest.TestCase):
    def test_decrypts_like_openssl(self):
        with tempfile.TemporaryDirectory() as tmp:
            for key_bytes in (16, 24, 32):
                for mode in (1, 2, 3, 5, 6, 7):
                    key = os.urandom(key_bytes).hex()
                    iv = os.urandom(16).hex()
                    for length in (16, 20, 100):
                        with self.subTest(key=key_bytes, mode=mode,
                                          length=length):
                            data = os.urandom(length)
                            whole = length // 16 * 16
                            src = os.path.join(tmp, "in")
                            with open(src, "wb") as f:
                                f.write(data[:whole])
                            oracle = subprocess.run(
                                ["openssl", "enc", "-d",
                                 "-aes-%d-cbc" % (key_bytes * 8), "-nopad",
                                 "-K", key, "-iv", iv, "-in", src],
                                capture_output=True, check=True).stdout
                            r = probe_test.run("flv-aes", str(mode), key, iv,
                                               stdin=data)
                            self.assertEqual(r.returncode, 0)
                            self.assertEqual(r.stdout, oracle + data[whole:])
                            err = _fields(r.stderr.decode().splitlines()[-1])
                            self.assertEqual(err["decoded"], "1")
                            self.assertEqual(err["valid"], "1")
                            self.assertEqual(err["iframe"],
                                             "1" if mode in (1, 3, 5, 7)
                                             else "0")
                            self.assertEqual(err["spspps"],
                                             "1" if mode in (1, 2, 5, 6)
                                             else "0")
                            self.assertEqual(err["aac"],
                                             "1" if mode >= 5 else "0")

    def test_leaves_the_bytes_when_it_cannot(self):
        k = "00" * 16
        cases = [
            ("4", k, k, 32),
            ("5", "00" * 20, k, 32),
            ("5", k, k, 15),
            ("5", "0g" + "00" * 15, k, 32),
        ]
        for mode, key, iv, length in cases:
            with self.subTest(mode=mode, key=key, length=length):
                data = os.urandom(length)
                r = probe_test.run("flv-aes", mode, key, iv, stdin=data)
                self.assertEqual(r.stdout, data)
                self.assertIn("decoded=0",
                              r.stderr.decode().splitlines()[-1])


class AmfProbeTest(unittest.TestCase):
    def lines(self, *args):
        return probe_test.run(*args).stdout.decode().splitlines()

    def test_decodes_properties_depth_first(self):
        onmeta = "02000a6f6e4d65746144617461"
        ecma = ("080000000200057769647468" "004094000000000000"
                "0007656e636f646572020001" "78" "000009")
        self.assertEqual(self.lines("amf-decode", onmeta + ecma), [
            "prop depth=0 name= type=2 value=onMetaData",
            "prop depth=0 name= type=3 value=object(2)",
            "prop depth=1 name=width type=0 value=1280",
            "prop depth=1 name=encoder type=2 value=x",
            "consumed=%d" % (len(onmeta + ecma) // 2),
        ])
        self.assertEqual(self.lines("amf-meta", onmeta + ecma), [
            "encoder=x", "no-name.=onMetaData", "width=1280"])

    def test_names_recovery_and_refusals(self):
        cases = [
            (["--names", "000009"], ["consumed=3"]),
            (["--names", "0001610101" "000009"],
             ["prop depth=0 name=a type=1 value=1", "consumed=8"]),
            # An unknown type is skipped up to the end marker.
            (["--names", "0001612a0102" "000009"], ["consumed=9"]),
            (["--names", "0001612a0102"], ["error=-1"]),
            (["0a00000000ff"], ["error=-1"]),
            (["--amf3", "0a0b0103" "6b" "04ffffffff" "01"],
             ["prop depth=0 name=k type=0 value=-1", "consumed=11"]),
            (["--amf3", "0a0b0103" "6b" "07"], ["error=-1"]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.lines("amf-decode", *args), expected)

    def test_deep_nesting_fails_without_exhausting_the_stack(self):
        for depth, ok in ((64, True), (65, False), (5000, False)):
            with self.subTest(depth=depth):
                deep = "00016f03" * depth + "000009" * (depth + 1)
                r = probe_test.run("amf-decode", "--names", deep)
                lines = r.stdout.decode().splitlines()
                if ok:
                    self.assertEqual(lines[-1], "consumed=%d" % (len(deep) // 2))
                else:
                    self.assertEqual(lines, ["error=-1"])


class LiveIdProbeTest(unittest.TestCase):
    def test_stream_ids_and_decryption_parameters(self):
        ids = [
            ("rtmp://h/live/name.flv?t=1", "name"),
            ("http://h/live/", ""),
            ("plain", "plain"),
            ("srt://h:1?streamid=#!::h=x,r=app/stream,m=request", "stream"),
        ]
        for url, stream_id in ids:
            with self.subTest(url=url):
                self.assertEqual(probe_test.run("live-id", url).stdout
                                 .decode().strip(), "stream_id=" + stream_id)
        k32, k64 = "a" * 32, "a" * 64
        valid = [("1", k64, k32, "1"), ("1", "a" * 40, k32, "0"),
                 ("4", k32, k32, "0"), ("0", k32, k32, "0"),
                 ("7", k32, k32, "1")]
        for mode, key, iv, result in valid:
            with self.subTest(mode=mode, key=len(key)):
                self.assertEqual(
                    probe_test.run("live-aes-valid", mode, key, iv).stdout
                    .decode().strip(), "valid=" + result)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
