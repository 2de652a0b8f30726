#!/usr/bin/python3
"""Start-up speed: wall time from process start to the console's first prompt (in a real
terminal, tmux), and of `tul` on an empty script. The best of N runs of each, in milliseconds.

    bench/startup.py [build/tul] [runs]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

TUL = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/tul")
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 20


def empty_script(home):
    path = os.path.join(home, "empty.tul")
    with open(path, "w") as f:
        f.write("Tul []\n")
    best = None
    for _ in range(RUNS):
        start = time.perf_counter()
        subprocess.run([TUL, path], stdin=subprocess.DEVNULL, env=dict(os.environ, HOME=home), check=True)
        t = time.perf_counter() - start
        best = t if best is None else min(best, t)
    return best


def first_prompt(home):
    """The console writes its prompt to a terminal; a marker file written by the shell before
    exec gives the start time, the pane's first ">>" the end."""
    if not shutil.which("tmux"):
        return None
    best = None
    for i in range(min(RUNS, 10)):
        sock = os.path.join(home, "s%d" % i)
        mark = os.path.join(home, "m%d" % i)
        cmd = "date +%%s.%%N > %s; HOME=%s exec %s" % (mark, home, TUL)
        subprocess.run(["tmux", "-S", sock, "-f", "/dev/null", "new-session", "-d", "-x", "100", "-y", "30",
                        "sh", "-c", cmd], check=True)
        end = None
        deadline = time.time() + 10
        while time.time() < deadline:
            out = subprocess.run(["tmux", "-S", sock, "capture-pane", "-p"], capture_output=True).stdout
            if b">>" in out:
                end = time.time()
                break
            time.sleep(0.001)
        subprocess.run(["tmux", "-S", sock, "kill-server"], capture_output=True)
        if end is None or not os.path.exists(mark):
            continue
        with open(mark) as f:
            t = end - float(f.read())
        best = t if best is None else min(best, t)
    return best


def main():
    home = tempfile.mkdtemp()
    e = empty_script(home)
    print("empty script:  %.1f ms (best of %d)" % (e * 1000, RUNS))
    p = first_prompt(home)
    if p is not None:
        print("first prompt:  %.1f ms (best of %d, polled through tmux: an upper bound)" % (p * 1000, min(RUNS, 10)))


if __name__ == "__main__":
    main()
