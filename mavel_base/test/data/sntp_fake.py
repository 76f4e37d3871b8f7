#!/usr/bin/env python3
"""A fake SNTP server for the NTP service tests, on ADDR:PORT.

Usage: sntp_fake.py ADDR PORT MODE [OFFSET_MS]
Answers every request, as MODE says, with its clock OFFSET_MS ahead of
the device clock, and prints "requests=N" as each arrives; runs until
killed.

  good          a sound reply
  jitter        a sound reply, every second one 60 ms further ahead
  dispersion    root dispersion of 200 ms
  order         receive time after transmit time
  originate     an originate time that was never sent
  li3           leap indicator 3 (not synchronised)
  stratum0      stratum 0 (kiss of death)
  port124       a sound reply, sent from port 124
  silent        no reply
"""
import socket
import struct
import sys
import time

NTP_DELTA = 2208988800


def ntp(t):
    seconds = int(t) + NTP_DELTA
    fraction = int((t - int(t)) * (1 << 32))
    return struct.pack(">II", seconds & 0xffffffff, fraction & 0xffffffff)


def main():
    addr, port, mode = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    offset = float(sys.argv[4]) / 1000 if len(sys.argv) > 4 else 0.0
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((addr, port))
    out = s
    if mode == "port124":
        out = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        out.bind((addr, 124))
    sys.stdout.write("ready\n")
    sys.stdout.flush()
    count = 0
    requests = 0
    while True:
        data, peer = s.recvfrom(512)
        requests += 1
        sys.stdout.write("requests=%d\n" % requests)
        sys.stdout.flush()
        if len(data) < 48 or mode == "silent":
            continue
        count += 1
        extra = 0.06 if mode == "jitter" and count % 2 else 0.0
        now = time.time() + offset + extra
        first = 0x24  # LI 0, version 4, server
        stratum = 2
        dispersion = 0x00000100
        receive, transmit = now, now + 0.0001
        originate = data[40:48]
        if mode == "dispersion":
            dispersion = 200 * 65536 // 1000
        elif mode == "order":
            receive, transmit = now + 0.01, now
        elif mode == "originate":
            originate = b"\x01" * 8
        elif mode == "li3":
            first = 0xE4
        elif mode == "stratum0":
            stratum = 0
        reply = struct.pack(">BBbbII4s", first, stratum, 4, -20, 0,
                            dispersion, b"FAKE")
        reply += ntp(now) + originate + ntp(receive) + ntp(transmit)
        out.sendto(reply, peer)


if __name__ == "__main__":
    main()
