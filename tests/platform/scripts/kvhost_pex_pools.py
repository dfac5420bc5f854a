#!/usr/bin/env python3
"""kvhost run of a Pex device with one ARRAY[0..2999] OF INT: 3000 element
handles taken over TCP and held, every element read right by its handle;
the device's dynamic pools grow three times through the host's memory
service (400, 2000, 10000 entries, each confirmed), and the run ends with
nothing left allocated.

    kvhost_pex_pools.py KVHOST CLIENT WORK_FOLDER
"""
import json
import os
import re
import socket
import struct
import sys

from kvhost_run import fail, run_with_port

sys.path.insert(0, sys.argv[2].rsplit("/", 1)[0])
import pex_client  # noqa: E402

ELEMENTS = 3000
BATCH = 50  # requests in flight: well inside the device's request ring


def value(i):
    return i * 7 - 10000


def batched(link, requests):
    """Sends (command, payload) requests BATCH at a time; their answers in order."""
    answers = []
    for first in range(0, len(requests), BATCH):
        pending = {}
        for command, payload in requests[first:first + BATCH]:
            link.invoke += 1
            header = pex_client.HEADER.pack(pex_client.LOCAL_NET_ID, link.device, bytes(6), 0, command,
                                            pex_client.FLAGS_REQUEST, len(payload), 0, link.invoke)
            link.sock.sendall(header + payload)
            pending[link.invoke] = len(answers) + len(pending)
        got = {}
        while len(got) < len(pending):
            fields, data = link.packet()
            if fields[8] in pending and fields[5] & pex_client.FLAG_RESPONSE:
                got[fields[8]] = (fields[7], data)
        answers.extend(got[k] for k in sorted(pending, key=pending.get))
    return answers


def checks(port):
    link = pex_client.Link(socket.create_connection(("127.0.0.1", port), timeout=30), 851)
    handles = []
    names = [("MAIN.big[%d]" % i).encode() for i in range(ELEMENTS)]
    for error, data in batched(link, [(9, struct.pack("<IIII", 0xF003, 0, 4, len(n)) + n) for n in names]):
        if error or len(data) < 12 or struct.unpack_from("<II", data) != (0, 4):
            fail("handle %d: error %d, answer %s" % (len(handles), error, data[:8].hex()))
        handles.append(struct.unpack_from("<I", data, 8)[0])
    if len(set(handles)) != ELEMENTS:
        fail("%d distinct handles for %d elements" % (len(set(handles)), ELEMENTS))
    reads = batched(link, [(2, struct.pack("<III", 0xF005, h, 2)) for h in handles])
    for i, (error, data) in enumerate(reads):
        if error or len(data) != 10 or struct.unpack("<IIh", data) != (0, 2, value(i)):
            fail("MAIN.big[%d] read %s, not %d" % (i, data.hex(), value(i)))
    link.sock.close()


def main():
    kvhost, _, work = sys.argv[1:4]
    os.makedirs(work, exist_ok=True)
    config = {
        "modules": ["Movarin.kmx"],
        "tasks": [{"oid": "0x03000011", "name": "Pex task", "cycleTimeUs": 1000}],
        "objects": [{"class": "HostPexDevice", "oid": "0x05020000", "name": "Pex device",
                     "parameters": [{"name": "Port", "value": 851}, {"name": "Task", "value": "0x03000011"}],
                     "symbols": [{"name": "MAIN.big", "type": "ARRAY[0..%d] OF INT" % (ELEMENTS - 1),
                                  "value": [value(i) for i in range(ELEMENTS)]}]}],
        "run": {"timeMs": 600000},
    }
    path = os.path.join(work, "pex_pools.json")
    with open(path, "w") as f:
        json.dump(config, f)
    out = run_with_port(kvhost, path, checks, timeout=60)
    pools = re.findall(r"PexIncreaseDynSymPool (Req nNewDynSymbols\(\d+\)|Con Failed!.*|Con)$", out, re.M)
    want = ["Req nNewDynSymbols(400)", "Con", "Req nNewDynSymbols(2000)", "Con", "Req nNewDynSymbols(10000)", "Con"]
    if pools != want:
        fail("pool growth: %r, not %r" % (pools, want), out)
    print("kvhost Pex pools: ok")


if __name__ == "__main__":
    main()
