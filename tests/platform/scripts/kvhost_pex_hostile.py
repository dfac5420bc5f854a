#!/usr/bin/env python3
"""kvhost run of the JSON API example on a free loopback port, against
clients that misbehave: a client A leaves up to 1000 arrays of 1024 getInstance
requests queued and closes, and a client B connecting right after gets its
own ping answered and nothing of A's; a client that opens and closes
connections in turn, leaving before its answer or reading it, is answered
every time; a client that sends 100 such arrays and reads nothing slows
nobody down and, once it reads, gets every answer. With "device", the Pex
device example instead: A leaves 50 requests for symbol handles, and B,
sending nothing, gets nothing. The run must end as usual.

    kvhost_pex_hostile.py KVHOST EXAMPLE CLIENT [device]
"""
import os
import socket
import struct
import sys
import threading
import time

from kvhost_run import fail, run_with_port

sys.path.insert(0, os.path.dirname(os.path.abspath(sys.argv[3])))
import pex_client  # noqa: E402  the framing

HEADER = pex_client.HEADER
READ_WRITE = struct.Struct("<IIII")
PING = b'{"requestType":"ping"}'
ITEM = '{"requestType":"QD6.Ptp.getInstance","id":"a","objectId":83951872,"data":{"mcToPlcStd":true}}'
ARRAY = ("[" + ",".join([ITEM] * 1024) + "]").encode()


def packet(invoke, text):
    payload = READ_WRITE.pack(0xF070, 0x05030000, pex_client.MAX_DATA - 8, len(text)) + text
    return HEADER.pack(bytes(6), 300, bytes(6), 0, 9, pex_client.FLAGS_REQUEST, len(payload), 0, invoke) + payload


def answers(sock, wanted, quiet):
    """The invoke ids that come until `wanted` came and `quiet` seconds passed
    after it (30 s at most)."""
    ids, buffer = [], b""
    end = time.time() + 30
    while time.time() < end:
        sock.settimeout(max(0.01, end - time.time()))
        try:
            data = sock.recv(1 << 20)
        except socket.timeout:
            break
        if not data:
            break
        buffer += data
        while len(buffer) >= HEADER.size:
            length = HEADER.unpack_from(buffer)[6]
            if len(buffer) < HEADER.size + length:
                break
            ids.append(HEADER.unpack_from(buffer)[8])
            buffer = buffer[HEADER.size + length:]
            if ids[-1] == wanted:
                end = min(end, time.time() + quiet)
    return ids


def connect(port):
    return socket.create_connection(("127.0.0.1", port), timeout=30)


def handle_request(invoke):
    name = b"MAIN.count\0"
    payload = READ_WRITE.pack(pex_client.GROUP_HANDLE_BY_NAME, 0, 4 + 4 + 4 + 2 + 1024, len(name)) + name
    return HEADER.pack(bytes(6), 851, bytes(6), 0, 9, pex_client.FLAGS_REQUEST, len(payload), 0, invoke) + payload


def device_checks(port):
    a = connect(port)
    a.sendall(b"".join(handle_request(i + 1) for i in range(50)))
    a.close()
    time.sleep(0.005)  # the bridge sees A go, the device's next cycle not yet come
    b = connect(port)
    got = answers(b, 0, 0) if select_readable(b, 1.0) else []
    if got:
        fail("B, sending nothing, got %d packets (%s...)" % (len(got), got[:5]))
    b.sendall(handle_request(1000))
    got = answers(b, 1000, 0.5)
    if got != [1000]:
        fail("B got %s, not its own answer alone" % got[:5])
    b.close()


def select_readable(sock, seconds):
    import select
    return bool(select.select([sock], [], [], seconds)[0])


def checks(port):
    a = connect(port)

    def flood():
        try:
            a.sendall(b"".join(packet(i + 1, ARRAY) for i in range(1000)))
        except OSError:
            pass  # closed under it, as meant
    threading.Thread(target=flood, daemon=True).start()
    time.sleep(0.5)
    a.shutdown(socket.SHUT_RDWR)
    a.close()
    time.sleep(0.2)
    b = connect(port)
    b.sendall(packet(1000, PING))
    got = answers(b, 1000, 1.0)
    if got != [1000]:
        fail("B got %d packets (%s...), not its own answer alone" % (len(got), got[:5]))
    b.close()

    for i in range(50):
        c = connect(port)
        c.sendall(packet(i + 1, PING))
        if i % 2:
            got = answers(c, i + 1, 0)
            if got != [i + 1]:
                fail("churned connection %d: %s" % (i, got))
        c.close()

    d = connect(port)
    sender = threading.Thread(target=lambda: d.sendall(b"".join(packet(i + 1, ARRAY) for i in range(100))))
    sender.start()
    time.sleep(1.0)
    e = connect(port)
    e.sendall(packet(7, PING))
    if answers(e, 7, 0) != [7]:
        fail("a ping beside the client that reads nothing went unanswered")
    e.close()
    got = answers(d, 100, 0)
    sender.join()
    if sorted(got) != list(range(1, 101)):
        fail("the client that read late got %d answers" % len(got))
    d.close()


def main():
    kvhost, example, _ = sys.argv[1:4]
    device = sys.argv[4:5] == ["device"]
    out = run_with_port(kvhost, example, device_checks if device else checks, timeout=120)
    if "still incomplete" in out:
        fail("a connection was timed out", out)
    print("kvhost Pex hostile clients: ok")


if __name__ == "__main__":
    main()
