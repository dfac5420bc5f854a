#!/usr/bin/env python3
"""kvhost run of a group example whose MovePath gets a `blend` element after
its first move, on planner selectors without a default planner (the
example's own and 0x2112): the MovePath ends refused with 0x9811819C, never
Active, and the group never leaves its start (every --group-trace row at
rest on the origin, state Standby).

    kvhost_group_blend_refused.py KVHOST EXAMPLE
"""
import csv
import json
import os
import re
import subprocess
import sys
import tempfile

STANDBY = 2


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def variant(config, selector, folder):
    """A copy of the configuration with the blend element and the selector."""
    config = json.loads(json.dumps(config))
    for o in config["objects"]:
        if o["class"].endswith("CM_Group_KCOM"):
            o["parameters"] = [p for p in o["parameters"] if int(str(p.get("pid", 0)), 0) != 0x05030202]
            o["parameters"].append({"pid": "0x05030202", "type": "u16", "value": selector})
    move = next(c for c in config["commands"] if c["command"] == "MovePath")
    blend = {"blend": {}, "bufferMode": "BlendingPrevious", "transition": 0x1003, "transitionParameters": [1],
             "dynLimit": move["path"][0]["dynLimit"]}
    move["path"].insert(1, blend)
    path = os.path.join(folder, "config_%x.json" % selector)
    with open(path, "w") as f:
        json.dump(config, f)
    return path


def main(kvhost, example):
    with open(example) as f:
        config = json.load(f)
    own = next(int(str(p["value"]), 0) for o in config["objects"] if o["class"].endswith("CM_Group_KCOM")
               for p in o["parameters"] if int(str(p.get("pid", 0)), 0) == 0x05030202)
    rows_seen = 0
    for selector in sorted({own, 0x2112}):
        with tempfile.TemporaryDirectory() as folder:
            trace = os.path.join(folder, "group.csv")
            run = subprocess.run([kvhost, "run", variant(config, selector, folder), "--group-trace", trace],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
            out = run.stdout
            if run.returncode != 0 or "no live allocation left" not in out or not out.endswith("kvhost: ok\n"):
                fail("selector 0x%x: run ended with status %d" % (selector, run.returncode), out)
            summary = [l for l in re.findall(r"^commands\[\d+\] .*$", out, re.M) if "MovePath" in l]
            if len(summary) != 1 or "result 0x9811819C" not in summary[0] or "Active" in summary[0]:
                fail("selector 0x%x: the MovePath did not end refused with 0x9811819C: %r" % (selector, summary), out)
            if not re.search(r'"MovePath"\) on .*: refused \(0x9811819C\)', out):
                fail("selector 0x%x: no refusal printed for the MovePath" % selector, out)
            with open(trace) as f:
                rows = list(csv.DictReader(f))
        if not rows:
            fail("selector 0x%x: empty group trace" % selector)
        for r in rows:
            moved = [k for k in r if k.endswith("_position") or k.endswith("_velocity")]
            if any(float(r[k]) != 0 for k in moved if k.startswith("mcs")):
                fail("selector 0x%x: t = %s: the group moved: %r" % (selector, r["time_s"], r))
        if int(rows[-1]["state"]) != STANDBY:
            fail("selector 0x%x: the group ends in state %s" % (selector, rows[-1]["state"]))
        rows_seen += len(rows)
    print("kvhost group blend refused: ok (%d rows)" % rows_seen)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
