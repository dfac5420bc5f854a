#!/usr/bin/env python3
"""kvhost run of the planar hand-over example with --planar-trace: a 3 x 2
tile part, a 1 x 2 tile transfer area beside it at x 720 leading to the
host's neighbour peer, a track on the part ending at the peer's connection.
Held to: the neighbour system initialized and enabled, in that order (a
system of no transfer area's address refuses both); the transfer area's tiles in the trace; the free mover's
MoveToPosition Done at rest on its target (1e-9); the trace's transition
column (Requested, Active, ControlReleased, none at the end). Where the movers hand over (a mover that takes
LeaveSystemAt), each mover's hand-over lines in order, and the leaving
mover's saved messages recorded by the peer in order: the leave request,
then types 6, 2, 3, 4, 5, 7, 8; the leaving mover disabled once released,
at rest at the connection its track move drove it to.

    kvhost_planar_handover.py KVHOST EXAMPLE
"""
import os
import re
import sys
import tempfile

from kvhost_run import run_planar_trace

TOL = 1e-9
FREE = 0x05030300
LEAVING = 0x05030301
CONNECTION = (600.0, 360.0)
# The free mover goes to 70 from the transfer area (requested below 145);
# the peer's script releases it, asks for control once it stands, takes it
# over (its record's part 0 disables this side's mover) and finishes.
FREE_LINES = [
    "Transition requested.",
    "Transition active with partner mover 0x%08x." % FREE,
    "Released control.",
    "Transition finishing, requested by other side.",
    "Transition finished.",
    "Transition done.",
]
LEAVING_LINES = [
    "LeaveSystemAt: targetTrackConnection",
    "Transition requested.",
    "Released control, transition done.",
]


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def in_order(out, name, lines):
    """The mover's lines (its log prefix) hold `lines` in this order."""
    own = [l for l in out.splitlines() if ('"%s (OID:' % name) in l]
    at = 0
    for l in own:
        if at < len(lines) and lines[at] in l:
            at += 1
    if at < len(lines):
        fail("%s: %r missing or out of order" % (name, lines[at]), "\n".join(own))


def main():
    kvhost, example = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as tmp:
        out, _, stators, rows = run_planar_trace(kvhost, example, tmp)
    # The track's configuration is written before it is enabled: no refusal.
    if "Writing parameter only possible in state disabled." in out:
        fail("a configuration write was refused", out)
    done = {m.group(2): float(m.group(1)) for m in re.finditer(
        r"(\d+\.\d+) s commands\[\d+\] \(\"(\w+NeighborSystem)\"\) on .*: Done$", out, re.M)}
    if not ("InitializeNeighborSystem" in done and "EnableNeighborSystem" in done and
            done["InitializeNeighborSystem"] < done["EnableNeighborSystem"]):
        fail("the neighbour system is not initialized, then enabled", out)
    if len(stators) != 8 or not any(s[0] == 720.0 and s[2] == 960.0 for s in stators):
        fail("the transfer area's tiles are not traced: %r" % stators)

    moves = [float(m.group(1)) for m in re.finditer(
        r"(\d+\.\d+) s commands\[\d+\] \(\"MoveToPosition\"\) on .*: Done$", out, re.M)]
    if len(moves) != 1:
        fail("the free mover's move is not Done", out)
    free = rows[FREE]
    r = min(free, key=lambda r: abs(r["time_s"] - moves[0]))
    if abs(r["x"] - 650.0) > TOL or abs(r["y"] - 120.0) > TOL or abs(r["vx"]) > TOL or abs(r["vy"]) > TOL:
        fail("the move Done at %.3f ends at (%r, %r), v (%r, %r)" % (moves[0], r["x"], r["y"], r["vx"], r["vy"]))
    if "transition" not in free[0]:
        fail("the trace has no transition column")
    # The states the free mover published, each change once: Requested,
    # Active, ControlReleased, then finishing; none once it is done.
    seen = []
    for r in free:
        if r["transition"] >= 0 and (not seen or seen[-1] != r["transition"]):
            seen.append(int(r["transition"]))
    if seen[:3] != [2, 6, 4] or free[-1]["transition"] != -1:
        fail("the free mover's published transition states: %r, last %r" % (seen, free[-1]["transition"]))
    in_order(out, "Mover 1", FREE_LINES)
    if free[-1]["state"] != 1:
        fail("the free mover is not disabled once the neighbour took it: state %r" % free[-1]["state"])
    in_order(out, "Mover 2", LEAVING_LINES)
    # Released to the neighbour: disabled on this side.
    if rows[LEAVING][-1]["state"] != 1:
        fail("the leaving mover is not disabled at the end: state %r" % rows[LEAVING][-1]["state"])
    leave = re.search(r"commands\[\d+\] \(\"LeaveSystemAt\"\) on .*: Done(, error (0x[0-9A-F]+))?$", out, re.M)
    if not leave:
        fail("LeaveSystemAt is not final", out)
    if leave.group(2):
        fail("LeaveSystemAt failed with " + leave.group(2), out)
    last = [r for r in rows[LEAVING] if r["state"] == 3][-1]
    if abs(last["x"] - CONNECTION[0]) > TOL or abs(last["y"] - CONNECTION[1]) > TOL or abs(last["vx"]) > TOL:
        fail("the leaving mover is released at (%r, %r), v %r, not at rest at the connection" %
             (last["x"], last["y"], last["vx"]))
    saved = [(int(m.group(1)), int(m.group(2)), int(m.group(3), 16)) for m in re.finditer(
        r"\"Neighbour\" \(0x05030600\): saved message (\d+), type (\d+), value 0x[0-9A-F]+, sending mover "
        r"(0x[0-9A-F]+)", out)]
    if [s[1] for s in saved] != [1, 6, 2, 3, 4, 5, 7, 8] or any(s[2] != LEAVING for s in saved) or \
            [s[0] for s in saved] != list(range(1, 9)):
        fail("the peer's saved messages: %r" % saved, out)
    print("kvhost planar handover: ok")


if __name__ == "__main__":
    main()
