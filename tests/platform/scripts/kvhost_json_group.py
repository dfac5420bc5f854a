#!/usr/bin/env python3
"""kvhost run of the JSON group example on a free loopback port, driven as
docs/configuration.md shows: the JSON client's command line sends
the request texts beside the path file (AddAxis twice, Enable, to Standby)
and then the path file itself (`--path PATH --target 0x05010200`: one
"Orv.CM.MovePath" of two lines and a circle); each command's "mcFeedback"
is polled to Done by a tool on a connection of its own; "cmAxes" then gives
every coordinate's setpoint at the path's end (1e-9) at rest; the group
trace of the run held to the commanded geometry by the group path checker
(lines and the circle's radius to 1e-9, speed within the path's velocity,
Moving in one block, the axes on their coordinates' setpoints).

    kvhost_json_group.py KVHOST EXAMPLE PATH CLIENT
"""
import importlib.util
import json
import os
import subprocess
import sys
import tempfile
import time

import kvhost_group_path as checker
from kvhost_json_tool import Tool
from kvhost_run import fail, run_with_port

GROUP, X, Y = 0x05010200, 0x05010101, 0x05010102
TOL = 1e-9


def wait_done(tool, invoke, seconds=30):
    return tool.wait_done(GROUP, invoke, seconds)


def send(script, port, *args):
    """The client's command line, as a user gives it; its answer parsed, the
    command's invoke id returned."""
    r = subprocess.run([sys.executable, script, "--port", str(port), "--check", *args], capture_output=True,
                       text=True, timeout=60, stdin=subprocess.DEVNULL)
    if r.returncode != 0:
        fail("json_client.py %s: exit status %d" % (" ".join(args), r.returncode), r.stdout + r.stderr)
    a = json.loads(r.stdout)
    if not a["header"]["success"] or not a["header"].get("invokeId"):
        fail("json_client.py %s: %r" % (" ".join(args), a))
    return a["header"]["invokeId"]


def drive(tool, port, script, path_file, end):
    requests = os.path.dirname(path_file)
    for name in ("json_group_add_x.json", "json_group_add_y.json"):
        wait_done(tool, send(script, port, "--file", os.path.join(requests, name)))
    # Enable has no feedback record: the group's state tells.
    send(script, port, "--file", os.path.join(requests, "json_group_enable.json"))
    deadline = time.time() + 10
    while tool.handler("Orv.CM.getInstance", GROUP, {"mcToPlcStd": True})["mcToPlcStd"]["common"]["status"][
            "groupState"] != "Standby":
        if time.time() > deadline:
            fail("the group is not enabled")
        time.sleep(0.05)
    wait_done(tool, send(script, port, "--path", path_file, "--target", "0x%08X" % GROUP), 60)
    # The command is done when its last item ends; the group's set-points
    # stand at the end from then on.
    deadline = time.time() + 10
    while True:
        axes = tool.handler("Orv.CM.getInstance", GROUP, {"getAxes": True})["cmAxes"]
        points = axes["mcsSetpoints"]
        if len(points) == 2 and all(abs(p["position"] - e) <= TOL and p["velocity"] == 0
                                    for p, e in zip(points, end)):
            break
        if time.time() > deadline:
            fail("set-points %r, not at rest at %r" % (points, end))
        time.sleep(0.05)
    if [m["oid"] for m in axes["mcs"]] != [X, Y]:
        fail("members %r" % axes["mcs"])


def main():
    kvhost, example, path_file, script = sys.argv[1:5]
    spec = importlib.util.spec_from_file_location("json_client", script)
    client = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(client)
    with open(example) as f:
        config = json.load(f)
    with open(path_file) as f:
        doc = json.load(f)
    # The path in the checker's terms: each element's job id its invoke id.
    path = []
    for i, e in enumerate(doc["path"], 1):
        if "line" in e:
            path.append({"line": {"target": e["line"]}, "id": i, "dynLimit": doc["dynLimit"]})
        else:
            path.append({"circle": e["circle"], "id": i, "dynLimit": doc["dynLimit"]})
    elements, end = checker.path_elements(path)
    with tempfile.TemporaryDirectory() as folder:
        group_trace = os.path.join(folder, "group.csv")
        axis_trace = os.path.join(folder, "axes.csv")
        out = run_with_port(kvhost, example, lambda port: drive(Tool(client, port), port, script, path_file, end),
                            timeout=120,
                            args=("--group-trace", group_trace, "--axis-trace", axis_trace))
        rows, axis_rows = checker.read_csv(group_trace), checker.read_csv(axis_trace)
    checked = checker.check_trace(rows, axis_rows, elements, end, {X: 0, Y: 1}, checker.maxima_of(config), (), out)
    print("kvhost JSON group: ok (%d rows, %d axis rows)" % (len(rows), checked))


if __name__ == "__main__":
    main()
