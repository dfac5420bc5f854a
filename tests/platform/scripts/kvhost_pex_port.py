#!/usr/bin/env python3
"""kvhost run of the Pex device example on a free loopback port: the client
script's info, control 6 and state; a port that is no device; a connection
announcing 17 MiB is closed while another keeps working; SIGINT ends the run
with the usual walk down.

    kvhost_pex_port.py KVHOST EXAMPLE CLIENT
"""
import socket
import struct
import subprocess
import sys

from kvhost_run import fail, run_with_port

HEADER = struct.Struct("<6sH6sHHHIII")
LOCAL = bytes([127, 0, 0, 1, 1, 1])


def client(script, port, *args):
    r = subprocess.run([sys.executable, script, "--port", str(port)] + list(args),
                       capture_output=True, text=True, timeout=20)
    return r.stdout.strip()


def checks(script, port):
    checks = [
        (("info",), "result 0x701 version 0 name NO_NAME_DEVICE"),
        (("control", "6"), "result 0x0"),
        (("state",), "result 0x0 state 6 device state 0"),
        (("--device", "852", "state"), "packet error 6"),
    ]
    for args, want in checks:
        got = client(script, port, *args)
        if got != want:
            fail("%s: %r, not %r" % (" ".join(args), got, want))
    # A connection that announces 17 MiB is closed; another still works.
    big = socket.create_connection(("127.0.0.1", port), timeout=10)
    big.sendall(HEADER.pack(LOCAL, 851, bytes(6), 0, 3, 4, 17 << 20, 0, 1))
    if big.recv(1) != b"":
        fail("the 17 MiB connection was not closed")
    big.close()
    got = client(script, port, "state")
    if got != "result 0x0 state 6 device state 0":
        fail("state after the closed connection: %r" % got)


def main():
    kvhost, example, script = sys.argv[1:4]
    run_with_port(kvhost, example, lambda port: checks(script, port), timeout=30)
    print("kvhost Pex port: ok")


if __name__ == "__main__":
    main()
