#!/usr/bin/env python3
"""Cycle figures of the host: many objects acting in one cycle, measured
from kvhost's --cycle-record, against an older worktree when one is given.

  scripts/cycle_figures.py configs DIR
      writes the configurations (below) into DIR
  scripts/cycle_figures.py cycles [--old WORKTREE] [--core N] [--runs R] [--only REGEX]
      builds the release kvhost here (and in WORKTREE), runs every
      configuration R times pinned to core N, the two builds interleaved,
      and prints per configuration: steady-cycle median, p99 and worst,
      command-cycle median and worst, the worst MPT cycle (a worst is the
      median of the runs' worsts: the machine preempts a cycle now and
      then), the allocations (heap and module memory) of the dearest steady
      and command cycle; with
      WORKTREE the same for it and the ratios here/old
  scripts/cycle_figures.py bench --old WORKTREE [--core N] [--filter REGEX] [--repetitions K]
      builds the planning and track benchmarks in both trees and prints the
      medians and the ratios here/old: every benchmark of
      bench/coordinated_planning.cpp (the planners' items, the blends) and
      BM_BuildTrackPath and BM_ScanTrackClearanceLength of bench/planar_tracks.cpp;
      --filter narrows both
  scripts/cycle_figures.py tracks [--old WORKTREE] [--core N] [--runs R]
      runs examples/planar_six_tracks.json R times pinned to core N (the
      two builds interleaved) and prints the preparation cycle that enables
      the six tracks (the MPT cycle at 0.100 s: median and worst of the
      runs) and the worst MPT cycle of each run, with WORKTREE its figures
      and the ratios here/old
  scripts/cycle_figures.py identical --old WORKTREE
      runs every run configuration of examples/ and the configurations
      above with --axis-trace, --group-trace and --planar-trace on both
      builds and compares stdout, stderr and the trace files, apart from
      the lines that report wall-clock times and the libraries' build
      times (see WALL_CLOCK and BUILD_TIME below)

A WORKTREE whose kvhost lacks --cycle-record gets this tree's recording
commit applied (uncommitted) before it is built; its other files are left as
they are. Builds go to build/release of each tree (-O2, the run.sh flags);
the benchmarks to build/cycle-bench.

Configurations (N host point-to-point axes under one McInstance, tasks as in
examples/axis_move.json):
  axes-N-cruise   axis k takes one MoveAbsolute to 1e6 (v 10, a = d 100,
                  j 1000) at k mod 50 ms
  axes-N-burst    every axis takes a MoveAbsolute between 0 and 100 (v 100,
                  a = d 1000, j 10000) in the same cycle, every 1.5 s
  groups-G-same   G copies of examples/group_path.json's XY group, each with
                  its own two axes, take the example's MovePath in the same
                  cycle, every 1.5 s
  groups-G-staggered  the same, group g 37 ms x g later
A command cycle is the dearer of the MET cycles at t and t + 1 ms after a
command's instant t; a steady cycle any other MET cycle after the first second.
"""
import argparse
import copy
import csv
import difflib
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MET, MPT = "0x03010010", "0x03010020"
RUN_MS = 9000
PERIOD_MS = 1500
AXIS_COUNTS = (1, 10, 100)
GROUP_COUNTS = (1, 5, 10, 20)
STAGGER_MS = 37

# Lines that carry wall-clock time and so differ from run to run: the task
# load the McInstance reports (busy times) and a JSON "dcTimeStamp".
WALL_CLOCK = [re.compile(r"task load"), re.compile(r'"dcTimeStamp"\s*:\s*[0-9]+')]
# The time a library was compiled, which its load line names: masked alone,
# so the rest of the line is still compared.
BUILD_TIME = re.compile(r"built on [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}")


# ---- configurations ----------------------------------------------------------------------

def axis_oid(k):
    return "0x%08X" % (0x05010100 + k)


def axes_config(n, mode, run_ms=RUN_MS):
    cfg = {
        "modules": ["Movarin.kmx", "Trelvan.kmx", "Brisko.kmx", "Quandel.kmx"],
        "tasks": [
            {"oid": MET, "name": "MET", "cycleTimeUs": 1000, "core": 1},
            {"oid": MPT, "name": "MPT", "cycleTimeUs": 4000, "core": 2},
            {"oid": "0x03000011", "name": "JSON application", "cycleTimeUs": 10000, "core": 0},
        ],
        "objects": [{"class": "MCInstance_KCOM", "oid": "0x05010000", "name": "MC Instance",
                     "parameters": [{"pid": "0x03002060", "type": "u32", "value": MET},
                                    {"pid": "0x03002061", "type": "u32", "value": MPT}]}],
        "run": {"timeMs": run_ms},
    }
    for k in range(n):
        cfg["objects"].append({"class": "HostPtpAxis", "oid": axis_oid(k), "name": "Axis%d" % (k + 1),
                               "parent": "0x05010000"})
    cmds = []
    if mode == "cruise":
        for k in range(n):
            cmds.append({"timeMs": k % 50, "axis": axis_oid(k), "command": "MoveAbsolute", "targetPosition": 1e6,
                         "dynLimit": {"velocity": 10, "acceleration": 100, "deceleration": 100, "jerk": 1000}})
    else:
        for i, t in enumerate(range(0, run_ms, PERIOD_MS)):
            for k in range(n):
                cmds.append({"timeMs": t, "axis": axis_oid(k), "command": "MoveAbsolute",
                             "targetPosition": 100.0 if i % 2 == 0 else 0.0,
                             "dynLimit": {"velocity": 100, "acceleration": 1000, "deceleration": 1000,
                                          "jerk": 10000}})
    cmds.sort(key=lambda c: c["timeMs"])
    cfg["commands"] = cmds
    return cfg


def groups_config(g_count, staggered, run_ms=RUN_MS):
    ex = json.load(open(os.path.join(ROOT, "examples", "group_path.json")))
    cfg = {"modules": ex["modules"], "tasks": ex["tasks"]}
    instance = next(o for o in ex["objects"] if o["class"] == "MCInstance_KCOM")
    axes = [o for o in ex["objects"] if o["class"] == "HostPtpAxis"]
    group = next(o for o in ex["objects"] if "CM_Group" in o["class"])
    move = next(c for c in ex["commands"] if c["command"] == "MovePath")
    objects, cmds = [instance], []
    for g in range(g_count):
        oids = []
        for k, axis in enumerate(axes):
            a = copy.deepcopy(axis)
            a["oid"] = "0x%08X" % (0x05010101 + len(axes) * g + k)
            a["name"] = "%s%d" % (axis["name"], g + 1)
            objects.append(a)
            oids.append(a["oid"])
        gr = copy.deepcopy(group)
        gr["oid"] = "0x%08X" % (0x05010400 + g)
        gr["name"] = "%s%d" % (group["name"], g + 1)
        objects.append(gr)
        for k, oid in enumerate(oids):
            cmds.append({"timeMs": 0, "group": gr["oid"], "command": "AddAxisToGroup", "kind": 1,
                         "value": 512 + k, "axis": oid})
        cmds.append({"timeMs": 2, "group": gr["oid"], "command": "GroupEnable"})
        t = move["timeMs"] + (STAGGER_MS * g if staggered else 0)
        while t < run_ms - 500:
            m = copy.deepcopy(move)
            m["group"] = gr["oid"]
            m["timeMs"] = t
            cmds.append(m)
            t += PERIOD_MS
    cmds.sort(key=lambda c: c["timeMs"])
    cfg["objects"] = objects
    cfg["commands"] = cmds
    cfg["run"] = {"timeMs": run_ms}
    return cfg


def all_configs():
    out = {}
    for n in AXIS_COUNTS:
        for mode in ("cruise", "burst"):
            out["axes-%d-%s" % (n, mode)] = axes_config(n, mode)
    for g in GROUP_COUNTS:
        for staggered in (False, True):
            out["groups-%d-%s" % (g, "staggered" if staggered else "same")] = groups_config(g, staggered)
    return out


def write_configs(directory):
    os.makedirs(directory, exist_ok=True)
    paths = {}
    for name, cfg in all_configs().items():
        path = os.path.join(directory, name + ".json")
        with open(path, "w") as f:
            json.dump(cfg, f, indent=1)
        paths[name] = path
    return paths


def command_instants(cfg):
    """The ms of the commands that start motion: MoveAbsolute and MovePath."""
    return sorted({c["timeMs"] for c in cfg["commands"] if c["command"] in ("MoveAbsolute", "MovePath")})


# ---- builds ------------------------------------------------------------------------------

def sh(script, cwd):
    subprocess.run(["bash", "-c", "set -euo pipefail\n" + script], cwd=cwd, check=True)


def build(tree, targets, folder="build/release", bench=False):
    print("building %s in %s" % (" ".join(targets), tree), file=sys.stderr, flush=True)
    sh('source scripts/deps.sh && kv_ccache_env\n'
       'cmake -S . -B %s -G Ninja "${KV_LAUNCHER[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo '
       '-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1" -DKV_WERROR=ON %s >/dev/null\n'
       'cmake --build %s -j "${KV_JOBS:-3}" --target %s >/dev/null'
       % (folder, "-DKV_BENCH=ON" if bench else "", folder, " ".join(targets)), tree)
    return os.path.join(tree, folder)


def recording_commit():
    """This tree's commit that added the cycle record to kvhost."""
    out = subprocess.run(["git", "log", "--diff-filter=A", "--format=%H", "-1", "--",
                          "platform/host/cycle_record.h"], cwd=ROOT, capture_output=True, text=True, check=True)
    return out.stdout.strip()


def prepare_old(old):
    source = os.path.join(old, "platform", "kvhost", "kvhost.cpp")
    if "--cycle-record" not in open(source).read():
        commit = recording_commit()
        print("applying %s (the cycle record) to %s" % (commit[:8], old), file=sys.stderr)
        diff = subprocess.run(["git", "diff", commit + "^", commit], cwd=ROOT, capture_output=True,
                              check=True).stdout
        subprocess.run(["git", "apply"], cwd=old, input=diff, check=True)
    return build(old, ["kvhost"])


# ---- cycles ------------------------------------------------------------------------------

def run_kvhost(bindir, config, core, record, extra=(), cwd=None, timeout=600):
    cmd = ["taskset", "-c", str(core), os.path.join(bindir, "kvhost"), "run", config, "--modules", bindir,
           "--cycle-record", record] + list(extra)
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, cwd=cwd,
                   timeout=timeout)


def read_record(path):
    met, mpt = {}, []
    with open(path) as f:
        for r in csv.DictReader(f):
            row = (int(r["busy_ns"]) / 1000.0, int(r["heap"]), int(r["module"]))
            if r["task"] == MET:
                met[round(float(r["time_s"]) * 1000)] = row
            elif r["task"] == MPT:
                mpt.append(row)
    return met, mpt


class Figures:
    """Cycles pooled over the runs of one configuration on one build."""

    def __init__(self):
        self.steady, self.command, self.mpt = [], [], []
        # each run's worst: a shared machine preempts a cycle now and then,
        # so the worst printed is the median of the runs' worsts
        self.worst = {"steady": [], "cmd": [], "MPT": []}
        self.steady_alloc = (0, 0)
        self.command_alloc = (0, 0)

    def add(self, met, mpt, instants):
        counts = (len(self.steady), len(self.command), len(self.mpt))
        near = set()
        for t in instants:
            near |= {t, t + 1}
            a, b = met.get(t, (0.0, 0, 0)), met.get(t + 1, (0.0, 0, 0))
            self.command.append(max(a[0], b[0]))
            self.command_alloc = (max(self.command_alloc[0], a[1] + b[1]),
                                  max(self.command_alloc[1], a[2] + b[2]))
        for t, (busy, heap, module) in met.items():
            if t > 1000 and t not in near:
                self.steady.append(busy)
                self.steady_alloc = (max(self.steady_alloc[0], heap), max(self.steady_alloc[1], module))
        self.mpt += [busy for busy, _, _ in mpt]
        for key, values, start in (("steady", self.steady, counts[0]), ("cmd", self.command, counts[1]),
                                   ("MPT", self.mpt, counts[2])):
            if len(values) > start:
                self.worst[key].append(max(values[start:]))

    def values(self):
        s = sorted(self.steady)
        pick = lambda v, f: f(v) if v else float("nan")
        return {
            "steady med": pick(s, statistics.median),
            "steady p99": pick(s, lambda v: v[min(len(v) - 1, int(len(v) * 0.99))]),
            "steady worst": pick(self.worst["steady"], statistics.median),
            "cmd med": pick(self.command, statistics.median),
            "cmd worst": pick(self.worst["cmd"], statistics.median),
            "MPT worst": pick(self.worst["MPT"], statistics.median),
            "steady alloc": "%d/%d" % self.steady_alloc,
            "cmd alloc": "%d/%d" % self.command_alloc,
        }


COLUMNS = ["steady med", "steady p99", "steady worst", "cmd med", "cmd worst", "MPT worst", "steady alloc",
           "cmd alloc"]


def cycles(args):
    builds = [("here", build(ROOT, ["kvhost"]))]
    if args.old:
        builds.append(("old", prepare_old(os.path.abspath(args.old))))
    work = tempfile.mkdtemp(prefix="cycle-figures-")
    paths = write_configs(os.path.join(work, "configs"))
    configs = all_configs()
    names = [n for n in paths if not args.only or re.search(args.only, n)]
    results = {}
    for name in names:
        instants = command_instants(configs[name])
        figs = {label: Figures() for label, _ in builds}
        for r in range(args.runs):
            # interleaved, the order alternating, so drifts of the machine fall on both
            order = builds if r % 2 == 0 else builds[::-1]
            for label, bindir in order:
                record = os.path.join(work, "%s-%s.csv" % (name, label))
                run_kvhost(os.path.join(bindir, "bin"), paths[name], args.core, record)
                figs[label].add(*read_record(record), instants)
        results[name] = {label: f.values() for label, f in figs.items()}
        print("done %s" % name, file=sys.stderr, flush=True)
    shutil.rmtree(work)
    print("times in us; medians and p99 over the runs' cycles together, worst = the median of the runs' worst "
          "cycles; alloc = heap/module allocations of the dearest cycle; %d runs each, core %d"
          % (args.runs, args.core))
    head = "%-22s %-5s" % ("configuration", "build") + "".join("%13s" % c for c in COLUMNS)
    print(head)
    for name in names:
        for label, _ in builds:
            v = results[name][label]
            print("%-22s %-5s" % (name, label) + "".join(
                "%13s" % v[c] if isinstance(v[c], str) else "%13.1f" % v[c] for c in COLUMNS))
        if args.old:
            h, o = results[name]["here"], results[name]["old"]
            print("%-22s %-5s" % (name, "ratio") + "".join(
                "%13s" % "" if isinstance(h[c], str) else "%13.2f" % (h[c] / o[c] if o[c] else float("nan"))
                for c in COLUMNS))


# ---- the six tracks ----------------------------------------------------------------------

SIX_TRACKS = os.path.join(ROOT, "examples", "planar_six_tracks.json")
SIX_TRACKS_ENABLE_MS = 100


def tracks(args):
    builds = [("here", build(ROOT, ["kvhost"]))]
    if args.old:
        builds.append(("old", prepare_old(os.path.abspath(args.old))))
    work = tempfile.mkdtemp(prefix="cycle-tracks-")
    enable = {label: [] for label, _ in builds}
    worst = {label: [] for label, _ in builds}
    for r in range(args.runs):
        order = builds if r % 2 == 0 else builds[::-1]
        for label, bindir in order:
            record = os.path.join(work, "%s.csv" % label)
            run_kvhost(os.path.join(bindir, "bin"), SIX_TRACKS, args.core, record)
            rows = []
            with open(record) as f:
                for row in csv.DictReader(f):
                    if row["task"] == MPT:
                        rows.append((round(float(row["time_s"]) * 1000), int(row["busy_ns"]) / 1000.0))
            enable[label] += [busy for t, busy in rows if t == SIX_TRACKS_ENABLE_MS]
            worst[label].append(max(busy for _, busy in rows))
    shutil.rmtree(work)
    print("examples/planar_six_tracks.json, times in us, %d runs, core %d: the MPT cycle at %d ms that enables "
          "the six tracks, and each run's worst MPT cycle" % (args.runs, args.core, SIX_TRACKS_ENABLE_MS))
    print("%-6s %14s %14s %14s" % ("build", "enable med", "enable worst", "MPT worst med"))
    values = {}
    for label, _ in builds:
        v = (statistics.median(enable[label]), max(enable[label]), statistics.median(worst[label]))
        values[label] = v
        print("%-6s %14.1f %14.1f %14.1f" % ((label,) + v))
    if args.old:
        print("%-6s %14.2f %14.2f %14.2f" % (("ratio",) + tuple(h / o for h, o in zip(values["here"], values["old"]))))


# ---- benchmarks --------------------------------------------------------------------------

BENCHES = [("coordinated_planning", ""), ("planar_tracks", "BM_BuildTrackPath|BM_ScanTrackClearanceLength")]


def bench(args):
    old = os.path.abspath(args.old)
    rows = {}
    for name, default_filter in BENCHES:
        target = "bench_" + name
        here = build(ROOT, [target], "build/cycle-bench", bench=True)
        # the same benchmark file in both trees where the old one builds it
        mine = os.path.join(ROOT, "bench", name + ".cpp")
        theirs = os.path.join(old, "bench", name + ".cpp")
        kept = open(theirs).read()
        if kept != open(mine).read():
            shutil.copy(mine, theirs)
        try:
            there = build(old, [target], "build/cycle-bench", bench=True)
        except subprocess.CalledProcessError:
            print("%s: the old tree does not build this tree's file; its own is measured" % target,
                  file=sys.stderr)
            open(theirs, "w").write(kept)
            there = build(old, [target], "build/cycle-bench", bench=True)
        finally:
            # the old tree keeps its own file
            if open(theirs).read() != kept:
                open(theirs, "w").write(kept)
        flt = args.filter or default_filter
        for rnd in range(2):
            for label, folder in (("here", here), ("old", there)) if rnd == 0 else (("old", there), ("here", here)):
                out = os.path.join(tempfile.gettempdir(), "cycle-bench-%s-%d.json" % (label, os.getpid()))
                cmd = ["taskset", "-c", str(args.core), os.path.join(folder, "bench", target),
                       "--benchmark_repetitions=%d" % args.repetitions, "--benchmark_report_aggregates_only=true",
                       "--benchmark_out=" + out, "--benchmark_out_format=json"]
                if flt:
                    cmd.append("--benchmark_filter=" + flt)
                subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
                # A filter that matches nothing in this file leaves the output empty.
                text = open(out).read()
                os.remove(out)
                for b in json.loads(text)["benchmarks"] if text.strip() else []:
                    if b.get("aggregate_name") != "median":
                        continue
                    ns = b["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
                    key = (target, b["run_name"])
                    cur = rows.setdefault(key, {}).get(label)
                    rows[key][label] = ns if cur is None else min(cur, ns)
    print("median ns per call, the better of two interleaved rounds of %d repetitions, core %d"
          % (args.repetitions, args.core))
    print("%-60s %14s %14s %8s" % ("benchmark", "here", "old", "ratio"))
    for (target, name), v in rows.items():
        h, o = v.get("here"), v.get("old")
        ratio = "%8.2f" % (h / o) if h and o else "%8s" % "-"
        print("%-60s %14s %14s %s" % (name[:60], "%.0f" % h if h else "-", "%.0f" % o if o else "-", ratio))


# ---- bit for bit -------------------------------------------------------------------------

def masked(text):
    out = []
    for line in text.splitlines():
        line = BUILD_TIME.sub("built on <build time>", line)
        for pattern in WALL_CLOCK:
            if pattern.search(line):
                line = "<wall clock>"
                break
        out.append(line)
    return out


def identical(args):
    old = os.path.abspath(args.old)
    here_bin = os.path.join(build(ROOT, ["kvhost"]), "bin")
    old_bin = os.path.join(prepare_old(old), "bin")
    work = tempfile.mkdtemp(prefix="cycle-identical-")
    configs = {}
    for f in sorted(os.listdir(os.path.join(ROOT, "examples"))):
        path = os.path.join(ROOT, "examples", f)
        if f.endswith(".json") and "tasks" in json.load(open(path)):
            configs["examples/" + f] = path
    for name, path in write_configs(os.path.join(work, "configs")).items():
        configs[name] = path
    traces = ("axis", "group", "planar")
    differing = 0
    for name, path in configs.items():
        outputs = {}
        for label, bindir in (("here", here_bin), ("old", old_bin)):
            d = os.path.join(work, label)
            shutil.rmtree(d, ignore_errors=True)
            os.makedirs(d)
            extra = []
            for t in traces:
                extra += ["--%s-trace" % t, os.path.join(d, t + ".csv")]
            # from the tree root, where the examples' relative paths lead
            p = subprocess.run([os.path.join(bindir, "kvhost"), "run", path, "--modules", bindir] + extra,
                               capture_output=True, text=True, cwd=ROOT, timeout=args.timeout)
            files = {"rc": [str(p.returncode)], "stdout": masked(p.stdout.replace(d, "<dir>")),
                     "stderr": masked(p.stderr.replace(d, "<dir>"))}
            for t in traces:
                tp = os.path.join(d, t + ".csv")
                files[t + ".csv"] = open(tp).read().splitlines() if os.path.exists(tp) else ["<none>"]
            outputs[label] = files
        bad = [k for k in outputs["here"] if outputs["here"][k] != outputs["old"][k]]
        lines = sum(len(v) for v in outputs["here"].values())
        if bad:
            differing += 1
            print("DIFFERS %-36s %s" % (name, ", ".join(bad)))
            for k in bad:
                for line in list(difflib.unified_diff(outputs["old"][k], outputs["here"][k], "old/" + k,
                                                      "here/" + k, lineterm="", n=1))[:12]:
                    print("    " + line)
        else:
            print("same    %-36s rc %s, %d lines" % (name, outputs["here"]["rc"][0], lines))
    shutil.rmtree(work)
    print("%d of %d configurations differ" % (differing, len(configs)))
    return 1 if differing else 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="mode", required=True)
    c = sub.add_parser("configs")
    c.add_argument("dir")
    c = sub.add_parser("cycles")
    c.add_argument("--old")
    c.add_argument("--core", type=int, default=6)
    c.add_argument("--runs", type=int, default=3)
    c.add_argument("--only")
    c = sub.add_parser("bench")
    c.add_argument("--old", required=True)
    c.add_argument("--core", type=int, default=6)
    c.add_argument("--filter")
    c.add_argument("--repetitions", type=int, default=3)
    c = sub.add_parser("tracks")
    c.add_argument("--old")
    c.add_argument("--core", type=int, default=6)
    c.add_argument("--runs", type=int, default=5)
    c = sub.add_parser("identical")
    c.add_argument("--old", required=True)
    c.add_argument("--timeout", type=int, default=600)
    args = p.parse_args()
    if args.mode == "configs":
        for name, path in write_configs(args.dir).items():
            print(path)
        return 0
    return {"cycles": cycles, "bench": bench, "tracks": tracks, "identical": identical}[args.mode](args) or 0


if __name__ == "__main__":
    sys.exit(main())
