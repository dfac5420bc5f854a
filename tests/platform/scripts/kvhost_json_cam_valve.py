#!/usr/bin/env python3
"""kvhost run of the cam table, valve curve and linear mover example on a
free loopback port, reached through the JSON client: new points for the cam
table, whose sampled curve and whose couplings' interface (the host's Pex
group of the cam table) then follow the closed form of the new law; the
valve curve read, written and read back unchanged; a MoveToPosition of the
mover polled to Done at its target, Disable and Enable; every answer parsed
by the json module; SIGINT ends the run, which must leave nothing allocated.

    kvhost_json_cam_valve.py KVHOST EXAMPLE CLIENT
"""
import importlib.util
import struct
import sys
import time

from kvhost_json_tool import Tool as JsonTool
from kvhost_run import fail, run_with_port

CAM, VALVE, MOVER = 0x05010200, 0x05010300, 0x05010100
COUPLINGS_GROUP = 0x05FF0053


class Tool(JsonTool):
    def couplings(self, oid, xs):
        """{y, dy, ddy} at each x through the couplings' interface of the
        cam table (the host's group 0x05FF0053)."""
        self.invoke += 1
        result, full, data = self.client.request(self.sock, struct.pack("<%dd" % len(xs), *xs),
                                                 group=COUPLINGS_GROUP, oid=oid, invoke_id=self.invoke)
        if result != 0 or full != 24 * len(xs) or len(data) != full:
            fail("couplings' evaluation: result 0x%08x, %d of %d bytes" % (result, len(data), full))
        values = struct.unpack("<%dd" % (3 * len(xs)), data)
        return [values[3 * i:3 * i + 3] for i in range(len(xs))]

    def mover(self, section):
        return self.handler("QD6.LinearMotion.getInstance", MOVER, {section: True})[section]


def rest_to_rest(t):
    return t * t * t * (10 - 15 * t + 6 * t * t)


def checks(tool):
    # New points: the rest-to-rest law from (0, 0) to (2, 4).
    points = [{"functionType": "Polynom5", "x": 0, "y": 0, "dy": 0, "ddy": 0},
              {"functionType": "Polynom5", "x": 2, "y": 4, "dy": 0, "ddy": 0}]
    tool.handler("QD6.Camming.setCamTable", CAM, {"pointsInfo": points})
    body = tool.handler("QD6.Camming.getCamTable", CAM, {"oid": CAM, "dataPoints": True})
    samples = body["dataPoints"]
    if len(samples) != 101 or abs(samples[-1]["x"] - 2) > 1e-12:
        fail("cam samples: %r" % samples[-3:])
    for s in samples:
        if abs(s["y"] - 4 * rest_to_rest(s["x"] / 2)) > 1e-9:
            fail("cam sample %r" % s)
    if [p["x"] for p in body["camTablePointsInfo"]] != [0, 2]:
        fail("cam points: %r" % body["camTablePointsInfo"])
    # The couplings' interface of the same object evaluates the new law.
    xs = [0.0, 0.3, 0.5, 1.0, 1.25, 1.7, 2.0]
    for x, (y, dy, ddy) in zip(xs, tool.couplings(CAM, xs)):
        t = x / 2
        if abs(y - 4 * rest_to_rest(t)) > 1e-12 or abs(dy - 60 * t * t * (1 - t) ** 2) > 1e-12 or \
                abs(ddy - 60 * t * (1 - 3 * t + 2 * t * t)) > 1e-9:
            fail("couplings' evaluation at %r: %r" % (x, (y, dy, ddy)))

    # The valve curve: read, replaced, read back as written.
    curve = tool.handler("QD6.FluidPower.getValveCurve", VALVE,
                         {"oid": VALVE, "dataPoints": True, "fetchExtrapolatedPoints": True})
    got = curve["valveCharacteristicPoints"]
    if [p["isExtrapolated"] for p in got] != [True, False, False, False, True]:
        fail("valve curve: %r" % got)
    new = [{"spoolPosition": -1.0, "velocity": -0.9}, {"spoolPosition": -0.25, "velocity": -0.2},
           {"spoolPosition": 0.0, "velocity": 0.0}, {"spoolPosition": 0.4, "velocity": 0.7},
           {"spoolPosition": 1.0, "velocity": 1.1}]
    tool.handler("QD6.FluidPower.setValveCurve", VALVE, {"points": new})
    back = tool.handler("QD6.FluidPower.getValveCurve", VALVE, {"oid": VALVE, "dataPoints": True})
    if [(p["spoolPosition"], p["velocity"]) for p in back["valveCharacteristicPoints"]] != \
            [(p["spoolPosition"], p["velocity"]) for p in new]:
        fail("valve curve after the write: %r" % back)

    # The mover: to 5, Done there; disabled and enabled again.
    invoke = tool.command("QD6.LinearMotion.MoveToPosition", MOVER,
                          {"targetPosition": 5, "dynLimit": {"velocity": 10, "acceleration": 100,
                                                             "deceleration": 100, "jerk": 1000}})
    tool.wait_done(MOVER, invoke)
    act = tool.mover("mcToPlcAct")
    if abs(act["position"] - 5) > 1e-9:
        fail("mover at %r" % act)
    tool.wait_done(MOVER, tool.command("QD6.LinearMotion.Disable", MOVER, {}))
    if tool.mover("mcToPlcStd")["state"] != "Disabled":
        fail("mover not disabled")
    tool.wait_done(MOVER, tool.command("QD6.LinearMotion.Enable", MOVER, {}))
    deadline = time.time() + 10
    while tool.mover("mcToPlcStd")["state"] != "Standstill":
        if time.time() > deadline:
            fail("mover not enabled again")
        time.sleep(0.05)


def main():
    kvhost, example, script = sys.argv[1:4]
    spec = importlib.util.spec_from_file_location("json_client", script)
    client = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(client)
    run_with_port(kvhost, example, lambda port: checks(Tool(client, port)))
    print("kvhost JSON cam, valve and mover: ok")


if __name__ == "__main__":
    main()
