#!/usr/bin/python3
"""Draws the axis trace of `kvhost run CONFIG --axis-trace FILE.csv`, or the
group trace of `--group-trace FILE.csv`, to a PNG.

    scripts/plot_trace.py FILE.csv [OUT.png]

Axis trace: one column of three plots per axis: set and actual position, set
velocity, set acceleration over time, with the axis's state changes marked.
Group trace: per group the path in the plane of its first two MCS
coordinates, and over time the path position and velocity and each
coordinate's set position and velocity. OUT.png defaults to FILE.png.
Installs Debian's python3-matplotlib when it is missing.
"""
import csv
import os
import subprocess
import sys


DEBIAN_PYTHON = "/usr/bin/python3"


def ensure_matplotlib():
    """Debian's package serves Debian's python: run under it once installed."""
    try:
        import matplotlib  # noqa: F401
        return
    except ImportError:
        pass
    probe = subprocess.run([DEBIAN_PYTHON, "-c", "import matplotlib"], capture_output=True)
    if probe.returncode != 0:
        sudo = [] if os.geteuid() == 0 else ["sudo"]
        print("installing: python3-matplotlib", file=sys.stderr)
        env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
        subprocess.check_call(sudo + ["apt-get", "update", "-qq"], env=env)
        subprocess.check_call(sudo + ["apt-get", "install", "-y", "-qq", "python3-matplotlib"], env=env)
    if os.path.realpath(sys.executable) != os.path.realpath(DEBIAN_PYTHON):
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + sys.argv)


def read_trace(path):
    axes = {}
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        want = ["time_s", "axis", "set_position", "set_velocity", "set_acceleration", "act_position", "state"]
        if reader.fieldnames != want:
            sys.exit(f"{path}: not an axis trace (columns {reader.fieldnames}, expected {want})")
        for row in reader:
            a = axes.setdefault(row["axis"], {k: [] for k in want})
            for k in want:
                a[k].append(row[k] if k in ("axis", "state") else float(row[k]))
    if not axes:
        sys.exit(f"{path}: no rows")
    return axes


def read_group_trace(path):
    groups = {}
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        for row in reader:
            g = groups.setdefault(row["group"], {k: [] for k in reader.fieldnames})
            for k in reader.fieldnames:
                g[k].append(row[k] if k == "group" else float(row[k]))
    if not groups:
        sys.exit(f"{path}: no rows")
    return groups


def plot_groups(source, target):
    groups = read_group_trace(source)
    ensure_matplotlib()
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, grid = plt.subplots(3, len(groups), figsize=(9 * len(groups), 12), squeeze=False)
    for column, (oid, g) in enumerate(sorted(groups.items())):
        t = g["time_s"]
        plane, path, coords = grid[0][column], grid[1][column], grid[2][column]
        if "mcs2_position" in g:
            plane.plot(g["mcs1_position"], g["mcs2_position"])
            plane.set_aspect("equal", adjustable="datalim")
            plane.set_xlabel("mcs1")
            plane.set_ylabel("mcs2")
        plane.set_title(f"group {oid}")
        path.plot(t, g["path_position"], label="path position")
        path.plot(t, g["path_velocity"], label="path velocity")
        path.legend(loc="best")
        for k in g:
            if k.endswith("_position") and k != "path_position":
                name = k[: -len("_position")]
                coords.plot(t, g[k], label=f"{name} position")
                coords.plot(t, g[name + "_velocity"], "--", label=f"{name} velocity")
        coords.set_xlabel("time (s)")
        coords.legend(loc="best", fontsize=7)
        for ax in (plane, path, coords):
            ax.grid(True, linewidth=0.3)
    fig.tight_layout()
    fig.savefig(target, dpi=90)
    print(f"{target}: {sum(len(g['time_s']) for g in groups.values())} rows of {len(groups)} group(s)")


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__.strip().splitlines()[3].strip())
    source = sys.argv[1]
    target = sys.argv[2] if len(sys.argv) == 3 else os.path.splitext(source)[0] + ".png"
    with open(source, newline="") as f:
        if f.readline().startswith("time_s,group,"):
            return plot_groups(source, target)
    axes = read_trace(source)
    ensure_matplotlib()
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, grid = plt.subplots(3, len(axes), figsize=(9 * len(axes), 8), sharex="col", squeeze=False)
    for column, (oid, a) in enumerate(sorted(axes.items())):
        t = a["time_s"]
        top, middle, bottom = grid[0][column], grid[1][column], grid[2][column]
        top.plot(t, a["set_position"], label="set position")
        top.plot(t, a["act_position"], "--", label="actual position")
        top.set_ylabel("position")
        top.set_title(f"axis {oid}")
        top.legend(loc="best")
        middle.plot(t, a["set_velocity"], color="tab:green")
        middle.set_ylabel("velocity")
        bottom.plot(t, a["set_acceleration"], color="tab:red")
        bottom.set_ylabel("acceleration")
        bottom.set_xlabel("time (s)")
        # A line where the state changes, named on the top plot.
        previous = None
        for time, state in zip(t, a["state"]):
            if state != previous:
                for ax in (top, middle, bottom):
                    ax.axvline(time, color="grey", linewidth=0.6, linestyle=":")
                top.annotate(state, (time, 1.0), xycoords=("data", "axes fraction"), rotation=90,
                             fontsize=7, va="top", ha="right", color="grey")
                previous = state
        for ax in (top, middle, bottom):
            ax.grid(True, linewidth=0.3)
    fig.tight_layout()
    fig.savefig(target, dpi=90)
    print(f"{target}: {sum(len(a['time_s']) for a in axes.values())} rows of {len(axes)} axis(es)")


if __name__ == "__main__":
    main()
