#!/usr/bin/env python3
"""kvhost run of the JSON API example on a free loopback port, reached by
the JSON client: the built-in requests' exact answers, 1000 pings in one
batch, the texts the application refuses (not JSON, nested 33 deep, 2 MiB,
1025 elements: result 0x98110706 and no answer) beside the largest it
takes, another group and a Read; a Read and a Write of the McInstance's
task parameter by id, each answered; a handler's getInstance with and
without its "id"; every answer parsed by the json module;
SIGINT ends the run, which must leave nothing allocated and exit 0.

    kvhost_json_api.py KVHOST EXAMPLE CLIENT
"""
import json
import os
import subprocess
import sys
import tempfile

from kvhost_run import fail, run_with_port

PING = '{"requestType":"ping"}'
PING_ANSWER = '{"body":{"ping":true},"header":{"success":true,"error":0}}'
MISMATCH = '"body":{"description":"App/Driver version mismatch detected. Please check package versions."}'
EXACT = [
    ('{"requestType":"PING"}', PING_ANSWER),
    ("[]", "[]"),
    ('[{"requestType":"ping"},{"requestType":"nothing"}]',
     "[" + PING_ANSWER + ',{"header":{"success":false,"error":-1743683256}}]'),
    ('{"requestType":"mcCommand","cmd":"X","objectId":1000,"data":{}}',
     '{"header":{"success":false,"error":-1743683256,"objectId":1000},' + MISMATCH + "}"),
    ('{"requestType":"mcCommand","cmd":"X","data":{}}',
     '{"header":{"success":false,"error":-1743683259},' + MISMATCH + "}"),
]


class Client:
    def __init__(self, script, port, folder):
        self.script, self.port, self.folder, self.n = script, port, folder, 0

    def send(self, text, *options):
        """(exit status, stdout) of the client sending `text` from a file."""
        self.n += 1
        path = os.path.join(self.folder, "request%d.json" % self.n)
        with open(path, "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode("utf-8"))
        r = subprocess.run([sys.executable, self.script, "--port", str(self.port), "--check", "--file", path] +
                           list(options), capture_output=True, text=True, timeout=60)
        if r.stderr:
            fail("client wrote to stderr for %r: %s" % (text[:80], r.stderr))
        return r.returncode, r.stdout.rstrip("\n")

    def answer(self, text, *options):
        status, out = self.send(text, *options)
        if status != 0:
            fail("no answer to %r: %s" % (text[:80], out))
        try:
            return out, json.loads(out)
        except ValueError as e:
            fail("answer to %r is not JSON (%s)" % (text[:80], e), out)

    def refused(self, text, code, *options):
        status, out = self.send(text, *options)
        if status != 1 or out != "result 0x%08x, no answer" % code:
            fail("%r: %r (status %d), not refused with 0x%08x" % (text[:80], out, status, code))


def checks(client):
    # The direct text form, as a user types it.
    r = subprocess.run([sys.executable, client.script, "--port", str(client.port), "--check", PING],
                       capture_output=True, text=True, timeout=60)
    if r.returncode != 0 or r.stdout != PING_ANSWER + "\n":
        fail("ping as text: %r" % r.stdout)
    for text, want in EXACT:
        got, _ = client.answer(text)
        if got != want:
            fail("%s: %s, not %s" % (text, got, want))

    # 1000 pings in one batch: one answer, one element per request.
    _, pings = client.answer("[" + ",".join([PING] * 1000) + "]")
    if not isinstance(pings, list) or len(pings) != 1000 or any(p != json.loads(PING_ANSWER) for p in pings):
        fail("1000 pings: %d answers" % len(pings))

    # Bounds: each refused past its limit, taken at it.
    client.refused("abc", 0x98110706)
    client.refused("[" * 33 + "]" * 33, 0x98110706)
    _, deep = client.answer("[" * 32 + "]" * 32)
    if len(deep) != 1:
        fail("32 deep: %r" % deep)
    pad = '{"requestType":"ping","pad":"%s"}'
    client.refused(pad % ("x" * (2 << 20)), 0x98110706)
    _, big = client.answer(pad % ("x" * ((1 << 20) - len(pad % ""))))
    if big != json.loads(PING_ANSWER):
        fail("a text of 1 MiB: %r" % big)
    client.refused("[" + ",".join([PING] * 1025) + "]", 0x98110706)
    _, most = client.answer("[" + ",".join([PING] * 1024) + "]")
    if len(most) != 1024:
        fail("1024 elements: %d answers" % len(most))
    # Invalid UTF-8 never reaches an answer, nor a stray byte-order-mark byte;
    # a whole mark is skipped.
    client.refused(b'{"requestType":"ping","id":"\xff"}', 0x98110706)
    for stray in (b"\xbb", b"\xef\xbf", b"\xbf\xbf", b"\xbb\xef"):
        client.refused(stray + PING.encode(), 0x98110706)
    got, _ = client.answer(b"\xef\xbb\xbf" + PING.encode())
    if got != PING_ANSWER:
        fail("a ping after a byte-order mark: %s" % got)

    # The application's own refusals: another group, a Read.
    client.refused(PING, 0x98110703, "--group", "0xF071")
    client.refused(PING, 0x98110704, "--command", "read")

    # The answer is as long as its text, whatever the read length; the
    # requester gets at most its read length.
    r = subprocess.run([sys.executable, client.script, "--port", str(client.port), "--read-length", "10", PING],
                       capture_output=True, text=True, timeout=60)
    if r.stdout != PING_ANSWER[:10] + "\n" or "cut to 10 of 58 bytes" not in r.stderr:
        fail("read length 10: %r %r" % (r.stdout, r.stderr))


def parameters_by_id(client):
    # The McInstance has no Pex handler: a Read or Write names a parameter,
    # and each is answered once, at once.
    import importlib.util
    import socket
    import struct
    spec = importlib.util.spec_from_file_location("pex_client", os.path.join(os.path.dirname(client.script),
                                                                            "pex_client.py"))
    pex = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(pex)
    with socket.create_connection(("127.0.0.1", client.port), timeout=10) as sock:
        error, data = pex.request(sock, 300, 2, struct.pack("<III", 0x03002060, 0x05010000, 4), 41)
        if error or len(data) != 12 or struct.unpack("<III", data) != (0, 4, 0x03010010):
            fail("read of the McInstance's task: error %d, %r" % (error, data.hex()))
        error, data = pex.request(sock, 300, 3, struct.pack("<IIII", 0x03002060, 0x05010000, 4, 0x03010010), 42)
        if error or len(data) != 4:
            fail("write of the McInstance's task: error %d, %r" % (error, data.hex()))


def instance_by_handler(client):
    # The handler's request with its "id" and "data", as the guide shows it;
    # without "id" the application answers its version mismatch.
    _, a = client.answer('{"requestType":"QD6.Ptp.getInstance","id":"a","objectId":83951872,'
                         '"data":{"mcToPlcStd":true}}')
    if not a["header"]["success"] or a["body"].get("id") != "a" or "mcToPlcStd" not in a["body"]:
        fail("getInstance with id: %r" % a)
    _, a = client.answer('{"requestType":"QD6.Ptp.getInstance","objectId":83951872}')
    if a["header"]["success"] or MISMATCH not in json.dumps(a, separators=(",", ":")):
        fail("getInstance without id: %r" % a)


def main():
    kvhost, example, script = sys.argv[1:4]

    def session(port):
        with tempfile.TemporaryDirectory() as folder:
            c = Client(script, port, folder)
            checks(c)
            parameters_by_id(c)
            instance_by_handler(c)

    run_with_port(kvhost, example, session)
    print("kvhost JSON API: ok")


if __name__ == "__main__":
    main()
