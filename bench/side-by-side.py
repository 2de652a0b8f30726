#!/usr/bin/python3
"""CPU time and peak memory of each bench program with a python3 twin, side by side.

Each bench/NAME.tul with a bench/NAME.py runs at full size with build/tul (or --tul) and with
/usr/bin/python3, in turn (tul, python3, tul, ...), RUNS times each, pinned to one processor.
A run's CPU time is its user + system seconds and its peak the resident high-water mark, both
from the finished child's resource usage, start-up included. The table gives the best of the
runs and the ratio tul / python3; the machine's load average before and after is printed with
it, since a loaded machine slows both sides unevenly.

Programs that time their own parts (FIGURES below: lines "LABEL SECONDS ...") get a row for
each part too, the best of the runs of that part.

  side-by-side.py [--runs N] [--cpu C] [NAME ...]     a markdown table for bench/README.md
"""
import argparse
import glob
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"
LOG = "/tmp/tul-bench-log.txt"  # what word-count and parse-extract read (bench/make-log.py)
FIGURES = {"core-text"}
# Twins that need what this script does not make, or that time another program.
SKIP = {"checksum", "process-cat", "process-true"}


def run(cmd, cpu):
    """(cpu seconds, peak MB, output) of one run of cmd pinned to processor cpu."""
    def pin():
        os.sched_setaffinity(0, {cpu})
    p = subprocess.Popen(cmd, cwd=ROOT, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, preexec_fn=pin)
    out = p.stdout.read().decode("utf-8", "replace")
    _, status, ru = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise RuntimeError("%s exited with %d" % (" ".join(cmd), p.returncode))
    return ru.ru_utime + ru.ru_stime, ru.ru_maxrss / 1024.0, out


def parts(out):
    """{label: seconds} of the lines "LABEL SECONDS ..." a program prints of its parts."""
    got = {}
    for line in out.splitlines():
        w = line.split()
        if len(w) >= 2:
            try:
                got[w[0]] = float(w[1])
            except ValueError:
                pass
    return got


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tul", default=os.environ.get("TUL", os.path.join(ROOT, "build", "tul")))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()

    names = sorted(os.path.basename(t)[:-4] for t in glob.glob(os.path.join(ROOT, "bench", "*.tul"))
                   if os.path.exists(t[:-4] + ".py"))
    names = [n for n in names if n not in SKIP]
    if a.names:
        for n in a.names:
            if n not in names:
                sys.exit("no bench/%s.tul with a bench/%s.py twin" % (n, n))
        names = a.names
    if {"word-count", "parse-extract"} & set(names) and not os.path.exists(LOG):
        subprocess.run([PYTHON, os.path.join(ROOT, "bench", "make-log.py"), LOG], check=True)

    load = os.getloadavg()[0]
    rows = []
    for n in names:
        tul = [a.tul, "bench/%s.tul" % n]
        py = [PYTHON, "bench/%s.py" % n]
        best = {"tul": [None, 0.0, {}], "py": [None, 0.0, {}]}
        for _ in range(a.runs):
            for side, cmd in (("tul", tul), ("py", py)):
                cpu, peak, out = run(cmd, a.cpu)
                b = best[side]
                b[0] = cpu if b[0] is None else min(b[0], cpu)
                b[1] = max(b[1], peak)
                if n in FIGURES:
                    for k, v in parts(out).items():
                        b[2][k] = min(b[2].get(k, v), v)
        t, p = best["tul"], best["py"]
        rows.append((n, t[0], p[0], t[1], p[1]))
        for k in t[2]:
            if k in p[2]:
                rows.append(("%s: %s" % (n, k), t[2][k], p[2][k], None, None))
        print("%s done" % n, file=sys.stderr)

    print("CPU seconds, best of %d, interleaved, pinned to processor %d; load average %.1f before, "
          "%.1f after (%d processors)" % (a.runs, a.cpu, load, os.getloadavg()[0], os.cpu_count()))
    print()
    print("| program | tul | python3 | tul / python3 | tul peak | python3 peak |")
    print("|---|---:|---:|---:|---:|---:|")
    for n, t, p, tm, pm in rows:
        mem = ("", "") if tm is None else ("%.0f MB" % tm, "%.0f MB" % pm)
        print("| %s | %.3f s | %.3f s | %.2f | %s | %s |" % (n, t, p, t / p, mem[0], mem[1]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
