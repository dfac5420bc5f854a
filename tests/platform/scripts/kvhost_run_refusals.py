#!/usr/bin/env python3
"""kvhost runs of changed examples, as a user meets them: the closing
summary names a refusal's error id and a command that finished without a
progress record; configurations that cannot run (a group member that is
no object, a FIFO for a file) end at once with status 2 and one line
naming what is wrong.

    kvhost_run_refusals.py KVHOST EXAMPLES_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def run(kvhost, path, timeout=120):
    r = subprocess.run([kvhost, "run", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                       timeout=timeout)
    return r.returncode, r.stdout


def write(tmp, name, config):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        json.dump(config, f)
    return path


def summary_names_refusals(kvhost, examples, tmp):
    # A planar move before its mover is enabled: refused in the run, and the
    # summary says so; the others keep their lines.
    with open(os.path.join(examples, "planar_movers.json")) as f:
        config = json.load(f)
    moves = [c for c in config["commands"] if c["command"] == "MoveToPosition"]
    for c in moves:
        c["timeMs"] = 0
    config["commands"] = moves
    config["run"] = {"timeMs": 200}
    status, out = run(kvhost, write(tmp, "planar_unenabled.json", config))
    if status != 0 or not out.endswith("kvhost: ok\n"):
        fail("the planar run ended with status %d" % status, out)
    for i in range(len(moves)):
        want = r'^commands\[%d\] \("MoveToPosition"\): result 0x00000000, last state Done, error 0x98118151$' % i
        if not re.search(want, out, re.M):
            fail("commands[%d]'s summary line" % i, out)

    # A group enable answers at once and writes no progress record.
    status, out = run(kvhost, os.path.join(examples, "group_path.json"))
    if status != 0 or not out.endswith("kvhost: ok\n"):
        fail("the group run ended with status %d" % status, out)
    for want in (r'^commands\[2\] \("GroupEnable"\): result 0x00000000, no progress record$',
                 r'^commands\[3\] \("MovePath"\): result 0x00000000, last state Done$'):
        if not re.search(want, out, re.M):
            fail("no line %s" % want, out)


def refused_at_once(kvhost, path, line):
    """The run of `path` ends with status 2 and the one line `line`."""
    try:
        status, out = run(kvhost, path, timeout=20)
    except subprocess.TimeoutExpired:
        fail("kvhost run %s did not end" % path)
    lines = [l for l in out.splitlines() if l.startswith("kvhost: ")]
    if status != 2 or lines != [line]:
        fail("kvhost run %s: status %d" % (path, status), out)


def group_member_named(kvhost, examples, tmp):
    # The member an AddAxisToGroup names is held to the target's rule.
    with open(os.path.join(examples, "group_path.json")) as f:
        config = json.load(f)
    config["commands"][1]["axis"] = "0x05019999"
    path = write(tmp, "group_no_member.json", config)
    refused_at_once(kvhost, path, "kvhost: %s: commands[1] (\"AddAxisToGroup\").axis: 0x05019999 is no object "
                                  "of the configuration" % path)


def fifo_refused(kvhost, tmp):
    # Nobody writes the FIFO: a read would wait for good.
    path = os.path.join(tmp, "config.json")
    os.mkfifo(path)
    refused_at_once(kvhost, path, "kvhost: %s: not a regular file" % path)


def main():
    kvhost, examples = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as tmp:
        summary_names_refusals(kvhost, examples, tmp)
        group_member_named(kvhost, examples, tmp)
        fifo_refused(kvhost, tmp)
    print("kvhost run refusals: ok")


if __name__ == "__main__":
    main()
