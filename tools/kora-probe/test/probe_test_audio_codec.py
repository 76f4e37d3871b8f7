#!/usr/bin/env python3
"""Probe tests of the audio codecs: the AAC and Opus encoders and decoders
of the engine against ffmpeg, ffprobe and opus-tools as peers, the
AudioSpecificConfig parser and the Opus encoder options.

Usage: probe_test_audio_codec.py PATH_TO_KORA_PROBE [unittest args]
"""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import probe_test


def write_wav(path, rate, channels, samples):
    data = struct.pack("<%dh" % len(samples), *samples)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, rate,
                                      rate * channels * 2, channels * 2, 16))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


def read_wav(path):
    """(rate, channels, samples) of a 16-bit PCM WAV file."""
    with open(path, "rb") as f:
        b = f.read()
    at = 12
    rate = channels = None
    while at + 8 <= len(b):
        tag, size = b[at:at + 4], struct.unpack("<I", b[at + 4:at + 8])[0]
        body = b[at + 8:at + 8 + size]
        if tag == b"fmt ":
            channels, rate = struct.unpack("<HI", body[2:8])
        elif tag == b"data":
            n = len(body) // 2
            return rate, channels, list(struct.unpack("<%dh" % n, body[:n * 2]))
        at += 8 + size + (size & 1)
    raise ValueError("no data chunk")


def tone(rate, channels, seconds, hz=1000.0, amplitude=10000):
    out = []
    for i in range(int(rate * seconds)):
        v = int(round(amplitude * math.sin(2 * math.pi * hz * i / rate)))
        out.extend([v] * channels)
    return out


def channel(samples, channels, c=0):
    return samples[c::channels]


def rms_db(x):
    return 10 * math.log10(sum(v * v for v in x) / len(x))


def zero_crossing_hz(x, rate):
    ups = [i for i in range(1, len(x)) if x[i - 1] < 0 <= x[i]]
    return (len(ups) - 1) * rate / (ups[-1] - ups[0])


def sine_fit_snr_db(x, rate, hz):
    """SNR of `x` against the best fit a*sin + b*cos + c at `hz`."""
    n = len(x)
    s = [math.sin(2 * math.pi * hz * i / rate) for i in range(n)]
    c = [math.cos(2 * math.pi * hz * i / rate) for i in range(n)]
    # Normal equations of the three-term least squares.
    m = [[sum(p * q for p, q in zip(u, v)) for v in (s, c, [1] * n)]
         for u in (s, c, [1] * n)]
    r = [sum(p * q for p, q in zip(u, x)) for u in (s, c, [1] * n)]
    det = lambda a: (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))
    d = det(m)
    coef = []
    for k in range(3):
        mk = [row[:] for row in m]
        for i in range(3):
            mk[i][k] = r[i]
        coef.append(det(mk) / d)
    fit = [coef[0] * s[i] + coef[1] * c[i] + coef[2] for i in range(n)]
    signal = sum(v * v for v in fit)
    noise = sum((x[i] - fit[i]) ** 2 for i in range(n)) or 1e-9
    return 10 * math.log10(signal / noise)


def run_ok(test, *args):
    r = probe_test.run(*args)
    test.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
    return r.stdout.decode().splitlines()


class AudioAscTest(unittest.TestCase):
    def test_configurations(self):
        cases = [
            ("1210", "ok=1 object_type=2 profile=1 sample_rate=44100 "
                     "channels=2"),
            ("1190", "ok=1 object_type=2 profile=1 sample_rate=48000 "
                     "channels=2"),
            ("2B920800", "ok=1 object_type=5 profile=2 sample_rate=22050 "
                         "channels=2"),
            ("EB10", "ok=1 object_type=29 profile=3 sample_rate=24000 "
                     "channels=2"),
            ("1790000000", "ok=1 object_type=2 profile=1 sample_rate=0 "
                           "channels=2"),
            ("12", "ok=0"),
            ("", "ok=0"),
            ("zz10", "ok=0"),
            ("121", "ok=0"),
        ]
        for hex_text, want in cases:
            with self.subTest(hex=hex_text):
                self.assertEqual(run_ok(self, "audio-asc", hex_text), [want])

    def test_usage(self):
        r = probe_test.run("audio-asc")
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"usage: kora-probe audio-asc HEX", r.stderr)


class AudioOpusOptionsTest(unittest.TestCase):
    def test_rows(self):
        cases = [
            (("2", "48000", "0", "0", "0"),
             "signal=3002 application=2049 max_bandwidth=1105 "
             "force_channels=-1 vbr=0 vbr_constraint=-1 complexity=1"),
            (("1", "48000", "0", "0", "0"),
             "signal=-1 application=2048 max_bandwidth=1104 "
             "force_channels=1 vbr=0 vbr_constraint=-1 complexity=1"),
            (("1", "16000", "0", "0", "0"),
             "signal=-1 application=2048 max_bandwidth=-1 "
             "force_channels=1 vbr=0 vbr_constraint=-1 complexity=1"),
            (("2", "44100", "2", "0", "0"),
             "signal=3001 application=2049 max_bandwidth=1104 "
             "force_channels=2 vbr=0 vbr_constraint=-1 complexity=1"),
            (("1", "48000", "1", "0", "2"),
             "signal=3002 application=2049 max_bandwidth=1105 "
             "force_channels=1 vbr=1 vbr_constraint=0 complexity=1"),
            (("2", "48000", "2", "1", "0"),
             "signal=3002 application=2049 max_bandwidth=1105 "
             "force_channels=-1 vbr=0 vbr_constraint=-1 complexity=1"),
            (("1", "48000", "7", "0", "0"),
             "signal=-1 application=-1 max_bandwidth=-1 "
             "force_channels=1 vbr=0 vbr_constraint=-1 complexity=1"),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                self.assertEqual(
                    run_ok(self, "audio-opus-options", *args), [want])

    def test_refuses_wrong_arguments(self):
        for args in (("2", "48000"), ("2", "x", "0", "0", "0")):
            with self.subTest(args=args):
                self.assertEqual(
                    probe_test.run("audio-opus-options", *args).returncode, 2)


class AudioCodecAacTest(unittest.TestCase):
    def setUp(self):
        if not shutil.which("ffmpeg") or not shutil.which("ffprobe"):
            self.skipTest("ffmpeg not installed")
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.src = self.path("tone.wav")
        write_wav(self.src, 48000, 2, tone(48000, 2, 1.0))

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_our_adts_plays_in_ffmpeg_at_the_source_level(self):
        out = self.path("ours.aac")
        lines = run_ok(self, "audio-codec", "encode", "--codec", "aac",
                       "--bitrate", "128000", self.src, out)
        self.assertEqual(lines, ["init ok=1 bitrate_set=128000",
                                 "packets=47 bytes=%d frame_ms=21.33" %
                                 self.unit_bytes(out)])
        probe = subprocess.run(
            ["ffprobe", "-v", "error", "-show_entries",
             "stream=codec_name,profile,sample_rate,channels", "-of",
             "default=nw=1", out], capture_output=True, timeout=60)
        self.assertEqual(probe.returncode, 0, probe.stderr)
        self.assertEqual(sorted(probe.stdout.decode().split()),
                         sorted(["codec_name=aac", "profile=LC",
                                 "sample_rate=48000", "channels=2"]))
        back = self.path("ffmpeg.wav")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", out, "-c:a",
                        "pcm_s16le", back], check=True, timeout=60)
        rate, channels, pcm = read_wav(back)
        self.assertEqual((rate, channels), (48000, 2))
        _, _, src = read_wav(self.src)
        middle = channel(pcm, 2)[4800:43200]
        self.assertAlmostEqual(rms_db(middle),
                               rms_db(channel(src, 2)[4800:43200]), delta=1)
        self.assertAlmostEqual(zero_crossing_hz(middle, 48000), 1000,
                               delta=2)

    def unit_bytes(self, adts):
        with open(adts, "rb") as f:
            b = f.read()
        total, at = 0, 0
        while at + 7 <= len(b):
            length = ((b[at + 3] & 3) << 11) | (b[at + 4] << 3) | (b[at + 5] >> 5)
            total += length - 7
            at += length
        return total

    def test_ffmpeg_adts_decodes_as_ffmpeg_decodes_it(self):
        adts = self.path("theirs.aac")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", self.src, "-c:a",
                        "aac", "-b:a", "128k", "-f", "adts", adts],
                       check=True, timeout=60)
        ours = self.path("ours.wav")
        lines = run_ok(self, "audio-codec", "decode", "--codec", "aac", adts,
                       ours)
        self.assertEqual(len(lines), 1)
        m = re.fullmatch(r"packets=(\d+) decoded=(\d+) refused=0 rate=48000 "
                         r"channels=2 samples=(\d+)", lines[0])
        self.assertTrue(m, lines)
        self.assertEqual(int(m.group(1)), int(m.group(2)) + 1)
        self.assertEqual(int(m.group(3)), 1024 * int(m.group(2)))
        theirs = self.path("theirs.wav")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", adts, "-c:a",
                        "pcm_s16le", theirs], check=True, timeout=60)
        _, _, a = read_wav(ours)
        _, _, b = read_wav(theirs)
        # ffmpeg drops the encoder's priming; ours plays every unit.
        seg_a = channel(a, 2)[1024 + 4800:1024 + 4800 + 9600]
        seg_b = channel(b, 2)[4800:4800 + 9600]
        snr_a = sine_fit_snr_db(seg_a, 48000, 1000)
        snr_b = sine_fit_snr_db(seg_b, 48000, 1000)
        self.assertGreater(snr_b, 20)
        self.assertAlmostEqual(snr_a, snr_b, delta=1)

    def test_output_rate_and_channels(self):
        adts = self.path("ours.aac")
        run_ok(self, "audio-codec", "encode", "--codec", "aac", self.src,
               adts)
        cases = [("16000", "1"), ("44100", "2"), ("48000", "1")]
        for rate, channels in cases:
            with self.subTest(rate=rate, channels=channels):
                out = self.path("out.wav")
                lines = run_ok(self, "audio-codec", "decode", "--codec",
                               "aac", "--rate", rate, "--channels", channels,
                               adts, out)
                m = re.fullmatch(
                    r"packets=48 decoded=47 refused=0 rate=%s channels=%s "
                    r"samples=(\d+)" % (rate, channels), lines[0])
                self.assertTrue(m, lines)
                got_rate, got_channels, pcm = read_wav(out)
                self.assertEqual((got_rate, got_channels),
                                 (int(rate), int(channels)))
                self.assertAlmostEqual(int(m.group(1)),
                                       47 * 1024 * int(rate) / 48000,
                                       delta=64)
                middle = channel(pcm, int(channels))[int(rate) // 10:
                                                     int(rate) * 8 // 10]
                self.assertAlmostEqual(zero_crossing_hz(middle, int(rate)),
                                       1000, delta=3)

    def test_damaged_units_are_refused_and_the_rest_decode(self):
        adts = self.path("ours.aac")
        run_ok(self, "audio-codec", "encode", "--codec", "aac", self.src,
               adts)
        with open(adts, "rb") as f:
            b = bytearray(f.read())
        # Scramble the body of the third unit; its header stays.
        at = 0
        for _ in range(2):
            at += ((b[at + 3] & 3) << 11) | (b[at + 4] << 3) | (b[at + 5] >> 5)
        length = ((b[at + 3] & 3) << 11) | (b[at + 4] << 3) | (b[at + 5] >> 5)
        for i in range(at + 7, at + length):
            b[i] = (i * 131 + 7) & 0xff
        damaged = self.path("damaged.aac")
        with open(damaged, "wb") as f:
            f.write(bytes(b))
        lines = run_ok(self, "audio-codec", "decode", "--codec", "aac",
                       damaged, self.path("out.wav"))
        m = re.fullmatch(r"packets=48 decoded=(\d+) refused=(\d+) rate=48000 "
                         r"channels=2 samples=\d+", lines[0])
        self.assertTrue(m, lines)
        self.assertGreaterEqual(int(m.group(1)), 46)
        self.assertEqual(int(m.group(1)) + int(m.group(2)), 47)

    def test_not_adts(self):
        junk = self.path("junk.aac")
        with open(junk, "wb") as f:
            f.write(b"\x00" * 100)
        r = probe_test.run("audio-codec", "decode", "--codec", "aac", junk,
                           self.path("out.wav"))
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"not an ADTS stream", r.stderr)

    def test_refused_settings(self):
        mono = self.path("mono7350.wav")
        write_wav(mono, 7350, 1, tone(7350, 1, 0.1, 500))
        lines = probe_test.run("audio-codec", "encode", "--codec", "aac",
                               mono, self.path("x.aac")).stdout
        self.assertEqual(lines.decode().splitlines(),
                         ["init ok=0 bitrate_set=0"])
        for args in (["encode", "--codec", "mp3", self.src, "x"],
                     ["encode", "--codec", "aac", self.src],
                     ["transcode", "--codec", "aac", self.src, "x"]):
            with self.subTest(args=args):
                self.assertEqual(
                    probe_test.run("audio-codec", *args).returncode, 2)


def opus_tools():
    return all(shutil.which(t) for t in ("opusinfo", "opusdec", "opusenc"))


class AudioCodecOpusTest(unittest.TestCase):
    def setUp(self):
        if not opus_tools():
            self.skipTest("opus-tools not installed")
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_opusinfo_reports_our_frames_and_bitrate(self):
        cases = [
            # channels, rate, frame ms, bitrate, extra
            (1, 48000, "20", 51200, []),
            (2, 48000, "40", 128000, []),
            (1, 16000, "20", 24000, ["--mode", "2", "--fec"]),
        ]
        for channels, rate, frame_ms, bitrate, extra in cases:
            with self.subTest(channels=channels, rate=rate, frame=frame_ms):
                src = self.path("src.wav")
                write_wav(src, rate, channels, tone(rate, channels, 2.0))
                out = self.path("ours.opus")
                lines = run_ok(self, "audio-codec", "encode", "--codec",
                               "opus", "--bitrate", str(bitrate),
                               "--frame-ms", frame_ms, *extra, src, out)
                self.assertEqual(lines[0],
                                 "init ok=1 bitrate_set=%d" % bitrate)
                # One more packet covers the pre-skip.
                packets = 2000 // int(frame_ms) + 1
                m = re.fullmatch(r"packets=%d bytes=(\d+) frame_ms=%s" %
                                 (packets, frame_ms), lines[1])
                self.assertTrue(m, lines)
                info = subprocess.run(["opusinfo", out], capture_output=True,
                                      timeout=60)
                self.assertEqual(info.returncode, 0, info.stderr)
                text = info.stdout.decode()
                self.assertIn("Packet duration:   %.1fms (max),   %.1fms "
                              "(avg),   %.1fms (min)" %
                              ((int(frame_ms),) * 3), text)
                self.assertIn("Channels: %d" % channels, text)
                self.assertIn("Playback length: 0m:02.000s", text)
                kbps = float(re.search(r"w/o overhead: ([\d.]+) kbit/s",
                                       text).group(1))
                self.assertAlmostEqual(kbps, bitrate / 1000,
                                       delta=bitrate / 1000 * 0.1)
                played = self.path("opusdec.wav")
                dec = subprocess.run(["opusdec", "--rate", str(rate), out,
                                      played], capture_output=True,
                                     timeout=60)
                self.assertEqual(dec.returncode, 0, dec.stderr)
                got_rate, got_channels, pcm = read_wav(played)
                self.assertEqual((got_rate, got_channels), (rate, channels))
                self.assertEqual(len(pcm), 2 * rate * channels)
                middle = channel(pcm, channels)[rate // 10:rate * 19 // 10]
                self.assertAlmostEqual(zero_crossing_hz(middle, rate), 1000,
                                       delta=2)

    def test_opusenc_file_decodes_as_opusdec_without_dither(self):
        src = self.path("src.wav")
        write_wav(src, 48000, 2, tone(48000, 2, 1.0, 440, 8000))
        enc = self.path("theirs.opus")
        subprocess.run(["opusenc", "--quiet", "--comp", "1", src, enc],
                       check=True, timeout=60)
        ref = self.path("ref.wav")
        subprocess.run(["opusdec", "--quiet", "--no-dither", "--rate",
                        "48000", enc, ref], check=True, timeout=60)
        ours = self.path("ours.wav")
        lines = run_ok(self, "audio-codec", "decode", "--codec", "opus", enc,
                       ours)
        m = re.fullmatch(r"packets=(\d+) decoded=(\d+) refused=0 rate=48000 "
                         r"channels=2 samples=48000", lines[0])
        self.assertTrue(m, lines)
        self.assertEqual(m.group(1), m.group(2))
        _, _, a = read_wav(ours)
        _, _, b = read_wav(ref)
        self.assertEqual(len(a), len(b))
        self.assertLessEqual(max(abs(x - y) for x, y in zip(a, b)), 1)

    def test_damaged_ogg_pages_are_skipped(self):
        src = self.path("src.wav")
        write_wav(src, 48000, 1, tone(48000, 1, 1.0))
        out = self.path("ours.opus")
        run_ok(self, "audio-codec", "encode", "--codec", "opus", src, out)
        with open(out, "rb") as f:
            b = bytearray(f.read())
        # Flip a byte inside the fifth page's packet: its checksum fails.
        starts = [m.start() for m in re.finditer(b"OggS", bytes(b))]
        b[starts[4] + 40] ^= 0x55
        damaged = self.path("damaged.opus")
        with open(damaged, "wb") as f:
            f.write(bytes(b))
        lines = run_ok(self, "audio-codec", "decode", "--codec", "opus",
                       damaged, self.path("out.wav"))
        self.assertRegex(lines[0], r"^packets=50 decoded=50 refused=0 "
                                   r"rate=48000 channels=1 samples=\d+$")

    def test_announced_rate_and_channels(self):
        src = self.path("src.wav")
        write_wav(src, 48000, 1, tone(48000, 1, 1.0))
        out = self.path("ours.opus")
        run_ok(self, "audio-codec", "encode", "--codec", "opus", src, out)
        cases = [("16000", "1", "packets=51 decoded=51 refused=0 rate=16000 "
                                "channels=1 samples=16000"),
                 ("48000", "2", "packets=51 decoded=51 refused=0 rate=48000 "
                                "channels=2 samples=48000"),
                 ("44100", "1", "packets=51 decoded=0 refused=51 rate=44100 "
                                "channels=1 samples=0")]
        for rate, channels, want in cases:
            with self.subTest(rate=rate, channels=channels):
                lines = run_ok(self, "audio-codec", "decode", "--codec",
                               "opus", "--rate", rate, "--channels",
                               channels, out, self.path("out.wav"))
                self.assertEqual(lines, [want])

    def test_init_refusals(self):
        src = self.path("src.wav")
        write_wav(src, 48000, 1, tone(48000, 1, 0.1))
        cases = [(["--frame-ms", "30"], "init ok=0 bitrate_set=51200"),
                 (["--frame-ms", "40", "--vbr", "--mode", "1"],
                  "init ok=0 bitrate_set=51200")]
        for extra, want in cases:
            with self.subTest(extra=extra):
                r = probe_test.run("audio-codec", "encode", "--codec", "opus",
                                   *extra, src, self.path("x.opus"))
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stdout.decode().splitlines(), [want])


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
