#!/usr/bin/env python3
"""kvhost run of the planar movers example (its timed commands left out) on
a free loopback port, driven by a tool through the JSON client, twice.

As the example stands its part may move, so frame 0 is no common frame and
a JSON MoveToPosition (which names no part) is refused: mover 1, enabled,
is sent to a position with "Orv.PlanarMotion.MoveToPosition"; its feedback
ends Done with errorId 0x8192 and getInstance shows it Enabled, without
error, at rest where it started.

Then with the part made fixed (0x03178003 = 1), where frame 0 is the
part's coordinate system, and --planar-trace: the planar handler lists its
44 commands; both movers are enabled, each Enable polled with "mcFeedback"
to Done, and a getInstances filtered on "enabled" then lists both; mover 1
is sent to the position, polled to Done without error, and its history
describes the move with its target, and getInstance shows it Enabled and at
rest with its set position at the target (TOL) and its actual position
within the mover's maximum lag distance (LAG). The trace then holds mover 1
at rest at the target (TOL) and mover 2 where it started. Every answer is
parsed by the json module.

    kvhost_json_planar.py KVHOST EXAMPLE CLIENT
"""
import csv
import importlib.util
import json
import os
import struct
import sys
import tempfile
import time

from kvhost_json_tool import Tool
from kvhost_run import fail, run_with_port

MOVERS = (0x05030300, 0x05030301)
TARGET = {"x": 360.0, "y": 120.0, "c": 0.0}
TOL = 1e-9
LAG = 5.0  # X and Y of the maximum lag distance, which the example leaves as it is


NO_COMMON_FRAME = 0x8192
PART_CLASS = "HostPlanarPart"
PID_FIXED = "0x03178003"


def shown_at_rest(tool, mover, at, lag):
    """getInstance of the mover: Enabled, not busy, without error, its set
    position at `at` (TOL), its actual one within `lag`, not moving."""
    shown = tool.handler("Orv.PlanarMotion.getInstance", mover,
                         {"mcToPlcStd": True, "mcToPlcSet": True, "mcToPlcAct": True})
    std, pos, act = shown["mcToPlcStd"], shown["mcToPlcSet"]["setPos"], shown["mcToPlcAct"]["actPos"]
    if std["oid"] != mover or std["state"] != "Enabled" or std["busyMover"] or std["errorCode"] != 0:
        fail("getInstance standard %r" % std)
    if (any(abs(pos[k] - at[k]) > TOL for k in "xyc") or
            any(abs(act[k] - at[k]) > lag for k in "xy") or
            any(v != 0 for v in shown["mcToPlcSet"]["setVelo"].values())):
        fail("getInstance does not show 0x%08x at rest at %r: %r" % (mover, at, shown))


def drive_refused(tool, start):
    mover = MOVERS[0]
    tool.wait_done(mover, tool.command("Orv.PlanarMotion.Enable", mover, {}))
    body = tool.wait_final(mover, tool.command("Orv.PlanarMotion.MoveToPosition", mover, {"targetPosition": TARGET}))
    if body.get("errorId") != NO_COMMON_FRAME:
        fail("MoveToPosition in frame 0 on a movable part: %r" % body)
    # A few cycles for a move that must not start.
    time.sleep(0.2)
    shown_at_rest(tool, mover, {"x": start[0], "y": start[1], "c": 0.0}, 0.0)


def drive(tool):
    names = tool.handler("Orv.PlanarMotion.getSupportedCommands", MOVERS[0], {})["supportedCommands"]
    if len(names) != 44 or names[0] != "Orv.PlanarMotion.Enable" or "Orv.PlanarMotion.LeaveSystemAt" in names:
        fail("supported commands %r" % names)
    for oid in MOVERS:
        tool.wait_done(oid, tool.command("Orv.PlanarMotion.Enable", oid, {}))
    listed = tool.handler("Orv.PlanarMotion.getInstances", MOVERS[0],
                          {"movers": list(MOVERS), "filters": [{"id": "enabled", "value": True}]})["movers"]
    if [m["oid"] for m in listed] != list(MOVERS):
        fail("enabled movers %r" % listed)
    mover = MOVERS[0]
    tool.wait_done(mover, tool.command("Orv.PlanarMotion.MoveToPosition", mover, {"targetPosition": TARGET}), 60)
    history = tool.ask({"requestType": "mcCommandHistory", "objectId": mover})
    described = [c.get("parameters", {}) for c in history.get("body", {}).get("commands", [])]
    if not any(p.get("commandType") == "MoveToPosition" and p.get("targetPosition") == TARGET for p in described):
        fail("history %r" % history)
    shown_at_rest(tool, mover, TARGET, LAG)
    # A few cycles at rest before the run is stopped.
    time.sleep(0.2)


def start_of(config, oid):
    for o in config["objects"]:
        if int(o["oid"], 16) == oid:
            for p in o.get("parameters", []):
                if p["pid"] == "0x050300B5":
                    return struct.unpack("<2d", bytes.fromhex(p["value"])[:16])
    fail("no start position of 0x%08x" % oid)


def main():
    kvhost, example, script = sys.argv[1:4]
    spec = importlib.util.spec_from_file_location("json_client", script)
    client = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(client)
    with open(example) as f:
        config = json.load(f)
    # The tool gives the commands; the run lasts until it is stopped.
    config.pop("commands", None)
    config["run"] = {"timeMs": 300000}
    with tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as folder:
        path = os.path.join(folder, "planar_json.json")
        with open(path, "w") as f:
            json.dump(config, f)
        run_with_port(kvhost, path, lambda port: drive_refused(Tool(client, port), start_of(config, MOVERS[0])),
                      timeout=120)
        fixed = 0
        for o in config["objects"]:
            if o["class"] == PART_CLASS:
                o.setdefault("parameters", []).append({"pid": PID_FIXED, "type": "u8", "value": 1})
                fixed += 1
        if fixed == 0:
            fail("no %s in %s" % (PART_CLASS, example))
        path = os.path.join(folder, "planar_json_fixed.json")
        trace = os.path.join(folder, "planar.csv")
        with open(path, "w") as f:
            json.dump(config, f)
        out = run_with_port(kvhost, path, lambda port: drive(Tool(client, port)), timeout=120,
                            args=("--planar-trace", trace))
        last = {}
        with open(trace) as f:
            lines = [line for line in f if not line.startswith("stator,")]
        for r in csv.DictReader(lines):
            last[int(r["mover"], 16)] = r
    ends = {MOVERS[0]: (TARGET["x"], TARGET["y"]), MOVERS[1]: start_of(config, MOVERS[1])}
    for oid, (x, y) in ends.items():
        r = last.get(oid)
        if (not r or abs(float(r["x"]) - x) > TOL or abs(float(r["y"]) - y) > TOL or float(r["vx"]) != 0 or
                float(r["vy"]) != 0):
            fail("mover 0x%08x ends at %r, not at rest at (%r, %r)" % (oid, r, x, y), out)
    print("kvhost JSON planar: ok")


if __name__ == "__main__":
    main()
