#!/usr/bin/env python3
"""Probe tests of the software H.264 encoder's output side: the bit writer
(h264enc-bits), Annex B packing of NAL units (h264enc-nal) and the taking in
of input pictures (h264enc-preprocess).

Usage: probe_test_h264enc_c.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import random
import shutil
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
        for v in values:
            hex_text, n = bits_probe(["ue %d" % v, "flush"])
            self.assertEqual(as_bits(hex_text, len(ue_bits(v))), ue_bits(v), v)
        for v in [0, 1, -1, 2, -2, 127, -128, 0x7fffffff, -0x7fffffff]:
            hex_text, _ = bits_probe(["se %d" % v, "flush"])
            self.assertEqual(as_bits(hex_text, len(se_bits(v))), se_bits(v), v)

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


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
