#!/usr/bin/env python3
"""kvhost run of the delta group example with --group-trace and
--axis-trace: the group starts where its joints stand (the machine
coordinates their forward image); every row of a line's job lies on that
line in space (1e-9); the path ends at rest at its last target; then the
group follows its joints (SetSetpointSource 3) while one joint moves on its
own command, the others holding where the group left them, and the machine
set-points follow. In every row the joint
set-points are the delta's inverse of the machine set-points (1e-9
degrees), by a model of the delta written here from its four lengths; each
axis the group drives has its coordinate's set-point as set position in the
same cycle, within its velocity maximum; every command ends with result 0.

    kvhost_group_delta.py KVHOST EXAMPLE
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
MOVING, STANDBY, FOLLOWING_ACS = 3, 2, 10


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def oid(text):
    return int(text, 0) if isinstance(text, str) else int(text)


class Delta:
    """Three arms at 0, 120 and 240 degrees about z: the upper arm (length L)
    turns down by q from the base joint at radius R, the lower arm (length l)
    reaches the tool plate's joint at radius r from the tool point."""

    def __init__(self, params):
        self.R, self.L = params["JointDisplacement"], params["InnerArmLength"]
        self.l, self.r = params["OuterArmLength"], params["TcpDistance"]

    def joint(self, x, y, z, th):
        c, s = math.cos(th), math.sin(th)
        xe, ye = c * x + s * y + self.r, -s * x + c * y
        a = self.R - xe
        k = (self.l ** 2 - ye ** 2 - a ** 2 - self.L ** 2 - z ** 2) / (2 * self.L)
        rho, phi = math.hypot(a, z), math.atan2(z, a)
        d = math.acos(k / rho)
        # The elbow outward: the solution nearer 0.
        return min((phi + d, phi - d), key=lambda q: abs(math.remainder(q, 2 * math.pi)))

    def inverse(self, x, y, z):
        return [math.degrees(self.joint(x, y, z, i * 2 * math.pi / 3)) for i in range(3)]

    def forward(self, q):
        """Newton on the inverse: the tool point whose joints are q."""
        p = [0.0, 0.0, -0.8 * self.l]
        for _ in range(60):
            f = [a - b for a, b in zip(self.inverse(*p), q)]
            if max(abs(v) for v in f) < 1e-13:
                return p
            jac = []
            for k in range(3):
                e = p[:]
                e[k] += 1e-6
                jac.append([(a - b) / 1e-6 for a, b in zip(self.inverse(*e), self.inverse(*p))])
            # Solve J^T-columns system by Cramer's rule (3x3).
            m = [[jac[k][i] for k in range(3)] for i in range(3)]
            det = lambda a: (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                             a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                             a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))
            d0 = det(m)
            step = []
            for k in range(3):
                mk = [row[:] for row in m]
                for i in range(3):
                    mk[i][k] = f[i]
                step.append(det(mk) / d0)
            p = [a - b for a, b in zip(p, step)]
        return p


def main(kvhost, example):
    with open(example) as f:
        config = json.load(f)
    params = {}
    maxima = {}
    for o in config["objects"]:
        for p in o.get("parameters", []):
            if "name" in p:
                params[p["name"]] = p["value"]
                if p["name"] == "MaxVelocity":
                    maxima[oid(o["oid"])] = p["value"]
    delta = Delta(params)
    members = {}
    for c in config["commands"]:
        if c["command"] == "AddAxisToGroup":
            members[oid(c["axis"])] = ("mcs%d" % (c["value"] - 511)) if c["kind"] == 1 else ("acs%d" % (c["value"] + 1))
    move = next(c for c in config["commands"] if c["command"] == "MovePath")
    with tempfile.TemporaryDirectory() as folder:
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
        if not re.search(r'^commands\[\d+\] \("MovePath"\): result 0x00000000, last state Done$', out, re.M):
            fail("the path did not end Done", out)
        with open(group_trace) as f:
            rows = list(csv.DictReader(f))
        with open(axis_trace) as f:
            axis_rows = list(csv.DictReader(f))

    def point(r, side):
        return [float(r["%s%d_position" % (side, i)]) for i in (1, 2, 3)]

    # The start: the forward image of the joints the axes stood at (0).
    start = delta.forward([0.0, 0.0, 0.0])
    first = next(r for r in rows if int(r["state"]) != 1)
    if max(abs(a - b) for a, b in zip(point(first, "mcs"), start)) > 1e-9:
        fail("the group starts at %r, its joints say %r" % (point(first, "mcs"), start))
    ends = {}
    at = start
    for e in move["path"]:
        ends[e["id"]] = (at, e["line"]["target"])
        at = e["line"]["target"]
    seen = set()
    worst = 0.0
    for r in rows:
        if int(r["state"]) == 1:
            continue
        p, q = point(r, "mcs"), point(r, "acs")
        worst = max(worst, max(abs(a - b) for a, b in zip(delta.inverse(*p), q)))
        job = int(r["job"])
        if int(r["state"]) == MOVING and job in ends:
            seen.add(job)
            a, b = ends[job]
            d = [y - x for x, y in zip(a, b)]
            w = [y - x for x, y in zip(a, p)]
            t = sum(x * y for x, y in zip(d, w)) / sum(x * x for x in d)
            off = math.dist(p, [x + t * y for x, y in zip(a, d)])
            if off > TOL or t < -TOL or t > 1 + TOL:
                fail("t = %s: %r is %g off line %d" % (r["time_s"], p, off, job))
    if worst > TOL:
        fail("the joints differ from the delta's inverse by %g degrees" % worst)
    if seen != set(ends):
        fail("lines never active: %r" % sorted(set(ends) - seen))
    moving = [i for i, r in enumerate(rows) if int(r["state"]) == MOVING]
    end = rows[moving[-1] + 1]
    if int(end["state"]) != STANDBY or max(abs(a - b) for a, b in zip(point(end, "mcs"), at)) > TOL or \
            any(float(end["%s%d_velocity" % (s, i)]) != 0 for s in ("mcs", "acs") for i in (1, 2, 3)):
        fail("the path's end %r is not at rest at %r" % (point(end, "mcs"), at))
    # Following the joints: the commanded joint reaches its target and the
    # machine coordinates moved with it (the inverse check above holds them).
    follow = next(c for c in config["commands"] if c["command"] == "MoveAbsolute")
    joint = members[oid(follow["axis"])]
    following = [r for r in rows if int(r["state"]) == FOLLOWING_ACS]
    if not following or abs(float(following[-1][joint + "_position"]) - follow["targetPosition"]) > TOL:
        fail("the group never followed %s to %r" % (joint, follow["targetPosition"]))
    if max(abs(a - b) for a, b in zip(point(following[-1], "mcs"), at)) < 1:
        fail("the machine coordinates did not follow the joints")
    # The other joints left the group where it left them: no jump.
    for column in ("acs1", "acs2", "acs3"):
        if column != joint and any(r[column + "_position"] != end[column + "_position"] for r in following):
            fail("%s jumped when the group let it go" % column)
    by_time = {r["time_s"]: r for r in rows}
    checked = 0
    for a in axis_rows:
        r = by_time.get(a["time_s"])
        axis = int(a["axis"], 16)
        if r is None or axis not in members or int(r["state"]) not in (MOVING, FOLLOWING_ACS):
            continue
        # A followed joint drives itself.
        if int(r["state"]) == FOLLOWING_ACS and members[axis].startswith("acs"):
            continue
        column = members[axis]
        if abs(float(a["set_position"]) - float(r[column + "_position"])) > TOL:
            fail("t = %s: axis 0x%08X set %s, group %s" % (a["time_s"], axis, a["set_position"], r[column + "_position"]))
        if abs(float(a["set_velocity"])) > maxima[axis] + TOL:
            fail("t = %s: axis 0x%08X beyond its maximum velocity" % (a["time_s"], axis))
        checked += 1
    if checked == 0:
        fail("no axis row while moving")
    print("kvhost group delta: ok (%d rows, joints within %.2g degrees of the model)" % (len(rows), worst))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
