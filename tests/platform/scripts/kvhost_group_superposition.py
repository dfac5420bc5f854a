#!/usr/bin/env python3
"""kvhost run of a group example with superposed corners (planner selector
1) and --group-trace: the velocity changes by at most the acceleration over
a cycle (continuous), the path speed keeps each element's velocity, every
row lies on a line of the path (1e-9) or inside the window of a corner (its
blend-out back along the line before, its blend-in forward along the line
after), the gentle corners are rounded, the end is at rest at the last
target and each command is done with result 0.

    kvhost_group_superposition.py KVHOST EXAMPLE
"""
import csv
import json
import math
import os
import re
import subprocess
import sys
import tempfile

TOL = 1e-9
MOVING = 3


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def blend_pair(e):
    p = e.get("transitionParameters", [])
    kind = e.get("transition", 0x1000)
    if kind == 0x1003 and len(p) == 1:
        return p[0], p[0]
    if kind == 0x100A and len(p) == 2:
        return p[0], p[1]
    return 0.0, 0.0


def main(kvhost, example):
    with open(example) as f:
        config = json.load(f)
    met = next(t for t in config["tasks"] if t["name"] == "MET")
    dt = met["cycleTimeUs"] * 1e-6
    move = next(c for c in config["commands"] if c["command"] == "MovePath")
    points = [(0.0, 0.0)] + [tuple(e["line"]["target"]) for e in move["path"]]
    dyn = move["path"][0]["dynLimit"]
    lines = list(zip(points[:-1], points[1:]))
    corners = []
    for k, e in enumerate(move["path"][1:], start=1):
        out, inn = blend_pair(e)
        a, c, b = points[k - 1], points[k], points[k + 1]
        ua = ((c[0] - a[0]) / math.dist(a, c), (c[1] - a[1]) / math.dist(a, c))
        ub = ((b[0] - c[0]) / math.dist(c, b), (b[1] - c[1]) / math.dist(c, b))
        corners.append((c, ua, ub, min(out, 0.999 * math.dist(a, c)), min(inn, 0.999 * math.dist(c, b))))
    with tempfile.TemporaryDirectory() as folder:
        group_trace = os.path.join(folder, "group.csv")
        run = subprocess.run([kvhost, "run", example, "--group-trace", group_trace],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
        out = run.stdout
        if run.returncode != 0 or "no live allocation left" not in out or not out.endswith("kvhost: ok\n"):
            fail("run ended with status %d" % run.returncode, out)
        for line in re.findall(r"^commands\[\d+\] .*$", out, re.M):
            if "result 0x00000000" not in line:
                fail("a command failed: " + line, out)
            if "MovePath" in line and "last state Done" not in line:
                fail("the path never completed: " + line, out)
        with open(group_trace) as f:
            rows = [r for r in csv.DictReader(f)]
    rows = [r for r in rows if r["group"] == rows[0]["group"]]
    previous = None
    rounded = set()
    for r in rows:
        x, y = float(r["mcs1_position"]), float(r["mcs2_position"])
        v = (float(r["mcs1_velocity"]), float(r["mcs2_velocity"]))
        if previous is not None and int(r["state"]) == MOVING:
            dv = math.hypot(v[0] - previous[0], v[1] - previous[1])
            if dv > dyn["acceleration"] * dt + TOL:
                fail("t = %s: the velocity changes by %r in one cycle" % (r["time_s"], dv))
        previous = v
        if math.hypot(*v) > dyn["velocity"] + TOL:
            fail("t = %s: speed %r beyond %r" % (r["time_s"], math.hypot(*v), dyn["velocity"]))
        on_line = False
        for a, b in lines:
            dx, dy = b[0] - a[0], b[1] - a[1]
            off = abs((x - a[0]) * dy - (y - a[1]) * dx) / math.hypot(dx, dy)
            along = ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy)
            on_line = on_line or (off <= TOL and -TOL <= along <= 1 + TOL)
        if on_line:
            continue
        inside = False
        for k, (c, ua, ub, o, i) in enumerate(corners):
            # p - c = -alpha ua + beta ub, alpha in [0, o], beta in [0, i].
            px, py = x - c[0], y - c[1]
            det = -ua[0] * ub[1] + ua[1] * ub[0]
            if abs(det) < 1e-12:
                continue
            alpha = (px * ub[1] - py * ub[0]) / det
            beta = (-ua[0] * py + ua[1] * px) / det
            if -TOL <= alpha <= o + TOL and -TOL <= beta <= i + TOL:
                inside = True
                rounded.add(k)
        if not inside:
            fail("t = %s: (%r, %r) is neither on the path nor inside a corner's window" % (r["time_s"], x, y))
    gentle = {k for k, (c, ua, ub, o, i) in enumerate(corners) if ua[0] * ub[0] + ua[1] * ub[1] > 0.5 and o and i}
    if not gentle <= rounded:
        fail("corners %r were not rounded" % sorted(gentle - rounded))
    end = rows[-1]
    if abs(float(end["mcs1_position"]) - points[-1][0]) > TOL or \
            abs(float(end["mcs2_position"]) - points[-1][1]) > TOL or \
            float(end["mcs1_velocity"]) != 0 or float(end["mcs2_velocity"]) != 0:
        fail("the end %r is not at rest at %r" % (end, points[-1]))
    print("kvhost group superposition: ok (%d rows, corners rounded %r)" % (len(rows), sorted(rounded)))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
