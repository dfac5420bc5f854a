#!/usr/bin/env python3
"""kvhost run of a PLC program that streams its moves (the objects of
examples/plc_path.json: two host axes of 200, 2000, 20000): a line to
(20, 0) (v 100, a = d 1000, j 10000) prepared in one path buffer and started
with MC_MovePath, and while it runs a second MC_MovePath with a line to
(20, 15) from a second buffer, BufferMode BlendingPrevious (19), transition
0x1003 {3}: sent 60 ms after the first (the line still accelerating, the
corner blended and passed moving) and 190 ms after it (the line braking
for its end: the second move starts at rest at the corner). Both blocks end
Done without an error, the group rests at (20, 15), every axis's emitted
acceleration within its maximum and its jerk from second differences of
the traced set velocity within 1 % (the group path checker's test).

    kvhost_plc_streamed_blend.py KVHOST EXAMPLE
"""
import csv
import json
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvhost_group_path import check_axis_dynamics, oid  # noqa: E402

MOVING = 3
SENDS = [(60, True), (190, False)]


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def line(name, data, position, invoke, blended):
    inputs = {"PathData": data, "Position": position, "PositionCount": 2, "BufferMode": 19 if blended else 0,
              "Velocity": 100, "Acceleration": 1000, "Deceleration": 1000, "Jerk": 10000, "InvokeId": invoke}
    if blended:
        inputs.update({"TransitionMode": 0x1003, "TransitionParameters": "corner", "TransitionParameterCount": 1})
    return {"name": name, "block": "MC_MoveLinearAbsolutePreparation", "cyclic": False, "inputs": inputs}


def streamed(config, delay, path):
    c = json.loads(json.dumps(config))
    plc = c["plc"]
    old = {b["name"]: b for b in plc["blocks"]}
    plc["memory"] = [{"name": "buffer1", "bytes": 1024}, {"name": "buffer2", "bytes": 1024},
                     {"name": "p1", "values": [20, 0]}, {"name": "p2", "values": [20, 15]},
                     {"name": "corner", "values": [3]}]
    plc["blocks"] = [old["addX"], old["addY"], old["enable"], old["override"],
                     {"name": "path1", "block": "MC_PATH_DATA_REF", "init": {"buffer": "buffer1"}},
                     {"name": "path2", "block": "MC_PATH_DATA_REF", "init": {"buffer": "buffer2"}},
                     line("line1", "path1", "p1", 1, False), line("line2", "path2", "p2", 2, True),
                     {"name": "move1", "block": "MC_MovePath", "inputs": {"AxesGroup": "XY", "PathData": "path1"}},
                     {"name": "move2", "block": "MC_MovePath", "inputs": {"AxesGroup": "XY", "PathData": "path2"}}]
    steps = [s for s in plc["steps"] if s["block"] in ("override", "addX", "addY", "enable") and s["timeMs"] <= 100]
    steps += [{"timeMs": 150, "block": "line1", "inputs": {}}, {"timeMs": 150, "block": "line2", "inputs": {}},
              {"timeMs": 200, "block": "move1", "inputs": {"Execute": True}},
              {"timeMs": 200 + delay, "block": "move2", "inputs": {"Execute": True}}]
    plc["steps"] = sorted(steps, key=lambda s: s["timeMs"])
    c["run"] = {"timeMs": 1400}
    with open(path, "w") as f:
        json.dump(c, f)
    return c


def run(kvhost, config, delay, blended, folder):
    where = "second MC_MovePath %d ms after the first" % delay
    name = os.path.join(folder, "plc_stream_%d" % delay)
    c = streamed(config, delay, name + ".json")
    proc = subprocess.run([kvhost, "run", name + ".json", "--group-trace", name + ".csv", "--axis-trace",
                           name + "_axes.csv"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=300)
    out = proc.stdout
    if proc.returncode != 0 or not out.endswith("kvhost: ok\n"):
        fail("%s: run ended with status %d" % (where, proc.returncode), out)
    for block in ("move1", "move2"):
        if 'plc "%s" (MC_MovePath): Done TRUE' % block not in out:
            fail("%s: %s never Done" % (where, block), out)
    if "Error TRUE" in out or "CommandAborted TRUE" in out:
        fail("%s: a block reported an error" % where, out)
    with open(name + ".csv") as f:
        rows = list(csv.DictReader(f))
    with open(name + "_axes.csv") as f:
        axis_rows = list(csv.DictReader(f))
    members = {}
    for b in c["plc"]["blocks"]:
        if b["block"] == "MC_AddAxisToGroup":
            axis = next(r["axis"] for r in c["plc"]["references"] if r["name"] == b["inputs"]["Axis"])
            members[oid(axis)] = b["inputs"]["IdentInGroup"]["value"] - 512
    check_axis_dynamics(rows, axis_rows, members, c, out)
    end = rows[-1]
    if abs(float(end["mcs1_position"]) - 20) > 1e-9 or abs(float(end["mcs2_position"]) - 15) > 1e-9 or \
            float(end["mcs1_velocity"]) != 0 or float(end["mcs2_velocity"]) != 0:
        fail("%s: the end %r is not at rest at (20, 15)" % (where, end), out)
    near = [math.hypot(float(r["mcs1_velocity"]), float(r["mcs2_velocity"])) for r in rows
            if int(r["state"]) == MOVING and math.hypot(float(r["mcs1_position"]) - 20, float(r["mcs2_position"])) < 3]
    slowest = min(near) if near else 0.0
    if blended and not slowest > 5.0:
        fail("%s: the corner is passed at %r, not blended" % (where, slowest), out)
    if not blended and slowest > 0.01:
        fail("%s: the corner is passed at %r, not after a stop" % (where, slowest), out)
    print("%s: slowest speed at the corner %.3f" % (where, slowest))


def main(kvhost, example):
    with open(example) as f:
        config = json.load(f)
    with tempfile.TemporaryDirectory() as folder:
        for delay, blended in SENDS:
            run(kvhost, config, delay, blended, folder)
    print("kvhost PLC streamed blend: ok")


if __name__ == "__main__":
    main(*sys.argv[1:])
