#!/usr/bin/env python3
"""kvhost run of the belt example with --group-trace and --axis-trace: the
tracking command reported Active out of sync, then in sync; while in sync
and standing, the group's x set-point minus the belt's set position stays
constant within the tracked frame's sync tolerance (y unmoved); the path
commanded in the belt's frame is traced on its line in that frame (1e-9)
and ends at its target there; the ending command aborts the tracking one
and is Done once the offset rests, slowing within its deceleration and jerk
(finite differences of the traced velocity), the group at rest after it.

    kvhost_group_belt.py KVHOST EXAMPLE
"""
import csv
import json
import math
import os
import re
import subprocess
import sys
import tempfile

CYCLE = 0.001
TOL = 1e-9


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def oid(text):
    return int(text, 0) if isinstance(text, str) else int(text)


def main(kvhost, example):
    with open(example) as f:
        config = json.load(f)
    tracks = [c for c in config["commands"] if c["command"] == "TrackConveyorBelt"]
    start, end = tracks[0], tracks[-1]
    belt_oid = oid(start["conveyorBelt"])
    frame = next(o for o in config["objects"] if o["name"] == "BeltFrame")
    tolerance = next(p["value"] for p in frame["parameters"] if oid(p["pid"]) == 0x05010251)
    move = next(c for c in config["commands"] if c["command"] == "MovePath")
    target = tuple(move["path"][-1]["line"]["target"])
    with tempfile.TemporaryDirectory() as folder:
        group_trace = os.path.join(folder, "group.csv")
        axis_trace = os.path.join(folder, "axes.csv")
        run = subprocess.run([kvhost, "run", example, "--group-trace", group_trace, "--axis-trace", axis_trace],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
        out = run.stdout
        if run.returncode != 0 or "no live allocation left" not in out or not out.endswith("kvhost: ok\n"):
            fail("run ended with status %d" % run.returncode, out)
        with open(group_trace) as f:
            rows = list(csv.DictReader(f))
        with open(axis_trace) as f:
            belt = {r["time_s"]: float(r["set_position"]) for r in csv.DictReader(f) if int(r["axis"], 16) == belt_oid}
    index = {id(c): i for i, c in enumerate(config["commands"])}
    first, last, path = index[id(start)], index[id(end)], index[id(move)]
    changes = re.findall(r"^\S+ s commands\[%d\] .*: (.*)$" % first, out, re.M)
    if changes[:2] != ["Active, not in sync", "Active, in sync"] or not changes[-1].startswith("Aborted"):
        fail("tracking progress %r" % changes, out)
    for i, state in ((first, "Aborted"), (last, "Done"), (path, "Done")):
        if not re.search(r"^commands\[%d\] .*result 0x00000000, last state %s$" % (i, state), out, re.M):
            fail("commands[%d] did not end %s" % (i, state), out)

    def x_in_belt(r):
        return float(r["mcs1_position"]) - belt[r["time_s"]]

    # In sync, before the path: the frame offset is constant.
    held = [r for r in rows if r["in_sync"] == "1" and int(r["job"]) == 0 and
            float(r["time_s"]) < move["timeMs"] / 1000]
    if len(held) < 100:
        fail("in sync for %d cycles only before the path" % len(held))
    offsets = [x_in_belt(r) for r in held]
    if max(offsets) - min(offsets) > tolerance or any(float(r["mcs2_position"]) != 0 for r in held):
        fail("the group drifts against the belt by %g" % (max(offsets) - min(offsets)))
    # The path in the belt's frame: from where the group stood to the target.
    moving = [i for i, r in enumerate(rows) if int(r["job"]) == move["path"][-1]["id"]]
    if not moving:
        fail("the path never ran")
    before = rows[moving[0] - 1]
    p0 = (x_in_belt(before), float(before["mcs2_position"]))
    dx, dy = target[0] - p0[0], target[1] - p0[1]
    for i in moving:
        r = rows[i]
        x, y = x_in_belt(r) - p0[0], float(r["mcs2_position"]) - p0[1]
        if abs(x * dy - y * dx) / math.hypot(dx, dy) > TOL:
            fail("t = %s: off the line in the belt's frame" % r["time_s"])
    after = rows[moving[-1] + 1]
    if abs(x_in_belt(after) - target[0]) > TOL or abs(float(after["mcs2_position"]) - target[1]) > TOL:
        fail("the path ended at (%r, %r) in the belt's frame" % (x_in_belt(after), after["mcs2_position"]))
    # Ending: the offset slows within the ending limits and then rests.
    t_end = end["timeMs"] / 1000
    ending = [r for r in rows if float(r["time_s"]) >= t_end]
    v = [float(r["mcs1_velocity"]) for r in ending]
    a = [(v[i + 1] - v[i]) / CYCLE for i in range(len(v) - 1)]
    j = [(a[i + 1] - a[i]) / CYCLE for i in range(len(a) - 1)]
    limits = end["dynLimit"]
    if max(abs(x) for x in a) > limits["deceleration"] + 1e-6 or max(abs(x) for x in j) > limits["jerk"] * (1 + 1e-9):
        fail("ending beyond its limits: |a| %g, |j| %g" % (max(abs(x) for x in a), max(abs(x) for x in j)))
    if any(x < -TOL for x in v):
        fail("the offset reverses while it stops")
    rest = [r for r in ending if float(r["mcs1_velocity"]) == 0 and float(r["mcs2_velocity"]) == 0]
    if not rest or rest[-1] is not ending[-1] or len({r["mcs1_position"] for r in ending[-len(rest):]}) != 1:
        fail("the group does not come to rest after the ending command")
    print("kvhost group belt: ok (%d cycles in sync before the path, offset band %.3g)" %
          (len(held), max(offsets) - min(offsets)))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
