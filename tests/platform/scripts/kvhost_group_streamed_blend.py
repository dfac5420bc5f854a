#!/usr/bin/env python3
"""kvhost run of a MovePath blended onto a running one, as a PLC streams its
moves, on the axes and group of a group example (examples/group_path.json:
two host axes of 200, 2000, 20000): a line to (20, 0) at 10 ms (v 100,
a = d 1000, j 10000), and a second MovePath, a line to (20, 15) with
"BlendingPrevious", transition 0x1003 {3}, at 70 ms (the line still
accelerating: the corner is blended, passed moving) and at 200 ms (the line
braking for its end: the blend's entry envelope does not admit it, the
second move starts at rest at the corner), for every corner blend of the
planner mode 0x05030203 (0x0100, 0x0102, 0x0103). Every run ends with both
commands Done and at rest at (20, 15); each axis's emitted acceleration
within its maximum and its jerk from second differences of the traced set
velocity within 1 % (the group path checker's test), the set velocity
within its maximum.

    kvhost_group_streamed_blend.py KVHOST EXAMPLE
"""
import json
import math
import os
import re
import subprocess
import sys
import tempfile

import kvhost_group_path as checker

DYN = {"velocity": 100, "acceleration": 1000, "deceleration": 1000, "jerk": 10000}
KINDS = [0x0100, 0x0102, 0x0103]
# (time of the second MovePath, whether the corner is blended)
SENDS = [(70, True), (200, False)]
MOVING = 3


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def streamed(config, kind, at, path):
    c = json.loads(json.dumps(config))
    keep = [x for x in c["commands"] if x["command"] in ("AddAxisToGroup", "GroupEnable")]
    group = keep[0]["group"]
    keep.append({"timeMs": 10, "group": group, "command": "MovePath",
                 "path": [{"line": {"target": [20, 0]}, "id": 1, "dynLimit": DYN}]})
    keep.append({"timeMs": at, "group": group, "command": "MovePath",
                 "path": [{"line": {"target": [20, 15]}, "id": 2, "dynLimit": DYN, "bufferMode": "BlendingPrevious",
                           "transition": 0x1003, "transitionParameters": [3]}]})
    c["commands"] = keep
    c["run"] = {"timeMs": 1200}
    for o in c["objects"]:
        if o["class"].endswith("CM_Group_KCOM"):
            o["parameters"] = [p for p in o["parameters"] if checker.oid(p.get("pid", 0)) != 0x05030203]
            o["parameters"].append({"pid": "0x05030203", "type": "u16", "value": kind})
    with open(path, "w") as f:
        json.dump(c, f)
    return c


def run(kvhost, config, kind, at, blended, folder):
    where = "mode 0x%04X, second MovePath at %d ms" % (kind, at)
    name = os.path.join(folder, "stream_%x_%d" % (kind, at))
    c = streamed(config, kind, at, name + ".json")
    proc = subprocess.run([kvhost, "run", name + ".json", "--group-trace", name + ".csv", "--axis-trace",
                           name + "_axes.csv"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=300)
    out = proc.stdout
    if proc.returncode != 0 or not out.endswith("kvhost: ok\n"):
        fail("%s: run ended with status %d" % (where, proc.returncode), out)
    moves = 0
    for line in re.findall(r"^commands\[\d+\] .*$", out, re.M):
        if "result 0x00000000" not in line or ("MovePath" in line and "last state Done" not in line):
            fail("%s: %s" % (where, line), out)
        moves += "MovePath" in line
    if moves != 2:
        fail("%s: %d MovePath commands reported" % (where, moves), out)
    rows, axis_rows = checker.read_csv(name + ".csv"), checker.read_csv(name + "_axes.csv")
    members = {checker.oid(x["axis"]): x["value"] - 512 for x in c["commands"] if x["command"] == "AddAxisToGroup"}
    checker.check_axis_dynamics(rows, axis_rows, members, c, out)
    maxima = checker.maxima_of(c)
    for r in rows:
        for axis, index in members.items():
            if abs(float(r["mcs%d_velocity" % (index + 1)])) > maxima[axis] + 1e-9:
                fail("%s: t = %s: axis 0x%08X beyond its maximum velocity" % (where, r["time_s"], axis), out)
    end = rows[-1]
    if abs(float(end["mcs1_position"]) - 20) > 1e-9 or abs(float(end["mcs2_position"]) - 15) > 1e-9 or \
            float(end["mcs1_velocity"]) != 0 or float(end["mcs2_velocity"]) != 0:
        fail("%s: the end %r is not at rest at (20, 15)" % (where, end), out)
    speed = [math.hypot(float(r["mcs1_velocity"]), float(r["mcs2_velocity"])) for r in rows
             if int(r["state"]) == MOVING and math.hypot(float(r["mcs1_position"]) - 20,
                                                        float(r["mcs2_position"])) < 3]
    slowest = min(speed) if speed else 0.0
    if blended and not slowest > 5.0:
        fail("%s: the corner is passed at %r, not blended" % (where, slowest), out)
    if not blended and slowest > 0.01:
        fail("%s: the corner is passed at %r, not after a stop" % (where, slowest), out)
    print("%s: slowest speed at the corner %.3f" % (where, slowest))


def main(kvhost, example):
    with open(example) as f:
        config = json.load(f)
    with tempfile.TemporaryDirectory() as folder:
        for kind in KINDS:
            for at, blended in SENDS:
                run(kvhost, config, kind, at, blended, folder)
    print("kvhost group streamed blend: ok")


if __name__ == "__main__":
    main(*sys.argv[1:])
