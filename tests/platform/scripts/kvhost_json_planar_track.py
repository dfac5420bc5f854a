#!/usr/bin/env python3
"""kvhost run of the planar track movers example, cut to its first part and
paced in real time with --planar-trace, watched through the JSON API: both
movers join the track and move on it, then both leave it. While the
run goes on a tool polls each mover's "mcToPlcTrack" and the track's
"moverOids" (getTrack).

Held to: every sample that names the track (trackOid) is the state of one
traced cycle of that mover on the track, its setPos the trace's s and its
setVelo the speed of the traced set velocity (1e-9), with a zero jerk;
"moverOids" lists only these movers, each of them while a sample shows it
moving on the track, both together at some point, and none once both have
left.

    kvhost_json_planar_track.py KVHOST EXAMPLE CLIENT
"""
import csv
import importlib.util
import json
import math
import os
import sys
import tempfile
import time

from kvhost_json_tool import Tool
from kvhost_run import fail, run_with_port

MOVERS = (0x05030300, 0x05030301)
TRACK = 0x05030700
PART = "0x05030110"
TOL = 1e-9
# After mover 2's join (Done by 5.2 s in the example's timing) both move on
# the track at once, then both leave it.
MORE = [{"timeMs": 5300, "axis": "0x05030300", "command": "MoveOnTrack", "targetPosition": 100.0},
        {"timeMs": 5300, "axis": "0x05030301", "command": "MoveOnTrack", "targetPosition": 400.0},
        {"timeMs": 7800, "axis": "0x05030300", "command": "LeaveTrack", "x": 120.0, "y": 120.0, "part": PART,
         "useOrientation": True},
        {"timeMs": 8300, "axis": "0x05030301", "command": "LeaveTrack", "x": 360.0, "y": 140.0, "part": PART,
         "useOrientation": True}]


def watch(tool, polls):
    """Polls each mover's track record and the track's list until both
    movers were listed together and the list is empty again with neither
    on the track."""
    seen_both = False
    deadline = time.time() + 30
    while time.time() < deadline:
        tracks = {oid: tool.handler("Orv.PlanarMotion.getInstance", oid, {"mcToPlcTrack": True})["mcToPlcTrack"]
                  for oid in MOVERS}
        listed = [e["oid"] for e in tool.handler("Orv.PlanarMotion.getTrack", TRACK, {"moverOids": True})["moverOids"]]
        polls.append((tracks, listed))
        seen_both |= sorted(listed) == sorted(MOVERS)
        if seen_both and not listed and all(t["trackOid"] != TRACK for t in tracks.values()):
            return
        time.sleep(0.02)
    changes = [p[1] for i, p in enumerate(polls) if i == 0 or polls[i - 1][1] != p[1]]
    fail("the movers were not listed together and then left: %r" % changes[:40])


def main():
    kvhost, example, script = sys.argv[1:4]
    spec = importlib.util.spec_from_file_location("json_client", script)
    client = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(client)
    with open(example) as f:
        config = json.load(f)
    config["commands"] = [c for c in config["commands"] if c["timeMs"] <= 2000] + MORE
    config["run"] = {"timeMs": 300000}
    polls = []
    with tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as folder:
        path = os.path.join(folder, "planar_track_json.json")
        trace = os.path.join(folder, "planar.csv")
        with open(path, "w") as f:
            json.dump(config, f)
        out = run_with_port(kvhost, path, lambda port: watch(Tool(client, port), polls), timeout=120,
                            args=("--planar-trace", trace))
        rows = {}
        with open(trace) as f:
            for r in csv.DictReader(line for line in f if not line.startswith("stator,")):
                if int(r["track"]) == TRACK:
                    rows.setdefault(int(r["mover"], 16), []).append(
                        (float(r["s"]), math.hypot(float(r["vx"]), float(r["vy"]))))
    listed_moving = set()
    for tracks, listed in polls:
        if any(oid not in MOVERS for oid in listed):
            fail("the track lists %r" % listed, out)
        for oid, track in tracks.items():
            if track["trackOid"] != TRACK:
                continue
            pos, velo = track["setPos"], track["setVelo"]
            if not any(abs(s - pos) <= TOL and abs(v - abs(velo)) <= TOL for s, v in rows.get(oid, [])):
                fail("0x%08x: %r is no traced state on the track" % (oid, track), out)
            if track["setJerk"] != 0:
                fail("0x%08x: a jerk in %r" % (oid, track), out)
            if abs(velo) > 1.0 and oid in listed:
                listed_moving.add(oid)
    if listed_moving != set(MOVERS):
        fail("listed while moving on the track: %r" % sorted(listed_moving), out)
    print("kvhost JSON planar track: ok")


if __name__ == "__main__":
    main()
