#!/usr/bin/env python3
"""kvhost run of the Pex device example, reached over TCP by a client that
writes its own tables (0xF01C): a handle through a pointer stays bound
through an online change that moves what it names (its symbol entry,
0xF024, gives the new place under the same name) and is left unbound
(0x722) by one that removes it; a bit behind a pointer is named as the
table has it.

    kvhost_pex_online_change.py KVHOST EXAMPLE CLIENT
"""
import socket
import struct
import sys

from kvhost_run import fail, run_with_port

sys.path.insert(0, sys.argv[3].rsplit("/", 1)[0])
import pex_client  # noqa: E402


def type_entry(name, size, pex_type, members=(), type_name=b"", offs=0, flags=0):
    """A data-type entry (a member's when `offs` and `type_name` are set)."""
    e = bytearray(42) + name + b"\0" + type_name + b"\0" + b"\0" + b"".join(members)
    struct.pack_into("<II", e, 0, len(e), 1)
    struct.pack_into("<IIII", e, 16, size, offs, pex_type, flags)
    struct.pack_into("<HHHHH", e, 32, len(name), len(type_name), 0, 0, len(members))
    return bytes(e)


def symbol_entry(name, type_name, offset):
    e = bytearray(30) + name + b"\0" + type_name + b"\0" + b"\0"
    struct.pack_into("<IIIIIHHHHH", e, 0, len(e), 0x4020, offset, 8, 65, 0, 0, len(name), len(type_name), 0)
    return bytes(e)


def table(members, online):
    """MAIN.p, a POINTER TO ST_X at 0x4020:0 (ST_X of DINT `members`), and
    MAIN.pf, a POINTER TO ST_F at 8 (ST_F: the bits f0 and f1 of a byte)."""
    bits = [type_entry(m, 1, 33, type_name=b"BIT", offs=i, flags=0x22) for i, m in enumerate([b"f0", b"f1"])]
    types = [type_entry(b"BIT", 1, 33, type_name=b"BOOL"), type_entry(b"BOOL", 1, 33), type_entry(b"DINT", 4, 3),
             type_entry(b"POINTER TO ST_F", 8, 65), type_entry(b"POINTER TO ST_X", 8, 65),
             type_entry(b"ST_F", 1, 65, bits),
             type_entry(b"ST_X", 4 * len(members), 65,
                        [type_entry(m, 4, 3, type_name=b"DINT", offs=4 * i) for i, m in enumerate(members)])]
    symbols = symbol_entry(b"MAIN.p", b"POINTER TO ST_X", 0) + symbol_entry(b"MAIN.pf", b"POINTER TO ST_F", 8)
    header = bytearray(64)
    header[0] = 3
    struct.pack_into("<H", header, 2, 64)
    struct.pack_into("<IIIIII", header, 4, 2, len(symbols), len(types), len(b"".join(types)), 100, 0)
    struct.pack_into("<I", header, 28, (0x4 << 1) | (1 if online else 0))
    return bytes(header + symbols + b"".join(types))  # entries in name order


def checks(port):
    link = pex_client.Link(socket.create_connection(("127.0.0.1", port), timeout=10), 851)

    def download(t):
        result = link.result_request(3, struct.pack("<III", 0xF01C, 0, len(t)) + t)
        if result != 0:
            fail("0xF01C: result 0x%x" % result)

    def entry(handle):
        """The symbol entry of the handle: its offset and name, or the error."""
        error, data = link.request(2, struct.pack("<III", 0xF024, handle, 4096))
        result = struct.unpack_from("<I", data)[0] if not error and len(data) >= 4 else error
        if result:
            return result, None
        e = data[8:]
        n = struct.unpack_from("<H", e, 24)[0]
        return struct.unpack_from("<I", e, 8)[0], e[30:30 + n].decode("latin-1")

    download(table([b"x", b"a"], False))
    handle, size, _ = link.handle("MAIN.p^.x")
    bit, _, _ = link.handle("main.PF^.F1")
    if not handle & 0x800000 or not bit & 0x800000:
        fail("MAIN.p^.x, MAIN.pf^.f1: handles 0x%x 0x%x" % (handle, bit))
    if entry(handle) != (0, "MAIN.p^.x"):
        fail("MAIN.p^.x before the change: %r" % (entry(handle),))
    # A bit behind a pointer: its bit offset, named as the table has it.
    if entry(bit) != (1, "MAIN.pf^.f1"):
        fail("MAIN.pf^.f1: %r" % (entry(bit),))
    # x moves behind a: the same handle names its new place.
    download(table([b"a", b"x"], True))
    if entry(handle) != (4, "MAIN.p^.x"):
        fail("MAIN.p^.x after the change: %r" % (entry(handle),))
    if entry(bit) != (1, "MAIN.pf^.f1"):
        fail("MAIN.pf^.f1 after the change: %r" % (entry(bit),))
    # x gone: the handle is kept, unbound.
    download(table([b"a", b"b"], True))
    error, data = link.request(2, struct.pack("<III", 0xF005, handle, 4))
    if error or struct.unpack_from("<I", data)[0] != 0x722:
        fail("MAIN.p^.x removed: error %d %r" % (error, data.hex()))
    link.sock.close()


def main():
    kvhost, example = sys.argv[1:3]
    run_with_port(kvhost, example, checks, timeout=60)
    print("kvhost Pex online change: ok")


if __name__ == "__main__":
    main()
