#!/usr/bin/env python3
"""kvhost run of the JSON axis example on a free loopback port, reached
through the JSON client: a MoveAbsolute of the first axis polled to Done,
its set position then exactly the target and the axis's command history
listing it with its description; a MoveJog of the second axis kept alive by
"mcContinuousUpdate" every 100 ms, which moves and, once the updates stop,
begins to stop within its time-out plus one cycle of the last update (read
from the axis trace); the second axis geared to the moving first until in
sync; the encoder following the first; every answer parsed by the json
module; SIGINT ends the run, which must leave nothing allocated.

    kvhost_json_axis.py KVHOST EXAMPLE CLIENT
"""
import csv
import importlib.util
import os
import sys
import tempfile
import time

from kvhost_json_tool import Tool as JsonTool
from kvhost_run import fail, run_with_port

AXIS1, AXIS2, ENCODER = 0x05010100, 0x05010110, 0x05010120
CYCLE = 0.001
JOG_TIMEOUT = 0.3


class Tool(JsonTool):
    def feedback(self, oid, invoke, kind="mcFeedback"):
        a = self.ask({"requestType": kind, "objectId": oid, "invokeId": invoke})
        if not a["header"]["success"]:
            fail("%s %d: %r" % (kind, invoke, a))
        return a.get("body", {})

    def wait(self, oid, invoke, done, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            body = self.feedback(oid, invoke)
            if done(body):
                return body
            if body.get("state") not in ("Init", "Ready", "Active", "Done", None):
                fail("command %d: %r" % (invoke, body))
            time.sleep(0.05)
        fail("command %d: not there in %d s: %r" % (invoke, seconds, body))

    def axis(self, oid, group):
        return self.handler("QD6.Ptp.getInstance", oid, {group: True})[group]


def move_and_history(tool):
    limits = {"velocity": 10, "acceleration": 2, "deceleration": 2, "jerk": 10}
    invoke = tool.command("QD6.Ptp.MoveAbsolute", AXIS1, {"targetPosition": 100, "dynLimit": limits})
    tool.wait(AXIS1, invoke, lambda b: b.get("state") == "Done", 60)
    position = tool.axis(AXIS1, "mcToPlcSet")["position"]
    if position != 100:
        fail("set position after the move: %r" % position)
    a = tool.ask({"requestType": "mcCommandHistory", "objectId": AXIS1})
    commands = a["body"].get("commands", [])
    if not a["header"]["success"] or not commands:
        fail("history: %r" % a)
    want = {"commandType": "MoveAbsolute", "targetPosition": 100.0, "dynLimit": limits, "bufferMode": "Aborting"}
    if commands[0]["parameters"] != want or commands[0]["feedback"].get("state") != "Done":
        fail("history's newest: %r" % commands[0])


def stamp(tool, oid):
    return tool.axis(oid, "mcToPlcStd")["dcTimeStamp"] / 1e9


def jog(tool):
    invoke = tool.command("QD6.Ptp.MoveJog", AXIS2, {"targetVelocity": 5, "dynLimit": {
        "acceleration": 100, "deceleration": 100, "jerk": 1000}})
    for _ in range(12):
        tool.feedback(AXIS2, invoke, "mcContinuousUpdate")
        time.sleep(0.1)
    before = stamp(tool, AXIS2)
    tool.feedback(AXIS2, invoke, "mcContinuousUpdate")
    after = stamp(tool, AXIS2)
    if tool.axis(AXIS2, "mcToPlcStd")["axisState"] != "ContinuousMotion":
        fail("the jog does not run: %r" % tool.axis(AXIS2, "mcToPlcStd"))
    tool.wait(AXIS2, invoke, lambda b: b.get("state") in ("Done", "Aborted"), 10)
    deadline = time.time() + 10
    while tool.axis(AXIS2, "mcToPlcStd")["axisState"] != "Standstill":
        if time.time() > deadline:
            fail("axis 2 does not come to rest after the jog")
        time.sleep(0.05)
    return before, after


def gear(tool):
    tool.command("QD6.Ptp.MoveVelocity", AXIS1, {"targetVelocity": 4, "dynLimit": {
        "acceleration": 50, "deceleration": 50, "jerk": 500}})
    time.sleep(0.5)
    invoke = tool.command("QD6.Ptp.GearIn", AXIS2, {"masterAxisOid": AXIS1, "gearRatioNumerator": 1,
                                                    "gearRatioDenominator": 2,
                                                    "dynLimit": {"acceleration": 50, "deceleration": 50,
                                                                 "jerk": 500}})
    body = tool.wait(AXIS2, invoke, lambda b: b.get("inSync") is True, 30)
    if body.get("masterHasError") is not False or "startSync" not in body:
        fail("gear feedback: %r" % body)
    velocity = tool.axis(AXIS2, "mcToPlcSet")["velocity"]
    if abs(velocity - 2) > 1e-9:
        fail("geared velocity %r" % velocity)
    # A given "dynLimit" brings its own velocity: without one it is no value.
    tool.command("QD6.Ptp.Halt", AXIS1, {"dynLimit": {"velocity": "#Maximum", "deceleration": 50, "jerk": 500}})


def encoder(tool):
    body = tool.handler("QD6.EncoderAxis.getInstance", ENCODER, {"mcToPlcStd": True, "mcToPlcAct": True})
    act = tool.axis(AXIS1, "mcToPlcAct")["position"]
    if not body["mcToPlcStd"]["isPositionValid"] or abs(body["mcToPlcAct"]["position"] - act) > 10:
        fail("encoder %r against axis 1 at %r" % (body, act))
    invoke = tool.command("QD6.EncoderAxis.SetHomingState", ENCODER, {"mode": "ResetIsPositionValid"})
    tool.wait(ENCODER, invoke, lambda b: b.get("state") == "Done", 5)
    if tool.handler("QD6.EncoderAxis.getInstance", ENCODER, {"mcToPlcStd": True})["mcToPlcStd"]["isPositionValid"]:
        fail("encoder still valid")
    names = tool.handler("QD6.EncoderAxis.getSupportedCommands", ENCODER, {})["supportedCommands"]
    if names != ["QD6.EncoderAxis.Reset", "QD6.EncoderAxis.SetPosition", "QD6.EncoderAxis.SetHomingState"]:
        fail("encoder commands %r" % names)
    listed = tool.handler("QD6.Ptp.getInstances", AXIS1, {"axes": [AXIS1, AXIS2], "filters": [
        {"id": "error", "value": False}]})["axes"]
    if [a["oid"] for a in listed] != [AXIS1, AXIS2] or len(listed[0]["data"]) != 9:
        fail("listing %r" % listed)


def check_jog_trace(path, before, after):
    rows = [r for r in csv.DictReader(open(path)) if int(r["axis"], 16) == AXIS2]
    moving = [r for r in rows if r["state"] == "ContinuousMotion"]
    if not moving or max(float(r["set_velocity"]) for r in moving) < 5 - 1e-9:
        fail("the jog never ran at its velocity")
    # The first cycle after the last update that no longer jogs.
    end = next((float(r["time_s"]) for r in rows
                if float(r["time_s"]) > before and r["state"] != "ContinuousMotion"), None)
    if end is None:
        fail("the jog never ended")
    # The update written before the stamp `after` was read is taken by the
    # axis's next cycle at the latest, one cycle after that stamp.
    if end > after + CYCLE + JOG_TIMEOUT + CYCLE + 1e-6 or end < before + JOG_TIMEOUT - CYCLE - 1e-6:
        fail("the jog ended at %.4f s, the last update between %.4f and %.4f s" % (end, before, after))
    print("jog: last update between %.4f and %.4f s, ended at %.4f s" % (before, after, end))


def main():
    kvhost, example, script = sys.argv[1:4]
    spec = importlib.util.spec_from_file_location("json_client", script)
    client = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(client)
    trace = tempfile.NamedTemporaryFile(suffix=".csv", delete=False)
    trace.close()
    found = {}

    def checks(port):
        tool = Tool(client, port)
        move_and_history(tool)
        found["jog"] = jog(tool)
        gear(tool)
        encoder(tool)

    try:
        run_with_port(kvhost, example, checks, timeout=120, args=("--axis-trace", trace.name))
        check_jog_trace(trace.name, *found["jog"])
    finally:
        os.unlink(trace.name)
    print("kvhost JSON axes: ok")


if __name__ == "__main__":
    main()
