#!/usr/bin/env python3
"""kvhost run of a group example with --group-trace and --axis-trace, held
to the commanded geometry: every row of a line's job on that line, every row
of a circle's job at its radius (1e-9; after a "transform" element in the
frame of its offset object), the path speed within each
element's velocity and each axis within its maximum (+1e-9), each axis's
emitted acceleration within its maximum and its jerk from second differences
of the traced velocity within 1 % (the circle's included), the end at rest
at the last target (1e-9), the state Moving in one block and Standby after
it, each command done with result 0, and every axis's set position the
group's set-point of its coordinate in the same cycle.

    kvhost_group_path.py KVHOST EXAMPLE [PLANNER_SELECTOR]

With a planner selector the groups of the example run with it (their
0x05030202 parameter set in a copy of the example).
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
MOVING, STANDBY, STOPPING = 3, 2, 4


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def oid(text):
    return int(text, 0) if isinstance(text, str) else int(text)


def offsets_of(config):
    """The (x, y) offsets of the configuration's offset frames by object id."""
    offsets = {}
    for o in config.get("objects", []):
        if o["class"].endswith("KyT0D_Offset"):
            p = {oid(q["pid"]): q["value"] for q in o.get("parameters", []) if "pid" in q}
            offsets[oid(o["oid"])] = (p.get(0x05010020, 0.0), p.get(0x05010021, 0.0))
    return offsets


def path_elements(path, start=(0.0, 0.0), offsets=None):
    """The geometry of each element of a run configuration's MovePath, from
    where the one before ended: {id: (kind, ...)}, and the end point. A
    "transform" element shifts what follows by its offset frame."""
    at = start
    elements = {}
    shift = (0.0, 0.0)

    def moved(p):
        return (p[0] + shift[0], p[1] + shift[1])

    for e in path:
        if "transform" in e:
            shift = (offsets or {}).get(oid(e["transform"]), (0.0, 0.0))
            continue
        if "line" in e:
            end = moved(e["line"]["target"])
            elements[e["id"]] = ("line", at, end, e["dynLimit"]["velocity"])
        elif "circle" in e:
            end = moved(e["circle"]["target"])
            centre = moved(e["circle"]["centre"])
            elements[e["id"]] = ("circle", centre, math.dist(at, centre), e["dynLimit"]["velocity"])
            if abs(math.dist(end, centre) - math.dist(at, centre)) > TOL:
                fail("the example's circle %d has no common radius" % e["id"])
        at = end
    return elements, at


def maxima_of(config, name="MaxVelocity"):
    maxima = {}
    for o in config["objects"]:
        for p in o.get("parameters", []):
            if p.get("name") == name:
                maxima[oid(o["oid"])] = p["value"]
    return maxima


def check_axis_dynamics(rows, axis_rows, members, config, out=""):
    """Each member axis's emitted acceleration within the larger of its
    maximum acceleration and deceleration, and the jerk of its coordinate
    from second differences of the group trace's set velocities within 1 %
    of its maximum jerk, over the rows while moving."""
    acceleration = {a: max(maxima_of(config, "MaxAcceleration").get(a, math.inf),
                           maxima_of(config, "MaxDeceleration").get(a, math.inf)) for a in members}
    jerk = maxima_of(config, "MaxJerk")
    moving = {r["time_s"] for r in rows if int(r["state"]) == MOVING}
    for a in axis_rows:
        axis = int(a["axis"], 16)
        if axis in members and a["time_s"] in moving and abs(float(a["set_acceleration"])) > acceleration[axis]:
            fail("t = %s: axis 0x%08X acceleration %s beyond its maximum" % (a["time_s"], axis,
                                                                            a["set_acceleration"]), out)
    for axis, index in members.items():
        if axis not in jerk:
            continue
        column = "mcs%d_velocity" % (index + 1)
        for k in range(2, len(rows)):
            if not all(int(rows[k - i]["state"]) == MOVING for i in range(3)):
                continue
            dt = float(rows[k]["time_s"]) - float(rows[k - 1]["time_s"])
            second = float(rows[k][column]) - 2 * float(rows[k - 1][column]) + float(rows[k - 2][column])
            if abs(second) / (dt * dt) > 1.01 * jerk[axis]:
                fail("t = %s: axis 0x%08X jerk %g beyond its maximum" % (rows[k]["time_s"], axis,
                                                                      abs(second) / (dt * dt)), out)


def check_trace(rows, axis_rows, elements, at, members, maxima, stops=(), out=""):
    """The group and axis traces against the path: see the module's text.
    `members` maps each axis to its coordinate's index."""
    if not rows:
        fail("empty group trace", out)
    seen = set()
    for r in rows:
        x, y = float(r["mcs1_position"]), float(r["mcs2_position"])
        vx, vy = float(r["mcs1_velocity"]), float(r["mcs2_velocity"])
        speed = math.hypot(vx, vy)
        job = int(r["job"])
        if int(r["state"]) != MOVING or job not in elements:
            continue
        seen.add(job)
        kind, a, b, v = elements[job]
        if kind == "line":
            dx, dy = b[0] - a[0], b[1] - a[1]
            off = abs((x - a[0]) * dy - (y - a[1]) * dx) / math.hypot(dx, dy)
            along = ((x - a[0]) * dx + (y - a[1]) * dy) / (dx * dx + dy * dy)
            if off > TOL or along < -TOL or along > 1 + TOL:
                fail("t = %s: (%r, %r) is %g off line %d" % (r["time_s"], x, y, off, job))
        else:
            off = abs(math.dist((x, y), a) - b)
            if off > TOL:
                fail("t = %s: (%r, %r) is %g off circle %d" % (r["time_s"], x, y, off, job))
        if speed > v + TOL or float(r["path_velocity"]) > v + TOL:
            fail("t = %s: speed %r beyond %r" % (r["time_s"], speed, v))
        for axis, index in members.items():
            if abs(float(r["mcs%d_velocity" % (index + 1)])) > maxima[axis] + TOL:
                fail("t = %s: axis 0x%08X beyond its maximum velocity" % (r["time_s"], axis))
    if seen != set(elements):
        fail("elements never active: %r" % sorted(set(elements) - seen))
    states = [int(r["state"]) for r in rows]
    first, last = states.index(MOVING), len(states) - 1 - states[::-1].index(MOVING)
    if any(s != MOVING for s in states[first:last + 1]) or last == len(states) - 1:
        fail("states are not Moving in one block")
    # After it Standby; a GroupStop holds Stopping from its time until its
    # release.
    for r in rows[last + 1:]:
        t = float(r["time_s"]) * 1000
        held = any(c["timeMs"] < t <= c["releaseMs"] + 1 for c in stops)
        if int(r["state"]) != (STOPPING if held else STANDBY) and not any(abs(t - c["timeMs"]) <= 1 or
                                                                         abs(t - c["releaseMs"] - 1) <= 1
                                                                         for c in stops):
            fail("t = %s: state %s after the path" % (r["time_s"], r["state"]))
    if stops and STOPPING not in states:
        fail("the GroupStop never held the group in Stopping")
    end = rows[-1]
    if abs(float(end["mcs1_position"]) - at[0]) > TOL or abs(float(end["mcs2_position"]) - at[1]) > TOL or \
            float(end["mcs1_velocity"]) != 0 or float(end["mcs2_velocity"]) != 0:
        fail("the end %r is not at rest at %r" % (end, at))
    # Each axis drives to the group's set-point of its coordinate.
    by_time = {r["time_s"]: r for r in rows}
    checked = 0
    for a in axis_rows:
        r = by_time.get(a["time_s"])
        axis = int(a["axis"], 16)
        if r is None or axis not in members or int(r["state"]) != MOVING:
            continue
        if abs(float(a["set_position"]) - float(r["mcs%d_position" % (members[axis] + 1)])) > TOL:
            fail("t = %s: axis 0x%08X set %s, group %s" % (a["time_s"], axis, a["set_position"],
                                                         r["mcs%d_position" % (members[axis] + 1)]))
        checked += 1
    if checked == 0:
        fail("no axis row while moving")
    return checked


def read_csv(path):
    with open(path) as f:
        return list(csv.DictReader(f))


def with_selector(config, selector, folder):
    """A copy of the configuration whose groups take the planner selector."""
    for o in config["objects"]:
        if o["class"].endswith("CM_Group_KCOM"):
            o["parameters"] = [p for p in o["parameters"] if oid(p.get("pid", 0)) != 0x05030202]
            o["parameters"].append({"pid": "0x05030202", "type": "u16", "value": selector})
    path = os.path.join(folder, "config.json")
    with open(path, "w") as f:
        json.dump(config, f)
    return path


def main(kvhost, example, selector=None):
    with open(example) as f:
        config = json.load(f)
    move = next(c for c in config["commands"] if c["command"] == "MovePath")
    members = {oid(c["axis"]): c["value"] - 512 for c in config["commands"] if c["command"] == "AddAxisToGroup"}
    elements, at = path_elements(move["path"], offsets=offsets_of(config))
    with tempfile.TemporaryDirectory() as folder:
        if selector is not None:
            example = with_selector(config, int(selector, 0), folder)
        group_trace = os.path.join(folder, "group.csv")
        axis_trace = os.path.join(folder, "axes.csv")
        run = subprocess.run([kvhost, "run", example, "--group-trace", group_trace, "--axis-trace", axis_trace],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
        out = run.stdout
        if run.returncode != 0 or "no live allocation left" not in out or not out.endswith("kvhost: ok\n"):
            fail("run ended with status %d" % run.returncode, out)
        for line in re.findall(r"^commands\[\d+\] .*$", out, re.M):
            if "result 0x00000000" not in line:
                fail("a command failed: " + line, out)
            if any(n in line for n in ("MovePath", "AddAxisToGroup", "GroupStop")) and "last state Done" not in line:
                fail("a command never completed: " + line, out)
        rows, axis_rows = read_csv(group_trace), read_csv(axis_trace)
    stops = [c for c in config["commands"] if c["command"] == "GroupStop"]
    checked = check_trace(rows, axis_rows, elements, at, members, maxima_of(config), stops, out)
    check_axis_dynamics(rows, axis_rows, members, config, out)
    print("kvhost group path: ok (%d rows, %d axis rows)" % (len(rows), checked))


if __name__ == "__main__":
    main(*sys.argv[1:4])
