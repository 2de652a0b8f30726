#!/usr/bin/env python3
"""Times each stage of `make test` and prints the ten slowest tests.

Usage: tools/time-tests.py [--jobs N] [--stages S1,S2,...] [--long]

Runs, from the tree's top folder, the Makefile's stages one after another (build, test-release,
build-asan, test-asan, test-torture; --long adds test-long), each with JOBS=N, and prints how
long each took, the ten slowest tests over all stages and the slowest of each stage. For the
figures in docs/testing.md: a fresh clone, no compiler cache (CCACHE_DISABLE=1), and for two
cores `taskset -c 0,1 tools/time-tests.py --jobs 2`.
"""
import argparse
import os
import re
import subprocess
import sys
import time

STAGES = ["build", "test-release", "build-asan", "test-asan", "test-torture"]
# ctest's line for a finished test: "  12/460 Test  #34: cases/json-csv ....   Passed   12.34 sec"
DONE = re.compile(r"Test +#\d+: (.+?) \.*\s*(?:\*\*\*)?(Passed|Skipped|Failed|Timeout|Not Run|Exception|\S+)"
                  r"\s+([0-9.]+) sec")


def run_stage(stage, jobs, log):
    start = time.monotonic()
    p = subprocess.run(["make", stage, "JOBS=%d" % jobs], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    took = time.monotonic() - start
    out = p.stdout.decode("utf-8", "replace")
    log.write("==== %s (%.0f s, status %d)\n%s\n" % (stage, took, p.returncode, out))
    tests = [(float(m.group(3)), m.group(1), m.group(2).strip()) for m in DONE.finditer(out)]
    return took, p.returncode, tests


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--jobs", type=int, default=os.cpu_count())
    ap.add_argument("--stages", default=",".join(STAGES))
    ap.add_argument("--long", action="store_true")
    ap.add_argument("--log", default="time-tests.log")
    args = ap.parse_args()
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    stages = args.stages.split(",") + (["test-long"] if args.long else [])
    everything, failed, total = [], [], 0.0
    with open(args.log, "w") as log:
        for stage in stages:
            took, status, tests = run_stage(stage, args.jobs, log)
            total += took
            slowest = max(tests, default=None)
            print("%-13s %7.0f s%s%s" % (stage, took,
                  "  %d tests, %.0f s of test time, slowest %s %.0f s" % (
                      len(tests), sum(t[0] for t in tests), slowest[1], slowest[0]) if tests else "",
                  "  FAILED (status %d)" % status if status else ""), flush=True)
            everything += [(t, "%s %s" % (stage, name), result) for t, name, result in tests]
            failed += [name for _, name, result in tests if result not in ("Passed", "Skipped")]
            if status and not tests:
                break  # a build failed: nothing after it can run
    print("%-13s %7.0f s (%.1f min) on %d jobs" % ("all", total, total / 60, args.jobs))
    print("\nThe ten slowest tests:")
    for t, name, result in sorted(everything, reverse=True)[:10]:
        print("%8.1f s  %s%s" % (t, name, "" if result in ("Passed", "Skipped") else "  " + result))
    if failed:
        print("\nNot passed: " + " ".join(failed))
    print("\nctest's output: %s" % args.log)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
