#!/usr/bin/env python3
"""Two runs of the Pex device example on one fileRoot: a persistent value
written in the first is read back in the second; a truncated and a garbled
file give the summary message and a clean start, a FIFO of its name a
clean start without blocking, and the run ends at 0. Types that changed
between two runs are restored member by member.

    kvhost_pex_persistent.py KVHOST EXAMPLE CLIENT WORK_FOLDER
"""
import json
import os
import shutil
import subprocess
import sys

from kvhost_run import fail, run_with_port


def client(script, port, *args):
    r = subprocess.run([sys.executable, script, "--port", str(port)] + list(args),
                       capture_output=True, text=True, timeout=20)
    return r.stdout.strip()


def main():
    kvhost, example, script, work = sys.argv[1:5]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    with open(example) as f:
        config = json.load(f)
    config["fileRoot"] = work
    path = os.path.join(work, "pex_device.json")
    with open(path, "w") as f:
        json.dump(config, f)

    def write(port):
        got = client(script, port, "write", "MAIN.retain", "42")
        if got != "result 0x0":
            fail("write: %r" % got)

    def expect(value):
        def check(port):
            got = client(script, port, "read", "MAIN.retain")
            if got != "MAIN.retain = " + value:
                fail("read MAIN.retain: %r, not %s" % (got, value))
        return check

    run_with_port(kvhost, path, write, timeout=30)
    files = [n for n in os.listdir(os.path.join(work, "Persistent")) if n.endswith(".dat")]
    if len(files) != 1:
        fail("persistent files: %r" % files)
    saved = os.path.join(work, "Persistent", files[0])
    out = run_with_port(kvhost, path, expect("42"), timeout=30)
    if "not restored" in out:
        fail("the second run did not restore everything", out)

    with open(saved, "rb") as f:
        good = f.read()
    for name, data in (("truncated", good[:len(good) // 2]),
                       ("garbled", bytes(b ^ 0x5A for b in good))):
        with open(saved, "wb") as f:
            f.write(data)
        out = run_with_port(kvhost, path, expect("0"), timeout=30)
        if "persistent data" not in out.lower():
            fail("%s file: no summary message" % name, out)
    # A FIFO of the file's name: opened without blocking, nobody at its
    # other end, the device at OP with a clean start and the message.
    os.remove(saved)
    os.mkfifo(saved)
    out = run_with_port(kvhost, path, expect("0"), timeout=30)
    if "Pex device: persistent data not restored" not in out:
        fail("FIFO as the file: no \"not restored\" line", out)
    os.remove(saved)
    changed_types(kvhost, script, work)
    print("kvhost Pex persistent: ok")


def changed_types(kvhost, script, work):
    """Saved under one version of the types, restored under another: members
    by name, strings cut with their NUL, an unchanged structure whole."""
    def config(symbols):
        return {"modules": ["Movarin.kmx"], "fileRoot": os.path.join(work, "changed"),
                "tasks": [{"oid": "0x03000011", "name": "Pex task", "cycleTimeUs": 10000}],
                "objects": [{"class": "HostPexDevice", "oid": "0x05020000", "name": "Pex device",
                             "parameters": [{"name": "Port", "value": 851}, {"name": "Task", "value": "0x03000011"}],
                             "symbols": symbols}],
                "run": {"timeMs": 600000}}
    same = {"name": "MAIN.same", "members": [{"name": "p", "type": "DINT"}, {"name": "q", "type": "DINT"}],
            "persistent": True}
    first = config([
        {"name": "MAIN.rec", "members": [{"name": "a", "type": "DINT"}, {"name": "b", "type": "DINT"},
                                         {"name": "s", "type": "STRING(80)"}],
         "value": {"a": 11, "b": 22, "s": "abcdefghijklmnopqrstuvwxyz"}, "persistent": True},
        {"name": "MAIN.txt", "type": "STRING(80)", "value": "0123456789abcdef", "persistent": True},
        dict(same, value={"p": 1, "q": 2})])
    second = config([
        {"name": "MAIN.rec", "members": [{"name": "b", "type": "INT"}, {"name": "a", "type": "DINT"},
                                         {"name": "c", "type": "DINT"}, {"name": "s", "type": "STRING(10)"}],
         "value": {"b": 7, "a": 5, "c": 8}, "persistent": True},
        {"name": "MAIN.txt", "type": "STRING(10)", "persistent": True},
        same])
    os.makedirs(os.path.join(work, "changed"))
    paths = []
    for name, c in (("first.json", first), ("second.json", second)):
        paths.append(os.path.join(work, name))
        with open(paths[-1], "w") as f:
            json.dump(c, f)
    run_with_port(kvhost, paths[0], lambda port: None, timeout=30)
    got = {}

    def read(port):
        for name in ("MAIN.rec.a", "MAIN.rec.b", "MAIN.rec.c", "MAIN.rec.s", "MAIN.txt", "MAIN.same.p",
                     "MAIN.same.q"):
            got[name] = client(script, port, "read", name)
    out = run_with_port(kvhost, paths[1], read, timeout=30)
    want = {"MAIN.rec.a": "11", "MAIN.rec.b": "7", "MAIN.rec.c": "8", "MAIN.rec.s": '"abcdefghij"',
            "MAIN.txt": '"0123456789"', "MAIN.same.p": "1", "MAIN.same.q": "2"}
    for name, value in want.items():
        if got.get(name) != name + " = " + value:
            fail("changed types: %s read %r, not %s" % (name, got.get(name), value), out)
    if "Persistent data of symbol 'MAIN.rec' partly restored." not in out or "not restored" in out:
        fail("changed types: MAIN.rec not named as partly restored, or something not restored", out)


if __name__ == "__main__":
    main()
