#!/usr/bin/env python3
"""Loopback peers for the transport tests.

tcp ADDR PORT: accepts one connection, then reads commands from it, each a
line "write HEX" (the bytes, written at once), "pause MS" or "close".
Commands come in the connection's first bytes before any room packet:
the test sends a script as one block ending with "go\n"; the peer then
plays it. udp ADDR PORT: echoes every datagram to its sender.
"""
import socket
import sys
import time


def tcp(addr, port):
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind((addr, port))
    srv.listen(4)
    # Connections that close before their script (the fixture's readiness
    # probe) are skipped.
    while serve(srv.accept()[0]):
        pass


def serve(conn):
    """False once a script was played."""
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    script = b""
    while not script.endswith(b"go\n"):
        chunk = conn.recv(65536)
        if not chunk:
            conn.close()
            return True
        script += chunk
    for line in script.decode().splitlines():
        parts = line.split()
        if not parts:
            continue
        if parts[0] == "write":
            conn.sendall(bytes.fromhex(parts[1]))
        elif parts[0] == "pause":
            time.sleep(int(parts[1]) / 1000.0)
        elif parts[0] == "close":
            conn.close()
            return False
    # Keep the connection until the test ends.
    while conn.recv(65536):
        pass
    return False


def udp(addr, port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((addr, port))
    while True:
        data, sender = sock.recvfrom(65536)
        sock.sendto(data, sender)


if __name__ == "__main__":
    mode, addr, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if mode == "tcp":
        tcp(addr, port)
    else:
        udp(addr, port)
