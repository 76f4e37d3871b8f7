#!/usr/bin/env python3
"""Makes the FLV fixtures of the demuxer tests with ffmpeg.

h264_aac.flv and h264_mp3.flv are ffmpeg's own FLV files. ffmpeg's FLV
muxer does not take HEVC, so hevc.flv is written here from ffmpeg's HEVC
elementary stream: one HEVCDecoderConfigurationRecord tag (CodecID 12),
then one NALU tag per picture, 4-byte length prefixes, 25 fps.

Usage: make_fixtures.py OUTDIR
"""
import os
import struct
import subprocess
import sys
import tempfile

SRC = ["-f", "lavfi", "-i", "testsrc=size=320x240:rate=25"]


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-y", *args], check=True)


def nal_units(data):
    units, i, start = [], 0, None
    while i + 3 <= len(data):
        if data[i:i + 3] == b"\0\0\1":
            if start is not None:
                units.append(data[start:i].rstrip(b"\0"))
            start = i + 3
            i += 3
        else:
            i += 1
    if start is not None:
        units.append(data[start:])
    return [u for u in units if u]


def tag(kind, ts, body):
    head = struct.pack(">BI", kind, len(body))[0:1] + len(body).to_bytes(3, "big")
    head += (ts & 0xFFFFFF).to_bytes(3, "big") + bytes([(ts >> 24) & 0xFF])
    head += b"\0\0\0"
    return head + body + struct.pack(">I", len(body) + 11)


def hevc_record(vps, sps, pps):
    rec = bytearray(23)
    rec[0] = 1
    rec[21] = 0x0F  # lengthSizeMinusOne 3
    rec[22] = 3
    for kind, unit in ((32, vps), (33, sps), (34, pps)):
        rec += bytes([0x80 | kind]) + struct.pack(">HH", 1, len(unit)) + unit
    return bytes(rec)


def hevc_flv(stream, out):
    units = nal_units(stream)
    kinds = [(u[0] >> 1) & 0x3F for u in units]
    vps = units[kinds.index(32)]
    sps = units[kinds.index(33)]
    pps = units[kinds.index(34)]
    flv = bytearray(b"FLV\x01\x01\0\0\0\x09\0\0\0\0")
    flv += tag(9, 0, b"\x1c\x00\0\0\0" + hevc_record(vps, sps, pps))
    ts, pending = 0, []
    for unit, kind in zip(units, kinds):
        if kind in (32, 33, 34):
            continue
        pending.append(unit)
        if kind < 32:  # A picture's slice ends the access unit.
            key = 16 <= kind <= 23
            body = bytes([(0x10 if key else 0x20) | 12, 1, 0, 0, 0])
            body += b"".join(struct.pack(">I", len(u)) + u for u in pending)
            flv += tag(9, ts, body)
            pending = []
            ts += 40
    with open(out, "wb") as f:
        f.write(flv)


def main():
    out = sys.argv[1]
    ffmpeg(*SRC, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100",
           "-t", "3", "-c:v", "libx264", "-g", "25", "-pix_fmt", "yuv420p",
           "-c:a", "aac", "-b:a", "64k", "-ac", "2", "-f", "flv",
           os.path.join(out, "h264_aac.flv"))
    ffmpeg(*SRC, "-f", "lavfi", "-i", "sine=frequency=660:sample_rate=44100",
           "-t", "2", "-c:v", "libx264", "-g", "50", "-bf", "2", "-pix_fmt",
           "yuv420p", "-c:a", "libmp3lame", "-b:a", "64k", "-f", "flv",
           os.path.join(out, "h264_mp3.flv"))
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "hevc.265")
        ffmpeg(*SRC, "-t", "2", "-c:v", "libx265", "-x265-params",
               "log-level=error:bframes=0:keyint=25", "-pix_fmt", "yuv420p",
               "-f", "hevc", raw)
        with open(raw, "rb") as f:
            hevc_flv(f.read(), os.path.join(out, "hevc.flv"))


if __name__ == "__main__":
    main()
