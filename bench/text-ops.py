#!/usr/bin/python3
"""Whole-process cost of core-text's big text operations, side by side with python3.

For each operation (replace/all and split of 10 MB of text, rejoin of a million strings) two
programs run on each side: one doing the setup alone, one doing the setup and five operations
in a row, each result taking the place of the last (as a program would). The difference of
their figures over five is one operation's cost: user and system CPU time, minor page faults
(from the finished child's resource usage), with every run pinned to one processor and the two
sides interleaved (tul, python3, tul, ...); each figure is the median of the runs. The Tul side
of replace/all copies the text first each time (its replace changes the series in place, where
python3's str.replace makes a new string). Peak is the resident high-water mark of the
five-operation program.

  text-ops.py [--runs N] [--cpu C] [--tul PATH]     a markdown table for bench/README.md
"""
import argparse
import os
import statistics
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PYTHON = "/usr/bin/python3"

TEXT_TUL = 'text: make string! 10000000 loop 1000000 [append text "abc,defgh,"]'
TEXT_PY = 'text = "abc,defgh," * 1000000'
PARTS_TUL = 'parts: make block! 1000000 repeat i 1000000 [append parts "abcdefghij"]'
PARTS_PY = 'parts = ["abcdefghij"] * 1000000'
OPS = [  # name, tul setup, tul operation, python setup, python operation
    ("replace/all", TEXT_TUL, 's: copy text replace/all s "," ";;"', TEXT_PY, 's = text.replace(",", ";;")'),
    ("split", TEXT_TUL, 'b: split text ","', TEXT_PY, 'b = text.split(",")'),
    ("rejoin", PARTS_TUL, "s: rejoin parts", PARTS_PY, 's = "".join(parts)'),
]


def run(cmd, cpu):
    """(user s, system s, minor faults, peak MB) of one run pinned to processor cpu."""
    p = subprocess.Popen(cmd, cwd=ROOT, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL, preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
    _, status, ru = os.wait4(p.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("%s failed" % " ".join(cmd))
    return ru.ru_utime, ru.ru_stime, ru.ru_minflt, ru.ru_maxrss / 1024.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tul", default=os.environ.get("TUL", os.path.join(ROOT, "build", "tul")))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    a = ap.parse_args()
    tmp = tempfile.mkdtemp(prefix="tul-text-ops-")
    load = os.getloadavg()[0]
    rows = []
    for i, (name, tset, top, pset, pop) in enumerate(OPS):
        progs = {}
        for side, setup, op, ext in (("tul", tset, top, "tul"), ("py", pset, pop, "py")):
            for full in (False, True):
                path = os.path.join(tmp, "%d-%s-%d.%s" % (i, side, full, ext))
                with open(path, "w") as f:
                    if side == "tul":
                        f.write("Tul []\n%s\n%s\n" % (setup, "loop 5 [%s]" % op if full else ""))
                    else:
                        f.write("%s\n%s\n" % (setup, "for _ in range(5):\n    %s" % op if full else ""))
                progs[side, full] = ([a.tul, path] if side == "tul" else [PYTHON, path])
        got = {k: [] for k in progs}
        for _ in range(a.runs):
            for k in (("tul", False), ("py", False), ("tul", True), ("py", True)):
                got[k].append(run(progs[k], a.cpu))

        def per_op(side, j):
            full = statistics.median(r[j] for r in got[side, True])
            alone = statistics.median(r[j] for r in got[side, False])
            return (full - alone) / 5

        t = [per_op("tul", j) for j in range(3)]
        p = [per_op("py", j) for j in range(3)]
        peak_t = statistics.median(r[3] for r in got["tul", True])
        peak_p = statistics.median(r[3] for r in got["py", True])
        rows.append("| `%s` | %.1f / %.1f ms / %d | %.1f / %.1f ms / %d | %.2f | %.2f | %d / %d MB |" % (
            name, t[0] * 1e3, t[1] * 1e3, t[2], p[0] * 1e3, p[1] * 1e3, p[2],
            (t[0] + t[1]) / (p[0] + p[1]), t[2] / max(p[2], 1), peak_t, peak_p))
    print("Per operation, median of %d interleaved runs pinned to processor %d; load average %.1f"
          " before, %.1f after (%d processors)\n" % (a.runs, a.cpu, load, os.getloadavg()[0], os.cpu_count()))
    print("| per operation | tul user / sys / faults | python3 user / sys / faults | CPU ratio |"
          " faults ratio | peak tul / python3 |")
    print("|---|---|---|---:|---:|---:|")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
