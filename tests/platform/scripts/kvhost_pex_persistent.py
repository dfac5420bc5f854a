#!/usr/bin/env python3
"""Two runs of the Pex device example on one fileRoot: a persistent value
written in the first is read back in the second; a truncated and a garbled
file give the summary message and a clean start, a FIFO of its name a
clean start without blocking, and the run ends at 0.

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
    print("kvhost Pex persistent: ok")


if __name__ == "__main__":
    main()
