#!/usr/bin/env python3
"""The live player networks against hostile servers: live-net (the RTMP or
the HTTP-FLV player network, by the URL) against a small scripted server
on loopback that each case turns into one kind of bad peer. For each case
and each network it applies to, the player reports the state change the
case calls for, its resident memory stays under 64 MB above its idle
figure, and stopping the network returns within the stop bound. A table
of the figures goes to stderr.

Usage: probe_test_live_hostile.py PATH_TO_KORA_PROBE [unittest args]
"""
import os
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

import probe_test

# Stopping takes a few ms (the figures are printed); 100 ms is the rule,
# and the bound leaves room for a loaded machine under a sanitizer.
STOP_BOUND_MS = 250
RETRY_INTERVAL_MS = 200
RSS_BOUND_KB = 64 * 1024


def _fields(line):
    return dict(w.split("=", 1) for w in line.split() if "=" in w)


def _chunk(csid, type_id, body, ts=0, stream_id=1, chunk_size=128):
    out = bytes([csid]) + struct.pack(">I", ts)[1:] + \
        struct.pack(">I", len(body))[1:] + bytes([type_id]) + \
        struct.pack("<I", stream_id)
    out += body[:chunk_size]
    at = chunk_size
    while at < len(body):
        out += bytes([0xC0 | csid]) + body[at:at + chunk_size]
        at += chunk_size
    return out


def _amf_str(s):
    return b"\x02" + struct.pack(">H", len(s)) + s.encode()


def _play_start():
    body = _amf_str("onStatus") + b"\x00" + struct.pack(">d", 0) + b"\x05"
    body += b"\x03"
    for k, v in (("level", "status"), ("code", "NetStream.Play.Start")):
        body += struct.pack(">H", len(k)) + k.encode() + _amf_str(v)
    return _chunk(5, 20, body + b"\x00\x00\x09")


def _audio(n, size=1024):
    out = _chunk(6, 8, b"\xaf\x00\x12\x10")
    for i in range(n):
        out += _chunk(6, 8, b"\xaf\x01" + b"a" * (size - 2), ts=i * 23)
    return out


def _flv_tag(type_id, ts, body):
    return bytes([type_id]) + struct.pack(">I", len(body))[1:] + \
        struct.pack(">I", ts)[1:] + bytes([ts >> 24 & 0xFF]) + b"\0\0\0" + \
        body + struct.pack(">I", len(body) + 11)


def _flv_audio(n):
    out = b"FLV\x01\x04\0\0\0\x09\0\0\0\0"
    out += _flv_tag(8, 0, b"\xaf\x00\x12\x10")
    for i in range(n):
        out += _flv_tag(8, i * 23, b"\xaf\x01" + b"a" * 200)
    return out


HTTP_OK = (b"HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\n"
           b"Connection: close\r\n\r\n")


class HostilePeer:
    """A loopback server; `mode` says how it misbehaves. Each connection
    is served on its own thread until the client goes or the peer stops."""

    def __init__(self, mode):
        self.mode = mode
        self.received = 0  # Bytes from the client after the handshake.
        self.stopping = False
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.fillers = []
        if mode == "backlog":
            # Nobody accepts, and connections nobody accepts fill the
            # queue: later connects hang.
            self.sock.listen(0)
            for _ in range(4):
                c = socket.socket()
                c.setblocking(False)
                c.connect_ex(("127.0.0.1", self.port))
                self.fillers.append(c)
            self.thread = None
            return
        self.sock.listen(8)
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        for c in self.fillers:
            c.close()
        if self.thread:
            self.thread.join(timeout=5)

    def _accept(self):
        while not self.stopping:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,),
                             daemon=True).start()

    def _read(self, conn, n):
        data = b""
        while len(data) < n:
            part = conn.recv(n - len(data))
            if not part:
                break
            data += part
        return data

    def _handshake(self, conn):
        c0c1 = self._read(conn, 1537)
        conn.sendall(b"\x03" + os.urandom(1536) + c0c1[1:])
        self._read(conn, 1536)

    def _drain(self, conn, seconds=30):
        conn.settimeout(0.2)
        end = time.time() + seconds
        while not self.stopping and time.time() < end:
            try:
                part = conn.recv(65536)
            except socket.timeout:
                continue
            if not part:
                return
            self.received += len(part)

    def _serve(self, conn):
        try:
            getattr(self, "_" + self.mode)(conn)
        except OSError:
            pass
        finally:
            conn.close()

    # RTMP peers.
    def _rtmp_garbage(self, conn):
        self._handshake(conn)
        conn.sendall(os.urandom(65536))
        self._drain(conn)

    def _rtmp_drip(self, conn):
        conn.settimeout(0.2)
        for b in b"\x03" + os.urandom(1536):
            if self.stopping:
                return
            conn.sendall(bytes([b]))
            time.sleep(1)

    def _rtmp_chunk_size_max(self, conn):
        self._handshake(conn)
        conn.sendall(_chunk(2, 1, struct.pack(">I", 0x7FFFFFFF),
                            stream_id=0) + _play_start())
        # The client reads this one in a single chunk now.
        conn.sendall(_chunk(6, 8, b"\xaf\x00\x12\x10", chunk_size=1 << 20))
        self._drain(conn)

    def _rtmp_length_16m(self, conn):
        self._handshake(conn)
        conn.sendall(_play_start())
        header = bytes([6]) + b"\0\0\0" + b"\xff\xff\xff" + b"\x09" + \
            struct.pack("<I", 1)
        conn.sendall(header + b"v" * 128)
        end = time.time() + 30
        while not self.stopping and time.time() < end:
            conn.sendall(b"\xc6" + b"v" * 128)
            time.sleep(0.001)

    def _rtmp_window_0(self, conn):
        self._handshake(conn)
        self.received = 0
        conn.sendall(_chunk(2, 6, b"\0\0\0\0\x02", stream_id=0) +
                     _chunk(2, 5, b"\0\0\0\0", stream_id=0) + _play_start())
        conn.sendall(_audio(200))
        self._drain(conn)

    def _rtmp_end_mid(self, conn):
        self._handshake(conn)
        conn.sendall(_play_start() + _audio(20))
        time.sleep(0.2)

    def _rtmp_reset_mid(self, conn):
        self._handshake(conn)
        conn.sendall(_play_start() + _audio(20))
        time.sleep(0.2)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                        struct.pack("ii", 1, 0))

    # HTTP-FLV peers.
    def _request(self, conn):
        data = b""
        while b"\r\n\r\n" not in data:
            part = conn.recv(4096)
            if not part:
                break
            data += part

    def _http_garbage(self, conn):
        self._request(conn)
        conn.sendall(HTTP_OK + os.urandom(65536))
        self._drain(conn)

    def _http_drip(self, conn):
        self._request(conn)
        for b in HTTP_OK + _flv_audio(50):
            if self.stopping:
                return
            conn.sendall(bytes([b]))
            time.sleep(1)

    def _http_big_tag(self, conn):
        self._request(conn)
        conn.sendall(HTTP_OK + b"FLV\x01\x01\0\0\0\x09\0\0\0\0" +
                     b"\x09\xff\xff\xff" + b"\0" * 7)
        end = time.time() + 30
        zeros = b"\0" * 65536
        while not self.stopping and time.time() < end:
            conn.sendall(zeros)

    def _http_end_mid(self, conn):
        self._request(conn)
        conn.sendall(HTTP_OK + _flv_audio(20))
        time.sleep(0.2)

    def _http_reset_mid(self, conn):
        self._request(conn)
        conn.sendall(HTTP_OK + _flv_audio(20))
        time.sleep(0.2)
        conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                        struct.pack("ii", 1, 0))

    def _http_endless_header(self, conn):
        self._request(conn)
        conn.sendall(b"HTTP/1.1 200 OK\r\n")
        line = b"X-Pad: " + b"a" * 1000 + b"\r\n"
        end = time.time() + 30
        while not self.stopping and time.time() < end:
            conn.sendall(line * 64)
            time.sleep(0.001)


# (case, network, server mode, seconds, the state that must be reported).
# 3 is reconnecting, 2 connected, 1 connecting.
CASES = [
    ("garbage after the handshake", "rtmp", "rtmp_garbage", 1.5, "3"),
    ("garbage body", "flv", "http_garbage", 1.5, "3"),
    ("1 byte a second", "rtmp", "rtmp_drip", 1.5, "1"),
    ("1 byte a second", "flv", "http_drip", 1.5, "1"),
    ("chunk size 2^31-1", "rtmp", "rtmp_chunk_size_max", 1.5, "2"),
    ("message length 16 MiB", "rtmp", "rtmp_length_16m", 2, "3"),
    ("window 0", "rtmp", "rtmp_window_0", 1.5, "2"),
    ("tag larger than the ring", "flv", "http_big_tag", 1.5, "3"),
    ("clean end mid-stream", "rtmp", "rtmp_end_mid", 1.5, "3"),
    ("clean end mid-stream", "flv", "http_end_mid", 1.5, "3"),
    ("reset mid-stream", "rtmp", "rtmp_reset_mid", 1.5, "3"),
    ("reset mid-stream", "flv", "http_reset_mid", 1.5, "3"),
    ("accepting nothing (full backlog)", "rtmp", "backlog", 1, "1"),
    ("accepting nothing (full backlog)", "flv", "backlog", 1, "1"),
    ("HTTP 200 with an endless header", "flv", "http_endless_header", 3,
     "3"),
]


class LiveHostileServerProbeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rows = []

    @classmethod
    def tearDownClass(cls):
        sys.stderr.write("\n%-34s %-5s %-9s %8s %10s\n" % (
            "case", "net", "states", "stop_ms", "rss_up_kb"))
        for row in cls.rows:
            sys.stderr.write("%-34s %-5s %-9s %8s %10s\n" % row)

    def test_each_bad_peer(self):
        for name, net, mode, seconds, want in CASES:
            with self.subTest(case=name, net=net):
                peer = HostilePeer(mode)
                if net == "rtmp":
                    url = "rtmp://127.0.0.1:%d/live/s" % peer.port
                else:
                    url = "http://127.0.0.1:%d/live.flv" % peer.port
                try:
                    r = subprocess.run(
                        [probe_test.PROBE, "live-net", url, "--seconds",
                         str(seconds), "--retry-intervals-ms",
                         str(RETRY_INTERVAL_MS)],
                        capture_output=True, timeout=120)
                finally:
                    peer.stop()
                self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
                lines = r.stdout.decode().splitlines()
                states = [_fields(l)["state"] for l in lines
                          if " state=" in l]
                ends = [l for l in lines if l.startswith("end ")]
                self.assertTrue(ends, lines[-10:])
                end = _fields(ends[-1])
                rss_up = int(end["rss_peak_kb"]) - int(end["rss_idle_kb"])
                self.rows.append((name, net, ",".join(states) or "-",
                                  end["stop_ms"], str(rss_up)))
                self.assertIn(want, states, lines[-20:])
                # One report per change, not a flood: at most a reconnect
                # and a connect per retry interval.
                self.assertLessEqual(
                    len(states),
                    2 * seconds * 1000 / RETRY_INTERVAL_MS + 4, states)
                self.assertLess(int(end["stop_ms"]), STOP_BOUND_MS)
                self.assertLess(rss_up, RSS_BOUND_KB)
                if mode == "rtmp_window_0":
                    # 200 KB of audio: with the window raised to 4 KiB, an
                    # acknowledgement per 2 KiB at most, not one per read.
                    self.assertLess(peer.received, 200 * 1024 // 2048 * 16 +
                                    4096)


if __name__ == "__main__":
    probe_test.PROBE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
