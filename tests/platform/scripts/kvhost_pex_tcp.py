#!/usr/bin/env python3
"""kvhost run of the Pex device example with its symbols, reached by the
client script: read and write by name, JSON requests and the symbol
dump, a notification stream on
HOST.cycles, a closed connection's watches gone, and a new table written
over TCP (0xF01C) that makes the old handles stale.

    kvhost_pex_tcp.py KVHOST EXAMPLE CLIENT
"""
import re
import socket
import struct
import subprocess
import sys
import time

from kvhost_run import fail, run_with_port

sys.path.insert(0, sys.argv[3].rsplit("/", 1)[0])
import pex_client  # noqa: E402


def client(script, port, *args):
    r = subprocess.run([sys.executable, script, "--port", str(port)] + list(args),
                       capture_output=True, text=True, timeout=30)
    return r.stdout.strip()


def link(port):
    return pex_client.Link(socket.create_connection(("127.0.0.1", port), timeout=10), 851)


def watches(port):
    """0xF091: watches and clients on the device."""
    with link(port).sock as s:
        l = pex_client.Link(s, 851)
        return struct.unpack("<II", l.data_request(2, struct.pack("<III", 0xF091, 0, 8)))


def minimal_table():
    """A download of one DINT, MAIN.only at 0x4020:0, no data types."""
    name, type_name = b"MAIN.only", b"DINT"
    entry = bytearray(30) + name + b"\0" + type_name + b"\0" + b"\0"
    struct.pack_into("<IIIIIHHHHH", entry, 0, len(entry), 0x4020, 0, 4, 3, 0, 0, len(name), len(type_name), 0)
    header = bytearray(64)
    header[0] = 3
    struct.pack_into("<H", header, 2, 64)
    struct.pack_into("<IIIIII", header, 4, 1, len(entry), 0, 0, 100, 0)
    struct.pack_into("<I", header, 28, 0x4 << 1)
    return bytes(header + entry)


def checks(script, port):
    for args, want in [(("read", "MAIN.count"), "MAIN.count = 5"),
                       (("write", "MAIN.count", "9"), "result 0x0"),
                       (("read", "MAIN.count"), "MAIN.count = 9"),
                       (("read", "MAIN.label"), 'MAIN.label = "ready"'),
                       (("read", "MAIN.point.x"), "MAIN.point.x = 0.5"),
                       (("read", "MAIN.steps[2]"), "MAIN.steps[2] = 2"),
                       (("write", "MAIN.count", "x"), "'x' is no DINT"),
                       (("read", "MAIN.none"), "result 0x710")]:
        got = client(script, port, *args)
        if got != want:
            fail("%s: %r, not %r" % (" ".join(args), got, want))

    # JSON over 0xF070: a write answered with the value read back; the dump.
    got = client(script, port, "json", '{"symbol":"MAIN.count","value":7}')
    if got != '{"symbol":"MAIN.count","value":7}':
        fail("json write MAIN.count: %r" % got)
    got = client(script, port, "read", "MAIN.count")
    if got != "MAIN.count = 7":
        fail("read after the json write: %r" % got)
    got = client(script, port, "json", '{"symbol":"MAIN.steps","value":[4,3],"datatype":null}')
    if got != '{"symbol":"MAIN.steps","value":[4,3,3,4],"datatype":"ARRAY [1..4] OF INT"}':
        fail("json MAIN.steps: %r" % got)
    # write takes what read prints: an array as its list, a text in quotes.
    for args, want in [(("write", "MAIN.steps", "[5,6,7,8]"), "result 0x0"),
                       (("read", "MAIN.steps"), "MAIN.steps = [5, 6, 7, 8]"),
                       (("write", "MAIN.steps", "[1, 2]"), "ARRAY [1..4] OF INT takes a list of 4 elements, not 2"),
                       (("write", "MAIN.label", '"set"'), "result 0x0"),
                       (("read", "MAIN.label"), 'MAIN.label = "set"')]:
        got = client(script, port, *args)
        if got != want:
            fail("%s: %r, not %r" % (" ".join(args), got, want))
    listed = dict(line.split(" ", 1) for line in client(script, port, "symbols").splitlines())
    want = {"MAIN.count": "DINT", "MAIN.speed": "LREAL", "MAIN.label": "STRING(20)",
            "MAIN.steps": "ARRAY [1..4] OF INT", "MAIN.total": "UDINT", "MAIN.retain": "DINT",
            "HOST.cycles": "UDINT"}
    if any(listed.get(k) != v for k, v in want.items()) or set(listed) != set(want) | {"MAIN.point"}:
        fail("symbols: %r" % listed)

    out = client(script, port, "notify", "HOST.cycles", "--mode", "change", "--count", "3")
    got = [tuple(int(x) for x in m) for m in re.findall(r"^sample time (\d+) value (\d+)$", out, re.M)]
    if len(got) != 3 or not all(a[0] < b[0] and a[1] < b[1] for a, b in zip(got, got[1:])):
        fail("notify HOST.cycles: three samples rising, not", out)
    if not re.search(r"^deleted: result 0x0\nsamples after the delete: 0$", out, re.M):
        fail("notify HOST.cycles: samples after the delete", out)

    # A connection closed with its watch on: the watch goes with its client.
    gone = link(port)
    handle, size, _ = gone.handle("HOST.cycles")
    attributes = struct.pack("<IIII", size, 3, 0, 10000) + bytes(16)
    error, data = gone.request(6, struct.pack("<II", 0xF005, handle) + attributes)
    if error or struct.unpack_from("<I", data)[0] != 0:
        fail("add notification: error %d %r" % (error, data))
    if watches(port) != (1, 1):
        fail("0xF091 with one watch: %r" % (watches(port),))
    gone.sock.close()
    until = time.time() + 5
    while watches(port) != (0, 0):
        if time.time() > until:
            fail("0xF091 after the closed connection: %r" % (watches(port),))
        time.sleep(0.05)

    # A new table over TCP: the old handle is stale, the new symbol is there.
    old = link(port)
    handle, size, _ = old.handle("MAIN.count")
    table = minimal_table()
    result = old.result_request(3, struct.pack("<III", 0xF01C, 0, len(table)) + table)
    if result != 0:
        fail("0xF01C over TCP: result 0x%x" % result)
    error, data = old.request(2, struct.pack("<III", 0xF005, handle, size))
    if error or struct.unpack_from("<I", data)[0] != 0x711:
        fail("the old handle after the new table: error %d %r" % (error, data.hex()))
    got = client(script, port, "read", "MAIN.only")
    if got != "MAIN.only = 7":  # MAIN.count's place, as the JSON write left it
        fail("read MAIN.only: %r" % got)
    got = client(script, port, "read", "MAIN.count")
    if got != "result 0x710":
        fail("read MAIN.count after the new table: %r" % got)
    old.sock.close()


def main():
    kvhost, example, script = sys.argv[1:4]
    run_with_port(kvhost, example, lambda port: checks(script, port), timeout=60)
    print("kvhost Pex TCP: ok")


if __name__ == "__main__":
    main()
