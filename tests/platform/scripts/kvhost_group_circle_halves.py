#!/usr/bin/env python3
"""kvhost run of a full circle sent as two MovePaths on the axes and group of
a group example (examples/group_path.json: two host axes of 200, 2000,
20000): a half circle from (0, 0) to (10, 0) about (5, 0) at 10 ms, and the
second half back to (0, 0) with "BlendingPrevious" (transition 0x1003 {2})
at 100 ms, while the first runs. On the default planner (selector 0x0000)
both MovePaths end Done and the group rests at (0, 0). On the buffered
planner (selector 0x2112), which plans moves from rest to rest only, the
second MovePath ends Done with error 0x98118143 (refused) and the first
ends Done at rest at (10, 0). In both runs each axis's emitted acceleration is within its
maximum, its jerk from second differences of the traced set velocity within
1 % (the group path checker's test) and its set velocity within its maximum.

    kvhost_group_circle_halves.py KVHOST EXAMPLE
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import kvhost_group_path as checker

DYN = {"velocity": 100, "acceleration": 1000, "deceleration": 1000, "jerk": 10000}
# (selector, error of the second MovePath (None: Done without), where the group rests)
RUNS = [(0x0000, None, (0.0, 0.0)), (0x2112, "0x98118143", (10.0, 0.0))]


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def halves(config, selector, path):
    c = json.loads(json.dumps(config))
    keep = [x for x in c["commands"] if x["command"] in ("AddAxisToGroup", "GroupEnable")]
    group = keep[0]["group"]
    keep.append({"timeMs": 10, "group": group, "command": "MovePath", "path": [
        {"circle": {"target": [10, 0], "centre": [5, 0], "arcKind": "CounterClockwise"}, "id": 1, "dynLimit": DYN}]})
    keep.append({"timeMs": 100, "group": group, "command": "MovePath", "path": [
        {"circle": {"target": [0, 0], "centre": [5, 0], "arcKind": "CounterClockwise"}, "id": 2, "dynLimit": DYN,
         "bufferMode": "BlendingPrevious", "transition": 0x1003, "transitionParameters": [2]}]})
    c["commands"] = keep
    c["run"] = {"timeMs": 1500}
    for o in c["objects"]:
        if o["class"].endswith("CM_Group_KCOM"):
            o["parameters"] = [p for p in o["parameters"] if checker.oid(p.get("pid", 0)) != 0x05030202]
            o["parameters"].append({"pid": "0x05030202", "type": "u16", "value": selector})
    with open(path, "w") as f:
        json.dump(c, f)
    return c


def run(kvhost, config, selector, second, rest, folder):
    where = "selector 0x%04X" % selector
    name = os.path.join(folder, "halves_%x" % selector)
    c = halves(config, selector, name + ".json")
    proc = subprocess.run([kvhost, "run", name + ".json", "--group-trace", name + ".csv", "--axis-trace",
                           name + "_axes.csv"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=300)
    out = proc.stdout
    if proc.returncode != 0 or not out.endswith("kvhost: ok\n"):
        fail("%s: run ended with status %d" % (where, proc.returncode), out)
    moves = [l for l in re.findall(r"^commands\[\d+\] .*$", out, re.M) if "MovePath" in l]
    if len(moves) != 2:
        fail("%s: %d MovePath commands reported" % (where, len(moves)), out)
    if "result 0x00000000" not in moves[0] or "last state Done" not in moves[0]:
        fail("%s: the first half: %s" % (where, moves[0]), out)
    ends = "last state Done" + (", error " + second if second else "")
    if "result 0x00000000" not in moves[1] or not moves[1].endswith(ends):
        fail("%s: the second half does not end with %r: %s" % (where, ends, moves[1]), out)
    rows, axis_rows = checker.read_csv(name + ".csv"), checker.read_csv(name + "_axes.csv")
    members = {checker.oid(x["axis"]): x["value"] - 512 for x in c["commands"] if x["command"] == "AddAxisToGroup"}
    checker.check_axis_dynamics(rows, axis_rows, members, c, out)
    maxima = checker.maxima_of(c)
    for r in rows:
        for axis, index in members.items():
            if abs(float(r["mcs%d_velocity" % (index + 1)])) > maxima[axis] + 1e-9:
                fail("%s: t = %s: axis 0x%08X beyond its maximum velocity" % (where, r["time_s"], axis), out)
    end = rows[-1]
    if abs(float(end["mcs1_position"]) - rest[0]) > 1e-9 or abs(float(end["mcs2_position"]) - rest[1]) > 1e-9 or \
            float(end["mcs1_velocity"]) != 0 or float(end["mcs2_velocity"]) != 0:
        fail("%s: the end %r is not at rest at %r" % (where, end, rest), out)
    print("%s: second half %s, at rest at %r" % (where, ends, rest))


def main(kvhost, example):
    with open(example) as f:
        config = json.load(f)
    with tempfile.TemporaryDirectory() as folder:
        for selector, second, rest in RUNS:
            run(kvhost, config, selector, second, rest, folder)
    print("kvhost group circle halves: ok")


if __name__ == "__main__":
    main(*sys.argv[1:])
