#!/usr/bin/env python3
"""Test peers for the socket tests, on a loopback port the kernel picks.

Usage: peer.py MODE HOST [ARGS...]
Prints "port=N" once listening (or once bound, for the UDP sender), then
serves until killed, or until its standard input closes (the test process
is gone).

  echo HOST             TCP: echoes every connection's bytes back.
  reset HOST            TCP: accepts, waits for one byte, then resets the
                        connection (SO_LINGER 0).
  noread HOST           TCP: accepts and reads nothing until a line arrives
                        on standard input; then drains every connection.
  close HOST            TCP: accepts and closes at once.
  udp-send HOST TO_PORT SIZE...
                        UDP: sends one datagram of each SIZE to HOST:TO_PORT
                        when a line arrives on standard input.
  udp-echo HOST         UDP: sends every datagram back to its sender.
"""
import os
import socket
import struct
import sys
import threading


def tcp_listener(host):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, 0))
    s.listen(16)
    return s


def announce(port):
    sys.stdout.write("port=%d\n" % port)
    sys.stdout.flush()


def serve(listener, handler):
    keep = []
    while True:
        conn, _ = listener.accept()
        keep.append(conn)
        threading.Thread(target=handler, args=(conn,), daemon=True).start()


def echo(conn):
    while True:
        data = conn.recv(65536)
        if not data:
            conn.close()
            return
        conn.sendall(data)


def reset(conn):
    conn.recv(1)
    conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                    struct.pack("ii", 1, 0))
    conn.close()


def drain(conn):
    while conn.recv(65536):
        pass


def serve_noread(listener):
    conns = []
    lock = threading.Lock()

    def accept_loop():
        while True:
            conn, _ = listener.accept()
            with lock:
                conns.append(conn)

    threading.Thread(target=accept_loop, daemon=True).start()
    for _ in sys.stdin:
        with lock:
            for conn in conns:
                threading.Thread(target=drain, args=(conn,),
                                 daemon=True).start()
        sys.stdout.write("sent\n")
        sys.stdout.flush()


def close_at_once(conn):
    conn.close()


def exit_when_stdin_closes():
    def watch():
        while sys.stdin.readline():
            pass
        os._exit(0)
    threading.Thread(target=watch, daemon=True).start()


def main():
    mode, host = sys.argv[1], sys.argv[2]
    handlers = {"echo": echo, "reset": reset, "close": close_at_once}
    if mode in handlers:
        listener = tcp_listener(host)
        announce(listener.getsockname()[1])
        exit_when_stdin_closes()
        serve(listener, handlers[mode])
    elif mode == "noread":
        listener = tcp_listener(host)
        # A small window, so that the writer's buffer fills soon.
        listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        announce(listener.getsockname()[1])
        serve_noread(listener)
    elif mode == "udp-send":
        to_port = int(sys.argv[3])
        sizes = [int(x) for x in sys.argv[4:]]
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((host, 0))
        announce(s.getsockname()[1])
        for _ in sys.stdin:
            for i, size in enumerate(sizes):
                s.sendto(bytes([0x41 + i]) * size, (host, to_port))
            sys.stdout.write("sent\n")
            sys.stdout.flush()
    elif mode == "udp-echo":
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((host, 0))
        announce(s.getsockname()[1])
        exit_when_stdin_closes()
        while True:
            data, addr = s.recvfrom(65536)
            s.sendto(data, addr)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
