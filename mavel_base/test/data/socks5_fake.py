#!/usr/bin/env python3
"""A fake SOCKS5 proxy for the UDP channel tests, on 127.0.0.1:PORT.

Usage: socks5_fake.py PORT
Each control connection (a thread each): answers the greeting with method 02 and the
sub-negotiation status one byte at a time, then UDP ASSOCIATE with a reply
split in three whose BND.ADDR is 0.0.0.0 (the client must use the proxy's
address) and BND.PORT the relay's. The relay echoes every datagram back to
its sender with the header unchanged; before each echo a second socket
sends the client a datagram with a forged header ("forged" as payload),
which the client must drop. Prints "ready" once listening; runs until
killed.
"""
import socket
import struct
import sys
import threading
import time


def main():
    port = int(sys.argv[1])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(4)
    relay = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    relay.bind(("127.0.0.1", 0))
    forger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    forger.bind(("127.0.0.1", 0))
    sys.stdout.write("ready\n")
    sys.stdout.flush()

    def serve_relay():
        while True:
            data, peer = relay.recvfrom(65536)
            forged = b"\x00\x00\x00\x01" + socket.inet_aton("127.0.0.9") + \
                struct.pack(">H", 9) + b"forged"
            forger.sendto(forged, peer)
            relay.sendto(data, peer)

    threading.Thread(target=serve_relay, daemon=True).start()
    def serve_control(conn):
        try:
            conn.recv(5)                      # greeting
            conn.sendall(b"\x05\x02")
            ulen = conn.recv(2)[1]            # VER, ULEN
            conn.recv(ulen)
            plen = conn.recv(1)[0]
            conn.recv(plen)
            for b in b"\x01\x00":             # status, byte by byte
                conn.sendall(bytes([b]))
                time.sleep(0.01)
            conn.recv(10)                     # UDP ASSOCIATE request
            reply = b"\x05\x00\x00\x01" + socket.inet_aton("0.0.0.0") + \
                struct.pack(">H", relay.getsockname()[1])
            for part in (reply[:3], reply[3:5], reply[5:]):
                conn.sendall(part)
                time.sleep(0.01)
            conn.recv(1)                      # held open until the client goes
        except (OSError, IndexError):
            pass
        conn.close()

    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve_control, args=(conn,),
                         daemon=True).start()

if __name__ == "__main__":
    main()
