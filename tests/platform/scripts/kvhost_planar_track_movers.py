#!/usr/bin/env python3
"""kvhost run of the planar track movers example with --planar-trace: two
movers join the track (a line (20,20)-(200,20), then a quarter-turn arc of
radius 200 round (200,220)), run on it, one is halted; the second drives as
an axis (StartAxisSetpointGeneration, then MoveAbsolute), the first geared
to it; a halt ends the gear-in and the first leaves; then the second gears
in to a host axis (GearInPosOnTrack), which moves. Held to: every command
final as expected (the MoveOnTrack and the gear-in that the halts end
Aborted, the axis setpoint generation Aborted when the gear-in to the axis
takes over, that gear-in still Active, the rest Done); every
row in mode 102 on the track's geometry at its track coordinate s (1e-9);
each Done MoveOnTrack and the MoveAbsolute at rest at the track's pose of
its target coordinate (1e-9, the geometry computed here); speeds within the
default XY path V and accelerations within its A (the MoveAbsolute's own
limits for the axis); from its synchronisation to the halt the geared mover
exactly its sync distance behind the master's position of the cycle before
(the published state a slave reads); the gap between the two kept while
both are on the track; the leave at rest on its target; the mover geared to
the axis running at the axis's constant velocity for seconds and at rest at
the sync point carried by the axis's move at the end.

    kvhost_planar_track_movers.py KVHOST EXAMPLE
"""
import json
import math
import os
import re
import sys
import tempfile

from kvhost_run import draw_planar_plot, run_planar_trace

TOL = 1e-9
PATH_V = 100.0
PATH_A = 200.0
GAP = 200.0
CYCLE = 1e-3
TRACK = 0x05030700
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
        out, trace, _, rows = run_planar_trace(kvhost, example, tmp)
        drawn = draw_planar_plot(trace, tmp)
    # The track's configuration is written before it is enabled: no refusal.
    if "Writing parameter only possible in state disabled." in out:
        fail("a configuration write was refused", out)
    if drawn is not None and "1 track(s)" not in drawn:
        fail("the plot does not draw the track: " + drawn)
    final = {}
    for m in re.finditer(r"(\d+\.\d+) s commands\[(\d+)\] \(\"(\w+)\"\) on .*: (Done|Aborted)(, error (0x[0-9A-F]+))?",
                         out):
        final.setdefault(int(m.group(2)), (float(m.group(1)), m.group(4), m.group(6)))
    commands = config["commands"]
    for i, c in enumerate(commands):
        name = c["command"]
        if name == "GearInPosOnTrack":
            if i in final or not re.search(r"commands\[%d\] \(\"%s\"\) on .*: Active" % (i, name), out):
                fail("commands[%d] (%s) not running: %s" % (i, name, final.get(i)), out)
            continue
        aborted = (name == "MoveOnTrack" and c["targetPosition"] == 50.0) or name in (
            "GearInPosOnTrackWithMasterMover", "StartAxisSetpointGeneration")
        want = "Aborted" if aborted else "Done"
        if i not in final or final[i][1] != want or final[i][2] is not None:
            fail("commands[%d] (%s) not %s: %s" % (i, name, want, final.get(i)), out)
    on = 0
    for mover, rs in rows.items():
        for a, r in zip([None] + rs, rs):
            if math.hypot(r["vx"], r["vy"]) > PATH_V * (1 + TOL):
                fail("%s faster than V at %.3f" % (hex(mover), r["time_s"]))
            if r["mode"] == 102:
                on += 1
                x, y = pose(r["s"])
                if int(r["track"]) != TRACK or abs(r["x"] - x) > TOL or abs(r["y"] - y) > TOL:
                    fail("%s off the track at %.3f: (%r, %r) at s %r" % (hex(mover), r["time_s"], r["x"], r["y"], r["s"]))
                if a and a["mode"] == 102:
                    dv = math.hypot(r["vx"], r["vy"]) - math.hypot(a["vx"], a["vy"])
                    if abs(dv) > PATH_A * CYCLE * (1 + 1e-6):
                        fail("%s accelerates by %r in a cycle at %.3f" % (hex(mover), dv, r["time_s"]))
    if on < 1000:
        fail("too few rows on the track: %d" % on)
    m1, m2 = (rows[int(a, 16)] for a in ("0x05030300", "0x05030301"))
    for a, b in zip(m1, m2):
        if a["mode"] == 102 and b["mode"] == 102 and abs(b["s"] - a["s"]) < GAP - TOL:
            fail("the movers %r apart at %.3f" % (b["s"] - a["s"], a["time_s"]))
    gear = next(c for c in commands if c["command"] == "GearInPosOnTrackWithMasterMover")
    halt = [c for c in commands if c["command"] == "HaltOnTrack"][-1]
    distance = gear["masterSyncPosition"] - gear["slaveSyncPosition"]
    start, end = int(gear["timeMs"]), int(halt["timeMs"])
    synced = None
    for k in range(start, end):
        held = abs(m1[k]["s"] - (m2[k - 1]["s"] - distance)) <= TOL
        if synced is None and held:
            synced = k
        elif synced is not None and not held:
            fail("the geared mover left its distance at %.3f: %r" % (m1[k]["time_s"], m2[k - 1]["s"] - m1[k]["s"]))
    if synced is None or end - synced < 2000:
        fail("the geared mover synchronised late or never: %r" % synced)

    def at(mover, t):
        for r in rows[int(mover, 16)]:
            if abs(r["time_s"] - t) < 5e-4:
                return r
        fail("no row of %s at %.3f" % (mover, t))

    for i, c in enumerate(commands):
        if i not in final:
            continue
        t = final[i][0]
        on_mover = int(c["axis"], 16) in rows
        if c["command"] in ("MoveOnTrack", "MoveAbsolute") and on_mover and final[i][1] == "Done":
            r, (x, y) = at(c["axis"], t), pose(c["targetPosition"])
            if abs(r["x"] - x) > TOL or abs(r["y"] - y) > TOL or r["vx"] != 0.0 or r["vy"] != 0.0:
                fail("commands[%d] ended at (%r, %r, v %r %r), not at rest at (%r, %r)" %
                     (i, r["x"], r["y"], r["vx"], r["vy"], x, y))
        if c["command"] == "LeaveTrack":
            r = at(c["axis"], t)
            if abs(r["x"] - c["x"]) > TOL or abs(r["y"] - c["y"]) > TOL or r["mode"] != 101:
                fail("commands[%d] ended at (%r, %r) in mode %r" % (i, r["x"], r["y"], r["mode"]))
    axis_gear = next(c for c in commands if c["command"] == "GearInPosOnTrack")
    axis_move = next(c for c in commands if c["axis"] == axis_gear["masterAxis"])
    follower = rows[int(axis_gear["axis"], 16)]
    speed = axis_move["dynLimit"]["velocity"]
    steady = sum(1 for r in follower[int(axis_gear["timeMs"]):]
                 if abs(math.hypot(r["vx"], r["vy"]) - speed) <= TOL)
    if steady < 3000:
        fail("the mover geared to the axis ran at its speed %d cycles only" % steady)
    end = follower[-1]
    want = axis_gear["slaveSyncPosition"] + axis_move["targetPosition"] - axis_gear["masterSyncPosition"]
    if end["mode"] != 102 or abs(end["s"] - want) > TOL or end["vx"] != 0.0 or end["vy"] != 0.0:
        fail("the mover geared to the axis ended at s %r (v %r, %r), not at rest at %r" %
             (end["s"], end["vx"], end["vy"], want))
    print("kvhost planar track movers: ok")


if __name__ == "__main__":
    main()
