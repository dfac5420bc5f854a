#!/usr/bin/python3
"""Draws the axis trace of `kvhost run CONFIG --axis-trace FILE.csv`, the
group trace of `--group-trace FILE.csv` or the planar trace of
`--planar-trace FILE.csv` to a PNG.

    scripts/plot_trace.py FILE.csv [OUT.png] [--gap AXIS_A AXIS_B GAP]...

Axis trace: one column of three plots per axis: set and actual position, set
velocity, set acceleration over time, with the axis's state changes marked.
Group trace: per group the path in the plane of its first two MCS
coordinates, coloured by the path velocity, where each job starts marked;
and over time the path position and velocity and each coordinate's set
position and velocity. Planar trace: each mover's path
over the tiles, the tracks as the movers ran them (their on-track rows), and
x, y and the speed over time. OUT.png defaults to
FILE.png.
--gap (axis trace): a panel below with the distance of the two axes' set
positions (AXIS_A minus AXIS_B, axes by the trace's "axis" column) over time
and GAP as a dashed line; each --gap given adds its own panel (two rails: two
pairs).
Installs Debian's python3-matplotlib when it is missing. A trace that is
missing, unreadable or no trace gets one line and exit status 2.
"""
import argparse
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


def refuse(text):
    """Bad input (a trace it cannot read, an argument that does not fit): one
    line, exit status 2."""
    print(f"plot_trace.py: {text}", file=sys.stderr)
    sys.exit(2)


def number(field, path, line):
    if field is None:
        refuse(f"{path}: line {line}: too few fields")
    try:
        return float(field)
    except ValueError:
        refuse(f"{path}: line {line}: {field!r} is no number")


def read_trace(path):
    axes = {}
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        want = ["time_s", "axis", "set_position", "set_velocity", "set_acceleration", "act_position", "state"]
        # Newer traces add the guarded flag.
        if reader.fieldnames not in (want, want + ["guarded"]):
            refuse(f"{path}: not an axis trace (columns {reader.fieldnames}, expected {want})")
        for row in reader:
            a = axes.setdefault(row["axis"], {k: [] for k in want})
            for k in want:
                a[k].append(row[k] if k in ("axis", "state") else number(row[k], path, reader.line_num))
    if not axes:
        refuse(f"{path}: no rows")
    return axes


def columns_by(lines, key, path):
    """{value of `key`: {column: values}} of CSV lines; numbers but `key`, an
    empty field (a group's in_sync while it tracks nothing) NaN."""
    out = {}
    reader = csv.DictReader(lines)
    for row in reader:
        g = out.setdefault(row[key], {k: [] for k in reader.fieldnames})
        for k in reader.fieldnames:
            g[k].append(row[k] if k == key else number(row[k], path, reader.line_num) if row[k] != ""
                        else float("nan"))
    if not out:
        refuse(f"{path}: no rows")
    return out


def read_group_trace(path):
    with open(path, newline="") as f:
        return columns_by(f, "group", path)


def job_starts(g):
    """(time, job, mcs1, mcs2) where a job other than 0 becomes the group's
    active job."""
    out, previous = [], 0
    for i, job in enumerate(g["job"]):
        if job != previous and job == job and job != 0:
            out.append((g["time_s"][i], int(job), g.get("mcs1_position", [0] * (i + 1))[i],
                        g.get("mcs2_position", [0] * (i + 1))[i]))
        previous = job
    return out


def plot_groups(source, target):
    groups = read_group_trace(source)
    ensure_matplotlib()
    import matplotlib
    matplotlib.use("Agg")
    from matplotlib.collections import LineCollection
    import matplotlib.pyplot as plt

    # Per group a row: its path in the plane on the left, coloured by the path
    # velocity, the jobs where they start; over time on the right.
    fig = plt.figure(figsize=(14, 7 * len(groups)))
    layout = fig.add_gridspec(2 * len(groups), 2, width_ratios=(1, 1.2))
    for row, (oid, g) in enumerate(sorted(groups.items())):
        t = g["time_s"]
        plane = fig.add_subplot(layout[2 * row:2 * row + 2, 0])
        path = fig.add_subplot(layout[2 * row, 1])
        coords = fig.add_subplot(layout[2 * row + 1, 1], sharex=path)
        starts = job_starts(g)
        if "mcs2_position" in g:
            x, y = g["mcs1_position"], g["mcs2_position"]
            points = list(zip(x, y))
            segments = LineCollection([points[i:i + 2] for i in range(len(points) - 1)], cmap="viridis",
                                      linewidth=2.5)
            segments.set_array(g["path_velocity"][1:])
            plane.add_collection(segments)
            plane.autoscale()
            fig.colorbar(segments, ax=plane, label="path velocity", shrink=0.8)
            for _, job, px, py in starts:
                plane.plot(px, py, "o", markerfacecolor="white", markeredgecolor="black", markersize=6)
                plane.annotate(f"job {job}", (px, py), textcoords="offset points", xytext=(6, 6), fontsize=8)
            plane.plot(x[0], y[0], "o", color="black", markersize=3, label="start")
            plane.set_aspect("equal", adjustable="datalim")
            plane.set_xlabel("mcs1")
            plane.set_ylabel("mcs2")
            plane.legend(loc="best", fontsize=8)
            plane.set_title(f"group {oid}: the path in the mcs1-mcs2 plane")
        else:
            plane.set_title(f"group {oid}: no second MCS coordinate")
        path.plot(t, g["path_position"], label="path position")
        path.plot(t, g["path_velocity"], label="path velocity")
        path.legend(loc="best", fontsize=8)
        path.set_title("over time; dotted: a job starts")
        for k in g:
            if k.endswith("_position") and k != "path_position":
                name = k[: -len("_position")]
                line, = coords.plot(t, g[k], label=f"{name} position")
                coords.plot(t, g[name + "_velocity"], "--", color=line.get_color(), label=f"{name} velocity")
        coords.set_xlabel("time (s)")
        coords.legend(loc="best", fontsize=7)
        for time, job, _, _ in starts:
            for ax in (path, coords):
                ax.axvline(time, color="grey", linewidth=0.6, linestyle=":")
            path.annotate(str(job), (time, 1.0), xycoords=("data", "axes fraction"), fontsize=8, va="top",
                          ha="left", color="dimgrey")
        for ax in (plane, path, coords):
            ax.grid(True, linewidth=0.3)
    fig.tight_layout()
    fig.savefig(target, dpi=90)
    print(f"{target}: {sum(len(g['time_s']) for g in groups.values())} rows of {len(groups)} group(s)")


def read_planar_trace(path):
    """(stator rectangles, {mover: columns})."""
    with open(path, newline="") as f:
        lines = f.readlines()
    stators = [[number(v, path, i) for v in line.strip().split(",")[1:]]
               for i, line in enumerate(lines, 1) if line.startswith("stator,")]
    if any(len(r) != 4 for r in stators):
        refuse(f"{path}: a stator row without its four corners' coordinates")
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
    """(source, target, gaps); each gap = (axis a, axis b, value)."""
    parser = argparse.ArgumentParser(
        prog="plot_trace.py",
        description="Draws an axis, group or planar trace of kvhost run to a PNG "
        "(installs Debian's python3-matplotlib when it is missing).")
    parser.add_argument("trace", metavar="FILE.csv",
                        help="the trace of --axis-trace, --group-trace or --planar-trace")
    parser.add_argument("target", metavar="OUT.png", nargs="?", help="the picture (default: FILE.png)")
    parser.add_argument("--gap", nargs=3, metavar=("AXIS_A", "AXIS_B", "GAP"), action="append", default=[],
                        help="axis trace: a panel with AXIS_A's set position minus AXIS_B's and GAP dashed "
                        "(again for each further pair)")
    # Options may stand anywhere, as they always could.
    a = parser.parse_intermixed_args(argv)
    gaps = []
    for first, second, value in a.gap:
        try:
            gaps.append((first, second, float(value)))
        except ValueError:
            parser.error(f"--gap: {value!r} is no number")
    target = a.target or os.path.splitext(a.trace)[0] + ".png"
    return a.trace, target, gaps


def first_line(path):
    """The trace's first line, or one line and exit status 2 when it cannot
    be read."""
    try:
        with open(path, newline="") as f:
            first = f.readline()
    except (OSError, UnicodeDecodeError) as e:
        refuse(f"{path}: {e.strerror if isinstance(e, OSError) and e.strerror else e}")
    if not first:
        refuse(f"{path}: empty")
    return first


def gap_series(axes, a, b):
    """Times at which both axes have a row, and a's set position minus b's."""
    for name in (a, b):
        if name not in axes:
            refuse(f"--gap: no axis {name} in the trace (axes: {', '.join(sorted(axes))})")
    at_b = dict(zip(axes[b]["time_s"], axes[b]["set_position"]))
    times, distance = [], []
    for time, position in zip(axes[a]["time_s"], axes[a]["set_position"]):
        if time in at_b:
            times.append(time)
            distance.append(position - at_b[time])
    return times, distance


def main():
    source, target, gaps = parse_arguments(sys.argv[1:])
    first = first_line(source)
    try:
        if first.startswith("stator,") or first.startswith("time_s,mover,"):
            if gaps:
                refuse("--gap: only for an axis trace")
            return plot_planar(source, target)
        if first.startswith("time_s,group,"):
            if gaps:
                refuse("--gap: only for an axis trace")
            return plot_groups(source, target)
        return plot_axes(source, target, gaps)
    except (OSError, UnicodeDecodeError) as e:
        refuse(f"{getattr(e, 'filename', None) or source}: {getattr(e, 'strerror', None) or e}")


def plot_axes(source, target, gaps):
    axes = read_trace(source)
    series = [gap_series(axes, gap[0], gap[1]) for gap in gaps]
    ensure_matplotlib()
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    rows = 3 + len(gaps)
    fig = plt.figure(figsize=(9 * len(axes), 8 + 3 * len(gaps)))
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
    for row, (gap, (times, distance)) in enumerate(zip(gaps, series), start=3):
        panel = fig.add_subplot(layout[row, :])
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
