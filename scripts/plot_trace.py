#!/usr/bin/python3
"""Draws the axis trace of `kvhost run CONFIG --axis-trace FILE.csv`, the
group trace of `--group-trace FILE.csv` or the planar trace of
`--planar-trace FILE.csv` to a PNG.

    scripts/plot_trace.py FILE.csv [OUT.png] [--gap AXIS_A AXIS_B GAP]

Axis trace: one column of three plots per axis: set and actual position, set
velocity, set acceleration over time, with the axis's state changes marked.
Group trace: per group the path in the plane of its first two MCS
coordinates, and over time the path position and velocity and each
coordinate's set position and velocity. Planar trace: each mover's path
over the tiles, the tracks as the movers ran them (their on-track rows), and
x, y and the speed over time. OUT.png defaults to
FILE.png.
--gap (axis trace): a second panel below with the distance of the two axes'
set positions (AXIS_A minus AXIS_B, axes by the trace's "axis" column) over
time and GAP as a dashed line.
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
        # Newer traces add the guarded flag.
        if reader.fieldnames not in (want, want + ["guarded"]):
            sys.exit(f"{path}: not an axis trace (columns {reader.fieldnames}, expected {want})")
        for row in reader:
            a = axes.setdefault(row["axis"], {k: [] for k in want})
            for k in want:
                a[k].append(row[k] if k in ("axis", "state") else float(row[k]))
    if not axes:
        sys.exit(f"{path}: no rows")
    return axes


def columns_by(lines, key, path):
    """{value of `key`: {column: values}} of CSV lines; numbers but `key`, an
    empty field (a group's in_sync while it tracks nothing) NaN."""
    out = {}
    reader = csv.DictReader(lines)
    for row in reader:
        g = out.setdefault(row[key], {k: [] for k in reader.fieldnames})
        for k in reader.fieldnames:
            g[k].append(row[k] if k == key else float(row[k]) if row[k] != "" else float("nan"))
    if not out:
        sys.exit(f"{path}: no rows")
    return out


def read_group_trace(path):
    with open(path, newline="") as f:
        return columns_by(f, "group", path)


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


def read_planar_trace(path):
    """(stator rectangles, {mover: columns})."""
    with open(path, newline="") as f:
        lines = f.readlines()
    stators = [[float(v) for v in line.strip().split(",")[1:]] for line in lines if line.startswith("stator,")]
    rows = [line for line in lines if not line.startswith("stator,")]
    return stators, columns_by(rows, "mover", path)


def plot_planar(source, target):
    stators, movers = read_planar_trace(source)
    ensure_matplotlib()
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.patches as patches
    import matplotlib.pyplot as plt

    fig = plt.figure(figsize=(14, 9))
    layout = fig.add_gridspec(3, 2)
    plane = fig.add_subplot(layout[:, 0])
    for x0, y0, x1, y1 in stators:
        plane.add_patch(patches.Rectangle((x0, y0), x1 - x0, y1 - y0, fill=False, color="grey", linewidth=0.8))
    # Each track as its movers ran it: their on-track rows by position on it,
    # drawn wide under the movers' paths.
    tracks = {}
    for m in movers.values():
        for track, s, x, y in zip(m.get("track", []), m.get("s", []), m["x"], m["y"]):
            if track >= 0:
                tracks.setdefault(int(track), []).append((s, x, y))
    for track, points in sorted(tracks.items()):
        points.sort()
        plane.plot([p[1] for p in points], [p[2] for p in points], color="tab:olive", alpha=0.35, linewidth=6,
                   solid_capstyle="butt", label=f"track 0x{track:08X}")
    over_time = [fig.add_subplot(layout[k, 1]) for k in range(3)]
    for oid, m in sorted(movers.items()):
        plane.plot(m["x"], m["y"], label=oid)
        t = m["time_s"]
        over_time[0].plot(t, m["x"], label=oid)
        over_time[1].plot(t, m["y"], label=oid)
        over_time[2].plot(t, [(vx * vx + vy * vy) ** 0.5 for vx, vy in zip(m["vx"], m["vy"])], label=oid)
    plane.set_aspect("equal", adjustable="datalim")
    plane.set_xlabel("x")
    plane.set_ylabel("y")
    plane.legend(loc="best")
    for ax, name in zip(over_time, ("x", "y", "speed")):
        ax.set_ylabel(name)
        ax.legend(loc="best", fontsize=7)
        ax.grid(True, linewidth=0.3)
    over_time[2].set_xlabel("time (s)")
    fig.tight_layout()
    fig.savefig(target, dpi=90)
    print(f"{target}: {sum(len(m['time_s']) for m in movers.values())} rows of {len(movers)} mover(s), "
          f"{len(tracks)} track(s)")


def parse_arguments(argv):
    """(source, target, gap or None); gap = (axis a, axis b, value)."""
    usage = __doc__.strip().splitlines()[3].strip()
    args = list(argv)
    gap = None
    if "--gap" in args:
        at = args.index("--gap")
        if len(args) < at + 4:
            sys.exit(usage)
        try:
            gap = (args[at + 1], args[at + 2], float(args[at + 3]))
        except ValueError:
            sys.exit(f"--gap: {args[at + 3]!r} is no number")
        del args[at:at + 4]
    if len(args) not in (1, 2):
        sys.exit(usage)
    source = args[0]
    target = args[1] if len(args) == 2 else os.path.splitext(source)[0] + ".png"
    return source, target, gap


def gap_series(axes, a, b):
    """Times at which both axes have a row, and a's set position minus b's."""
    for name in (a, b):
        if name not in axes:
            sys.exit(f"--gap: no axis {name} in the trace (axes: {', '.join(sorted(axes))})")
    at_b = dict(zip(axes[b]["time_s"], axes[b]["set_position"]))
    times, distance = [], []
    for time, position in zip(axes[a]["time_s"], axes[a]["set_position"]):
        if time in at_b:
            times.append(time)
            distance.append(position - at_b[time])
    return times, distance


def main():
    source, target, gap = parse_arguments(sys.argv[1:])
    with open(source, newline="") as f:
        first = f.readline()
        if first.startswith("stator,") or first.startswith("time_s,mover,"):
            if gap:
                sys.exit("--gap: only for an axis trace")
            return plot_planar(source, target)
        if first.startswith("time_s,group,"):
            if gap:
                sys.exit("--gap: only for an axis trace")
            return plot_groups(source, target)
    axes = read_trace(source)
    series = gap_series(axes, gap[0], gap[1]) if gap else None
    ensure_matplotlib()
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    rows = 4 if gap else 3
    fig = plt.figure(figsize=(9 * len(axes), 8 + (3 if gap else 0)))
    layout = fig.add_gridspec(rows, len(axes))
    grid = [[None] * len(axes) for _ in range(3)]
    for column in range(len(axes)):
        for row in range(3):
            share = grid[0][column] if row else None
            grid[row][column] = fig.add_subplot(layout[row, column], sharex=share)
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
    if gap:
        panel = fig.add_subplot(layout[3, :])
        times, distance = series
        panel.plot(times, distance, label=f"{gap[0]} - {gap[1]}")
        panel.axhline(gap[2], color="tab:red", linestyle="--", label=f"gap {gap[2]:g}")
        panel.set_xlabel("time (s)")
        panel.set_ylabel("distance")
        panel.legend(loc="best")
        panel.grid(True, linewidth=0.3)
        if distance:
            print(f"gap {gap[0]} - {gap[1]}: smallest {min(distance):.6f} (gap {gap[2]:g})")
    fig.tight_layout()
    fig.savefig(target, dpi=90)
    print(f"{target}: {sum(len(a['time_s']) for a in axes.values())} rows of {len(axes)} axis(es)")


if __name__ == "__main__":
    main()
