#!/usr/bin/python3
"""Whole-program instruction counts of the bench programs (callgrind) against bench/baseline.txt.

bench/check.list names each program and the size it runs at here (a program's size literals
replaced in a copy, so that each runs under callgrind in about 30 s or less). An instruction
count is nearly exact from run to run, unlike a time on a shared machine, so a change that
makes a program slower shows here however loaded the machine is.

  check.py [--jobs N] [--limit PERCENT] [NAME ...]   compare; exit 1 if any is over the limit
  check.py --baseline [NAME ...]                     write the counts into bench/baseline.txt
  check.py --markdown [NAME ...]                     the table for bench/README.md

`make bench-check` and `make bench-baseline` call it (bench/README.md).
"""
import argparse
import concurrent.futures
import os
import re
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIST = os.path.join(ROOT, "bench", "check.list")
BASELINE = os.path.join(ROOT, "bench", "baseline.txt")
# The log word-count and parse-extract read, made small enough for callgrind.
LOG = "/tmp/tul-bench-check-log.txt"
LOG_LINES = "20000"


def read_list():
    """[(name, program, [(old, new)])] in the list's order."""
    out = []
    with open(LIST) as f:
        for line in f:
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            subs = []
            for s in line[2:]:
                old, sep, new = s.partition("=")
                if not sep:
                    sys.exit("check.list: %s: %r is not OLD=NEW" % (line[0], s))
                subs.append((old, new))
            out.append((line[0], line[1], subs))
    return out


def read_baseline():
    counts = {}
    if os.path.exists(BASELINE):
        with open(BASELINE) as f:
            for line in f:
                line = line.split("#", 1)[0].split()
                if len(line) == 2:
                    counts[line[0]] = int(line[1])
    return counts


def scaled_copy(program, subs, tmp):
    """The program's text with each OLD token replaced by NEW; every OLD must be there."""
    path = os.path.join(ROOT, "bench", program)
    if not subs:
        return path
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for old, new in subs:
        new = new.replace("@LOG", LOG)
        # Whole tokens only: 100000 must not match inside 1000000.
        pattern = r"(?<![\w.%/-])" + re.escape(old) + r"(?![\w.-])"
        text, n = re.subn(pattern, lambda m: new, text)
        if n == 0:
            raise RuntimeError("%s no longer has %s (bench/check.list)" % (program, old))
    out = os.path.join(tmp, program)
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    return out


def count(tul, program, subs, tmp):
    """The program's instructions under callgrind, all threads, start-up included."""
    path = scaled_copy(program, subs, tmp)
    # A home of its own: start-up reads the user's console settings and history, which grow
    # with use and would move every count.
    home = os.path.join(tmp, "home-" + program.replace("/", "_"))
    os.makedirs(home, exist_ok=True)
    env = dict(os.environ, HOME=home)
    start = time.monotonic()
    r = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null", tul, path],
        cwd=ROOT, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
        stderr=subprocess.PIPE, text=True, errors="replace")
    m = re.search(r"Collected : (\d+)", r.stderr)
    if r.returncode != 0 or not m:
        tail = "\n".join(r.stderr.splitlines()[-15:])
        raise RuntimeError("%s failed (exit %d):\n%s" % (program, r.returncode, tail))
    return int(m.group(1)), time.monotonic() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tul", default=os.environ.get("TUL", os.path.join(ROOT, "build", "tul")))
    ap.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    ap.add_argument("--limit", type=float, default=3.0, help="percent above the baseline")
    ap.add_argument("--baseline", action="store_true", help="write the counts as the baseline")
    ap.add_argument("--markdown", action="store_true", help="print a table for bench/README.md")
    ap.add_argument("names", nargs="*")
    a = ap.parse_args()

    programs = read_list()
    known = {p[0] for p in programs}
    for n in a.names:
        if n not in known:
            sys.exit("bench/check.list has no program %s" % n)
    if a.names:
        programs = [p for p in programs if p[0] in a.names]
    if not os.access(a.tul, os.X_OK):
        sys.exit("no %s: build it first (make build-tul)" % a.tul)
    if any("@LOG" in new for _, _, subs in programs for _, new in subs):
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make-log.py"), LOG, LOG_LINES],
                       check=True)

    counts, seconds, failed = {}, {}, []
    with tempfile.TemporaryDirectory(prefix="tul-bench-check.") as tmp, \
            concurrent.futures.ThreadPoolExecutor(a.jobs) as pool:
        jobs = {pool.submit(count, a.tul, prog, subs, tmp): name for name, prog, subs in programs}
        for j in concurrent.futures.as_completed(jobs):
            try:
                counts[jobs[j]], seconds[jobs[j]] = j.result()
            except RuntimeError as e:
                failed.append(str(e))
    for e in failed:
        print(e, file=sys.stderr)
    if failed:
        return 2

    base = read_baseline()
    if a.baseline:
        base.update(counts)
        with open(BASELINE, "w") as f:
            f.write("# Whole-program instructions of each bench/check.list program (make bench-check).\n"
                    "# Changed only on purpose, by make bench-baseline, in a commit that says why.\n")
            for n, _, _ in read_list():  # a program gone from the list goes from here too
                if n in base:
                    f.write("%-20s %d\n" % (n, base[n]))
        print("bench/baseline.txt: %d programs written" % len(counts))
        return 0

    over, missing = [], []
    if a.markdown:
        print("| program | baseline | now | change |")
        print("|---|---:|---:|---:|")
    else:
        print("%-20s %15s %15s %8s %6s" % ("program", "baseline", "now", "change", "secs"))
    for name, _, _ in programs:
        now, was = counts[name], base.get(name)
        change = "" if was is None else "%+.2f%%" % ((now - was) * 100.0 / was)
        mark = ""
        if was is None:
            mark = "  NO BASELINE"
            missing.append(name)
        elif now > was * (1 + a.limit / 100.0):
            mark = "  OVER %g%%" % a.limit
            over.append(name)
        elif now < was * (1 - a.limit / 100.0):
            mark = "  (below: a new baseline, with its reason?)"
        if a.markdown:
            print("| %s | %s | %s | %s |" % (name, "" if was is None else "{:,}".format(was),
                                             "{:,}".format(now), change))
        else:
            print("%-20s %15s %15s %8s %6.1f%s" % (
                name, "" if was is None else "{:,}".format(was), "{:,}".format(now), change,
                seconds[name], mark))
    if missing:
        print("no baseline: make bench-baseline NAMES=\"%s\"" % " ".join(missing),
              file=sys.stderr)
    if over:
        print("more than %g%% above the baseline: %s" % (a.limit, " ".join(over)), file=sys.stderr)
    return 1 if over or missing else 0


if __name__ == "__main__":
    sys.exit(main())
