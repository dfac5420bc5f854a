#!/usr/bin/env python3
"""kvhost run of a group example whose MovePath blends corners through
`blend` elements (BlendingPrevious and a transition of their own) and
through a move's own buffer mode, with --group-trace: each command done with
result 0 and the MovePath without error, every corner between two lines
passed moving (the trace keeps 0.1 of the smaller blend length off the corner
point and never rests within it), the end at rest at the last target
(1e-9). Then the same example with each `blend` element reduced to
{"blend": {}} (its buffer mode "Buffered" by default): the MovePath ends
Done with error 0x9811813C.

    kvhost_group_blend_element.py KVHOST EXAMPLE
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


def run(kvhost, config, folder, name):
    path = os.path.join(folder, name + ".json")
    with open(path, "w") as f:
        json.dump(config, f)
    trace = os.path.join(folder, name + ".csv")
    proc = subprocess.run([kvhost, "run", path, "--group-trace", trace],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    out = proc.stdout
    if proc.returncode != 0 or not out.endswith("kvhost: ok\n"):
        fail("%s: run ended with status %d" % (name, proc.returncode), out)
    with open(trace) as f:
        rows = list(csv.DictReader(f))
    summary = [l for l in re.findall(r"^commands\[\d+\] .*$", out, re.M)]
    return out, rows, summary


def main(kvhost, example):
    with open(example) as f:
        config = json.load(f)
    move = next(c for c in config["commands"] if c["command"] == "MovePath")
    elements = move["path"]
    if not any("blend" in e for e in elements):
        fail("the example holds no blend element")
    # Each corner between two lines with the transition that blends it: the
    # blend element before the second line, else that line's own.
    corners, points, pending = [], [(0.0, 0.0)], None
    for e in elements:
        if "blend" in e:
            pending = e
            continue
        target = tuple(e["line"]["target"])
        if len(points) > 1:
            out, inn = blend_pair(pending if pending else e)
            if not (out > 0 and inn > 0):
                fail("corner %r is not blended in the example" % (points[-1],))
            corners.append((points[-1], min(out, inn)))
        points.append(target)
        pending = None
    with tempfile.TemporaryDirectory() as folder:
        out, rows, summary = run(kvhost, config, folder, "blended")
        for line in summary:
            if "result 0x00000000" not in line or "error" in line or \
                    ("MovePath" in line and "last state Done" not in line):
                fail("blended: %s" % line, out)
        xs = [float(r["mcs1_position"]) for r in rows]
        ys = [float(r["mcs2_position"]) for r in rows]
        speed = [math.hypot(float(r["mcs1_velocity"]), float(r["mcs2_velocity"])) for r in rows]
        for (cx, cy), d in corners:
            near = [(math.hypot(x - cx, y - cy), s) for x, y, s in zip(xs, ys, speed)
                    if math.hypot(x - cx, y - cy) < d]
            if not near:
                fail("corner (%g, %g): the trace never comes within %g" % (cx, cy, d))
            gap, slowest = min(g for g, _ in near), min(s for _, s in near)
            if not gap > 0.1 * d or not slowest > 0:
                fail("corner (%g, %g): not blended (nearest %r, slowest %r)" % (cx, cy, gap, slowest))
            print("corner (%g, %g): nearest %.3f, slowest %.2f" % (cx, cy, gap, slowest))
        end = points[-1]
        if abs(xs[-1] - end[0]) > TOL or abs(ys[-1] - end[1]) > TOL or speed[-1] != 0:
            fail("blended: the end (%r, %r) is not at rest at %r" % (xs[-1], ys[-1], end))

        bare = json.loads(json.dumps(config))
        bare_move = next(c for c in bare["commands"] if c["command"] == "MovePath")
        bare_move["path"] = [{"blend": {}} if "blend" in e else e for e in bare_move["path"]]
        out, rows, summary = run(kvhost, bare, folder, "bare")
        moves = [l for l in summary if "MovePath" in l]
        if len(moves) != 1 or "last state Done, error 0x9811813C" not in moves[0]:
            fail("bare blend elements: the MovePath did not end with 0x9811813C: %r" % moves, out)
    print("kvhost group blend element: ok")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
