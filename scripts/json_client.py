#!/usr/bin/env python3
"""Sends one JSON request text to the JSON application of a kvhost run and
prints the answer (standard library only).

    scripts/json_client.py --port N '{"requestType":"ping"}'
    scripts/json_client.py --port N --file request.json --check

The text goes as a Pex ReadWrite on index group 0xF070 to object 0x05030000
through kvhost's loopback Pex port (`kvhost run CONFIG --realtime --pex-port
N`), addressed to the host's object port (Nux port 300), which names the
object by the index offset. Each message either way is one Nux packet: a
32-byte header, then data-length bytes; the answer is matched by its invoke
id. The answer's data is {result, full length, text}: a taken request prints
its JSON text; a refused one prints "result 0x........, no answer" and exits
with status 1. `--check` also parses the text with the json module and exits
with status 1 when it is not JSON.

    scripts/json_client.py --port N --path PATH.json --target 0x05010200

`--path` reads a path of lines and circles from a small JSON file
({"dynLimit": {...}, "path": [{"line": [x, y]}, {"circle": {"target": [x, y],
"centre": [x, y], "direction": "Counterclockwise"}}]}) and sends it to the
group `--target` as one "Orv.CM.MovePath" command, each element buffered
behind the one before, its invoke id its place in the list from 1.
A file that cannot be read gets one line and exit status 2.
"""
import argparse
import json
import os
import socket
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pex_client  # noqa: E402  the framing, shared with the device client

READ_WRITE = struct.Struct("<IIII")
READ = struct.Struct("<III")
OBJECT_PORT = 300
JSON_APP = 0x05030000
JSON_GROUP = 0xF070
MAX_DATA = pex_client.MAX_DATA
COMMANDS = {"readwrite": 9, "read": 2}


def request(sock, text, group=JSON_GROUP, oid=JSON_APP, command="readwrite", read_length=MAX_DATA - 8,
            invoke_id=1):
    """Sends `text` (bytes); returns (result, full length, answer bytes) or
    raises SystemExit on a packet error or a malformed answer."""
    if command == "read":
        payload = READ.pack(group, oid, read_length)
    else:
        payload = READ_WRITE.pack(group, oid, read_length, len(text)) + text
    error, data = pex_client.request(sock, OBJECT_PORT, COMMANDS[command], payload, invoke_id)
    if error:
        raise SystemExit("json_client: packet error %d" % error)
    if len(data) < 8:
        raise SystemExit("json_client: short answer (%d bytes)" % len(data))
    result, full = struct.unpack_from("<II", data)
    return result, full, data[8:]


def move_path_request(doc, oid):
    """The "mcCommand" request of an "Orv.CM.MovePath" for the path file's
    contents `doc`; raises ValueError on an element it does not know."""
    limits = doc.get("dynLimit")
    segments = []
    for i, e in enumerate(doc["path"], 1):
        if "line" in e:
            s = {"pathSegment": "MoveLinearAbsolute", "endPos": list(e["line"])}
        elif "circle" in e:
            c = e["circle"]
            s = {"pathSegment": "MoveCircularAbsolute", "endPos": list(c["target"]), "auxPoint": list(c["centre"]),
                 "circleMode": "Center", "pathChoice": c.get("direction", "Counterclockwise")}
        else:
            raise ValueError("path element %d is neither a line nor a circle" % i)
        s.update({"transition": [0], "bufferMode": "Buffered", "invokeId": i})
        if limits is not None:
            s["dynLimit"] = limits
        segments.append(s)
    return {"requestType": "mcCommand", "cmd": "Orv.CM.MovePath", "objectId": oid, "data": {"path": segments}}


def refuse(text):
    print("json_client: " + text, file=sys.stderr)
    sys.exit(2)


def read_file(path):
    """The file's bytes; one line and exit status 2 when it cannot be read."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        refuse("%s: %s" % (path, e.strerror or e))


def main():
    parser = argparse.ArgumentParser(description="A JSON request to the JSON application of a kvhost run")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True, help="kvhost's Pex port")
    parser.add_argument("--file", help="send this file's bytes")
    parser.add_argument("--path", help="send this path file as an Orv.CM.MovePath to --target")
    parser.add_argument("--target", type=lambda v: int(v, 0), help="the group's object id (with --path)")
    parser.add_argument("--check", action="store_true", help="parse the answer with the json module")
    parser.add_argument("--group", type=lambda v: int(v, 0), default=JSON_GROUP, help="index group (0xF070)")
    parser.add_argument("--object", type=lambda v: int(v, 0), default=JSON_APP, help="object id (0x05030000)")
    parser.add_argument("--command", choices=sorted(COMMANDS), default="readwrite")
    parser.add_argument("--read-length", type=int, default=MAX_DATA - 8)
    parser.add_argument("--timeout", type=float, default=30, help="seconds to wait for the answer")
    parser.add_argument("text", nargs="?", help="the request text")
    a = parser.parse_args()
    if sum(x is not None for x in (a.text, a.file, a.path)) != 1:
        parser.error("give one of a text, --file or --path")
    if (a.path is None) != (a.target is None):
        parser.error("--path and --target go together")
    if a.path is not None:
        try:
            text = json.dumps(move_path_request(json.loads(read_file(a.path)), a.target),
                              separators=(",", ":")).encode()
        except (ValueError, KeyError, TypeError, AttributeError) as e:
            refuse("%s: not a path file (%s)" % (a.path, e))
    elif a.file is not None:
        text = read_file(a.file)
    else:
        text = a.text.encode("utf-8")
    try:
        with socket.create_connection((a.host, a.port), timeout=a.timeout) as sock:
            result, full, answer = request(sock, text, a.group, a.object, a.command, a.read_length)
    except OSError as e:
        raise SystemExit("json_client: %s:%d: %s" % (a.host, a.port, e.strerror or e))
    if result != 0 and not answer:
        print("result 0x%08x, no answer" % result)
        return 1
    if full > len(answer):
        print("json_client: answer cut to %d of %d bytes" % (len(answer), full), file=sys.stderr)
    out = answer.decode("utf-8", errors="replace")
    print(out)
    if a.check:
        try:
            json.loads(answer.decode("utf-8"))
        except ValueError as e:
            print("json_client: the answer is not JSON: %s" % e, file=sys.stderr)
            return 1
    return 0 if result == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
