#!/usr/bin/env python3
"""A small Pex client for kvhost's loopback Pex port (standard library only).

    scripts/pex_client.py [--host 127.0.0.1] --port N [--device 851] info
    scripts/pex_client.py --port N state
    scripts/pex_client.py --port N control STATE
    scripts/pex_client.py --port N read NAME
    scripts/pex_client.py --port N write NAME VALUE
    scripts/pex_client.py --port N notify NAME [--mode cycle|change] [--cycle-ms N] [--count K]
    scripts/pex_client.py --port N json TEXT
    scripts/pex_client.py --port N symbols

read and write take a handle by name (0xF003, its extended record with the
size and type name), read or write the value by handle (0xF005) and release
the handle (0xF006); a value prints by its type, an array as the list of its
elements by theirs, a structure as hex digits, and write takes a value as
read prints it (`write MAIN.steps [5,6,7,8]`). notify adds a device notification on the handle
(command 6), prints the first K samples of the stream (command 8), time and
value, deletes it (command 7) and counts what still arrives for it.
json sends TEXT as a JSON request (a read-write of 0xF070, the text with its
NUL) and prints the answer; symbols asks {"symbols":null} and prints one
line per symbol, its name and its type.

Each message either way is one Nux packet: a 32-byte header (target and
source address, command, state flags, data length, error code, invoke id),
then data-length bytes. Answers are matched by their invoke id.
"""
import argparse
import re
import socket
import struct
import sys

HEADER = struct.Struct("<6sH6sHHHIII")
FLAGS_REQUEST = 0x0004
FLAG_RESPONSE = 0x0001
LOCAL_NET_ID = bytes([127, 0, 0, 1, 1, 1])
MAX_DATA = 16 << 20


class Link:
    """One connection: requests matched by invoke id, notifications kept."""

    def __init__(self, sock, device):
        self.sock = sock
        self.device = device
        self.buffer = b""
        self.notes = []
        self.invoke = 0

    def packet(self):
        while True:
            if len(self.buffer) >= HEADER.size:
                fields = HEADER.unpack(self.buffer[:HEADER.size])
                length = fields[6]
                if length > MAX_DATA:
                    raise SystemExit("pex_client: answer too long")
                if len(self.buffer) >= HEADER.size + length:
                    data = self.buffer[HEADER.size:HEADER.size + length]
                    self.buffer = self.buffer[HEADER.size + length:]
                    return fields, data
            chunk = self.sock.recv(65536)
            if not chunk:
                raise SystemExit("pex_client: connection closed")
            self.buffer += chunk

    def request(self, command, payload):
        self.invoke += 1
        header = HEADER.pack(LOCAL_NET_ID, self.device, bytes(6), 0, command, FLAGS_REQUEST, len(payload), 0,
                             self.invoke)
        self.sock.sendall(header + payload)
        while True:
            fields, data = self.packet()
            if fields[4] == COMMAND_NOTIFICATION and not fields[5] & FLAG_RESPONSE:
                self.notes.append(data)
            elif fields[8] == self.invoke and fields[5] & FLAG_RESPONSE:
                return fields[7], data

    def answer(self, command, payload, size):
        """The answer's data, at least `size` bytes with result 0 first, or
        raises with the reason."""
        error, data = self.request(command, payload)
        bad = result_of(error, data, size)
        if bad:
            raise Refused(bad)
        result = struct.unpack_from("<I", data)[0]
        if result:
            raise Refused("result 0x%x" % result)
        return data

    def data_request(self, command, payload):
        """A read or read-write: the data or raises with the reason."""
        data = self.answer(command, payload, 8)
        length = struct.unpack_from("<I", data, 4)[0]
        if length > len(data) - 8:
            raise Refused("short answer (%d bytes)" % len(data))
        return data[8:8 + length]

    def result_request(self, command, payload):
        error, data = self.request(command, payload)
        bad = result_of(error, data, 4)
        if bad:
            raise Refused(bad)
        return struct.unpack_from("<I", data)[0]

    def handle(self, name):
        """0xF003's extended record: handle, size, type name."""
        raw = name.encode("latin-1")
        data = self.data_request(9, struct.pack("<IIII", GROUP_HANDLE_BY_NAME, 0, 4 + 4 + 4 + 2 + 1024, len(raw)) +
                                 raw)
        if len(data) < 14:
            raise Refused("short handle record (%d bytes)" % len(data))
        handle, size, _, n = struct.unpack_from("<IIIH", data)
        return handle, size, data[14:14 + n].decode("latin-1")

    def release(self, handle):
        self.result_request(3, struct.pack("<III", GROUP_RELEASE_HANDLE, 0, 4) + struct.pack("<I", handle))


class Refused(Exception):
    pass


COMMAND_NOTIFICATION = 8
GROUP_HANDLE_BY_NAME = 0xF003
GROUP_VALUE_BY_HANDLE = 0xF005
GROUP_RELEASE_HANDLE = 0xF006
GROUP_JSON = 0xF070
JSON_READ_LENGTH = 1 << 20
MODES = {"cycle": 3, "change": 4}
FORMATS = {"BOOL": "<?", "BYTE": "<B", "USINT": "<B", "SINT": "<b", "WORD": "<H", "UINT": "<H", "INT": "<h",
           "DWORD": "<I", "UDINT": "<I", "DINT": "<i", "REAL": "<f", "LWORD": "<Q", "ULINT": "<Q", "LINT": "<q",
           "LREAL": "<d"}


ARRAY = re.compile(r"^ARRAY\s*\[([^\]]*)\]\s*OF\s+(.+)$")
BOUNDS = re.compile(r"^\s*(-?\d+)\s*\.\.\s*(-?\d+)\s*$")


def elements(type_name):
    """(element count, element type) of an ARRAY [a..b, ...] OF type, else None."""
    m = ARRAY.match(type_name.strip())
    if not m:
        return None
    count = 1
    for dimension in m.group(1).split(","):
        bounds = BOUNDS.match(dimension)
        if not bounds or int(bounds.group(2)) < int(bounds.group(1)):
            return None
        count *= int(bounds.group(2)) - int(bounds.group(1)) + 1
    return count, m.group(2).strip()


def decode(type_name, data):
    """A value as text by its type: numbers, true/false, "text", arrays as
    [element, ...] by their element type; anything else as hex digits."""
    fmt = FORMATS.get(type_name)
    if fmt and len(data) == struct.calcsize(fmt):
        value = struct.unpack(fmt, data)[0]
        return repr(value) if isinstance(value, float) else str(value).lower() if fmt == "<?" else str(value)
    if type_name.startswith("STRING"):
        return '"%s"' % data.split(b"\0", 1)[0].decode("latin-1")
    array = elements(type_name)
    if array and len(data) % array[0] == 0:
        count, element = array
        size = len(data) // count
        return "[%s]" % ", ".join(decode(element, data[i * size:(i + 1) * size]) for i in range(count))
    return data.hex().upper()


def split_list(text):
    """The elements of a list as decode prints it ("[1, -2, 3]", nested
    lists and quoted texts kept whole), or None when text is no list."""
    text = text.strip()
    if not (text.startswith("[") and text.endswith("]")):
        return None
    body = text[1:-1]
    if not body.strip():
        return []
    parts, depth, quoted, start = [], 0, False, 0
    for i, c in enumerate(body):
        if c == '"':
            quoted = not quoted
        elif not quoted and c == "[":
            depth += 1
        elif not quoted and c == "]":
            depth -= 1
        elif not quoted and depth == 0 and c == ",":
            parts.append(body[start:i].strip())
            start = i + 1
    parts.append(body[start:].strip())
    return parts


def encode(type_name, size, text):
    """The bytes of a value given as read prints it (an array as the list of
    its elements; a text with or without its quotes); a structure, or an
    array, as hex digits."""
    fmt = FORMATS.get(type_name)
    if fmt:
        if fmt == "<?":
            if text not in ("true", "false", "1", "0"):
                raise Refused("BOOL takes true or false")
            return struct.pack(fmt, text in ("true", "1"))
        try:
            value = float(text) if fmt in ("<f", "<d") else int(text, 0)
            return struct.pack(fmt, value)
        except (ValueError, struct.error, OverflowError):
            raise Refused("%r is no %s" % (text, type_name))
    if type_name.startswith("STRING"):
        if len(text) >= 2 and text.startswith('"') and text.endswith('"'):
            text = text[1:-1]
        raw = text.encode("latin-1")
        if len(raw) >= size:
            raise Refused("text longer than %d bytes" % (size - 1))
        return raw + bytes(size - len(raw))
    array = elements(type_name)
    listed = split_list(text)
    if array and listed is not None:
        count, element = array
        if size % count:
            raise Refused("%s: %d bytes are no whole number of elements" % (type_name, size))
        if len(listed) != count:
            raise Refused("%s takes a list of %d elements, not %d" % (type_name, count, len(listed)))
        return b"".join(encode(element, size // count, item) for item in listed)
    try:
        raw = bytes.fromhex(text)
    except ValueError:
        raw = None
    if raw is None or len(raw) != size:
        if array:
            raise Refused("%s takes a list of %d elements such as [%s] or %d bytes as hex digits" % (
                type_name, array[0], ", ".join(["0"] * min(array[0], 4)) + (", ..." if array[0] > 4 else ""), size))
        raise Refused("%s takes %d bytes as hex digits" % (type_name, size))
    return raw


def samples(note, handle):
    """The (time, data) samples of one handle in a notification stream."""
    out = []
    if len(note) < 8:
        return out
    length, stamps = struct.unpack_from("<II", note)
    end = min(len(note), 4 + length)
    at = 8
    for _ in range(stamps):
        if at + 12 > end:
            break
        time, count = struct.unpack_from("<QI", note, at)
        at += 12
        for _ in range(count):
            if at + 8 > end:
                return out
            h, size = struct.unpack_from("<II", note, at)
            at += 8
            if at + size > end:
                return out
            if h == handle:
                out.append((time, note[at:at + size]))
            at += size
    return out


def notify(link, a):
    handle, size, type_name = link.handle(a.name)
    attributes = struct.pack("<IIII", size, MODES[a.mode], 0, a.cycle_ms * 10000) + bytes(16)
    data = link.answer(6, struct.pack("<II", GROUP_VALUE_BY_HANDLE, handle) + attributes, 8)
    note_handle = struct.unpack_from("<I", data, 4)[0]
    got = []
    link.sock.settimeout(max(5.0, a.cycle_ms * a.count / 250.0))
    while len(got) < a.count:
        while link.notes and len(got) < a.count:
            got += samples(link.notes.pop(0), note_handle)[:a.count - len(got)]
        if len(got) < a.count:
            fields, data = link.packet()
            if fields[4] == COMMAND_NOTIFICATION and not fields[5] & FLAG_RESPONSE:
                link.notes.append(data)
    for time, value in got:
        print("sample time %d value %s" % (time, decode(type_name, value)))
    link.notes = []
    result = link.result_request(7, struct.pack("<I", note_handle))
    print("deleted: result 0x%x" % result)
    # What arrives after the delete's answer would be a sample too many.
    link.sock.settimeout(0.3)
    after = 0
    try:
        while True:
            fields, data = link.packet()
            if fields[4] == COMMAND_NOTIFICATION and not fields[5] & FLAG_RESPONSE:
                after += len(samples(data, note_handle))
    except socket.timeout:
        pass
    link.sock.settimeout(10)
    print("samples after the delete: %d" % after)
    link.release(handle)
    return 0 if result == 0 else 1


def symbols(link, a):
    if a.command == "read":
        handle, size, type_name = link.handle(a.name)
        value = link.data_request(2, struct.pack("<III", GROUP_VALUE_BY_HANDLE, handle, size))
        link.release(handle)
        print("%s = %s" % (a.name, decode(type_name, value)))
        return 0
    if a.command == "write":
        handle, size, type_name = link.handle(a.name)
        raw = encode(type_name, size, a.value)
        result = link.result_request(3, struct.pack("<III", GROUP_VALUE_BY_HANDLE, handle, len(raw)) + raw)
        link.release(handle)
        print("result 0x%x" % result)
        return 0 if result == 0 else 1
    return notify(link, a)


def json_request(link, text):
    raw = text.encode("utf-8") + b"\0"
    data = link.data_request(9, struct.pack("<IIII", GROUP_JSON, 0, JSON_READ_LENGTH, len(raw)) + raw)
    return data.split(b"\0", 1)[0].decode("utf-8")


def json_commands(link, a):
    if a.command == "json":
        print(json_request(link, a.text))
        return 0
    import json
    for entry in json.loads(json_request(link, '{"symbols":null}'))["symbols"]:
        print("%s %s" % (entry["symbol"], entry["datatype"]))
    return 0


def request(sock, device, command, payload, invoke_id):
    link = Link(sock, device)
    link.invoke = invoke_id - 1
    return link.request(command, payload)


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
    sub = parser.add_subparsers(dest="command", required=True)
    sub.add_parser("info", help="the device's name and version (read device info)")
    sub.add_parser("state", help="the device's Pex state and device state (read state)")
    control = sub.add_parser("control", help="sets the device's Pex state (write control)")
    control.add_argument("state", type=int, help="the Pex state to set, e.g. 5 run, 6 stop")
    read = sub.add_parser("read", help="a symbol's value by name")
    read.add_argument("name")
    write = sub.add_parser("write", help="a symbol's value by name")
    write.add_argument("name")
    write.add_argument("value", help="as read prints it: a number, true or false, a text, an array as a list "
                                     "such as [5,6,7,8]; a structure as hex digits")
    note = sub.add_parser("notify", help="a symbol's samples by device notification")
    note.add_argument("name")
    note.add_argument("--mode", choices=sorted(MODES), default="change")
    note.add_argument("--cycle-ms", type=int, default=10)
    note.add_argument("--count", type=int, default=1)
    text = sub.add_parser("json", help="a JSON request and its answer")
    text.add_argument("text")
    sub.add_parser("symbols", help="every symbol and its type")
    a = parser.parse_args()
    if a.command == "notify" and (a.count < 1 or a.count > 100000 or a.cycle_ms < 0 or a.cycle_ms > 400000):
        parser.error("--count 1 to 100000, --cycle-ms 0 to 400000")
    try:
        return session(a)
    except OSError as e:
        raise SystemExit("pex_client: %s:%d: %s" % (a.host, a.port, e.strerror or e))


def session(a):
    with socket.create_connection((a.host, a.port), timeout=10) as sock:
        if a.command in ("read", "write", "notify", "json", "symbols"):
            try:
                link = Link(sock, a.device)
                return json_commands(link, a) if a.command in ("json", "symbols") else symbols(link, a)
            except Refused as e:
                print(str(e))
                return 1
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
