#!/usr/bin/env python3
"""A small Pex client for kvhost's loopback Pex port (standard library only).

    scripts/pex_client.py [--host 127.0.0.1] --port N [--device 851] info
    scripts/pex_client.py --port N state
    scripts/pex_client.py --port N control STATE

Each message either way is one Nux packet: a 32-byte header (target and
source address, command, state flags, data length, error code, invoke id),
then data-length bytes. Answers are matched by their invoke id.
"""
import argparse
import socket
import struct
import sys

HEADER = struct.Struct("<6sH6sHHHIII")
FLAGS_REQUEST = 0x0004
FLAG_RESPONSE = 0x0001
LOCAL_NET_ID = bytes([127, 0, 0, 1, 1, 1])
MAX_DATA = 16 << 20


def request(sock, device, command, payload, invoke_id):
    header = HEADER.pack(LOCAL_NET_ID, device, bytes(6), 0, command, FLAGS_REQUEST, len(payload), 0, invoke_id)
    sock.sendall(header + payload)
    buffer = b""
    while True:
        while len(buffer) < HEADER.size:
            chunk = sock.recv(65536)
            if not chunk:
                raise SystemExit("pex_client: connection closed")
            buffer += chunk
        fields = HEADER.unpack(buffer[:HEADER.size])
        length = fields[6]
        if length > MAX_DATA:
            raise SystemExit("pex_client: answer too long")
        while len(buffer) < HEADER.size + length:
            chunk = sock.recv(65536)
            if not chunk:
                raise SystemExit("pex_client: connection closed")
            buffer += chunk
        data = buffer[HEADER.size:HEADER.size + length]
        buffer = buffer[HEADER.size + length:]
        if fields[8] == invoke_id and fields[5] & FLAG_RESPONSE:
            return fields[7], data


def result_of(error, data, size):
    if error:
        return "packet error %d" % error
    if len(data) < size:
        return "short answer (%d bytes)" % len(data)
    return None


def main():
    parser = argparse.ArgumentParser(description="Pex requests to a kvhost device")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--device", type=int, default=851)
    parser.add_argument("command", choices=["info", "state", "control"])
    parser.add_argument("state", nargs="?", type=int)
    a = parser.parse_args()
    with socket.create_connection((a.host, a.port), timeout=10) as sock:
        if a.command == "info":
            error, data = request(sock, a.device, 1, b"", 1)
            bad = result_of(error, data, 24)
            if bad:
                print(bad)
                return 1
            result, version = struct.unpack_from("<II", data)
            name = data[8:24].split(b"\0", 1)[0].decode("latin-1")
            print("result 0x%x version %d name %s" % (result, version, name))
            return 0 if result in (0, 0x701) else 1
        if a.command == "state":
            error, data = request(sock, a.device, 4, b"", 2)
            bad = result_of(error, data, 8)
            if bad:
                print(bad)
                return 1
            result, pex_state, device_state = struct.unpack_from("<IHH", data)
            print("result 0x%x state %d device state %d" % (result, pex_state, device_state))
            return 0 if result == 0 else 1
        if a.state is None:
            parser.error("control needs a STATE")
        error, data = request(sock, a.device, 5, struct.pack("<HHI", a.state, 0, 0), 3)
        bad = result_of(error, data, 4)
        if bad:
            print(bad)
            return 1
        (result,) = struct.unpack_from("<I", data)
        print("result 0x%x" % result)
        return 0 if result == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
