#!/usr/bin/env python3
"""Probe tests of the software H.264 encoder's output side: the bit writer
(h264enc-bits), Annex B packing of NAL units (h264enc-nal), the taking in
of input pictures (h264enc-preprocess), parameter sets (h264enc-paramsets,
read back by ffmpeg's trace_headers) and whole streams (h264enc-encode,
decoded by ffmpeg and compared with the reconstruction dump).

Usage: probe_test_h264enc_c.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import probe_test


def run_ok(*args, stdin=b""):
    r = probe_test.run(*args, stdin=stdin)
    if r.returncode != 0:
        raise AssertionError("%s: exit %d: %s" % (args, r.returncode,
                                                   r.stderr.decode()))
    return r.stdout.decode().splitlines()


def ue_bits(v):
    """ue(v) of ITU-T H.264 9.1 as a bit string."""
    code = bin(v + 1)[2:]
    return "0" * (len(code) - 1) + code


def se_bits(v):
    return ue_bits(2 * v - 1 if v > 0 else -2 * v)


def bits_probe(ops):
    out = run_ok("h264enc-bits", stdin=("\n".join(ops) + "\n").encode())
    assert len(out) == 1, out
    fields = dict(f.split("=") for f in out[0].split())
    return fields["hex"], int(fields["bits"])


def as_bits(hex_text, n):
    return "".join(bin(b)[2:].zfill(8) for b in bytes.fromhex(hex_text))[:n]


def reference_nal(type_, ref_idc, payload, ext=None):
    out = bytearray(b"\x00\x00\x00\x01")
    out.append(ref_idc << 5 | type_)
    if type_ in (14, 20):
        idr, did, tid, disc = ext or (0, 0, 0, 0)
        out += bytes([0x80 | idr << 6, 0x80 | did << 4,
                      tid << 5 | disc << 3 | 7])
    zeros = 0
    for b in payload:
        if zeros == 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return out.hex()


class H264EncBitsProbeTest(unittest.TestCase):
    def test_codes_match_the_exp_golomb_definition(self):
        rng = random.Random(87)
        values = [0, 1, 2, 254, 255, 256, 65535, 0xfffffffe] + [
            rng.randrange(0, 1 << rng.randrange(1, 32)) for _ in range(12)]
        signed = [0, 1, -1, 2, -2, 127, -128, 0x7fffffff, -0x7fffffff]
        # One writer for every code, each read back where it lands: the
        # first at bit 0, the others at every kind of offset.
        codes = [("ue", v, ue_bits(v)) for v in values] + [
            ("se", v, se_bits(v)) for v in signed]
        hex_text, n = bits_probe(
            ["%s %d" % (kind, v) for kind, v, _ in codes] + ["flush"])
        total = sum(len(bits) for _, _, bits in codes)
        self.assertEqual(n, (total + 7) // 8 * 8)
        written = as_bits(hex_text, total)
        at = 0
        for kind, v, bits in codes:
            self.assertEqual(written[at:at + len(bits)], bits, (kind, v))
            at += len(bits)

    def test_sequences_and_positions(self):
        cases = [
            (["u 3 5", "ue 255", "se -1", "te 1 0", "trailing"],
             "a0100780", 32),
            (["u 32 4294967295", "u 1 1"], "ffffffff", 33),
            (["u 20 703710", "u 12 3841"], "abcdef01", 32),
            (["te 1 1", "te 3 2", "flush"], "30", 8),
            (["ue 0"], "", 1),
            (["u 7 1", "trailing"], "03", 8),
            ([], "", 0),
        ]
        for ops, hex_text, bits in cases:
            self.assertEqual(bits_probe(ops), (hex_text, bits), ops)

    def test_bad_operations_are_refused(self):
        for op in ["u 33 0", "u 2 4", "ue -1", "te 1 2", "xyz", "u 3"]:
            r = probe_test.run("h264enc-bits", stdin=(op + "\n").encode())
            self.assertNotEqual(r.returncode, 0, op)


class H264EncNalProbeTest(unittest.TestCase):
    def test_emulation_prevention_and_headers(self):
        cases = [
            (7, 3, "00000001", None, "00000001670000030001"),
            (1, 2, "aa0000", None, "0000000141aa0000"),
            (8, 3, "000000000000", None, "00000001680000030000030000"),
            (20, 1, "80", (1, 1, 2, 1), "0000000134c0904f80"),
            (14, 3, "", (0, 0, 0, 0), "000000016e808007"),
        ]
        for type_, ref, payload, ext, want in cases:
            args = ["h264enc-nal", str(type_), str(ref)]
            if ext:
                args += ["--ext", ",".join(str(v) for v in ext)]
            out = run_ok(*args, stdin=payload.encode())
            self.assertEqual(out, ["hex=" + want], (type_, payload))

    def test_random_payloads_match_reference(self):
        rng = random.Random(1087)
        for _ in range(10):
            payload = bytes(rng.choice([0, 0, 0, 1, 2, 3, 4, 0xff])
                            for _ in range(rng.randrange(0, 64)))
            out = run_ok("h264enc-nal", "5", "3", stdin=payload.hex().encode())
            self.assertEqual(out, ["hex=" + reference_nal(5, 3, payload)])
            # A decoder strips the 03s back out.
            body = bytes.fromhex(out[0][4:])[5:]
            self.assertEqual(body.replace(b"\x00\x00\x03", b"\x00\x00"),
                             payload)


def planes(data, w, h):
    """Y, U, V rows of an I420 picture as lists of bytes objects."""
    c = (w // 2) * (h // 2)
    y = [data[r * w:(r + 1) * w] for r in range(h)]
    u = [data[w * h + r * (w // 2):w * h + (r + 1) * (w // 2)]
         for r in range(h // 2)]
    v = [data[w * h + c + r * (w // 2):w * h + c + (r + 1) * (w // 2)]
         for r in range(h // 2)]
    return y, u, v


class H264EncPreprocessProbeTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="h264enc_pre_")
        self.out = os.path.join(self.dir, "out.yuv")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def preprocess(self, size, coded, fmt, data, roi=None):
        args = ["h264enc-preprocess", "--size", "%dx%d" % size, "--coded",
                "%dx%d" % coded, "--format", str(fmt), "--out", self.out]
        if roi is not None:
            args += ["--roi", str(roi)]
        lines = run_ok(*args, stdin=data)
        with open(self.out, "rb") as f:
            return lines, f.read()

    def test_smaller_input_is_padded_and_larger_cropped(self):
        rng = random.Random(122)
        for size, coded in [((32, 16), (48, 32)), ((50, 34), (32, 32)),
                            ((17, 17), (16, 16))]:
            w, h = size
            cw, ch = coded
            data = bytes(rng.randrange(256)
                         for _ in range(w * h + 2 * (w // 2) * (h // 2)))
            _, out = self.preprocess(size, coded, 23, data)
            self.assertEqual(len(out), cw * ch * 3 // 2)
            iy, iu, iv = planes(data, w, h)
            oy, ou, ov = planes(out, cw, ch)
            ew, eh = min(w & ~1, cw), min(h & ~1, ch)
            for r in range(ch):
                want = (iy[r][:ew] if r < eh else b"\0" * ew) + \
                    b"\0" * (cw - ew)
                self.assertEqual(oy[r], want, (size, coded, r))
            for src, dst in ((iu, ou), (iv, ov)):
                for r in range(ch // 2):
                    want = (src[r][:ew // 2] if r < eh // 2 else
                            b"\x80" * (ew // 2)) + b"\x80" * (cw // 2 -
                                                               ew // 2)
                    self.assertEqual(dst[r], want, (size, coded, r))

    def test_nv12_gives_the_same_picture_as_i420(self):
        rng = random.Random(26)
        w, h = 64, 32
        y = bytes(rng.randrange(256) for _ in range(w * h))
        u = bytes(rng.randrange(256) for _ in range(w * h // 4))
        v = bytes(rng.randrange(256) for _ in range(w * h // 4))
        uv = bytes(b for pair in zip(u, v) for b in pair)
        _, i420 = self.preprocess((w, h), (w, h), 23, y + u + v)
        _, nv12 = self.preprocess((w, h), (w, h), 26, y + uv)
        self.assertEqual(i420, y + u + v)
        self.assertEqual(nv12, i420)

    def test_roi_map_must_match_the_macroblocks(self):
        data = bytes(48 * 32 * 3 // 2)
        for roi, valid in [(6, 1), (5, 0), (0, 0)]:
            lines, _ = self.preprocess((48, 32), (48, 32), 23, data, roi)
            self.assertEqual(lines, ["roi_valid=%d" % valid])
        lines, _ = self.preprocess((48, 32), (48, 32), 23, data)
        self.assertEqual(lines, ["roi_valid=0"])

    def test_bad_input_is_refused(self):
        for args in (["--size", "16x14", "--coded", "16x16", "--format", "23"],
                     ["--size", "16x16", "--coded", "16x16", "--format",
                      "27"]):
            r = probe_test.run("h264enc-preprocess", *args, "--out", self.out,
                               stdin=bytes(16 * 16 * 2))
            self.assertNotEqual(r.returncode, 0, args)


FFMPEG = shutil.which("ffmpeg")


def fields_of(line):
    return dict(f.split("=", 1) for f in line.split())


def trace_headers(path):
    """(name, value) of every element ffmpeg's trace_headers prints."""
    r = subprocess.run([FFMPEG, "-nostdin", "-hide_banner", "-f", "h264",
                        "-i", path, "-c", "copy", "-bsf:v", "trace_headers",
                        "-f", "null", "-"], capture_output=True, timeout=60)
    out = []
    for line in r.stderr.decode(errors="replace").splitlines():
        m = re.search(r"trace_headers @ [^]]*\] \d+\s+(\S+)\s+\S+ = (-?\d+)$",
                      line)
        if m:
            out.append((m.group(1), int(m.group(2))))
    return out


def first(trace, name):
    for n, v in trace:
        if n == name:
            return v
    return None


class H264EncParamsetsProbeTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="h264enc_ps_")
        self.out = os.path.join(self.dir, "ps.264")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def writes(self, *args):
        lines = run_ok("h264enc-paramsets", "--out", self.out,
                       "iTargetBitrate=1000000", "iPicWidth=320",
                       "iPicHeight=240", *args)
        return [fields_of(l) for l in lines if l.startswith("write=")]

    def test_ffmpeg_reads_profile_level_crop_and_vui(self):
        if not FFMPEG:
            self.skipTest("ffmpeg not installed")
        cases = [
            # args, profile, constraint_set3, level, crop bottom
            (["iPicWidth=1280", "iPicHeight=720", "fMaxFrameRate=30",
              "iNumRefFrame=1"], 66, 0, 31, None),
            (["iPicWidth=1920", "iPicHeight=1080", "fMaxFrameRate=30",
              "sSpatialLayers[0].uiProfileIdc=100", "bTransform8x8=1",
              "iEntropyCodingModeFlag=1"],
             100, 0, None, 4),
            (["iPicWidth=176", "iPicHeight=144", "fMaxFrameRate=15",
              "iNumRefFrame=1", "iTargetBitrate=100000",
              "sSpatialLayers[0].iSpatialBitrate=100000",
              "sSpatialLayers[0].uiProfileIdc=77"], 77, 1, 11, None),
        ]
        for args, profile, cs3, level, crop in cases:
            if os.path.exists(self.out):
                os.unlink(self.out)
            self.writes(*args)
            t = trace_headers(self.out)
            self.assertEqual(first(t, "profile_idc"), profile, args)
            self.assertEqual(first(t, "constraint_set3_flag"), cs3, args)
            if level is not None:
                self.assertEqual(first(t, "level_idc"), level, args)
            self.assertEqual(first(t, "frame_cropping_flag"),
                             1 if crop else 0, args)
            if crop:
                self.assertEqual(first(t, "frame_crop_bottom_offset"), crop)
                self.assertEqual(first(t, "frame_crop_right_offset"), 0)
            self.assertEqual(first(t, "vui_parameters_present_flag"), 1)
            self.assertEqual(first(t, "bitstream_restriction_flag"), 1)
            self.assertEqual(first(t, "seq_parameter_set_id"), 0)
            self.assertEqual(first(t, "pic_parameter_set_id"), 0)
            self.assertEqual(first(t, "transform_8x8_mode_flag"),
                             1 if profile == 100 else None)
            self.assertEqual(first(t, "entropy_coding_mode_flag"),
                             1 if profile == 100 else 0)

    def test_identifier_strategies(self):
        w = self.writes("eSpsPpsIdStrategy=0", "--writes", "3")
        self.assertEqual([(x["sps_id"], x["pps_id"]) for x in w],
                         [("0", "0")] * 3)
        self.assertEqual(w[0]["nals"], "7,8")
        w = self.writes("eSpsPpsIdStrategy=1", "--writes", "58")
        ids = [(int(x["sps_id"]), int(x["pps_id"])) for x in w]
        self.assertEqual(ids[:3], [(0, 0), (1, 1), (2, 2)])
        self.assertEqual(ids[32], (0, 32))   # SPS wraps at 32
        self.assertEqual(ids[57], (25, 0))   # PPS wraps at 57
        # 57 PPSs of equal content, identifiers 0 to 56, on every write.
        w = self.writes("eSpsPpsIdStrategy=6", "--writes", "2")
        for x in w:
            self.assertEqual(x["nals"], ",".join(["7"] + ["8"] * 57))
            self.assertEqual(x["pps_id"], ",".join(map(str, range(57))))

    def test_numbering_survives_reinitialisation(self):
        w = self.writes("eSpsPpsIdStrategy=1", "iPicWidth=640",
                        "iPicHeight=480", "--writes", "4", "--reinit-at",
                        "3:iPicWidth=320,iPicHeight=240")
        self.assertEqual([x["sps_id"] for x in w], ["0", "1", "2", "3"])
        self.assertEqual([x["pps_id"] for x in w], ["0", "1", "2", "3"])
        if FFMPEG:
            widths = [v for n, v in trace_headers(self.out)
                      if n == "pic_width_in_mbs_minus1"]
            self.assertEqual(widths[0], 39)
            self.assertEqual(widths[-1], 19)

    def test_sps_listing_reuses_a_resolution(self):
        w = self.writes("eSpsPpsIdStrategy=2", "iPicWidth=640",
                        "iPicHeight=480", "--writes", "3", "--reinit-at",
                        "2:iPicWidth=320,iPicHeight=240", "--reinit-at",
                        "3:iPicWidth=640,iPicHeight=480")
        self.assertEqual([x["sps_id"] for x in w], ["0", "0,1", "0,1"])


class H264EncEncodeProbeTest(unittest.TestCase):
    W, H = 64, 48

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="h264enc_enc_")
        self.src = os.path.join(self.dir, "src.yuv")
        rng = random.Random(104)
        with open(self.src, "wb") as f:
            for n in range(10):
                f.write(bytes((x * 3 + y * 2 + n * 5) & 255
                              for y in range(self.H) for x in range(self.W)))
                f.write(bytes(rng.randrange(256)
                              for _ in range(self.W * self.H // 2)))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def encode(self, *args):
        lines = run_ok("h264enc-encode", "--in", self.src, "--size",
                       "%dx%d" % (self.W, self.H), "--fps", "30", "--set",
                       "iTargetBitrate=300000", *args)
        frames = [fields_of(l[6:]) for l in lines if l.startswith("frame ")]
        summary = fields_of(lines[-1])
        return frames, summary

    def test_stream_decodes_to_the_reconstruction_dump(self):
        out = os.path.join(self.dir, "out.264")
        rec = os.path.join(self.dir, "rec.yuv")
        # The reconstruction is not deblocked yet, so neither is the stream.
        frames, summary = self.encode("--out", out, "--recon", rec, "--at",
                                      "4:intra", "--at", "6:idr", "--set",
                                      "iLoopFilterDisableIdc=1")
        self.assertEqual(len(frames), 10)
        self.assertEqual([f["type"] for f in frames],
                         ["1", "3", "3", "3", "2", "3", "1", "3", "3", "3"])
        self.assertEqual(frames[0]["nals"], "7,8,5")
        self.assertEqual(frames[4]["nals"], "1")
        self.assertEqual(summary["frames"], "10")
        self.assertEqual(int(summary["bytes"]), os.path.getsize(out))
        self.assertEqual(int(summary["bytes"]),
                         sum(int(f["bytes"]) for f in frames))
        with open(rec, "rb") as f:
            dumped = f.read()
        self.assertEqual(len(dumped), 10 * self.W * self.H * 3 // 2)
        if not FFMPEG:
            self.skipTest("ffmpeg not installed: dump checked for size only")
        dec = os.path.join(self.dir, "dec.yuv")
        subprocess.run([FFMPEG, "-nostdin", "-v", "error", "-y", "-i", out,
                        "-f", "rawvideo", "-pix_fmt", "yuv420p", dec],
                       check=True, timeout=60)
        with open(dec, "rb") as f:
            self.assertEqual(f.read(), dumped)

    def test_lookahead_holds_pictures_until_flushed(self):
        frames, summary = self.encode("--set", "iLookahead=3", "--flush",
                                      "--frames", "6")
        self.assertEqual([f["result"] for f in frames],
                         ["1"] * 3 + ["0"] * 6)
        self.assertEqual(frames[3]["nals"], "7,8,5")
        self.assertEqual(summary["frames"], "6")
        frames, _ = self.encode("--set", "iLookahead=3", "--frames", "6")
        self.assertEqual(len(frames), 6)

    def test_intra_period_gives_idr_pictures(self):
        for lookahead in ("0", "2"):
            frames, _ = self.encode("--set", "uiIntraPeriod=4", "--set",
                                    "iLookahead=" + lookahead, "--flush")
            types = [f["type"] for f in frames if f["result"] == "0"]
            self.assertEqual(types, ["1", "3", "3", "3"] * 2 + ["1", "3"],
                             lookahead)

    def test_bad_arguments_are_usage_errors(self):
        for args in (["--size", "64"], ["--fps", "0"], ["--at", "x:idr"],
                     ["--set", "noSuchField=1"]):
            r = probe_test.run("h264enc-encode", "--in", self.src, "--size",
                               "64x48", "--fps", "30", *args)
            self.assertEqual(r.returncode, 2, args)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
