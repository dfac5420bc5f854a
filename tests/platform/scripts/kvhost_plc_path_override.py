#!/usr/bin/env python3
"""kvhost runs of examples/plc_path.json with the group's ramp time
(0x050300A6: 0.05, 0.2, 1 and 2 s) and the override changed by
MC_GroupSetOverride while the path runs (1 -> 0.3; 0 and back after 50 and
150 ms; from 0.3 to 1), with the example's moves and with moves at the axes'
maxima: every run ends "kvhost: ok" at the path's last target, and each
axis's acceleration (first differences of the traced set velocity) and jerk
(second differences) stay within 1 % of its maxima while the group moves.

    kvhost_plc_path_override.py KVHOST EXAMPLE
"""
import copy
import csv
import json
import math
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvhost_group_path import MOVING, maxima_of  # noqa: E402


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def variant(config, ramp, start, steps, at_maxima):
    c = copy.deepcopy(config)
    group = [o for o in c["objects"] if o["name"] == "XY"][0]
    group.setdefault("parameters", []).append({"pid": "0x050300A6", "type": "f64", "value": ramp})
    plc = c["plc"]
    for s in plc["steps"]:
        # The path's end and the group's disable later: a slower path ends later.
        if s["timeMs"] >= 1600:
            s["timeMs"] += 3400
        if s["block"] == "override" and s["timeMs"] == 0:
            s["inputs"]["VelFactor"] = start
    c["run"]["timeMs"] += 3400
    for t, v in steps:
        plc["steps"].append({"timeMs": t, "block": "override", "inputs": {"VelFactor": v}})
    plc["steps"].sort(key=lambda s: s["timeMs"])
    if at_maxima:
        for b in plc["blocks"]:
            if b["block"] in ("MC_MoveLinearAbsolutePreparation", "MC_MoveCircularAbsolutePreparation"):
                b["inputs"].update({"Velocity": 200, "Acceleration": 2000, "Deceleration": 2000, "Jerk": 20000})
    return c


def main(kvhost, example):
    with open(example) as f:
        config = json.load(f)
    memory = {m["name"]: m.get("values") for m in config["plc"]["memory"]}
    last = tuple(memory["circleEnd"])
    acceleration = {a: min(maxima_of(config, "MaxAcceleration")[a], maxima_of(config, "MaxDeceleration")[a])
                    for a in maxima_of(config, "MaxJerk")}
    jerk = maxima_of(config, "MaxJerk")
    # X on the first coordinate, Y on the second (the example's AddAxisToGroup blocks).
    refs = {r["name"]: r for r in config["plc"]["references"]}
    members = {int(refs["X"]["axis"], 16): 0, int(refs["Y"]["axis"], 16): 1}
    scripts = [("1 to 0.3", 1.0, [(1000, 0.3)]), ("0 and back after 50 ms", 1.0, [(1000, 0.0), (1050, 1.0)]),
               ("0 and back after 150 ms", 1.0, [(1000, 0.0), (1150, 1.0)]), ("0.3 to 1", 0.3, [(1000, 1.0)])]
    runs = 0
    with tempfile.TemporaryDirectory() as folder:
        for ramp in (0.05, 0.2, 1.0, 2.0):
            for name, start, steps in scripts:
                for at_maxima in (False, True):
                    what = "ramp %g, %s%s" % (ramp, name, ", moves at the maxima" if at_maxima else "")
                    path = os.path.join(folder, "run.json")
                    with open(path, "w") as f:
                        json.dump(variant(config, ramp, start, steps, at_maxima), f)
                    trace = os.path.join(folder, "group.csv")
                    run = subprocess.run([kvhost, "run", path, "--group-trace", trace], stdout=subprocess.PIPE,
                                         stderr=subprocess.STDOUT, text=True, timeout=300)
                    out = run.stdout
                    if run.returncode != 0 or not out.endswith("kvhost: ok\n"):
                        fail("%s: run ended with status %d" % (what, run.returncode), out)
                    with open(trace) as f:
                        rows = list(csv.DictReader(f))
                    moving = [r for r in rows if int(r["state"]) == MOVING]
                    if not moving:
                        fail("%s: the group never moved" % what)
                    end = (float(rows[-1]["mcs1_position"]), float(rows[-1]["mcs2_position"]))
                    if math.dist(end, last) > 1e-6:
                        fail("%s: the path ends at %s, not at %s" % (what, end, last))
                    for axis, index in members.items():
                        column = "mcs%d_velocity" % (index + 1)
                        for k in range(2, len(rows)):
                            if not all(int(rows[k - i]["state"]) == MOVING for i in range(3)):
                                continue
                            dt = float(rows[k]["time_s"]) - float(rows[k - 1]["time_s"])
                            v = [float(rows[k - i][column]) for i in range(3)]
                            a = abs(v[0] - v[1]) / dt
                            j = abs(v[0] - 2 * v[1] + v[2]) / (dt * dt)
                            if a > 1.01 * acceleration[axis] or j > 1.01 * jerk[axis]:
                                fail("%s: t = %s: axis 0x%08X acceleration %g, jerk %g beyond its maxima" %
                                     (what, rows[k]["time_s"], axis, a, j))
                    runs += 1
    print("kvhost PLC path override: ok (%d runs)" % runs)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
