#!/usr/bin/env python3
"""kvhost run of the planar movers example with --planar-trace, held to the
commands: both movers Enabled (state 3); every move and the halt Done, and
in the row of that cycle the mover at rest exactly at the command's target
(a halt: at rest); a MoveToPosition path on the straight segment from its
start to its target (1e-9 of the length) with the path speed and the
acceleration by differences within the default XY path limits {100, 200}
(1e-9 relative; the differences of the 1 ms rows see the acceleration
averaged over a cycle); a MoveX equal to the closed-form time-optimal
jerk-limited profile of its dynamics (1e-9 of the distance); and where
matplotlib is at hand, scripts/plot_trace.py draws the trace to a PNG.

    kvhost_planar_movers.py KVHOST EXAMPLE
"""
import json
import math
import os
import re
import sys
import tempfile

from kvhost_run import draw_planar_plot, run_planar_trace

TOL = 1e-9
PATH_V, PATH_A = 100.0, 200.0


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def profile(distance, v, a, j):
    """Jerk phases [(duration, jerk)] of the time-optimal rest-to-rest move
    with symmetric limits."""
    def accel(vp):
        # Phases that reach vp from rest, and the distance they take.
        if vp >= a * a / j:
            ta, tc = a / j, vp / a - a / j
        else:
            ta, tc = math.sqrt(vp / j), 0.0
        phases = [(ta, j), (tc, 0.0), (ta, -j)]
        return phases, vp * (2 * ta + tc) / 2
    phases, d = accel(v)
    vp = v
    if 2 * d > distance:
        lo, hi = 0.0, v
        for _ in range(200):
            vp = (lo + hi) / 2
            if 2 * accel(vp)[1] > distance:
                hi = vp
            else:
                lo = vp
        vp = lo
        phases, d = accel(vp)
    cruise = (distance - 2 * d) / vp
    return phases + [(cruise, 0.0)] + [(t, -jj) for t, jj in phases]


def position(phases, t):
    p = v = acc = 0.0
    for duration, jerk in phases:
        if t <= 0:
            break
        h = min(t, duration)
        p += v * h + acc * h * h / 2 + jerk * h ** 3 / 6
        v += acc * h + jerk * h * h / 2
        acc += jerk * h
        t -= duration
    return p


def main():
    kvhost, example = sys.argv[1], sys.argv[2]
    config = json.load(open(example))
    with tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as tmp:
        out, trace, stators, rows = run_planar_trace(kvhost, example, tmp)
        draw_planar_plot(trace, tmp)
    if len(stators) != 6:
        fail("expected 6 stator rectangles, got %d" % len(stators))
    done = {}
    for m in re.finditer(r"(\d+\.\d+) s commands\[(\d+)\] \(\"(\w+)\"\) on .*: (\w+)", out):
        if m.group(4) == "Done":
            done[int(m.group(2))] = float(m.group(1))
    commands = config["commands"]
    for i, c in enumerate(commands):
        # A move that a later halt of the same mover cuts off ends Aborted.
        halted = any(d["command"] == "MoverHalt" and d["axis"] == c["axis"] and d["timeMs"] > c["timeMs"]
                     for d in commands[i + 1:])
        if i not in done and not halted:
            fail("commands[%d] (%s) never Done" % (i, c["command"]), out)
    for mover, rs in rows.items():
        if not any(r["state"] == 3 for r in rs):
            fail("mover 0x%08X never Enabled" % mover)

    def at(mover, t):
        for r in rows[int(mover, 16)]:
            if abs(r["time_s"] - t) < 1e-7:
                return r
        fail("no row of %s at %.3f" % (mover, t))

    checked = {"MoveToPosition": 0, "MoveX": 0, "MoverHalt": 0}
    for i, c in enumerate(commands):
        name = c["command"]
        if name == "MoverEnable" or i not in done:
            continue
        end = at(c["axis"], done[i])
        if any(end[k] != 0.0 for k in ("vx", "vy", "vc")):
            fail("commands[%d] Done while moving: %s" % (i, end))
        start_time = c["timeMs"] / 1000.0
        span = [r for r in rows[int(c["axis"], 16)] if start_time <= r["time_s"] <= done[i]]
        start = span[0]
        if name == "MoveToPosition":
            if (end["x"], end["y"]) != (c["x"], c["y"]):
                fail("commands[%d] ended at %s, not at its target" % (i, end))
            dx, dy = c["x"] - start["x"], c["y"] - start["y"]
            length = math.hypot(dx, dy)
            for a, b in zip(span, span[1:]):
                off = abs((b["x"] - start["x"]) * dy - (b["y"] - start["y"]) * dx) / length
                if off > TOL * length:
                    fail("commands[%d] leaves its segment by %g at %.3f" % (i, off, b["time_s"]))
                speed = math.hypot(b["vx"], b["vy"])
                dt = b["time_s"] - a["time_s"]
                accel = math.hypot(b["vx"] - a["vx"], b["vy"] - a["vy"]) / dt
                if speed > PATH_V * (1 + TOL) or accel > PATH_A * (1 + TOL):
                    fail("commands[%d] beyond the path limits at %.3f: v %g, a %g" % (i, b["time_s"], speed, accel))
            checked[name] += 1
        elif name == "MoveX":
            if end["x"] != c["value"]:
                fail("commands[%d] ended at x %r, not %r" % (i, end["x"], c["value"]))
            d = c["dynamics"]
            distance = c["value"] - start["x"]
            phases = profile(abs(distance), d["velocity"], d["acceleration"], d["jerk"])
            rest = [r for r in span if r["x"] == start["x"]]
            best = None
            for t0 in (rest[-1]["time_s"] - 0.001, rest[-1]["time_s"]):
                worst = max(abs(r["x"] - start["x"] - math.copysign(position(phases, r["time_s"] - t0), distance))
                            for r in span)
                best = worst if best is None else min(best, worst)
            if best > TOL * abs(distance):
                fail("commands[%d] differs from the closed-form profile by %g" % (i, best))
            checked[name] += 1
        elif name == "MoverHalt":
            checked[name] += 1
    if checked != {"MoveToPosition": 2, "MoveX": 1, "MoverHalt": 1}:
        fail("not every move was checked: %s" % checked, out)
    print("kvhost planar movers: ok")


if __name__ == "__main__":
    main()
