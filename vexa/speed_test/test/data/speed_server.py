#!/usr/bin/env python3
"""A loopback speed-test server for the tests.

speed_server.py ADDR PORT READY_FILE: answers probe datagrams (command 725)
by the probe's test key:
  full      acknowledges each probe (726 with the count so far); after the
            last probe of a server index reports the count (730) and sends
            DOWN download packets (728, total DOWN, no time left, the
            bandwidth fields with the server's count) of SIZE bytes, 2 ms
            apart; the key may carry DOWN and SIZE as full:DOWN:SIZE
  overload  answers 726 with count 0 (the server refuses)
  silence   never answers
Writes READY_FILE once bound.
"""
import socket
import struct
import sys
import time


def head(command, sequence, key, index, size):
    """Everything up to and including the server index."""
    out = bytearray(40)
    out[0] = 0x02
    struct.pack_into(">HIH", out, 1, size, sequence, command)
    out += struct.pack(">HH", 0, len(key)) + key + struct.pack(">I", index)
    return out


def packet(command, sequence, key, index, tail):
    size = 40 + 4 + len(key) + 4 + len(tail)
    return bytes(head(command, sequence, key, index, size) + tail)


def main():
    addr, port, ready = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((addr, port))
    open(ready, "w").close()
    counts = {}
    while True:
        data, sender = sock.recvfrom(65536)
        if len(data) < 57 or data[0] != 0x02:
            continue
        sequence, command = struct.unpack_from(">IH", data, 3)
        if command != 725:
            continue
        k = struct.unpack_from(">H", data, 42)[0]
        key = data[44:44 + k]
        index, total = struct.unpack_from(">IH", data, 44 + k)
        mode = key.split(b":")
        if mode[0] == b"overload":
            sock.sendto(packet(726, sequence, key, index,
                               struct.pack(">HH", 0, 0) + b"\x03"), sender)
            continue
        if mode[0] != b"full":
            continue
        down = int(mode[1]) if len(mode) > 1 else 5
        size = int(mode[2]) if len(mode) > 2 else 200
        if sequence == 1:
            counts[index] = 0
        counts[index] = counts.get(index, 0) + 1
        sock.sendto(packet(726, sequence, key, index,
                           struct.pack(">HH", counts[index], 0) + b"\x03"),
                    sender)
        if sequence != total:
            continue
        sock.sendto(packet(730, 0, key, index,
                           struct.pack(">HH", counts[index], 0) + b"\x03"),
                    sender)
        # With the bandwidth fields: the server's count, bandwidth 0 (the
        # client measures it).
        fixed = 40 + 4 + len(key) + 4 + 2 + 4 + 2 + 4 + 4 + 1
        padding = max(size - fixed, 0)
        for _ in range(down):
            tail = struct.pack(">HIHHHI", down, 0, 4, counts[index], 0,
                               padding)
            sock.sendto(packet(728, 0, key, index,
                               tail + bytes(padding) + b"\x03"), sender)
            # Spread over some ms so that the client can time them.
            time.sleep(0.002)


if __name__ == "__main__":
    main()
