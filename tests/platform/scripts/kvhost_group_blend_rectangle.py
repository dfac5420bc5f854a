#!/usr/bin/env python3
"""kvhost run of rectangles on the axes and group of a group example
(examples/group_path.json: two host axes of 200, 2000, 20000), at full
dynamics (v 100, a = d 1000, j 10000), with --group-trace: each rectangle
blended at its corners (BlendingPrevious, transition 0x1003 {d}) and the
same rectangle buffered, stopping at every corner. Every run ends Done at
rest at its start; no blend comes to rest (the slowest speed within d of each
corner above MIN_CORNER_SPEED, the trace never within d / 10 of a corner
point); every row keeps the path's limits: the speed and each axis's
velocity from differences of the positions (1e-6), each axis's acceleration
(1 %) and jerk (2 %) from their second and third differences, and the path
acceleration and jerk from the differences of the emitted speed (1e-6).
On the superposition planner (selector 1) the sum of two moves is bounded
per axis and by the path speed, not along the path: there the acceleration
and jerk as vectors are held to both moves' boxes added (each move keeps
its own; 1 % and 2 %), and every blended run must be faster than stopping.
Prints the time and the slowest corner speeds of every run.

    kvhost_group_blend_rectangle.py KVHOST EXAMPLE [PLANNER_SELECTOR]
"""
import csv
import json
import math
import os
import re
import subprocess
import sys
import tempfile

MOVING = 3
DYN = {"velocity": 100, "acceleration": 1000, "deceleration": 1000, "jerk": 10000}
AXIS = {"velocity": 200, "acceleration": 2000, "jerk": 20000}
LAYOUTS = [(20, 15), (20, 20), (30, 15), (20, 10)]
DISTANCES = [1, 2, 3, 4]
MIN_CORNER_SPEED = 5.0
SUPERPOSITION = 1


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def oid(text):
    return int(text, 0) if isinstance(text, str) else int(text)


def rectangle(config, w, h, d, selector, path):
    """The example with its MovePath replaced by the rectangle."""
    c = json.loads(json.dumps(config))
    move = next(x for x in c["commands"] if x["command"] == "MovePath")
    elements = []
    for k, p in enumerate([(w, 0), (w, h), (0, h), (0, 0)]):
        e = {"line": {"target": list(p)}, "id": k + 1, "dynLimit": DYN}
        if k and d:
            e.update({"bufferMode": "BlendingPrevious", "transition": 0x1003, "transitionParameters": [d]})
        elements.append(e)
    move["path"] = elements
    c["commands"] = [x for x in c["commands"] if x["command"] in ("AddAxisToGroup", "GroupEnable", "MovePath")]
    c["run"] = {"timeMs": 3000}
    if selector is not None:
        for o in c["objects"]:
            if o["class"].endswith("CM_Group_KCOM"):
                o["parameters"] = [p for p in o["parameters"] if oid(p.get("pid", 0)) != 0x05030202]
                o["parameters"].append({"pid": "0x05030202", "type": "u16", "value": selector})
    with open(path, "w") as f:
        json.dump(c, f)
    return c


def run(kvhost, config, w, h, d, selector, folder):
    name = os.path.join(folder, "rect_%g_%g_%g" % (w, h, d))
    c = rectangle(config, w, h, d, selector, name + ".json")
    dt = next(t for t in c["tasks"] if t["name"] == "MET")["cycleTimeUs"] * 1e-6
    proc = subprocess.run([kvhost, "run", name + ".json", "--group-trace", name + ".csv"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    out = proc.stdout
    if proc.returncode != 0 or not out.endswith("kvhost: ok\n"):
        fail("%g x %g d %g: run ended with status %d" % (w, h, d, proc.returncode), out)
    for line in re.findall(r"^commands\[\d+\] .*$", out, re.M):
        if "result 0x00000000" not in line or ("MovePath" in line and "last state Done" not in line):
            fail("%g x %g d %g: %s" % (w, h, d, line), out)
    with open(name + ".csv") as f:
        rows = [r for r in csv.DictReader(f)]
    moving = [i for i, r in enumerate(rows) if int(r["state"]) == MOVING]
    rows = rows[moving[0] - 1:moving[-1] + 2]
    duration = (moving[-1] - moving[0] + 1) * dt
    xs = [float(r["mcs1_position"]) for r in rows]
    ys = [float(r["mcs2_position"]) for r in rows]
    speed = [math.hypot(float(r["mcs1_velocity"]), float(r["mcs2_velocity"])) for r in rows]
    end = rows[-1]
    if abs(xs[-1]) > 1e-9 or abs(ys[-1]) > 1e-9 or speed[-1] != 0:
        fail("%g x %g d %g: the end %r is not at rest at the start" % (w, h, d, end))
    where = "%g x %g d %g" % (w, h, d)

    def check(values, limit, what):
        worst = max(values) if values else 0.0
        if worst > limit:
            i = values.index(worst)
            fail("%s: %s %r beyond %r (t = %s)" % (where, what, worst, limit, rows[i]["time_s"]))

    diff = lambda v: [(b - a) / dt for a, b in zip(v, v[1:])]
    vx, vy = diff(xs), diff(ys)
    check([math.hypot(a, b) for a, b in zip(vx, vy)], DYN["velocity"] * (1 + 1e-6), "speed")
    ax, ay = diff(vx), diff(vy)
    jx, jy = diff(ax), diff(ay)
    check([abs(v) for v in vx + vy], AXIS["velocity"] * (1 + 1e-6), "axis velocity")
    check([abs(v) for v in ax + ay], AXIS["acceleration"] * 1.01, "axis acceleration")
    check([abs(v) for v in jx + jy], AXIS["jerk"] * 1.02, "axis jerk")
    box = max(DYN["acceleration"], DYN["deceleration"])
    if selector == SUPERPOSITION:
        check([math.hypot(a, b) for a, b in zip(ax, ay)], 2 * box * 1.01, "acceleration")
        check([math.hypot(a, b) for a, b in zip(jx, jy)], 2 * DYN["jerk"] * 1.02, "jerk")
    else:
        at = diff(speed)
        check([abs(v) for v in at], box * (1 + 1e-6), "path acceleration")
        check([abs(v) for v in diff(at)], DYN["jerk"] * (1 + 1e-6), "path jerk")
    corners = [(w, 0), (w, h), (0, h)]
    slowest, gaps = [], []
    for c in corners:
        near = [s for x, y, s in zip(xs, ys, speed) if math.hypot(x - c[0], y - c[1]) < d]
        slowest.append(min(near) if near else float("inf"))
        gaps.append(min(math.hypot(x - c[0], y - c[1]) for x, y in zip(xs, ys)))
    return duration, slowest, gaps


def main(kvhost, example, selector=None):
    with open(example) as f:
        config = json.load(f)
    selector = int(selector, 0) if selector is not None else None
    with tempfile.TemporaryDirectory() as folder:
        for w, h in LAYOUTS:
            stopping, _, _ = run(kvhost, config, w, h, 0, selector, folder)
            for d in DISTANCES:
                duration, slowest, gaps = run(kvhost, config, w, h, d, selector, folder)
                print("%g x %g d %g: %.3f s blended, %.3f s stopping; slowest corner speeds %s, nearest %s" %
                      (w, h, d, duration, stopping, " ".join("%.2f" % s for s in slowest),
                       " ".join("%.3f" % g for g in gaps)))
                if selector == SUPERPOSITION and not duration < stopping:
                    fail("%g x %g d %g: %.3f s blended, not faster than %.3f s stopping" % (w, h, d, duration, stopping))
                for k in range(3):
                    if not slowest[k] > MIN_CORNER_SPEED:
                        fail("%g x %g d %g: corner %d passed at %r" % (w, h, d, k + 1, slowest[k]))
                    if not gaps[k] > 0.1 * d:
                        fail("%g x %g d %g: the motion comes within %r of corner %d" % (w, h, d, gaps[k], k + 1))
    print("kvhost group blend rectangle: ok")


if __name__ == "__main__":
    main(*sys.argv[1:])
