#!/usr/bin/env python3
"""kvhost run of the planar track movers example with --planar-trace: two
movers join the track (a line (20,20)-(200,20), then a quarter-turn arc of
radius 200 round (200,220)), run on it, one is halted and leaves. Held to:
every command final as expected (the MoveOnTrack that the halt ends
Aborted, a gear-in of the mover that has left refused with 0x98118148 (its
track list names its current track, which it has none of), the
rest Done); every row in mode 102 on the track's geometry
(1e-9); each Done MoveOnTrack at rest at the track's pose of its target
coordinate (1e-9, the geometry computed here); speeds within the default
XY path V; the leave at rest on its target.

    kvhost_planar_track_movers.py KVHOST EXAMPLE
"""
import json
import math
import os
import re
import sys
import tempfile

from kvhost_run import run_planar_trace

TOL = 1e-9
PATH_V = 100.0
LINE = 180.0


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def pose(s):
    if s <= LINE:
        return 20.0 + s, 20.0
    a = (s - LINE) / 200.0
    return 200.0 + 200.0 * math.sin(a), 220.0 - 200.0 * math.cos(a)


def off_track(x, y):
    if x <= 200.0:
        return abs(y - 20.0)
    return abs(math.hypot(x - 200.0, y - 220.0) - 200.0)


def main():
    kvhost, example = sys.argv[1], sys.argv[2]
    config = json.load(open(example))
    with tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as tmp:
        out, _, _, rows = run_planar_trace(kvhost, example, tmp)
    final = {}
    for m in re.finditer(r"(\d+\.\d+) s commands\[(\d+)\] \(\"(\w+)\"\) on .*: (Done|Aborted)(, error (0x[0-9A-F]+))?",
                         out):
        final.setdefault(int(m.group(2)), (float(m.group(1)), m.group(4), m.group(6)))
    commands = config["commands"]
    for i, c in enumerate(commands):
        want = "Aborted" if c["command"] == "MoveOnTrack" and c["targetPosition"] == 50.0 else "Done"
        error = "0x98118148" if c["command"] == "GearInPosOnTrackWithMasterMover" else None
        if i not in final or final[i][1] != want or final[i][2] != error:
            fail("commands[%d] (%s) not %s (error %s): %s" % (i, c["command"], want, error, final.get(i)), out)
    on = 0
    for mover, rs in rows.items():
        for r in rs:
            if math.hypot(r["vx"], r["vy"]) > PATH_V * (1 + TOL):
                fail("%s faster than V at %.3f" % (hex(mover), r["time_s"]))
            if r["mode"] == 102:
                on += 1
                if off_track(r["x"], r["y"]) > TOL:
                    fail("%s off the track at %.3f: (%r, %r)" % (hex(mover), r["time_s"], r["x"], r["y"]))
    if on < 1000:
        fail("too few rows on the track: %d" % on)

    def at(mover, t):
        for r in rows[int(mover, 16)]:
            if abs(r["time_s"] - t) < 5e-4:
                return r
        fail("no row of %s at %.3f" % (mover, t))

    for i, c in enumerate(commands):
        t = final[i][0]
        if c["command"] == "MoveOnTrack" and final[i][1] == "Done":
            r, (x, y) = at(c["axis"], t), pose(c["targetPosition"])
            if abs(r["x"] - x) > TOL or abs(r["y"] - y) > TOL or r["vx"] != 0.0 or r["vy"] != 0.0:
                fail("commands[%d] ended at (%r, %r, v %r %r), not at rest at (%r, %r)" %
                     (i, r["x"], r["y"], r["vx"], r["vy"], x, y))
        if c["command"] == "LeaveTrack":
            r = at(c["axis"], t)
            if abs(r["x"] - c["x"]) > TOL or abs(r["y"] - c["y"]) > TOL or r["mode"] != 101:
                fail("commands[%d] ended at (%r, %r) in mode %r" % (i, r["x"], r["y"], r["mode"]))
    print("kvhost planar track movers: ok")


if __name__ == "__main__":
    main()
