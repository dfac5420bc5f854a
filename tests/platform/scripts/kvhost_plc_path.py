#!/usr/bin/env python3
"""kvhost run of examples/plc_path.json with --group-trace: a PLC program
prepares two lines, a blocker and a circle in its own buffer and hands them
to the group with MC_MovePath. Held to the printed block outputs (each block
done in order, the path's count, MovePath Busy then Active, the group held at
the blocker until MC_ReleaseBlocker is done, then MovePath done, no ErrorID)
and to the geometry in the trace: every row of a line's job on that line,
every row of the circle's job at its radius from the centre (1e-9), the
blocker's rows standing at its place and none after the release, the end at
the last target (1e-9); each axis's acceleration and jerk within its maximum
as in kvhost_group_path.py.

    kvhost_plc_path.py KVHOST EXAMPLE
"""
import csv
import json
import math
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvhost_group_path import check_axis_dynamics  # noqa: E402

TOL = 1e-9


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def seconds(line):
    return float(line.split(" ", 1)[0])


def main(kvhost, example):
    with open(example) as f:
        config = json.load(f)
    plc = config["plc"]
    memory = {m["name"]: m.get("values") for m in plc["memory"]}
    blocks = {b["name"]: b for b in plc["blocks"]}
    # The geometry from the preparation blocks, in the order they append.
    at = (0.0, 0.0)
    jobs = {}
    for b in plc["blocks"]:
        inputs = b.get("inputs", {})
        job = inputs.get("InvokeId")
        if b["block"] == "MC_MoveLinearAbsolutePreparation":
            end = tuple(memory[inputs["Position"]])
            jobs[job] = ("line", at, end)
            at = end
        elif b["block"] == "MC_MoveCircularAbsolutePreparation":
            end = tuple(memory[inputs["EndPoint"]])
            centre = tuple(memory[inputs["AuxPoint"]])
            radius = math.dist(at, centre)
            if abs(math.dist(end, centre) - radius) > TOL:
                fail("the example's circle has no common radius")
            jobs[job] = ("circle", centre, radius)
            at = end
        elif b["block"] == "MC_BlockerPreparation":
            jobs[job] = ("blocker", at)
    last = at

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
            axis_rows = list(csv.DictReader(f))

    expected = [
        'plc "addX" (MC_AddAxisToGroup): Done TRUE',
        'plc "addY" (MC_AddAxisToGroup): Done TRUE',
        'plc "enable" (MC_GroupEnable): Done TRUE',
        # The transformation selected (none), a tracking ended: the group's answers.
        'plc "transform" (MC_SetCoordinateTransform): Done TRUE, Busy FALSE',
        'plc "track" (MC_TrackConveyorBelt): Busy FALSE, InSync TRUE',
        'plc "path" (MC_PATH_DATA_REF): NumberOfEntries 4',
        'plc "move" (MC_MovePath): Busy TRUE',
        'plc "move" (MC_MovePath): Active TRUE',
        'plc "blockerStatus" (MC_GroupReadBlockerStatus): BlockerActive TRUE, BlockerId 0x00000007',
        'plc "release" (MC_ReleaseBlocker): Done TRUE',
        'plc "move" (MC_MovePath): Done TRUE, Busy FALSE, Active FALSE',
        'plc "path" (MC_PATH_DATA_REF): NumberOfEntries 0, UsedSize 16',
        'plc "disable" (MC_GroupDisable): Done TRUE',
    ]
    lines = out.splitlines()
    found = {}
    k = 0
    for text in expected:
        while k < len(lines) and text not in lines[k]:
            k += 1
        if k == len(lines):
            fail("missing, or out of order: " + text, out)
        found[text] = seconds(lines[k])
    if "Error TRUE" in out or re.search(r"ErrorID 0x", out) or "CommandAborted TRUE" in out:
        fail("a block reported an error", out)
    released = found['plc "release" (MC_ReleaseBlocker): Done TRUE']

    if not rows:
        fail("empty group trace", out)
    seen = set()
    for r in rows:
        job = int(r["job"])
        if job not in jobs:
            continue
        seen.add(job)
        t = float(r["time_s"])
        p = (float(r["mcs1_position"]), float(r["mcs2_position"]))
        kind = jobs[job]
        if kind[0] == "line":
            a, b = kind[1], kind[2]
            d = (b[0] - a[0], b[1] - a[1])
            length = math.hypot(*d)
            # Distance from the line through a and b, and the place along it.
            off = abs(d[0] * (p[1] - a[1]) - d[1] * (p[0] - a[0])) / length
            along = (d[0] * (p[0] - a[0]) + d[1] * (p[1] - a[1])) / length
            if off > TOL or along < -TOL or along > length + TOL:
                fail("job %d at %.3f s off its line: %r" % (job, t, p))
        elif kind[0] == "circle":
            if abs(math.dist(p, kind[1]) - kind[2]) > TOL:
                fail("job %d at %.3f s off its circle: %r" % (job, t, p))
        else:
            if math.dist(p, kind[1]) > TOL or float(r["path_velocity"]) != 0.0:
                fail("the group does not stand at the blocker at %.3f s: %r" % (t, p))
            if t > released:
                fail("the blocker holds after the release at %.3f s" % t)
    if seen != set(jobs):
        fail("jobs %r never in the trace" % sorted(set(jobs) - seen))
    axes = {r["name"]: int(r["axis"], 0) for r in plc["references"] if "axis" in r}
    members = {axes[b["inputs"]["Axis"]]: b["inputs"]["IdentInGroup"]["value"] - 512 for b in plc["blocks"]
               if b["block"] == "MC_AddAxisToGroup"}
    check_axis_dynamics(rows, axis_rows, members, config, out)
    end = (float(rows[-1]["mcs1_position"]), float(rows[-1]["mcs2_position"]))
    if math.dist(end, last) > TOL:
        fail("the path ends at %r, not at %r" % (end, last))
    # Tracking a transformation the group does not know: refused by the group.
    track = next(b for b in plc["blocks"] if b["name"] == "track")
    track["inputs"].update({"CoordinateTransformOid": "0x05010999", "InitialObjectPosition": "p1",
                            "InitialObjectPositionCount": 2, "MasterRefPos": 0})
    with tempfile.TemporaryDirectory() as folder:
        changed = os.path.join(folder, "plc_path_track.json")
        with open(changed, "w") as f:
            json.dump(config, f)
        run = subprocess.run([kvhost, "run", changed, "--modules", os.path.dirname(kvhost)],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    if 'plc "track" (MC_TrackConveyorBelt): Busy FALSE, Error TRUE, ErrorID 0x0000071A' not in run.stdout:
        fail("tracking an unknown transformation was not refused with 0x071A", run.stdout)
    print("kvhost PLC path: ok (%d trace rows, jobs %s)" % (len(rows), sorted(seen)))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
