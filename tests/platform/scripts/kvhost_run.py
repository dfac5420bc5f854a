"""The run the kvhost port tests share: `kvhost run EXAMPLE --realtime
--pex-port 0`, the port read from its line, the checks given the port,
SIGINT, and an end at status 0 with the objects walked down and nothing
left allocated."""
import csv
import os
import re
import signal
import subprocess
import sys
import threading


def fail(text, out=""):
    print("FAIL: " + text)
    print(out)
    sys.exit(1)


def run_with_port(kvhost, example, checks, timeout=60, args=()):
    """Calls checks(port) while the run is up; fails unless it then ends as
    it must. Returns the run's output. `args` go to the run as well."""
    run = subprocess.Popen([kvhost, "run", example, "--realtime", "--pex-port", "0", *args],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    lines = []
    port = None
    # readline blocks: a run that prints no port line in time is killed.
    timer = threading.Timer(timeout, run.kill)
    timer.start()
    while port is None:
        line = run.stdout.readline()
        if not line:
            break
        lines.append(line)
        m = re.match(r"kvhost: Pex on 127\.0\.0\.1:(\d+)$", line.strip())
        if m:
            port = int(m.group(1))
    timer.cancel()
    if port is None:
        run.kill()
        fail("no Pex port line", "".join(lines))
    try:
        checks(port)
    finally:
        run.send_signal(signal.SIGINT)
        try:
            rest, _ = run.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            run.kill()
            fail("no end after SIGINT")
    out = "".join(lines) + rest
    if run.returncode != 0 or not re.search(r"stopped by a signal.*objects back at INIT and released.*"
                                            r"no live allocation left.*kvhost: ok\n$", out, re.S):
        fail("run ended with status %d" % run.returncode, out)
    return out


def run_planar_trace(kvhost, example, tmp):
    """`kvhost run EXAMPLE --planar-trace` into tmp; fails unless the run ends
    ok. Answers (output, trace path, stator rectangles, rows by mover id)."""
    trace = os.path.join(tmp, "planar.csv")
    run = subprocess.run([kvhost, "run", example, "--planar-trace", trace], capture_output=True, text=True,
                         timeout=240)
    out = run.stdout + run.stderr
    if run.returncode != 0 or "kvhost: ok" not in out:
        fail("the run did not end ok", out)
    stators, rows = [], {}
    with open(trace) as f:
        lines = []
        for line in f:
            if line.startswith("stator,"):
                stators.append([float(x) for x in line.split(",")[1:]])
            else:
                lines.append(line)
    for r in csv.DictReader(lines):
        rows.setdefault(int(r["mover"], 16), []).append(
            {k: (int(v, 16) if k == "mover" else float(v)) for k, v in r.items()})
    return out, trace, stators, rows


def draw_planar_plot(trace, tmp):
    """scripts/plot_trace.py on a planar trace when matplotlib is at hand:
    fails unless it draws a PNG; returns its output, or None without
    matplotlib."""
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        print("no matplotlib: the plot is not drawn")
        return None
    plot = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts", "plot_trace.py")
    png = os.path.join(tmp, "planar.png")
    drawn = subprocess.run([sys.executable, plot, trace, png], capture_output=True, text=True, timeout=120)
    if drawn.returncode != 0 or not os.path.exists(png) or os.path.getsize(png) == 0:
        fail("plot_trace.py drew no PNG", drawn.stdout + drawn.stderr)
    return drawn.stdout
