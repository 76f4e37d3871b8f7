#!/usr/bin/env python3
"""Answers ICMP echo requests on loopback after a delay, from the address
that was pinged, for tests run with the kernel's own replies switched off
(net.ipv4.icmp_echo_ignore_all=1) in a network namespace of their own.

echo_responder.py DELAY_MS READY_FILE
"""
import socket
import struct
import sys
import time


def checksum(data):
    if len(data) % 2:
        data += b"\0"
    s = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while s >> 16:
        s = (s & 0xFFFF) + (s >> 16)
    return (~s) & 0xFFFF


def main():
    delay = int(sys.argv[1]) / 1000.0
    sock = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    open(sys.argv[2], "w").close()
    senders = {}
    while True:
        packet, _ = sock.recvfrom(65536)
        ihl = (packet[0] & 0x0F) * 4
        src = socket.inet_ntoa(packet[12:16])
        dst = socket.inet_ntoa(packet[16:20])
        message = packet[ihl:]
        if len(message) < 8 or message[0] != 8:
            continue
        reply = b"\0\0\0\0" + message[4:]
        reply = reply[:2] + struct.pack("!H", checksum(reply)) + reply[4:]
        time.sleep(delay)
        out = senders.get(dst)
        if out is None:
            out = socket.socket(socket.AF_INET, socket.SOCK_RAW,
                                socket.IPPROTO_ICMP)
            out.bind((dst, 0))
            senders[dst] = out
        out.sendto(reply, (src, 0))


if __name__ == "__main__":
    main()
